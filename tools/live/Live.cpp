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
#include "live/Beat.h"
#include "live/Controls.h"
#include "live/LiveInput.h"
#include "live/LiveSound.h"
#include "live/Mailbox.h"
#include "live/RateMeter.h"
#include "live/Midi.h"
#include "live/Outputs.h"
#include "live/Osc.h"
#include "live/Overlay.h"
#include "live/Presets.h"
#include "live/SoundOutput.h"
#include "live/Window.h"

namespace vyr::live {

using namespace host;
using Clock = std::chrono::steady_clock;

namespace {

// How long the window waits for a camera or pipe to deliver its first picture (a pipe's
// first writer is waited for before the window opens, as long as it takes).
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
    const std::vector<float>& values() const { return values_; }
    void Move(int delta) { panel_.Move(delta); }
    // A key on the selected parameter.
    void Step(int direction) {
        if (panel_.size() && panel_.Step(direction)) TakeFromPanel(panel_.selected());
    }
    void SetFromController(uint32_t index, float share) {
        const size_t position = panel_.PositionOf(index);
        if (panel_.SetFromController(position, share)) TakeFromPanel(position);
    }
    // A value given outright (OSC), already checked against the parameter.
    void SetValue(uint32_t index, float value) {
        if (panel_.PositionOf(index) == panel_.size()) return;
        panel_.Show(index, value);
        values_[index] = value;
        playedByHand_[index] = true;
        morph_.Drop(index);
    }
    // A preset's values, at once or gliding over `glideSeconds` from `now`.
    void Recall(const Preset& preset, double now, double glideSeconds) {
        for (const PresetValue& value : preset) playedByHand_[value.index] = true;
        morph_ = Morph(params_, values_, preset, now, glideSeconds);
        morph_.Apply(now, values_);
        for (const PresetValue& value : preset) panel_.Show(value.index, values_[value.index]);
    }
    double MorphProgress(double now) const { return morph_.Progress(now); }

    // What frame `frame` at `seconds` sends, its keyframes read at `inputSeconds`, with `sound`
    // as it is now.
    void Send(PluginDriver& driver, int64_t frame, double seconds, double inputSeconds, const SoundFrame& sound) {
        if (morph_.active()) {
            morph_.Apply(seconds, values_);
            for (const ParamInfo& param : panel_.params()) panel_.Show(param.index, values_[param.index]);
        }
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
        morph_.Drop(param.index);
    }

    const std::vector<ParamInfo>& params_;
    const PlayedParams& played_;
    std::vector<float> values_;
    std::vector<bool> playedByHand_;
    ParamPanel panel_;
    Morph morph_;
};

// MIDI: the map (a file not there yet starts empty; learning writes it) and the port.
class MidiControls {
public:
    MidiControls(const LiveOptions& options, const std::vector<ParamInfo>& params)
        : params_(params), learn_(MidiMap::Read(MapPath(options), params), MapPath(options)),
          input_(options.midiPort, options.midiClock), quiet_(options.quiet) {}

    // Said once the window shows its first frame, whatever the options: a performer who presses
    // L must already know whether a controller can answer. (An error before then stays the one
    // line the tool prints.)
    void SayState() const {
        if (input_.open())
            std::fprintf(stderr, "vyr-live: MIDI from %s, map %s\n", input_.name().c_str(), learn_.path().c_str());
        else
            std::fprintf(stderr, "vyr-live: %s; MIDI controls are off\n", input_.why().c_str());
    }

