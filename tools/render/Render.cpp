// One render, in the FFGL host call order: 18 once with the host framebuffer bound, then per
// frame 20, 38, 8 for changed values and 17, then 19 and 2. The plugin and GL stay on the
// calling thread; decoding and encoding run beside it on their own threads.
#include "render/Render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

#include "hostlib/Dancer.h"
#include "hostlib/Errors.h"
#include "hostlib/FfglPlugin.h"
#include "hostlib/GlFrameHost.h"
#include "hostlib/Keys.h"
#include "hostlib/Main.h"
#include "hostlib/MediaSource.h"
#include "hostlib/Params.h"
#include "hostlib/PluginDriver.h"
#include "hostlib/Files.h"
#include "hostlib/Png.h"
#include "hostlib/Sinks.h"
#include "hostlib/SoundAnalysis.h"
#include "hostlib/SoundReader.h"
#include "render/Pipeline.h"
#include "render/Progress.h"
#include "render/Sheet.h"

namespace vyr::render {

using namespace host;

namespace {

constexpr double kDancerDefaultSeconds = 4.0;  // two loops of the dance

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

int ListParams(FfglPlugin& plugin, const std::vector<ParamInfo>& params) {
    const PluginDescription& description = plugin.description();
    std::printf("%s (%s), FFGL %u.%u %s, %zu parameters\n", description.name.c_str(), description.id.c_str(),
                description.apiMajor, description.apiMinor, description.type == FF_SOURCE ? "source" : "effect",
                params.size());
    std::fputs(FormatParamTable(params).c_str(), stdout);
    plugin.Deinitialise();
    return 0;
}

// --param and --keys, each parameter set by one of them only.
PlayedParams ReadParams(const RenderOptions& options, const std::vector<ParamInfo>& params) {
    PlayedParams played = ReadPlayedParams(options, params);
    for (const KeyTrack& track : played.keys)
        for (const ParamSetting& setting : played.settings)
            if (setting.index == track.index)
                throw UsageError("parameter " + track.label + " is set by --param and keyed in " + options.keysFile);
    return played;
}

// The input, its size and rate, and the frames of it the render takes.
struct RenderInput {
    std::unique_ptr<FrameSource> source;
    MediaSource* media = nullptr;  // the source when it is footage
    Timeline timeline;
    double songSeconds = -1.0;     // --audio's length, when it says
    int width = 0, height = 0;
};

// How many frames of the input one pass takes, and how many the render writes.
void PlanLength(const RenderOptions& options, RenderInput& input) {
    Timeline& timeline = input.timeline;
    const double fps = timeline.fps;
    if (options.frames > 0)
        timeline.span = options.frames;
    else if (options.duration > 0)
        timeline.span = std::max<int64_t>(1, std::llround(options.duration * fps));
    else if (options.input == kBuiltinDancer && input.songSeconds > 0 && options.loops <= 0 && options.length <= 0)
        timeline.span = std::max<int64_t>(1, std::llround(input.songSeconds * fps));  // the song's length
    else if (options.input == kBuiltinDancer)
        timeline.span = std::llround(kDancerDefaultSeconds * fps);
    else if (input.source->duration() > 0)
        timeline.span = std::max<int64_t>(1, std::llround((input.source->duration() - options.start) * fps));
    timeline.total = timeline.span;
    if (options.loops > 0 || options.length > 0) {
        if (timeline.span <= 0)
            throw UsageError("the length of " + options.input + " is not known; give --frames or --duration to loop it");
        timeline.total = options.loops > 0 ? timeline.span * options.loops
                                           : std::max<int64_t>(1, std::llround(options.length * fps));
    }
}

RenderInput OpenInput(const RenderOptions& options) {
    RenderInput input;
    input.source = OpenBuiltin(options.input, options.filterGraph);
    if (!input.source) {
        auto media = std::make_unique<MediaSource>(options.input, options.filterGraph, options.fps);
        input.media = media.get();
        input.source = std::move(media);
    }
    FrameSource& source = *input.source;
    input.timeline.start = options.start;
    input.timeline.fps = options.fps > 0 ? options.fps : source.naturalFps() > 0 ? source.naturalFps() : 30.0;
    input.width = options.width > 0 ? options.width : source.naturalWidth();
    input.height = options.height > 0 ? options.height : source.naturalHeight();
    source.SetOutputSize(input.width, input.height);
    if (input.media) {
        input.media->SetScaleMode(options.scale == "fill"      ? ScaleMode::Fill
                                  : options.scale == "stretch" ? ScaleMode::Stretch
                                                               : ScaleMode::Fit);
        input.media->SetStrict(options.strict);
        if (options.start > 0) input.media->Seek(options.start);
        // An image given a length is shown for all of it.
        input.media->SetHoldStill(options.frames > 0 || options.duration > 0);
    }
    if (!options.audio.empty()) {
        if (!std::filesystem::exists(options.audio)) throw UsageError("--audio " + options.audio + ": no such file");
        std::unique_ptr<SoundDecoder> song;
        try {
            song = SoundDecoder::OpenFile(options.audio);
        } catch (const ToolError&) {
        }
        if (song) input.songSeconds = song->duration();
    }
    PlanLength(options, input);
    // A repeated span is always whole: footage that ends a little early holds its last picture.
    if (input.media) input.media->SetHoldLast(input.timeline.Repeats());
    return input;
}

// The sound a render analyses and the one it carries into the output: --audio's file from its
// start, or the input's own from --start with the span's repeats; none carried with --no-audio.
struct RenderSound {
    AudioPlan carried;
    std::unique_ptr<SoundAnalysis> analysis;  // none without sound
};

AudioPlan PlanSound(const RenderOptions& options, const RenderInput& input, const std::string& follower) {
    AudioPlan plan;
    const std::string lacking = follower + " follows the sound, but " + options.input + " has none; give --audio FILE";
    if (!options.audio.empty()) {
        if (!HasSound(options.audio))
            throw UsageError("--audio " + options.audio + ": no sound in it, or it cannot be read");
        plan.path = options.audio;
    } else if (input.media) {
        const Timeline& timeline = input.timeline;
        plan = {options.input, options.start, timeline.Repeats() ? timeline.span / timeline.fps : -1.0};
        if (!follower.empty() && !HasSound(options.input)) throw UsageError(lacking);
    } else if (!follower.empty()) {
        throw UsageError(lacking);
    }
    return plan;
}

// The analysis covers the whole output. Trouble decoding is an error only when values follow
// the sound; otherwise the beat info falls back to the clock.
RenderSound OpenSound(const RenderOptions& options, const RenderInput& input, const std::string& follower) {
    RenderSound sound;
    const AudioPlan plan = PlanSound(options, input, follower);
    if (!options.noAudio) sound.carried = plan;
    if (plan.path.empty() || (follower.empty() && !HasSound(plan.path))) return sound;
    const Timeline& timeline = input.timeline;
    try {
        const std::vector<float> samples = DecodeSound(plan, timeline.total > 0 ? timeline.total / timeline.fps : -1.0);
        sound.analysis = std::make_unique<SoundAnalysis>(options.bpm);
        sound.analysis->Push(samples.data(), samples.size());
        sound.analysis->End();
    } catch (const ToolError&) {
        if (!follower.empty()) throw;
    }
    return sound;
}

// Where the frames go: the output file, and the contact sheet when asked for.
struct RenderOutput {
    std::unique_ptr<FrameSink> sink;
    std::unique_ptr<ContactSheet> sheet;
};

// What can be known to go wrong or be lost, said before the work starts.
void CheckOutput(const RenderOptions& options, const RenderInput& input) {
    const std::string extension = options.output.size() >= 4 ? options.output.substr(options.output.size() - 4) : "";
    if (extension == ".png" && !FramePattern::Parse(options.output).numbered && input.timeline.total > 1)
        throw UsageError(options.output + " holds one picture: give --frames 1, or name a sequence like frame_%04d.png");
    if (!options.sheet.empty()) {
        if (options.sheet.size() < 4 || options.sheet.compare(options.sheet.size() - 4, 4, ".png") != 0)
            throw UsageError("--sheet needs a .png file name, not '" + options.sheet + "'");
        // Claimed and let go again, so an unwritable place fails now and not after the render.
        const std::string temporary = TemporaryNameFor(options.sheet);
        CreateExclusive(temporary, options.sheet);
        std::remove(temporary.c_str());
    }
}

void SayWhatIsLost(const RenderOptions& options, const RenderInput& input, const AudioPlan& carried) {
    if (options.quiet || carried.path.empty()) return;
    const std::string extension = options.output.size() >= 4 ? options.output.substr(options.output.size() - 4) : "";
    if ((extension == ".png" || extension == ".gif" || extension == "webp") && HasSound(carried.path)) {
        std::fprintf(stderr, "vyr-render: %s carries no sound; the sound of %s is left out\n", options.output.c_str(),
                     carried.path.c_str());
        return;
    }
    const double seconds = input.timeline.total > 0 ? input.timeline.total / input.timeline.fps : -1.0;
    if (input.songSeconds > 0 && seconds > input.songSeconds + 1.0 / input.timeline.fps)
        std::fprintf(stderr, "vyr-render: the sound of %s ends at %.1f s of the %.1f s rendered; silence after it\n",
                     options.audio.c_str(), input.songSeconds, seconds);
}

RenderOutput OpenOutput(const RenderOptions& options, const RenderInput& input, const AudioPlan& sound) {
    const Timeline& timeline = input.timeline;
    SinkOptions sinkOptions;
    sinkOptions.width = input.width;
    sinkOptions.height = input.height;
    sinkOptions.fps = timeline.fps;
    sinkOptions.background = ParseBackground(options.background);
    sinkOptions.codec = options.codec;
    sinkOptions.threads = options.threads;
    sinkOptions.audio = sound;
    RenderOutput output;
    output.sink = OpenSink(options.output, sinkOptions);
    if (!options.sheet.empty()) output.sheet = std::make_unique<ContactSheet>(timeline.total);
    return output;
}

// The queues between the three stages: decode thread -> GL on the calling thread -> encode
// thread. Pictures go round in two pools, so a steady render allocates nothing per frame.
struct Stages {
    explicit Stages(size_t decodedInFlight)
        : decoded(decodedInFlight), freeInputs(decodedInFlight), rendered(kRenderedInFlight),
          freeOutputs(kRenderedInFlight) {
        for (size_t i = 0; i < decodedInFlight; ++i) freeInputs.Push(Frame());
        for (size_t i = 0; i < kRenderedInFlight; ++i) freeOutputs.Push(Frame());
    }
    void CancelAll() {
        decoded.Cancel();
        freeInputs.Cancel();
        rendered.Cancel();
        freeOutputs.Cancel();
    }

