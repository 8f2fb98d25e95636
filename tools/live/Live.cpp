// The window's loop, in the FFGL host call order: 18 once with the host framebuffer bound, then
// per frame 20, 38, 8 for changed values and 17, then 19 and 2. The plugin, GL and SDL stay
// on the main thread; the input is read on its own thread and handed over in a Mailbox, so a
// slow effect drops input pictures instead of falling behind.
#include "live/Live.h"

extern "C" {
#include <libavutil/log.h>
}
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "hostlib/Errors.h"
#include "hostlib/Files.h"
#include "hostlib/FfglPlugin.h"
#include "hostlib/GlFrameHost.h"
#include "hostlib/Main.h"
#include "hostlib/Params.h"
#include "hostlib/PluginDriver.h"
#include "hostlib/Png.h"
#include "live/Controls.h"
#include "live/LiveInput.h"
#include "live/LiveSound.h"
#include "live/Mailbox.h"
#include "live/Midi.h"
#include "live/Outputs.h"
#include "live/Overlay.h"
#include "live/Window.h"

namespace vyr::live {

using namespace host;
using Clock = std::chrono::steady_clock;

namespace {

// How long the window waits for a camera or pipe to deliver its first picture.
constexpr std::chrono::seconds kFirstPictureWait{10};
// Where learned MIDI controls are saved when --midi-map names no file.
constexpr const char* kDefaultMidiMap = "vyr-live-midi.txt";
// Between input pictures the window still answers keys this often.
constexpr std::chrono::milliseconds kIdleWait{50};

// --param (no ramps: a window has no length) and --keys.
PlayedParams ReadParams(const LiveOptions& options, const std::vector<ParamInfo>& params) {
    PlayedParams played = ReadPlayedParams(options, params);
    for (size_t i = 0; i < played.settings.size(); ++i)
        if (played.settings[i].IsRamp())
            throw UsageError("--param " + options.params[i] + ": a live window has no length to ramp over; use --keys");
    return played;
}

std::vector<float> StartingValues(const std::vector<ParamInfo>& params, const std::vector<ParamSetting>& settings) {
    std::vector<float> values(params.size());
    for (const ParamInfo& param : params) values[param.index] = param.defaultValue;
    for (const ParamSetting& setting : settings)
        if (!setting.text) values[setting.index] = setting.from;
    return values;
}

// The values the effect gets: each parameter's default, then --param, then its keyframes (read
// on the input's timeline, so they loop with it) until a key or a controller moves it by hand.
class LiveValues {
public:
    LiveValues(const std::vector<ParamInfo>& params, const PlayedParams& played, const std::string& select)
        : params_(params), played_(played), values_(StartingValues(params, played.settings)),
          playedByHand_(params.size(), false), panel_(params, values_) {
        if (!select.empty()) panel_.Select(select);
    }

    const ParamPanel& panel() const { return panel_; }
    void Move(int delta) { panel_.Move(delta); }
    // A key on the selected parameter.
    void Step(int direction) {
        if (panel_.size() && panel_.Step(direction)) TakeFromPanel(panel_.selected());
    }
    void SetFromController(uint32_t index, float share) {
        const size_t position = panel_.PositionOf(index);
        if (panel_.SetFromController(position, share)) TakeFromPanel(position);
    }

    // What frame `frame` sends, its keyframes read at `inputSeconds`, with `sound` as it is now.
    void Send(PluginDriver& driver, int64_t frame, double inputSeconds, const SoundFrame& sound) {
        for (const ParamSetting& setting : played_.settings) {
            if (!setting.sound.Active() || playedByHand_[setting.index]) continue;
            values_[setting.index] = setting.ValueAt(0.0, sound);
            panel_.Show(setting.index, values_[setting.index]);
        }
        for (const KeyTrack& track : played_.keys) {
            if (playedByHand_[track.index]) continue;
            values_[track.index] = track.ValueAt(inputSeconds, sound);
            panel_.Show(track.index, values_[track.index]);
        }
        for (const ParamInfo& param : params_)
            if (!param.IsText()) driver.Send(param.index, values_[param.index]);
        if (frame == 0) driver.SendTexts(played_.settings);
    }

private:
    void TakeFromPanel(size_t position) {
        const ParamInfo& param = panel_.params()[position];
        values_[param.index] = panel_.value(position);
        playedByHand_[param.index] = true;
    }

