// The sink for a target, chosen by its extension: a video file (.mp4, .mov, .webm, .webp),
// an animated GIF, or a PNG picture or sequence.
#pragma once

#include <memory>
#include <string>

#include "hostlib/FrameSink.h"

namespace vyr::host {

// Picks the sink by the target's extension (.mp4, .mov, .webm, .gif, .webp, .png with or
// without a %d-style frame number). Containers that hold sound get the input's. Creates the
// temporary file at once, so an unwritable target fails before any rendering.
std::unique_ptr<FrameSink> OpenSink(const std::string& path, const SinkOptions& options);

}  // namespace vyr::host