    BoundedQueue<Frame> decoded, freeInputs;
    BoundedQueue<Frame> rendered, freeOutputs;
};

void DecodeStage(Stages& stages, RenderInput& input) {
    const Timeline& timeline = input.timeline;
    Frame frame;
    for (int64_t i = 0; timeline.total < 0 || i < timeline.total; ++i) {
        if (StopRequested()) return stages.CancelAll();
        if (!stages.freeInputs.Pop(frame)) return;
        if (timeline.StartsPass(i)) input.source->Seek(timeline.start);
        if (!input.source->FrameAt(timeline.InputSeconds(i), frame.picture)) break;
        frame.index = i;
        if (!stages.decoded.Push(std::move(frame))) return;
    }
    stages.decoded.Close();
}

void EncodeStage(Stages& stages, FrameSink& sink, Progress& progress, int64_t& written) {
    Frame frame;
    while (stages.rendered.Pop(frame)) {
        if (StopRequested()) return stages.CancelAll();
        sink.Write(frame.picture);
        progress.Update(++written);
        if (!stages.freeOutputs.Push(std::move(frame))) return;
    }
}

// The GL stage: each decoded picture uploaded, the plugin's frame drawn with the values it
// gets at that time, and read back; a read-back is taken a frame later, while the next frame
// is prepared, and handed to the encode stage with the pixel work on it done here.
void DrawStage(Stages& stages, GlFrameHost& gl, PluginDriver& driver, const PlayedParams& played,
               const Timeline& timeline, SoundAnalysis* analysis, RenderOutput& output) {
    Frame input, drawn;
    auto deliver = [&] {
        if (!stages.freeOutputs.Pop(drawn)) return false;
        gl.FinishReadBack(drawn.picture, drawn.index);
        if (output.sheet && output.sheet->Wants(drawn.index))
            output.sheet->Add(drawn.index, timeline.PluginSeconds(drawn.index), drawn.picture);
        output.sink->Prepare(drawn.picture);
        return stages.rendered.Push(std::move(drawn));
    };
    bool delivering = true;
    while (delivering && stages.decoded.Pop(input)) {
        if (StopRequested()) {
            stages.CancelAll();
            break;
        }
        const int64_t frame = input.index;
        gl.Upload(input.picture);
        if (!stages.freeInputs.Push(std::move(input))) break;

        // The sound as the output carries it at this frame: the analysis is of the file, so the
        // same command gives the same values however fast it renders.
        const SoundFrame heard = analysis ? analysis->At(timeline.OutputSeconds(frame)) : SoundFrame();
        if (analysis) driver.BeginFrame(frame, timeline.PluginSeconds(frame), heard);
        else driver.BeginFrame(frame, timeline.PluginSeconds(frame));
        const double through = timeline.total > 1 ? double(frame) / (timeline.total - 1) : 0.0;
        for (const ParamSetting& setting : played.settings)
            if (!setting.text) driver.Send(setting.index, setting.ValueAt(through, heard));
        for (const KeyTrack& track : played.keys)
            driver.Send(track.index, track.ValueAt(timeline.OutputSeconds(frame), heard));
        if (frame == 0) driver.SendTexts(played.settings);
        driver.Process(gl);
        gl.StartReadBack(frame);
        if (gl.pendingReadBacks() == GlFrameHost::kReadBacksInFlight) delivering = deliver();
    }
    while (delivering && !StopRequested() && gl.pendingReadBacks() > 0) delivering = deliver();
    if (delivering) stages.rendered.Close();
}

// Runs the three stages and returns the number of frames written. The GL context comes up
// after the decode thread has started, so the first pictures are read while it does and the
// plugin compiles its shaders.
int64_t RenderFrames(const RenderOptions& options, GlFrameHost& gl, FfglPlugin& plugin, size_t parameterCount,
                     const PlayedParams& played, RenderInput& input, SoundAnalysis* analysis, RenderOutput& output,
                     Progress& progress) {
    Stages stages(DecodedInFlight(input.width, input.height));
    int64_t written = 0;  // by the encode thread; read after it has joined
    Workers workers([&] { stages.CancelAll(); });
    workers.Start([&] { DecodeStage(stages, input); });
    workers.Start([&] { EncodeStage(stages, *output.sink, progress, written); });
    try {
        gl.Create(input.width, input.height, options.pad, options.device);
        gl.BindHostFramebuffer();
        plugin.Instantiate(static_cast<uint32_t>(input.width), static_cast<uint32_t>(input.height));
        PluginDriver driver(plugin, parameterCount, options.bpm, "vyr-render");
        DrawStage(stages, gl, driver, played, input.timeline, analysis, output);
    } catch (...) {
        workers.Fail(std::current_exception());
    }
    workers.Join();
    return written;
}

// "vyr-render: 3 damaged pictures of clip.mov passed over, the one before held in their place
// (at 0.40 s, 0.80 s, 1.20 s)"
void ReportDamaged(const RenderOptions& options, const MediaSource& media) {
    if (media.damagedFrames() == 0) return;
    std::string times;
    for (const double t : media.damagedTimes()) {
        char text[32];
        std::snprintf(text, sizeof text, t >= 0 ? "%.2f s" : "?", t);
        times += (times.empty() ? "" : ", ") + std::string(text);
    }
    if (media.damagedFrames() > int64_t(media.damagedTimes().size())) times += ", ...";
    std::fprintf(stderr, "vyr-render: %lld damaged picture%s of %s passed over, the one before held in %s place (at %s)\n",
                 static_cast<long long>(media.damagedFrames()), media.damagedFrames() == 1 ? "" : "s",
                 options.input.c_str(), media.damagedFrames() == 1 ? "its" : "their", times.c_str());
}

void PrintSummary(const RenderOptions& options, const RenderInput& input, const std::string& pluginName,
                  const std::string& renderer, const FrameSink& sink, int64_t written, double seconds,
                  SoundAnalysis* analysis) {
    std::string tempo;
    if (analysis) {
        const SoundFrame end = analysis->At(double(written) / input.timeline.fps);
        char text[64];
        std::snprintf(text, sizeof text, options.bpm > 0 ? ", %.1f BPM as given" : end.tempoFound ? ", %.1f BPM found" : ", no tempo found, %.0f BPM",
                      double(end.bpm));
        tempo = text;
    }
    std::fprintf(stderr, "vyr-render: %lld frames %dx%d through %s on %s in %.1f s (%.1f fps) -> %s (%s%s)\n",
                 static_cast<long long>(written), input.width, input.height, pluginName.c_str(), renderer.c_str(),
                 seconds, seconds > 0 ? written / seconds : 0.0, options.output.c_str(), sink.describe().c_str(),
                 tempo.c_str());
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
    const std::unique_ptr<FfglPlugin> plugin = LoadPlugin(options.pluginPath, executable);
    const std::vector<ParamInfo> params = plugin->QueryParameters();
    if (options.listParams) return ListParams(*plugin, params);

    const PlayedParams played = ReadParams(options, params);
    if (options.output.empty()) throw UsageError("no output given (vyr-render [INPUT] OUTPUT; see --help)");
    if (!options.quiet)
        for (const std::string& note : played.notes) std::fprintf(stderr, "vyr-render: %s\n", note.c_str());
    RenderInput input = OpenInput(options);
    for (const ParamSetting& setting : played.settings)
        if (setting.IsRamp() && input.timeline.total <= 0)
            throw UsageError("the ramp for " + setting.label + " needs a known length: give --frames or --duration");
    CheckOutput(options, input);
    RenderSound sound = OpenSound(options, input, played.soundFollower);
    SayWhatIsLost(options, input, sound.carried);
    RenderOutput output = OpenOutput(options, input, sound.carried);

    Progress progress(input.timeline.total, !options.quiet);
    const int64_t written =
        RenderFrames(options, gl, *plugin, params.size(), played, input, sound.analysis.get(), output, progress);
    progress.Finish();
    if (StopRequested()) throw ToolError("interrupted; " + options.output + " not written", kExitInterrupted);

    const std::string renderer = gl.renderer();  // for the summary, before the context goes
    plugin->Deinstantiate();
    gl.Destroy();
    plugin->Deinitialise();
    if (written == 0) throw ToolError("input " + options.input + " has no frames to render");
    output.sink->Commit();
    if (output.sheet) WriteFileAtomically(options.sheet, EncodePng(output.sheet->Compose(), true));
    if (input.media) ReportDamaged(options, *input.media);
    // Footage cut short (a file truncated in a copy) ends the render early; it is said.
    if (input.media && input.timeline.total > 0 && written < input.timeline.total)
        std::fprintf(stderr, "vyr-render: %s ended after %lld of its %lld frames; the output is that much shorter\n",
                     options.input.c_str(), static_cast<long long>(written), static_cast<long long>(input.timeline.total));
    if (!options.quiet)
        PrintSummary(options, input, plugin->description().name, renderer, *output.sink, written, progress.Seconds(),
                     sound.analysis.get());
    return 0;
}

}  // namespace vyr::render
