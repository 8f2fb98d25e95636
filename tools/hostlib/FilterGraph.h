// A libavfilter graph as the tools use one: buffer sources fed frames, one buffer sink read.
// The footage's --vf and the GIF palette passes both go through it.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

namespace vyr::host {

class FilterGraph {
public:
    // `text` in FFmpeg's graph syntax, its inputs the buffer sources made from
    // `sourceArguments` ("video_size=...:pix_fmt=...:time_base=...:pixel_aspect=..."), its output
    // the sink. One source is called "in", several "in0", "in1" …; the sink is "out". An
    // unlabelled graph is linked from the (first) source to the sink. Throws an error naming
    // `text` when it cannot be set up.
    FilterGraph(const std::vector<std::string>& sourceArguments, const std::string& text);
    ~FilterGraph();
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    // Feeds `frame` (kept by the caller) to source `input`; nullptr ends that input.
    void Add(size_t input, AVFrame* frame);
    // The next frame out of the sink into `frame`.
    enum class Got { Frame, NotYet, Ended };
    Got Get(AVFrame* frame);
    // True when a frame came out; false when none is ready yet or the graph has ended.
    bool GetReady(AVFrame* frame) { return Get(frame) == Got::Frame; }
    AVRational outputTimeBase() const;

private:
    AVFilterGraph* graph_ = nullptr;
    std::vector<AVFilterContext*> sources_;
    AVFilterContext* sink_ = nullptr;
};

}  // namespace vyr::host
