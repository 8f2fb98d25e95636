// Where rendered pictures go: a video file chosen by extension, or a PNG sequence. Everything
// is written under a temporary name beside the target and renamed only by Commit(), so a failed
// render leaves no half-written file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/Audio.h"
#include "host/Image.h"

namespace vyr::host {

struct SinkOptions {
    int width = 0;
    int height = 0;
    double fps = 30.0;
    Background background;  // for formats without alpha
    std::string codec;      // .mov only: prores (default), png, qtrle, hap, hap_alpha, hap_q
    AudioPlan audio;        // the input's sound; an empty path for none
    int threads = 0;        // H.264 encoder threads; 0: x264's choice for the machine
};

class FrameSink {
public:
    virtual ~FrameSink() = default;  // an uncommitted sink removes its temporary files
    // The per-pixel work on a picture (straight alpha, or the background under it), apart from
    // Write so that it can run on another thread. Every picture goes through Prepare, then
    // Write, in frame order. `picture` is premultiplied and top-down; the sink changes it.
    virtual void Prepare(Image& picture) = 0;
    virtual void Write(Image& picture) = 0;
    virtual void Commit() = 0;
    virtual std::string describe() const = 0;  // "H.264 .mp4", for the summary
};

// Picks the sink by the target's extension (.mp4, .mov, .webm, .gif, .webp, .png with or
// without a %d-style frame number). Containers that hold sound get the input's. Creates the temporary file at once, so an unwritable target fails
// before any rendering.
std::unique_ptr<FrameSink> OpenSink(const std::string& path, const SinkOptions& options);

// ---- helpers shared with the contact sheet ----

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

// Writes `bytes` to `path` through a temporary file in the same folder and a rename.
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

// A temporary name beside `path`: same folder, so the final rename cannot cross devices.
std::string TemporaryNameFor(const std::string& path);

}  // namespace vyr::host
