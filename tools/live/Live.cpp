// The window's loop, in the FFGL host call order: 18 once with the host framebuffer bound, then
// per frame 20, 38, 8 for changed values and 17, then 19 and 2. The plugin, GL and SDL stay
// on the main thread; the input is read on its own thread and handed over in a Mailbox, so a
// slow effect drops input pictures instead of falling behind.
#include "live/Live.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/log.h>
}
#include <SDL.h>
#include <imgui.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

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
#include "live/Controls.h"
#include "live/Loopback.h"
#include "live/Mailbox.h"
#include "live/Midi.h"
#include "live/Recorder.h"
#include "live/Window.h"

namespace vyr::live {

using namespace host;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kDefaultFps = 30.0;
// How long the window waits for a camera or pipe to deliver its first picture.
constexpr std::chrono::seconds kFirstPictureWait{10};
// Where learned MIDI controls are saved when --midi-map names no file.
constexpr const char* kDefaultMidiMap = "vyr-live-midi.txt";
// Between input pictures the window still answers keys this often.
constexpr std::chrono::milliseconds kIdleWait{50};

bool IsCamera(const std::string& path) { return path.rfind("/dev/video", 0) == 0; }

// Pictures come from a device or a pipe at their own pace and cannot be looped or sought.
bool IsStream(const std::string& path) {
    if (IsCamera(path)) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
}

// The input and how its pictures are numbered: builtin:dancer and files are played at `fps`
// from frame 0 and looped; a stream is read in order as it comes.
class LiveInput {
public:
    explicit LiveInput(const LiveOptions& options) : input_(options.input) {
        if (options.input == kBuiltinDancer) {
            if (!options.filterGraph.empty()) throw UsageError("--vf applies to footage, not to builtin:dancer");
            source_ = std::make_unique<Dancer>();
        } else if (options.input.rfind("builtin:", 0) == 0) {
            throw UsageError("unknown built-in input '" + options.input + "' (there is builtin:dancer)");
        } else {
            stream_ = IsStream(options.input);
            MediaDemuxer demuxer;
            if (IsCamera(options.input)) {
                avdevice_register_all();
                demuxer.name = "video4linux2";
                if (options.cameraWidth > 0)
                    demuxer.videoSize = std::to_string(options.cameraWidth) + "x" + std::to_string(options.cameraHeight);
            } else if (options.cameraWidth > 0) {
                throw UsageError("--camera-size is for a camera (/dev/videoN), not " + options.input);
            }
            try {
                media_ = new MediaSource(options.input, options.filterGraph, stream_ ? options.fps : 0.0, demuxer);
            } catch (const ToolError& error) {
                throw ToolError(IsCamera(options.input) ? "cannot open camera " + options.input + ": " + error.what()
                                                          : error.what());
            }
            source_.reset(media_);
        }
        fps_ = options.fps > 0 ? options.fps : source_->naturalFps() > 0 ? source_->naturalFps() : kDefaultFps;
    }

    FrameSource& source() { return *source_; }
    double fps() const { return fps_; }
    bool stream() const { return stream_; }

    // The next picture and its time on the input's own timeline (where keyframes are read);
    // false once a stream has ended.
    bool Next(Image& picture, double& seconds) {
        if (stream_) return media_->Next(picture, seconds);
        for (;;) {
            seconds = double(frame_ - loopStart_) / fps_;
            if (source_->FrameAt(seconds, picture)) break;
            if (frame_ == loopStart_) throw ToolError("input " + input_ + " has no frames to show");
            source_->Seek(0.0);  // played again from the start
            loopStart_ = frame_;
        }
        ++frame_;
        return true;
    }

    // Reads on a thread of its own into `mailbox` until Stop; a file or the dancer at its
    // rate, a stream as fast as it delivers.
    void Start(Mailbox& mailbox) {
        thread_ = std::thread([this, &mailbox] {
            try {
                Image picture;
                double seconds = 0.0;
                const Clock::time_point start = Clock::now();
                for (int64_t i = 0; !stop_; ++i) {
                    if (!stream_)
                        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                                  std::chrono::duration<double>(i / fps_)));
                    if (stop_ || !Next(picture, seconds)) break;
                    mailbox.Put(picture, seconds);
                }
            } catch (const std::exception& error) {
                std::lock_guard<std::mutex> lock(errorMutex_);
                error_ = error.what();
            }
            ended_ = true;
            mailbox.Close();
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ~LiveInput() { Stop(); }

    bool ended() const { return ended_; }
    std::string error() {
        std::lock_guard<std::mutex> lock(errorMutex_);
        return error_;
    }

private:
    std::string input_;
    std::unique_ptr<FrameSource> source_;
    MediaSource* media_ = nullptr;
    bool stream_ = false;
    double fps_ = kDefaultFps;
    int64_t frame_ = 0, loopStart_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false}, ended_{false};
    std::mutex errorMutex_;
    std::string error_;
};

void WriteScreenshot(LiveWindow& window, const std::string& path) {
    Image picture;
    window.ReadBack(picture);
    WriteFileAtomically(path, EncodePng(picture, true));
}

}  // namespace

