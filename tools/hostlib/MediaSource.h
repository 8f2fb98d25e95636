// Footage read with FFmpeg's libraries: any video or image sequence libavformat opens, alpha
// kept where the codec has it, an optional libavfilter graph applied, scaled with libswscale
// and premultiplied.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/FrameSource.h"

namespace vyr::host {

// How footage of another aspect meets the output size.
enum class ScaleMode { Fit, Fill, Stretch };

// A demuxer named rather than guessed from the file, as devices need ("video4linux2", which
// only exists once the caller has registered libavdevice's inputs), with the size to ask of it.
// A stream read by the caller instead of libavformat (a pipe read so that a stop request is
// never stuck in a blocking read) sets `read`; `interrupted` lets a blocking open or read give
// up when the caller wants to stop.
struct MediaDemuxer {
    std::string name;
    std::string videoSize;  // "640x480"; empty: the device's own
    // Fills up to `size` bytes and returns how many, or an AVERROR (AVERROR_EOF at the end).
    std::function<int(uint8_t* buffer, int size)> read;
    std::function<bool()> interrupted;
};

class MediaSource : public FrameSource {
public:
    // Opens `path` and its decoder; `filterGraph` (may be empty) runs on every decoded frame;
    // `fps` > 0 tells image sequences and cameras their rate. Throws a ToolError naming the file.
    MediaSource(const std::string& path, const std::string& filterGraph, double fps,
                const MediaDemuxer& demuxer = {});
    ~MediaSource() override;

    int naturalWidth() const override;
    int naturalHeight() const override;
    double naturalFps() const override;
    double duration() const override;
    void SetOutputSize(int width, int height) override;
    bool FrameAt(double seconds, Image& picture) override;

    void SetScaleMode(ScaleMode mode);
    // Whether a single still picture keeps showing past its one frame (when the caller asked
    // for a length) or ends like any clip.
    void SetHoldStill(bool hold);
    // Whether the last picture keeps showing once the input has ended (a repeated span that
    // the footage turns out a little shorter than said).
    void SetHoldLast(bool hold);
    // Whether a damaged picture stops the reading (an error) instead of being passed over
    // with the picture before it held in its place.
    void SetStrict(bool strict);
    // The pictures passed over as damaged, and the first few's times in seconds of the stream
    // (< 0 where the stream does not say).
    int64_t damagedFrames() const;
    const std::vector<double>& damagedTimes() const;
    // Starts reading near `seconds` (the next FrameAt calls must not go earlier).
    void Seek(double seconds) override;
    // Reads the next picture in stream order; false at the end. For tests and tools that
    // want every frame as stored.
    bool Next(Image& picture, double& seconds);
    // Opens the same input again from its start (a pipe's next writer, a camera plugged in
    // again), keeping the output size and the settings above. Throws a ToolError like the
    // constructor; the source cannot be read until a Reopen succeeds.
    void Reopen();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vyr::host