    const std::vector<ParamInfo>& params_;
    const PlayedParams& played_;
    std::vector<float> values_;
    std::vector<bool> playedByHand_;
    ParamPanel panel_;
};

// MIDI: the map (a file not there yet starts empty; learning writes it) and the port.
class MidiControls {
public:
    MidiControls(const LiveOptions& options, const std::vector<ParamInfo>& params)
        : params_(params), learn_(MidiMap::Read(MapPath(options), params), MapPath(options)), input_(options.midiPort),
          quiet_(options.quiet) {}

    // Said once the window shows its first frame, whatever the options: a performer who presses
    // L must already know whether a controller can answer. (An error before then stays the one
    // line the tool prints.)
    void SayState() const {
        if (input_.open())
            std::fprintf(stderr, "vyr-live: MIDI from %s, map %s\n", input_.name().c_str(), learn_.path().c_str());
        else
            std::fprintf(stderr, "vyr-live: %s; MIDI controls are off\n", input_.why().c_str());
    }

    // The control changes that came in since the last poll, played onto `values` or learned.
    void Poll(LiveValues& values) {
        while (input_.Poll(message_)) {
            int control = 0, amount = 0;
            if (!ControlChange(message_, control, amount)) continue;
            uint32_t index = 0;
            float share = 0.0f;
            const MidiLearn::Result result = learn_.OnControl(control, amount, params_, index, share);
            if (result == MidiLearn::Result::Learned && !quiet_)
                std::fprintf(stderr, "vyr-live: control %d now plays %s (saved in %s)\n", control,
                             params_[index].displayName.c_str(), learn_.path().c_str());
            if (result == MidiLearn::Result::Played) values.SetFromController(index, share);
        }
    }

    // L: learn the next control moved for the selected parameter, or stop learning.
    void ToggleLearning(const ParamPanel& panel) {
        if (learn_.armed())
            learn_.Disarm();
        else if (!input_.open())  // no control can ever come
            std::fprintf(stderr, "vyr-live: nothing to learn from: %s\n", input_.why().c_str());
        else if (panel.size())
            learn_.Arm(panel.params()[panel.selected()].index);
    }
    // The parameter being learned for, or empty.
    std::string learning() const { return learn_.armed() ? params_[learn_.target()].displayName : std::string(); }

private:
    static std::string MapPath(const LiveOptions& options) {
        return options.midiMap.empty() ? kDefaultMidiMap : options.midiMap;
    }

    const std::vector<ParamInfo>& params_;
    MidiLearn learn_;
    MidiInput input_;
    const bool quiet_;
    std::vector<unsigned char> message_;
};

void WriteScreenshot(LiveWindow& window, const std::string& path) {
    Image picture;
    window.ReadBack(picture);
    WriteFileAtomically(path, EncodePng(picture, true));
}

// Leaving early on an error: the instance goes while the window's context still exists.
struct InstanceGuard {
    FfglPlugin& plugin;
    ~InstanceGuard() {
        try {
            if (plugin.instantiated()) plugin.Deinstantiate();
        } catch (...) {
        }
    }
};

// What the window's frames work with, made by RunLive in the order their lifetimes need.
struct LiveParts {
    const LiveOptions& options;
    const std::string& title;
    const std::vector<ScriptKey>& script;
    const Background& background;
    const int width, height;
    LiveWindow& window;
    GlFrameHost& host;
    Mailbox& mailbox;
    LiveInput& input;
    LiveSound* sound;  // none without sound
    PluginDriver& driver;
    LiveValues& values;
    MidiControls& midi;
    LiveOutputs& outputs;
};

// The window's frames: events and keys, MIDI, the newest input picture, the effect's frame,
// and the picture with its text shown.
struct LiveLoop : LiveParts {
    explicit LiveLoop(const LiveParts& parts) : LiveParts(parts) {}

    bool showOverlay = options.overlay, showStatus = options.status, quit = false, toggleRecording = false;
    Image picture;
    double inputSeconds = 0.0;
    bool havePicture = false;
    size_t nextScriptKey = 0;
    RateMeter effectRate, inputRate;
    const Clock::time_point start = Clock::now();
    int64_t frame = 0;
    SoundFrame heard;  // silence without sound