int RunLive(const LiveOptions& options, const std::string& executable) {
    av_log_set_level(AV_LOG_QUIET);
    // The effect animates on the time this host sends, as in vyr-render, so --step pictures
    // match a render's; live, that time is the wall clock anyway.
    const std::unique_ptr<FfglPlugin> loaded = LoadPlugin(options.pluginPath, executable);
    FfglPlugin& plugin = *loaded;
    const PluginDescription& description = plugin.description();
    const std::vector<ParamInfo> params = plugin.QueryParameters();
    if (options.listParams) {
        std::fputs(FormatParamTable(params).c_str(), stdout);
        plugin.Deinitialise();
        return 0;
    }

    const PlayedParams played = ReadPlayedParams(options, params);
    const std::vector<ParamSetting>& settings = played.settings;
    const std::vector<KeyTrack>& keys = played.keys;
    for (size_t i = 0; i < settings.size(); ++i)
        if (settings[i].IsRamp())
            throw UsageError("--param " + options.params[i] + ": a live window has no length to ramp over; use --keys");
    std::vector<ScriptKey> script;
    if (!options.script.empty()) script = ReadScript(options.script);
    const Background background = ParseBackground(options.background);

    std::vector<float> values(params.size());
    for (const ParamInfo& param : params) values[param.index] = param.defaultValue;
    for (const ParamSetting& setting : settings)
        if (!setting.text) values[setting.index] = setting.from;
    ParamPanel panel(params, values);
    if (!options.select.empty()) panel.Select(options.select);

    // MIDI: the map (a file not there yet starts empty; learning writes it) and the port.
    const std::string mapPath = options.midiMap.empty() ? kDefaultMidiMap : options.midiMap;
    MidiLearn midi(MidiMap::Read(mapPath, params), mapPath);
    MidiInput midiInput(options.midiPort);
    if (!midiInput.open() && (!options.midiMap.empty() || !options.midiPort.empty()))
        std::fprintf(stderr, "vyr-live: %s; MIDI controls are off\n", midiInput.why().c_str());
    std::vector<unsigned char> midiMessage;

    Mailbox mailbox;  // before the input, whose thread fills it until the input is stopped
    LiveInput input(options);
    const int width = options.width > 0 ? options.width : input.source().naturalWidth();
    const int height = options.height > 0 ? options.height : input.source().naturalHeight();
    input.source().SetOutputSize(width, height);

    // The window (and its context) outlives the host's targets and the plugin's instance.
    LiveWindow window("vyr-live: " + description.name, options.windowWidth > 0 ? options.windowWidth : width,
                      options.windowHeight > 0 ? options.windowHeight : height, options.fullscreen, !options.step);
    GlFrameHost host;
    host.CreateTargets(width, height, false);
    host.BindHostFramebuffer();
    plugin.Instantiate(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    // Leaving early on an error: the instance goes while the window's context still exists.
    struct InstanceGuard {
        FfglPlugin& plugin;
        ~InstanceGuard() {
            try {
                if (plugin.instantiated()) plugin.Deinstantiate();
            } catch (...) {
            }
        }
    } instanceGuard{plugin};

    if (!options.step) input.Start(mailbox);

    // Recording: each frame of the effect is read back a frame later (so the GL thread never
    // waits for it) and handed to the writer thread. The frame's time on the recording's
    // clock decides how many frames of the file it fills.
    SinkOptions sinkOptions;
    sinkOptions.width = width;
    sinkOptions.height = height;
    sinkOptions.fps = input.fps();
    sinkOptions.background = background;
    std::unique_ptr<Loopback> loopback;
    if (!options.virtualCamera.empty())
        loopback = std::make_unique<Loopback>(options.virtualCamera, width, height, input.fps(), background);
    std::unique_ptr<Recorder> recorder;
    bool recordingFailed = false;
    double recordStart = 0.0;
    int64_t lastSlot = -1;
    Image spare;  // a read-back with no free buffer to go to
    // The oldest frame read back goes to the virtual camera and the recording.
    auto deliverReadBack = [&] {
        Image* buffer = recorder ? recorder->Free(options.step) : nullptr;
        int64_t slot = 0;
        host.FinishReadBack(buffer ? *buffer : spare, slot);
        if (loopback) loopback->Write(buffer ? *buffer : spare);
        if (!recorder) return;
        if (!buffer) {
            recorder->Drop();  // the next picture fills its time
            return;
        }
        recorder->Submit(buffer, slot - lastSlot);
        if (slot > lastSlot) lastSlot = slot;
    };
    auto stopRecording = [&] {
        while (host.pendingReadBacks() > 0) deliverReadBack();
        const std::unique_ptr<Recorder> finished = std::move(recorder);
        try {
            finished->Finish();
            std::fprintf(stderr, "vyr-live: recorded %s: %lld frames (%.1f s), %lld dropped\n", finished->path().c_str(),
                         static_cast<long long>(finished->written()), finished->written() / input.fps(),
                         static_cast<long long>(finished->dropped()));
        } catch (const ToolError& error) {
            std::fprintf(stderr, "vyr-live: %s\n", error.what());
            recordingFailed = true;
        }
    };
    auto startRecording = [&](double seconds) {
        while (host.pendingReadBacks() > 0) deliverReadBack();  // timed on the clock of no recording
        const std::string path = RecordingName(options.recordDir, options.recordFormat, std::time(nullptr));
        try {
            recorder = std::make_unique<Recorder>(OpenSink(path, sinkOptions), path);
        } catch (const ToolError& error) {
            std::fprintf(stderr, "vyr-live: cannot record: %s\n", error.what());
            recordingFailed = true;
            return;
        }
        recordStart = seconds;
        lastSlot = -1;
        if (!options.quiet) std::fprintf(stderr, "vyr-live: recording %s\n", path.c_str());
    };
    bool toggleRecording = false;

    PluginDriver driver(plugin, params.size(), options.bpm, "vyr-live");
    std::vector<bool> playedByHand(params.size(), false);  // keyframes give way once a key moved it
    bool showOverlay = options.overlay, showStatus = options.status, quit = false;
    Image picture;
    double inputSeconds = 0.0;
    bool havePicture = false;
    size_t nextScriptKey = 0;
    RateMeter effectRate, inputRate;
    const Clock::time_point start = Clock::now();
    int64_t frame = 0;

    auto onKey = [&](SDL_Keycode key) {
        switch (key) {
            case SDLK_ESCAPE:
            case SDLK_q: quit = true; break;
            case SDLK_TAB: showOverlay = !showOverlay; break;
            case SDLK_s: showStatus = !showStatus; break;
            case SDLK_f: window.ToggleFullscreen(); break;
            case SDLK_r: toggleRecording = true; break;
            case SDLK_l:
                if (midi.armed()) midi.Disarm();
                else if (panel.size()) midi.Arm(panel.params()[panel.selected()].index);
                break;
            case SDLK_UP: panel.Move(-1); break;
            case SDLK_DOWN: panel.Move(1); break;
            case SDLK_LEFT:
            case SDLK_RIGHT:
            case SDLK_RETURN:
                if (panel.size() && panel.Step(key == SDLK_LEFT ? -1 : 1)) {
                    const ParamInfo& param = panel.params()[panel.selected()];
                    values[param.index] = panel.value(panel.selected());
                    playedByHand[param.index] = true;
                }
                break;
            default: break;
        }
    };

    while (!quit && !StopRequested()) {
        // Scripted presses go through SDL's queue like the keyboard's own.
        for (; nextScriptKey < script.size() && script[nextScriptKey].frame <= frame; ++nextScriptKey) {
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.keysym.sym = script[nextScriptKey].keycode;
            event.key.keysym.scancode = SDL_GetScancodeFromKey(script[nextScriptKey].keycode);
            event.key.state = SDL_PRESSED;
            SDL_PushEvent(&event);
        }
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            window.HandleEvent(event);
            if (event.type == SDL_QUIT) quit = true;
            if (event.type == SDL_KEYDOWN && !event.key.repeat) onKey(event.key.keysym.sym);
        }
        if (quit) break;
        while (midiInput.Poll(midiMessage)) {
            int control = 0, amount = 0;
            if (!ControlChange(midiMessage, control, amount)) continue;
            uint32_t index = 0;
            float share = 0.0f;
            const MidiLearn::Result result = midi.OnControl(control, amount, params, index, share);
            if (result == MidiLearn::Result::Learned && !options.quiet)
                std::fprintf(stderr, "vyr-live: control %d now plays %s (saved in %s)\n", control,
                             params[index].displayName.c_str(), midi.path().c_str());
            const size_t position = panel.PositionOf(index);
            if (result == MidiLearn::Result::Played && panel.SetFromController(position, share)) {
                values[index] = panel.value(position);
                playedByHand[index] = true;
            }
        }

        if (options.step) {
            if (!input.Next(picture, inputSeconds)) break;
            host.Upload(picture);
            havePicture = true;
        } else {
            const auto wait = havePicture ? std::chrono::duration_cast<std::chrono::milliseconds>(kIdleWait)
                                          : std::chrono::duration_cast<std::chrono::milliseconds>(kFirstPictureWait);
            if (mailbox.Take(picture, inputSeconds, wait)) {
                host.Upload(picture);
                havePicture = true;
            } else {
                if (const std::string error = input.error(); !error.empty()) throw ToolError(error);
                if (!havePicture)
                    throw ToolError(input.ended() ? "input " + options.input + " has no frames to show"
                                                    : "no picture from " + options.input + " within " +
                                                          std::to_string(kFirstPictureWait.count()) + " s");
                if (input.ended()) break;  // a camera or pipe that stopped closes the window
                continue;  // nothing new yet: keys are answered, the picture stays
            }
        }

        const double seconds = options.step ? double(frame) / input.fps()
                                            : std::chrono::duration<double>(Clock::now() - start).count();
        driver.BeginFrame(frame, seconds);
        for (const KeyTrack& track : keys) {
            if (playedByHand[track.index]) continue;
            values[track.index] = track.ValueAt(inputSeconds);
            panel.Show(track.index, values[track.index]);
        }
        for (const ParamInfo& param : params)
            if (!param.IsText()) driver.Send(param.index, values[param.index]);
        if (frame == 0) driver.SendTexts(settings);

        if (toggleRecording) {
            toggleRecording = false;
            if (recorder)
                stopRecording();
            else
                startRecording(seconds);
        }

        driver.Process(host);

        if (recorder || loopback) {
            if (host.pendingReadBacks() == GlFrameHost::kReadBacksInFlight) deliverReadBack();
            host.StartReadBack(std::llround((seconds - recordStart) * input.fps()));
        }

        window.Draw(host.colourTexture(), width, height, background);
        ++frame;
        const Clock::time_point now = Clock::now();
        effectRate.Count(frame, now);
        inputRate.Count(options.step ? frame : mailbox.delivered(), now);
        if (showStatus) {
            const ImVec2 display = ImGui::GetIO().DisplaySize;
            ImGui::SetNextWindowPos(ImVec2(0.0f, display.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
            ImGui::SetNextWindowBgAlpha(0.6f);
            ImGui::Begin("status", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
            ImGui::Text("effect %.1f fps   input %.1f fps   dropped %lld   %s", effectRate.rate(), inputRate.rate(),
                        static_cast<long long>(mailbox.dropped()), window.renderer().c_str());
            if (recorder)
                ImGui::Text("recording %s   %.1f s   dropped %lld", recorder->path().c_str(),
                            (seconds - recordStart), static_cast<long long>(recorder->dropped()));
            if (midi.armed())
                ImGui::Text("MIDI learn: move a control for %s (L cancels)", params[midi.target()].displayName.c_str());
            ImGui::End();
        }
        if (showOverlay) {
            ImGui::SetNextWindowPos(ImVec2(8.0f, 8.0f), ImGuiCond_Always);
            ImGui::SetNextWindowBgAlpha(0.7f);
            ImGui::Begin(description.name.c_str(), nullptr,
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoCollapse);
            for (size_t i = 0; i < panel.size(); ++i) {
                const bool selected = i == panel.selected();
                const std::string text = panel.ValueText(i);
                if (selected)
                    ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.3f, 1.0f), "> %s", text.c_str());
                else
                    ImGui::Text("  %s", text.c_str());
            }
            ImGui::End();
        }
        window.FinishText();
        const bool last = options.frames > 0 && frame >= options.frames;
        if (last && !options.screenshot.empty()) WriteScreenshot(window, options.screenshot);
        window.Swap();
        if (last) break;
    }

    if (recorder) stopRecording();
    input.Stop();
    if (const std::string error = input.error(); !error.empty()) throw ToolError(error);
    plugin.Deinstantiate();
    host.DestroyTargets();
    plugin.Deinitialise();
    if (!options.quiet) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::fprintf(stderr,
                     "vyr-live: %lld frames of %s %dx%d in %.1f s (%.1f fps) on %s; input %lld pictures, %lld dropped\n",
                     static_cast<long long>(frame), description.name.c_str(), width, height, seconds,
                     seconds > 0 ? frame / seconds : 0.0, window.renderer().c_str(),
                     static_cast<long long>(options.step ? frame : mailbox.delivered()),
                     static_cast<long long>(mailbox.dropped()));
    }
    return recordingFailed ? kExitFailure : 0;
}

}  // namespace vyr::live
