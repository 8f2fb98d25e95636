// The frame loop, in the call order of ffgl-abi.md: 18 once with the host framebuffer bound,
// then per frame 20, 38, 8 for changed values and 17, then 19 and 2.
#include "render/Render.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>

#include "render/Dancer.h"
#include "render/Errors.h"
#include "render/FfglPlugin.h"
#include "render/GlFrameHost.h"
#include "render/MediaSource.h"
#include "render/Params.h"
#include "render/Progress.h"
#include "render/Sheet.h"
#include "render/Sinks.h"

namespace vyr::render {

namespace {

std::atomic<bool> stopRequested{false};

constexpr double kDancerDefaultSeconds = 4.0;  // two loops of the dance
constexpr int kBeatsPerBar = 4;

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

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

void RequestStop() { stopRequested = true; }

std::string DefaultPluginPath(const std::string& executable) {
    const std::string folder = Folder(executable);
    for (const std::string& candidate :
         {folder + "/VyrPetla.so", folder + "/../VyrPetla.so", folder + "/../lib/ffgl/VyrPetla.so"})
        if (IsFile(candidate)) return candidate;
    return {};
}

int RunRender(const RenderOptions& options, const std::string& executable) {
    // Declared first so it is destroyed last: the plugin's instance must go while its context lives.
    GlFrameHost gl;

    std::string pluginPath = options.pluginPath.empty() ? DefaultPluginPath(executable) : options.pluginPath;
    if (pluginPath.empty()) throw RenderError("no VyrPetla.so beside " + executable + "; give --plugin PATH");
    if (!options.pluginPath.empty() && !IsFile(pluginPath))
        throw RenderError("plugin " + pluginPath + " does not exist or is not a file");
    // A render runs slower or faster than real time, so plugins built on our kit must animate on
    // the render's clock (the set-time value), not the wall clock. Set before loading: the kit
    // reads it once. A value the user set is kept.
    ::setenv("FX_DEMO_CLOCK", "1", 0);
    FfglPlugin plugin(pluginPath);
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

    std::vector<ParamSetting> settings;
    for (const std::string& argument : options.params) settings.push_back(ResolveParam(params, argument));
    if (options.output.empty()) throw UsageError("no output file given (see --help)");

    std::unique_ptr<FrameSource> source = OpenSource(options);
    const double fps = options.fps > 0 ? options.fps : source->naturalFps() > 0 ? source->naturalFps() : 30.0;
    const int width = options.width > 0 ? options.width : source->naturalWidth();
    const int height = options.height > 0 ? options.height : source->naturalHeight();
    source->SetOutputSize(width, height);
    if (auto* media = dynamic_cast<MediaSource*>(source.get())) {
        media->SetScaleMode(options.scale == "fill" ? ScaleMode::Fill
                            : options.scale == "stretch" ? ScaleMode::Stretch
                                                         : ScaleMode::Fit);
        if (options.start > 0) media->Seek(options.start);
        // An image given a length is shown for all of it.
        media->SetHoldStill(options.frames > 0 || options.duration > 0);
    }

    int64_t frames = -1;  // unknown: until the input ends
    if (options.frames > 0)
        frames = options.frames;
    else if (options.duration > 0)
        frames = std::max<int64_t>(1, std::llround(options.duration * fps));
    else if (options.input == kBuiltinDancer)
        frames = std::llround(kDancerDefaultSeconds * fps);
    else if (source->duration() > 0)
        frames = std::max<int64_t>(1, std::llround((source->duration() - options.start) * fps));
    for (const ParamSetting& setting : settings)
        if (setting.IsRamp() && frames <= 0)
            throw UsageError("the ramp for " + setting.label + " needs a known length: give --frames or --duration");

    SinkOptions sinkOptions;
    sinkOptions.width = width;
    sinkOptions.height = height;
    sinkOptions.fps = fps;
    sinkOptions.background = ParseBackground(options.background);
    sinkOptions.codec = options.codec;
    std::unique_ptr<FrameSink> sink = OpenSink(options.output, sinkOptions);
    std::unique_ptr<ContactSheet> sheet;
    if (!options.sheet.empty()) {
        if (options.sheet.size() < 4 || options.sheet.compare(options.sheet.size() - 4, 4, ".png") != 0)
            throw UsageError("--sheet needs a .png file name, not '" + options.sheet + "'");
        sheet = std::make_unique<ContactSheet>(frames);
    }

    gl.Create(width, height, options.pad);
    gl.BindHostFramebuffer();
    plugin.Instantiate(static_cast<uint32_t>(width), static_cast<uint32_t>(height));

    std::vector<float> sent(params.size(), std::nanf(""));
    Image input, output;
    Progress progress(frames, !options.quiet);
    bool warnedGl = false;
    int64_t rendered = 0;
    for (int64_t frame = 0; frames < 0 || frame < frames; ++frame) {
        if (stopRequested) throw RenderError("interrupted; " + options.output + " not written", kExitInterrupted);
        const double seconds = options.start + frame / fps;
        if (!source->FrameAt(seconds, input)) break;
        gl.Upload(input);

        plugin.SetTime(seconds);
        const double beats = seconds * options.bpm / 60.0;
        plugin.SetBeat(static_cast<float>(options.bpm), static_cast<float>(std::fmod(beats / kBeatsPerBar, 1.0)));
        const double through = frames > 1 ? double(frame) / (frames - 1) : 0.0;
        for (const ParamSetting& setting : settings) {
            if (setting.text) {
                if (frame == 0) plugin.SetParameterText(setting.index, setting.textValue);
                continue;
            }
            const float value = setting.ValueAt(through);
            if (value == sent[setting.index]) continue;
            plugin.SetParameter(setting.index, value);
            sent[setting.index] = value;
        }

        gl.Clear();  // binds the host framebuffer and viewport
        plugin.Process(gl.FrameRecord(description.type == FF_EFFECT));
        gl.ReadBack(output);
        if (const unsigned error = gl.TakeError(); error && !warnedGl) {
            std::fprintf(stderr, "vyr-render: warning: %s after the plugin's frame %lld\n", GlErrorText(error).c_str(),
                         static_cast<long long>(frame));
            warnedGl = true;
        }
        if (sheet && sheet->Wants(frame)) sheet->Add(frame, seconds, output);
        sink->Write(output);
        ++rendered;
        progress.Update(rendered);
    }
    progress.Finish();

    plugin.Deinstantiate();
    gl.Destroy();
    plugin.Deinitialise();
    if (rendered == 0) throw RenderError("input " + options.input + " has no frames to render");
    sink->Commit();
    if (sheet) WriteFileAtomically(options.sheet, EncodePng(sheet->Compose(), true));

    if (!options.quiet) {
        const double seconds = progress.Seconds();
        std::fprintf(stderr, "vyr-render: %lld frames %dx%d through %s in %.1f s (%.1f fps) -> %s (%s)\n",
                     static_cast<long long>(rendered), width, height, description.name.c_str(), seconds,
                     seconds > 0 ? rendered / seconds : 0.0, options.output.c_str(), sink->describe().c_str());
    }
    return 0;
}

}  // namespace vyr::render
