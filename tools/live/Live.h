// One run of vyr-live: the plugin in a window, fed from the input, played with keys and MIDI.
#pragma once

#include <string>

#include "live/LiveOptions.h"

namespace vyr::live {

// Runs until the window closes (or --frames are done) and returns the exit code; errors
// propagate as host::ToolError.
int RunLive(const LiveOptions& options, const std::string& executable);

}  // namespace vyr::live
