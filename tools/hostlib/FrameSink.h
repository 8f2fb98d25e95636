// Where rendered pictures go: one interface for every kind of output, and what they are told
// about the pictures. A sink writes under temporary names beside its target and renames them
// only in Commit(), so a failed render leaves no half-written file behind.
#pragma once

#include <string>

#include "hostlib/Audio.h"
#include "hostlib/Image.h"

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

}  // namespace vyr::host
