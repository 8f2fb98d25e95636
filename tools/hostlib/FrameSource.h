// Where input pictures come from: the built-in performer or a file FFmpeg reads.
#pragma once

#include <memory>
#include <string>

#include "hostlib/Image.h"

namespace vyr::host {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int naturalWidth() const = 0;
    virtual int naturalHeight() const = 0;
    virtual double naturalFps() const = 0;  // 0 when the input does not say
    virtual double duration() const = 0;    // seconds; negative when unknown
    // Pictures are delivered premultiplied at this size (the plugin's viewport).
    virtual void SetOutputSize(int width, int height) = 0;
    // The picture on show at `seconds` on the input's own timeline; false once it has ended.
    virtual bool FrameAt(double seconds, Image& picture) = 0;
    // Goes back (or on) to `seconds` before the next FrameAt, for a span that repeats.
    virtual void Seek(double seconds) { (void)seconds; }
};

}  // namespace vyr::host