    // Runs until the window closes, the input ends or --frames are shown.
    void Run() {
        while (!quit && !StopRequested()) {
            PushScriptedKeys();
            HandleEvents();
            if (quit) break;
            midi.Poll(values);
            const Picture next = TakePicture();
            if (next == Picture::Ended) break;
            if (next == Picture::Same) continue;  // nothing new yet: keys are answered, the picture stays
            const double seconds = options.step ? double(frame) / input.fps()
                                                : std::chrono::duration<double>(Clock::now() - start).count();
            DrawEffect(seconds);
            ++frame;
            const bool last = Present(seconds);
            if (frame == 1) midi.SayState();
            if (last) break;
        }
    }

    // Scripted presses go through SDL's queue like the keyboard's own.
    void PushScriptedKeys() {
        for (; nextScriptKey < script.size() && script[nextScriptKey].frame <= frame; ++nextScriptKey) {
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.keysym.sym = script[nextScriptKey].keycode;
            event.key.keysym.scancode = SDL_GetScancodeFromKey(script[nextScriptKey].keycode);
            event.key.state = SDL_PRESSED;
            SDL_PushEvent(&event);
        }
    }

    void HandleEvents() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            window.HandleEvent(event);
            if (event.type == SDL_QUIT) quit = true;
            if (event.type == SDL_KEYDOWN && !event.key.repeat) OnKey(event.key.keysym.sym);
        }
    }

    void OnKey(SDL_Keycode key) {
        switch (key) {
            case SDLK_ESCAPE:
            case SDLK_q: quit = true; break;
            case SDLK_TAB: showOverlay = !showOverlay; break;
            case SDLK_s: showStatus = !showStatus; break;
            case SDLK_f: window.ToggleFullscreen(); break;
            case SDLK_r: toggleRecording = true; break;
            case SDLK_l: midi.ToggleLearning(values.panel()); break;
            case SDLK_UP: values.Move(-1); break;
            case SDLK_DOWN: values.Move(1); break;
            case SDLK_LEFT:
            case SDLK_RIGHT:
            case SDLK_RETURN: values.Step(key == SDLK_LEFT ? -1 : 1); break;
            default: break;
        }
    }

    // The input's next picture uploaded: every one in turn with --step, else the newest that
    // has come, waiting a little for it (long for the first).
    enum class Picture { New, Same, Ended };
    Picture TakePicture() {
        if (options.step) {
            if (!input.Next(picture, inputSeconds)) return Picture::Ended;
        } else {
            const auto wait = havePicture ? std::chrono::duration_cast<std::chrono::milliseconds>(kIdleWait)
                                          : std::chrono::duration_cast<std::chrono::milliseconds>(kFirstPictureWait);
            if (!mailbox.Take(picture, inputSeconds, wait)) {
                if (const std::string error = input.error(); !error.empty()) throw ToolError(error);
                if (!havePicture)
                    throw ToolError(input.ended() ? "input " + options.input + " has no frames to show"
                                                  : "no picture from " + options.input + " within " +
                                                        std::to_string(kFirstPictureWait.count()) + " s");
                return input.ended() ? Picture::Ended : Picture::Same;  // a camera or pipe that stopped closes the window
            }
        }
        host.Upload(picture);
        havePicture = true;
        return Picture::New;
    }

    void DrawEffect(double seconds) {
        if (sound) {
            heard = sound->At(seconds);
            driver.BeginFrame(frame, seconds, heard);
        } else {
            driver.BeginFrame(frame, seconds);
        }
        values.Send(driver, frame, inputSeconds, heard);
        if (toggleRecording) {
            toggleRecording = false;
            outputs.ToggleRecording(seconds);
        }
        driver.Process(host);
        outputs.FrameDrawn(seconds);
    }

    // The effect's frame in the window with the text over it; true after the last frame.
    bool Present(double seconds) {
        window.Draw(host.colourTexture(), width, height, background);
        const Clock::time_point now = Clock::now();
        effectRate.Count(frame, now);
        inputRate.Count(options.step ? frame : mailbox.delivered(), now);
        float statusHeight = 0.0f;  // the list stops above the status line
        if (showStatus) {
            StatusLine status;
            status.effectFps = effectRate.rate();
            status.inputFps = inputRate.rate();
            status.dropped = mailbox.dropped();
            status.renderer = window.renderer();
            status.recorder = outputs.recorder();
            status.recordedSeconds = seconds - outputs.recordStart();
            status.learning = midi.learning();
            if (sound) status.sound = &heard;
            statusHeight = DrawStatus(status);
        }
        if (showOverlay) DrawParamList(title, values.panel(), statusHeight);
        window.FinishText();
        const bool last = options.frames > 0 && frame >= options.frames;
        if (last && !options.screenshot.empty()) WriteScreenshot(window, options.screenshot);
        window.Swap();
        return last;
    }
};

