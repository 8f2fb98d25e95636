// PNG pictures: one encoded in memory, the numbering of a sequence's file names, and the sink
// that writes a render as one picture or a numbered sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/FrameSink.h"
#include "hostlib/Image.h"

namespace vyr::host {

// The frame number pattern of a PNG sequence: only %d, %Nd and %0Nd, once, and %% for a
// percent sign. Throws a usage error for anything else (the pattern is never handed to printf).
struct FramePattern {
    std::string prefix, suffix;
    int digits = 0;  // zero-padded width; 0 = no padding
    bool numbered = false;
    static FramePattern Parse(const std::string& pattern);
    std::string Name(int64_t number) const;
};

// A PNG (8-bit RGBA, straight alpha, or RGB when `opaque`) encoded with libavcodec.
std::vector<uint8_t> EncodePng(const Image& straight, bool opaque);

// The sink for "picture.png" (one frame) or "frame_%04d.png" (a sequence numbered from 1).
std::unique_ptr<FrameSink> OpenPng(const std::string& path);

}  // namespace vyr::host
