// A virtual camera: what the effect draws written to a video4linux2 loopback device (made by
// the v4l2loopback kernel module), so other programs can open the effect as a webcam.
#pragma once

#include <memory>
#include <string>

#include "hostlib/Image.h"

namespace vyr::live {

class Loopback {
public:
    // Opens `device` through FFmpeg's video4linux2 output for pictures of `width` x `height`
    // at `fps`. Throws a ToolError saying so when there is no such device, it is not a video
    // device, or it takes no output (a real camera rather than a loopback).
    Loopback(const std::string& device, int width, int height, double fps, const host::Background& background);
    ~Loopback();
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    // Sends a premultiplied top-down picture, over the background (cameras have no alpha).
    void Write(const host::Image& picture);
    const std::string& device() const { return device_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string device_;
};

}  // namespace vyr::live