    // The messages that came in since the last poll: control changes played onto `values` or
    // learned, notes learned for `preset` or giving the preset to recall in `recall`, and the
    // clock's messages to `clock` at their own times, `now` being the last's at the latest.
    void Poll(LiveValues& values, MidiClock& clock, double now, int preset, int& recall) {
        double sincePrevious = 0.0;
        while (input_.Poll(message_, sincePrevious)) {
            // RtMidi stamps each message as it comes; the times are kept on the window's clock.
            messageSeconds_ += sincePrevious;
            if (messageSeconds_ > now || messageSeconds_ < now - 1.0) messageSeconds_ = now;
            clock.OnMessage(message_.data(), message_.size(), messageSeconds_);
            int note = 0;
            if (NoteOn(message_, note)) {
                int slot = 0;
                const MidiLearn::Result result = learn_.OnNote(note, preset, params_, slot);
                if (result == MidiLearn::Result::Learned && !quiet_)
                    std::fprintf(stderr, "vyr-live: note %d now recalls preset %d (saved in %s)\n", note, slot,
                                 learn_.path().c_str());
                if (result == MidiLearn::Result::Played) recall = slot;
                continue;
            }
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
    double messageSeconds_ = 0.0;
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
    PresetBank& presets;
    OscInput* osc;   // none without --osc
    OscEcho* echo;   // none without --osc-send
    SoundOutput* speaker;  // none without sound to play
};

// The window's frames: events and keys, MIDI, the newest input picture, the effect's frame,
// and the picture with its text shown.
struct LiveLoop : LiveParts {
    explicit LiveLoop(const LiveParts& parts) : LiveParts(parts) {}

    bool showOverlay = options.overlay, showStatus = options.status, showKeys = false, quit = false,
         toggleRecording = false;
    BeatSources beats{options.bpm};
    BeatNow beat;
    float lastBarPhase = 0.0f;
    const MorphLength morph = options.morph.empty() ? MorphLength{0.0, false} : ParseMorphLength(options.morph);
    int preset = 0;         // last recalled or stored
    int pendingPreset = 0;  // waiting for the next bar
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
        if (speaker) speaker->Start();  // with the clock
        while (!quit && !StopRequested()) {
            PushScriptedKeys();
            HandleEvents();
            if (quit) break;
            int recall = 0;
            midi.Poll(values, beats.clock(), Now(), preset, recall);
            if (recall) Recall(recall);
            TakeOsc();
            const Picture next = TakePicture();
            if (next == Picture::Ended) break;
            if (next == Picture::Lost) {
                // The last picture held, with the status line saying so, until the input is back.
                if (frame > 0 && Present(Now())) break;
                continue;
            }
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
            event.key.keysym.mod = script[nextScriptKey].shift ? KMOD_LSHIFT : KMOD_NONE;
            event.key.state = SDL_PRESSED;
            event.key.timestamp = SDL_GetTicks();
            SDL_PushEvent(&event);
        }
    }

    void HandleEvents() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            window.HandleEvent(event);
            if (event.type == SDL_QUIT) quit = true;
            if (event.type == SDL_KEYDOWN && !event.key.repeat) OnKey(event.key);
        }
    }

    // The effect's clock now: the wall clock since the start, or the next frame's with --step.
    double Now() const {
        return options.step ? double(frame) / input.fps() : std::chrono::duration<double>(Clock::now() - start).count();
    }

