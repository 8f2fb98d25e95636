// One render, in the FFGL host call order: 18 once with the host framebuffer bound, then per
// frame 20, 38, 8 for changed values and 17, then 19 and 2. The plugin and GL stay on the
// calling thread; decoding and encoding run beside it on their own threads.
#include "render/Render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

#include "host/Dancer.h"
#include "host/Errors.h"
#include "host/FfglPlugin.h"
#include "host/GlFrameHost.h"
#include "host/Keys.h"
#include "host/Main.h"
#include "host/MediaSource.h"
#include "host/Params.h"
#include "host/PluginDriver.h"
#include "host/Files.h"
#include "host/Png.h"
#include "host/Sinks.h"
#include "render/Pipeline.h"
#include "render/Progress.h"
#include "render/Sheet.h"

namespace vyr::render {

using namespace host;

namespace {

constexpr double kDancerDefaultSeconds = 4.0;  // two loops of the dance

std::unique_ptr<FrameSource> OpenSource(const RenderOptions& options) {
    if (options.input == kBuiltinDancer) {
        if (!options.filterGraph.empty()) throw UsageError("--vf applies to footage, not to builtin:dancer");
        return std::make_unique<Dancer>();
    }
    if (options.input.rfind("builtin:", 0) == 0)
        throw UsageError("unknown built-in input '" + options.input + "' (there is builtin:dancer)");
    return std::make_unique<MediaSource>(options.input, options.filterGraph, options.fps);
}

}  // namespace

namespace {

// Which input picture and which plugin time each output frame gets. The input is used from
// `start` for `span` frames; with loops that span repeats while plugin time runs on.
struct Timeline {
    double start = 0.0;
    double fps = 30.0;
    int64_t span = -1;   // frames of input per pass; -1: until the input ends
    int64_t total = -1;  // frames written; -1: until the input ends

