// One run of vyr-render: load the plugin, open input and output, drive the frames.
#pragma once

#include <string>

#include "render/Options.h"

namespace vyr::render {

// Runs the whole render and returns the exit code; errors propagate as ToolError.
int RunRender(const RenderOptions& options, const std::string& executable);

}  // namespace vyr::render