void PrintSummary(const LiveLoop& loop, const std::string& pluginName) {
    const double seconds = std::chrono::duration<double>(Clock::now() - loop.start).count();
    std::fprintf(stderr, "vyr-live: %lld frames of %s %dx%d in %.1f s (%.1f fps) on %s; input %lld pictures, %lld dropped\n",
                 static_cast<long long>(loop.frame), pluginName.c_str(), loop.width, loop.height, seconds,
                 seconds > 0 ? loop.frame / seconds : 0.0, loop.window.renderer().c_str(),
                 static_cast<long long>(loop.options.step ? loop.frame : loop.mailbox.delivered()),
                 static_cast<long long>(loop.mailbox.dropped()));
}

}  // namespace

int RunLive(const LiveOptions& options, const std::string& executable) {
    av_log_set_level(AV_LOG_QUIET);
    // The effect animates on the time this host sends, as in vyr-render, so --step pictures
    // match a render's; live, that time is the wall clock anyway.
    const std::unique_ptr<FfglPlugin> plugin = LoadPlugin(options.pluginPath, executable);
    const std::string& name = plugin->description().name;
    const std::vector<ParamInfo> params = plugin->QueryParameters();
    if (options.listParams) {
        std::fputs(FormatParamTable(params).c_str(), stdout);
        plugin->Deinitialise();
        return 0;
    }
    const PlayedParams played = ReadParams(options, params);
    const std::vector<ScriptKey> script = options.script.empty() ? std::vector<ScriptKey>() : ReadScript(options.script);
    // The checker is for looking at alpha on screen; a file or another program's webcam takes
    // the picture over black unless --background names something else.
    const Background background = ParseBackground(options.background.empty() ? "checker" : options.background);
    const Background outputBackground = ParseBackground(options.background.empty() ? "black" : options.background);
    LiveValues values(params, played, options.select);
    MidiControls midi(options, params);

    Mailbox mailbox;  // before the input, whose thread fills it until the input is stopped
    LiveInput input(options);
    const int width = options.width > 0 ? options.width : input.source().naturalWidth();
    const int height = options.height > 0 ? options.height : input.source().naturalHeight();
    input.source().SetOutputSize(width, height);

    // The window (and its context) outlives the host's targets and the plugin's instance.
    LiveWindow window("vyr-live: " + name, options.windowWidth > 0 ? options.windowWidth : width,
                      options.windowHeight > 0 ? options.windowHeight : height, options.fullscreen, !options.step);
    GlFrameHost host;
    host.CreateTargets(width, height, false);
    host.BindHostFramebuffer();
    plugin->Instantiate(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    const InstanceGuard instanceGuard{*plugin};
    // A capture device's sound, or a file's own, looping with its pictures; a camera or a pipe
    // brings none.
    const bool file = !input.stream() && options.input.rfind("builtin:", 0) != 0;
    const std::unique_ptr<LiveSound> sound =
        !options.audioIn.empty()
            ? LiveSound::Capture(options.audioIn, options.bpm)
            : LiveSound::Open(options.input, file, input.source().duration(), options.bpm, played.soundFollower);
    if (!options.step) input.Start(mailbox);
    LiveOutputs outputs(options, width, height, input.fps(), outputBackground, host);
    PluginDriver driver(*plugin, params.size(), options.bpm, "vyr-live");

    LiveLoop loop(LiveParts{options, name, script, background, width, height, window, host, mailbox, input,
                            sound.get(), driver, values, midi, outputs});
    loop.Run();

    outputs.Finish();
    input.Stop();
    if (const std::string error = input.error(); !error.empty()) throw ToolError(error);
    plugin->Deinstantiate();
    host.DestroyTargets();
    plugin->Deinitialise();
    if (!options.quiet) PrintSummary(loop, name);
    return outputs.failed() ? kExitFailure : 0;
}

}  // namespace vyr::live
