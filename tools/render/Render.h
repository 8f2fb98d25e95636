// One run of vyr-render: load the plugin, open input and output, drive the frames.
#pragma once

#include <string>

#include "render/Options.h"

namespace vyr::render {

// The plugin used when --plugin is not given: VyrPetla.so beside `executable`, one folder up
// (the build tree) or in ../lib/ffgl (an install prefix). Empty when none exists.
std::string DefaultPluginPath(const std::string& executable);

// Runs the whole render and returns the exit code; errors propagate as RenderError.
int RunRender(const RenderOptions& options, const std::string& executable);

// Set from a signal handler: the frame loop stops and cleans up its temporary files.
void RequestStop();

}  // namespace vyr::render