    bool Repeats() const { return span > 0 && total > span; }
    bool StartsPass(int64_t frame) const { return Repeats() && frame > 0 && frame % span == 0; }
    double InputSeconds(int64_t frame) const { return start + double(Repeats() ? frame % span : frame) / fps; }
    double PluginSeconds(int64_t frame) const { return start + double(frame) / fps; }
    double OutputSeconds(int64_t frame) const { return double(frame) / fps; }
};

// A picture travelling between the stages, with its place in the render.
struct Frame {
    int64_t index = 0;
    Image picture;
};

// Pictures in flight between the GL work and encoding: the GL work runs at most this far ahead.
constexpr size_t kRenderedInFlight = 3;

// Decoding may run further ahead, so that it fills the time the GL context and the plugin's
// shaders take to come up (half a second on a CPU renderer) instead of leaving a core idle;
// as far as this much memory holds, and never less than the other side.
constexpr size_t kDecodeAheadBytes = size_t(32) << 20;
constexpr size_t kMostDecodedInFlight = 32;

size_t DecodedInFlight(int width, int height) {
    const size_t pictureBytes = std::max<size_t>(1, size_t(width) * size_t(height) * 4);
    return std::clamp(kDecodeAheadBytes / pictureBytes, kRenderedInFlight, kMostDecodedInFlight);
}

}  // namespace

int RunRender(const RenderOptions& options, const std::string& executable) {
    // FFmpeg's own messages (encoder statistics, demuxer complaints) would bury the one line
    // the tool prints; --verbose shows its warnings for footage that misbehaves.
    av_log_set_level(options.verbose ? AV_LOG_WARNING : AV_LOG_QUIET);
    if (options.listDevices) {
        std::fputs(DeviceTable().c_str(), stdout);
        return 0;
    }
    // Declared first so it is destroyed last: the plugin's instance must go while its context lives.
    GlFrameHost gl;

    const std::unique_ptr<FfglPlugin> loaded = LoadPlugin(options.pluginPath, executable);
    FfglPlugin& plugin = *loaded;
    const PluginDescription& description = plugin.description();
    const std::vector<ParamInfo> params = plugin.QueryParameters();

    if (options.listParams) {
        std::printf("%s (%s), FFGL %u.%u %s, %zu parameters\n", description.name.c_str(), description.id.c_str(),
                    description.apiMajor, description.apiMinor, description.type == FF_SOURCE ? "source" : "effect",
                    params.size());
        std::fputs(FormatParamTable(params).c_str(), stdout);
        plugin.Deinitialise();
        return 0;
    }

    const PlayedParams played = ReadPlayedParams(options, params);
    const std::vector<ParamSetting>& settings = played.settings;
    const std::vector<KeyTrack>& keys = played.keys;
    for (const KeyTrack& track : keys)
        for (const ParamSetting& setting : settings)
            if (setting.index == track.index)
                throw UsageError("parameter " + track.label + " is set by --param and keyed in " + options.keysFile);
    if (options.output.empty()) throw UsageError("no output file given (see --help)");

    std::unique_ptr<FrameSource> source = OpenSource(options);
    auto* media = dynamic_cast<MediaSource*>(source.get());
    Timeline timeline;
    timeline.start = options.start;
    timeline.fps = options.fps > 0 ? options.fps : source->naturalFps() > 0 ? source->naturalFps() : 30.0;
    const double fps = timeline.fps;
    const int width = options.width > 0 ? options.width : source->naturalWidth();
    const int height = options.height > 0 ? options.height : source->naturalHeight();
    source->SetOutputSize(width, height);
    if (media) {
        media->SetScaleMode(options.scale == "fill" ? ScaleMode::Fill
                            : options.scale == "stretch" ? ScaleMode::Stretch
                                                         : ScaleMode::Fit);
        if (options.start > 0) media->Seek(options.start);
        // An image given a length is shown for all of it.
        media->SetHoldStill(options.frames > 0 || options.duration > 0);
    }

    if (options.frames > 0)
        timeline.span = options.frames;
    else if (options.duration > 0)
        timeline.span = std::max<int64_t>(1, std::llround(options.duration * fps));
    else if (options.input == kBuiltinDancer)
        timeline.span = std::llround(kDancerDefaultSeconds * fps);
    else if (source->duration() > 0)
        timeline.span = std::max<int64_t>(1, std::llround((source->duration() - options.start) * fps));
    timeline.total = timeline.span;
    if (options.loops > 0 || options.length > 0) {
        if (timeline.span <= 0)
            throw UsageError("the length of " + options.input + " is not known; give --frames or --duration to loop it");
        timeline.total = options.loops > 0 ? timeline.span * options.loops
                                           : std::max<int64_t>(1, std::llround(options.length * fps));
    }
    // A repeated span is always whole: footage that ends a little early holds its last picture.
    if (media) media->SetHoldLast(timeline.Repeats());
    for (const ParamSetting& setting : settings)
        if (setting.IsRamp() && timeline.total <= 0)
            throw UsageError("the ramp for " + setting.label + " needs a known length: give --frames or --duration");

    SinkOptions sinkOptions;
    sinkOptions.width = width;
    sinkOptions.height = height;
    sinkOptions.fps = fps;
    sinkOptions.background = ParseBackground(options.background);
    sinkOptions.codec = options.codec;
    sinkOptions.threads = options.threads;
    if (media && !options.noAudio) {
        sinkOptions.audio.path = options.input;
        sinkOptions.audio.start = options.start;
        sinkOptions.audio.spanSeconds = timeline.Repeats() ? timeline.span / fps : -1.0;
    }
    std::unique_ptr<FrameSink> sink = OpenSink(options.output, sinkOptions);
    std::unique_ptr<ContactSheet> sheet;
    if (!options.sheet.empty()) {
        if (options.sheet.size() < 4 || options.sheet.compare(options.sheet.size() - 4, 4, ".png") != 0)
            throw UsageError("--sheet needs a .png file name, not '" + options.sheet + "'");
        sheet = std::make_unique<ContactSheet>(timeline.total);
    }

    // ---- the pipeline: decode thread -> GL on this thread -> encode thread ----
    // Pictures go round in two pools, so a steady render allocates nothing per frame.
    const size_t decodedInFlight = DecodedInFlight(width, height);
    BoundedQueue<Frame> decoded(decodedInFlight), freeInputs(decodedInFlight);
    BoundedQueue<Frame> rendered(kRenderedInFlight), freeOutputs(kRenderedInFlight);
    for (size_t i = 0; i < decodedInFlight; ++i) freeInputs.Push(Frame());
    for (size_t i = 0; i < kRenderedInFlight; ++i) freeOutputs.Push(Frame());
    auto cancelAll = [&] {
        decoded.Cancel();
        freeInputs.Cancel();
        rendered.Cancel();
        freeOutputs.Cancel();
    };
    Progress progress(timeline.total, !options.quiet);
    std::string renderer;  // GL_RENDERER, for the summary
    int64_t written = 0;  // by the encode thread; read after it has joined
    Workers workers(cancelAll);

    workers.Start([&] {
        Frame frame;
        for (int64_t i = 0; timeline.total < 0 || i < timeline.total; ++i) {
            if (StopRequested()) return cancelAll();
            if (!freeInputs.Pop(frame)) return;
            if (timeline.StartsPass(i)) source->Seek(options.start);
            if (!source->FrameAt(timeline.InputSeconds(i), frame.picture)) break;
            frame.index = i;
            if (!decoded.Push(std::move(frame))) return;
        }
        decoded.Close();
    });

    workers.Start([&] {
        Frame frame;
        while (rendered.Pop(frame)) {
            if (StopRequested()) return cancelAll();
            sink->Write(frame.picture);
            progress.Update(++written);
            if (!freeOutputs.Push(std::move(frame))) return;
        }
    });

    try {
        // After the decode thread has started, so the first pictures are read while the GL
        // context comes up and the plugin compiles its shaders.
        gl.Create(width, height, options.pad, options.device);
        renderer = gl.renderer();
        gl.BindHostFramebuffer();
        plugin.Instantiate(static_cast<uint32_t>(width), static_cast<uint32_t>(height));

        PluginDriver driver(plugin, params.size(), options.bpm, "vyr-render");
        Frame input, output;
        // The oldest frame read back goes to the encoder. The pixel work on it happens here, so
        // the encode thread only encodes.
        auto deliver = [&] {
            if (!freeOutputs.Pop(output)) return false;
            gl.FinishReadBack(output.picture, output.index);
            if (sheet && sheet->Wants(output.index))
                sheet->Add(output.index, timeline.PluginSeconds(output.index), output.picture);
            sink->Prepare(output.picture);
            return rendered.Push(std::move(output));
        };
        bool delivering = true;
        while (delivering && decoded.Pop(input)) {
            if (StopRequested()) {
                cancelAll();
                break;
            }
            const int64_t frame = input.index;
            gl.Upload(input.picture);
            if (!freeInputs.Push(std::move(input))) break;

            const double seconds = timeline.PluginSeconds(frame);
            driver.BeginFrame(frame, seconds);
            const double through = timeline.total > 1 ? double(frame) / (timeline.total - 1) : 0.0;
            for (const ParamSetting& setting : settings)
                if (!setting.text) driver.Send(setting.index, setting.ValueAt(through));
            for (const KeyTrack& track : keys) driver.Send(track.index, track.ValueAt(timeline.OutputSeconds(frame)));
            if (frame == 0) driver.SendTexts(settings);
            driver.Process(gl);
            // This frame is read back while the next is prepared; the one before it is taken now.
            gl.StartReadBack(frame);
            if (gl.pendingReadBacks() == GlFrameHost::kReadBacksInFlight) delivering = deliver();
        }
        while (delivering && !StopRequested() && gl.pendingReadBacks() > 0) delivering = deliver();
        if (delivering) rendered.Close();
    } catch (...) {
        workers.Fail(std::current_exception());
    }
    workers.Join();
    progress.Finish();
    if (StopRequested()) throw ToolError("interrupted; " + options.output + " not written", kExitInterrupted);

    plugin.Deinstantiate();
    gl.Destroy();
    plugin.Deinitialise();
    if (written == 0) throw ToolError("input " + options.input + " has no frames to render");
    sink->Commit();
    if (sheet) WriteFileAtomically(options.sheet, EncodePng(sheet->Compose(), true));

    if (!options.quiet) {
        const double seconds = progress.Seconds();
        std::fprintf(stderr, "vyr-render: %lld frames %dx%d through %s on %s in %.1f s (%.1f fps) -> %s (%s)\n",
                     static_cast<long long>(written), width, height, description.name.c_str(), renderer.c_str(),
                     seconds, seconds > 0 ? written / seconds : 0.0, options.output.c_str(),
                     sink->describe().c_str());
    }
    return 0;
}

}  // namespace vyr::render
