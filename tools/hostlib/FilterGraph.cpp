// Building the graph around the caller's text, and moving frames through it.
#include "hostlib/FilterGraph.h"

#include "hostlib/Errors.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mem.h>
}

namespace vyr::host {

FilterGraph::FilterGraph(const std::vector<std::string>& sourceArguments, const std::string& text) {
    graph_ = avfilter_graph_alloc();
    if (!graph_) throw ToolError("out of memory for a filter graph");
    // Keeps the graph's filters running on this one thread.
    graph_->nb_threads = 1;
    AVFilterInOut* outputs = nullptr;
    AVFilterInOut** tail = &outputs;
    int result = 0;
    // Each source becomes an open output that the graph text can link to, appended in order
    // through `tail`, so `outputs` lists in, or in0, in1 and so on; the loop stops at the first
    // source that cannot be made.
    for (size_t i = 0; i < sourceArguments.size() && result >= 0; ++i) {
        const std::string name = sourceArguments.size() == 1 ? std::string("in") : "in" + std::to_string(i);
        AVFilterContext* source = nullptr;
        result = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), name.c_str(),
                                              sourceArguments[i].c_str(), nullptr, graph_);
        sources_.push_back(source);
        *tail = avfilter_inout_alloc();
        (*tail)->name = av_strdup(name.c_str());
        (*tail)->filter_ctx = source;
        tail = &(*tail)->next;
    }
    if (result >= 0)
        result = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                              graph_);
    // The sink is offered to the parser as the open input labelled out.
    AVFilterInOut* inputs = avfilter_inout_alloc();
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    if (result >= 0) result = avfilter_graph_parse_ptr(graph_, text.c_str(), &inputs, &outputs, nullptr);
    // The parser takes the links it joined; whatever remains of both lists is freed here, whether
    // parsing worked or not.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    // Configuring negotiates formats along every link, so a graph that parsed can still fail here.
    if (result >= 0) result = avfilter_graph_config(graph_, nullptr);
    if (result < 0) {
        // Freeing the graph also frees the sources and sink that were made inside it.
        avfilter_graph_free(&graph_);
        throw ToolError("filter graph '" + text + "' is not usable: " + AvErrorText(result));
    }
}

FilterGraph::~FilterGraph() { avfilter_graph_free(&graph_); }

void FilterGraph::Add(size_t input, AVFrame* frame) {
    // KEEP_REF makes the source take its own reference, so the caller's frame stays valid and can
    // be refilled for the next call.
    const int result = av_buffersrc_add_frame_flags(sources_[input], frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (result < 0) throw ToolError("filter graph refused a frame: " + AvErrorText(result));
}

FilterGraph::Got FilterGraph::Get(AVFrame* frame) {
    // Drops whatever the frame held from an earlier call before the sink fills it.
    av_frame_unref(frame);
    const int result = av_buffersink_get_frame(sink_, frame);
    if (result >= 0) return Got::Frame;
    // EAGAIN means the filters need more input before they can produce; EOF means every input has
    // ended and the last frame is already out.
    if (result == AVERROR(EAGAIN)) return Got::NotYet;
    if (result == AVERROR_EOF) return Got::Ended;
    throw ToolError("filter graph failed: " + AvErrorText(result));
}

// Meaningful once the constructor has configured the graph.
AVRational FilterGraph::outputTimeBase() const { return av_buffersink_get_time_base(sink_); }

}  // namespace vyr::host
