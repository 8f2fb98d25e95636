// Animated GIF output: one palette for the whole clip.
#pragma once

#include <memory>
#include <string>

#include "hostlib/Encoder.h"
#include "hostlib/FrameSink.h"

namespace vyr::host {

std::unique_ptr<FrameSink> OpenGif(const std::string& path, const VideoFormat& format, const SinkOptions& options);

}  // namespace vyr::host