    void OnKey(const SDL_KeyboardEvent& event) {
        const SDL_Keycode key = event.keysym.sym;
        const bool shift = (event.keysym.mod & KMOD_SHIFT) != 0;
        if (key >= SDLK_1 && key <= SDLK_9) {
            const int slot = int(key - SDLK_0);
            if (shift) StorePreset(slot);
            else Recall(slot);
            return;
        }
        switch (key) {
            case SDLK_t: {
                // When the key went down, not when the frame got round to it.
                const double late = options.step ? 0.0 : (SDL_GetTicks() - event.timestamp) / 1000.0;
                beats.tap().Tap(std::max(0.0, Now() - late));
                break;
            }
            case SDLK_h:
            case SDLK_QUESTION: showKeys = !showKeys; break;
            case SDLK_SLASH:
                if (shift) showKeys = !showKeys;
                break;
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

    // A preset's values: now, or at the next bar with --morph-on-bar; gliding with --morph.
    void Recall(int slot) {
        if (!presets.Has(slot)) {
            std::fprintf(stderr, "vyr-live: preset %d is empty (Shift+%d stores it in %s)\n", slot, slot,
                         presets.folder().c_str());
            return;
        }
        if (options.morphOnBar && pendingPreset != slot) {
            pendingPreset = slot;
            return;
        }
        pendingPreset = 0;
        preset = slot;
        const double now = Now();
        // Beats are counted at the tempo playing now.
        const double bpm = beats.At(now, sound ? &heard : nullptr).bpm;
        values.Recall(presets.Get(slot), now, morph.Seconds(bpm > 0 ? bpm : kDefaultBpm));
        if (echo) echo->Preset(slot);
    }

    void StorePreset(int slot) {
        try {
            presets.Store(slot, values.values());
            preset = slot;
            if (!options.quiet) std::fprintf(stderr, "vyr-live: preset %d stored in %s\n", slot, presets.PathOf(slot).c_str());
        } catch (const ToolError& error) {
            std::fprintf(stderr, "vyr-live: preset %d not stored: %s\n", slot, error.what());
        }
    }

    // What OSC brought since the last frame.
    void TakeOsc() {
        if (!osc) return;
        OscCommand command;
        while (osc->Take(command)) {
            const double when = options.step ? Now() : std::chrono::duration<double>(command.when - start).count();
            switch (command.kind) {
                case OscCommand::Kind::Param: values.SetValue(command.index, command.value); break;
                case OscCommand::Kind::Norm: values.SetFromController(command.index, command.value); break;
                case OscCommand::Kind::Preset: Recall(int(command.value)); break;
                case OscCommand::Kind::Tempo: beats.tap().Set(command.value, Now()); break;
                case OscCommand::Kind::Tap: beats.tap().Tap(std::max(0.0, std::min(when, Now()))); break;
                case OscCommand::Kind::Record:
                    if (command.record < 0 || (command.record == 1) != (outputs.recorder() != nullptr))
                        toggleRecording = true;
                    break;
            }
        }
    }

    // The input's next picture uploaded: every one in turn with --step, else the newest that
    // has come, waiting a little for it. A camera or pipe that is lost is waited for; one
    // that never gives a first picture is an error.
    enum class Picture { New, Same, Lost, Ended };
    Picture TakePicture() {
        if (options.step) {
            if (!input.Next(picture, inputSeconds)) return input.stream() ? Picture::Lost : Picture::Ended;
        } else if (!mailbox.Take(picture, inputSeconds, kIdleWait)) {
            if (const std::string error = input.error(); !error.empty()) throw ToolError(error);
            if (input.lost()) return Picture::Lost;
            if (!havePicture && (input.ended() || Clock::now() - start > kFirstPictureWait))
                throw ToolError(input.ended() ? "input " + options.input + " has no frames to show"
                                              : "no picture from " + options.input + " within " +
                                                    std::to_string(kFirstPictureWait.count()) + " s");
            return input.ended() ? Picture::Ended : Picture::Same;
        }
        host.Upload(picture);
        havePicture = true;
        return Picture::New;
    }

    void DrawEffect(double seconds) {
        if (sound) heard = sound->At(seconds);
        beat = beats.At(seconds, sound ? &heard : nullptr);
        // A recall waiting for the bar happens on its downbeat.
        if (pendingPreset && beat.barPhase < lastBarPhase) Recall(pendingPreset);
        lastBarPhase = beat.barPhase;
        // The beat info and the mappings that follow the beat go with the source that wins.
        SoundFrame played = heard;
        played.bpm = beat.bpm;
        played.barPhase = beat.barPhase;
        played.beat = beat.beat;
        driver.BeginFrame(frame, seconds, played);
        values.Send(driver, frame, seconds, inputSeconds, played);
        if (echo) {
            echo->Values(values.values());
            echo->Tempo(beat.bpm);
        }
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
            status.inputLost = input.lost();
            status.renderer = window.renderer();
            status.recorder = outputs.recorder();
            status.recordedSeconds = seconds - outputs.recordStart();
            status.learning = midi.learning();
            if (sound) status.sound = &heard;
            status.beat = beat;
            status.preset = preset;
            status.presetPending = pendingPreset;
            status.morph = values.MorphProgress(seconds);
            statusHeight = DrawStatus(status);
        }
        if (showOverlay) DrawParamList(title, values.panel(), statusHeight);
        if (showKeys) DrawKeyHelp();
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
    if (!options.quiet)
        for (const std::string& note : played.notes) std::fprintf(stderr, "vyr-live: %s\n", note.c_str());
    CheckRecordingFolder(options.recordDir);
    const std::vector<ScriptKey> script = options.script.empty() ? std::vector<ScriptKey>() : ReadScript(options.script);
    // The checker is for looking at alpha on screen; a file or another program's webcam takes
    // the picture over black unless --background names something else.
    const Background background = ParseBackground(options.background.empty() ? "checker" : options.background);
    const Background outputBackground = ParseBackground(options.background.empty() ? "black" : options.background);
    LiveValues values(params, played, options.select);
    MidiControls midi(options, params);
    PresetBank presets(options.presetDir, params);
    presets.Load();
    // Bound before the window opens, so a port in use is said at once.
    const std::unique_ptr<OscInput> osc = options.osc.empty() ? nullptr : std::make_unique<OscInput>(options.osc, params);
    const std::unique_ptr<OscEcho> echo = options.oscSend.empty() ? nullptr : std::make_unique<OscEcho>(options.oscSend, params);
    if (osc && !options.quiet) std::fprintf(stderr, "vyr-live: OSC on %s\n", osc->where().c_str());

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
        !options.audioIn.empty() ? LiveSound::Capture(options.audioIn, options.bpm)
        : !options.audio.empty() ? LiveSound::Song(options.audio, options.bpm)
                                 : LiveSound::Open(options.input, file, input.source().duration(), options.bpm,
                                                   played.soundFollower);
    // The sound followed is heard too (a capture is heard in the room already); after the
    // window, so it closes first.
    std::unique_ptr<SoundOutput> speaker;
    if (sound && sound->playable() && !options.mute) {
        speaker = std::make_unique<SoundOutput>(sound->track(), sound->loopSamples(), SoundAnalysis::kSampleRate);
        if (!speaker->open()) {
            std::fprintf(stderr, "vyr-live: no sound output (%s); the sound is followed, not heard\n",
                         speaker->why().c_str());
            speaker.reset();
        }
    }
    if (!options.step) input.Start(mailbox);
    LiveOutputs outputs(options, width, height, input.fps(), outputBackground, host);
    if (sound && sound->playable()) outputs.SetSound(&sound->track(), sound->loopSamples(), SoundAnalysis::kSampleRate);
    PluginDriver driver(*plugin, params.size(), options.bpm, "vyr-live");

    LiveLoop loop(LiveParts{options, name, script, background, width, height, window, host, mailbox, input,
                            sound.get(), driver, values, midi, outputs, presets, osc.get(), echo.get(),
                            speaker.get()});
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
