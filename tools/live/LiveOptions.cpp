// vyr-live's command line: the common options, its own, and one positional INPUT; and the
// --script file of timed key presses.
#include "live/LiveOptions.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "hostlib/CommandLine.h"
#include "hostlib/Errors.h"
#include "live/Osc.h"
#include "live/Presets.h"

namespace vyr::live {

using namespace host;

// Each named option is matched in turn: common ones first, then vyr-live's own, where take() reads
// the option's value and flag() is called for a switch before its field is set. After the loop
// come the positional INPUT and the checks that involve more than one option, so an error can name
// a clash whatever order the options were given in.
LiveOptions ParseLiveOptions(const std::vector<std::string>& arguments) {
    LiveOptions options;
    CommandLine line(arguments, {"-h", "-q"});
    auto take = [&] { return line.Value(); };
    auto flag = [&] { line.NoValue(); };
    std::string name;
    while (line.Next(name)) {
        // Common options are tried first, so a name that TakeCommonOption accepts never reaches
        // the branches below, and those branches only see the rest.
        if (TakeCommonOption(line, name, options)) continue;
        // The comma operator runs flag() before the assignment, so a switch given a value is
        // handled by the CommandLine before the field changes.
        if (name == "--fullscreen") flag(), options.fullscreen = true;
        else if (name == "--overlay") flag(), options.overlay = true;
        else if (name == "--no-status") flag(), options.status = false;
        else if (name == "--step") flag(), options.step = true;
        else if (name == "--window") ParseSize(take(), options.windowWidth, options.windowHeight, name);
        else if (name == "--camera-size") ParseSize(take(), options.cameraWidth, options.cameraHeight, name);
        else if (name == "--select") options.select = take();
        else if (name == "--frames") options.frames = ParseCount(name, take());
        else if (name == "--screenshot") options.screenshot = take();
        else if (name == "--script") options.script = take();
        else if (name == "--midi-map") options.midiMap = take();
        else if (name == "--midi-port") options.midiPort = take();
        else if (name == "--record-dir") options.recordDir = take();
        else if (name == "--virtual-camera") options.virtualCamera = take();
        else if (name == "--audio-in") options.audioIn = take();
        else if (name == "--midi-clock") flag(), options.midiClock = true;
        else if (name == "--audio") options.audio = take();
        else if (name == "--mute") flag(), options.mute = true;
        else if (name == "--osc") options.osc = take();
        else if (name == "--osc-send") options.oscSend = take();
        else if (name == "--preset-dir") options.presetDir = take();
        else if (name == "--morph") options.morph = take(), ParseMorphLength(options.morph);
        else if (name == "--morph-on-bar") flag(), options.morphOnBar = true;
        else if (name == "--record-format") {
            // The format is stored before it is checked; an unknown one throws, so the stored
            // value is never used.
            options.recordFormat = take();
            static const char* const kFormats[] = {"mp4", "mov", "webm", "gif", "webp"};
            // std::find compares each const char* with the std::string by content and case, so
            // "mp4" passes and "MP4" is refused.
            if (std::find(std::begin(kFormats), std::end(kFormats), options.recordFormat) == std::end(kFormats))
                throw UsageError("--record-format is mp4, mov, webm, gif or webp, not '" + options.recordFormat + "'");
        }
        else throw UsageError("unknown option " + name + " (see --help)");
    }
    // At most one positional argument is allowed; the error names the second, e.g. "too many
    // arguments: 'b.mp4'" for "a.mp4 b.mp4".
    const std::vector<std::string>& positional = line.positional();
    if (positional.size() > 1) throw UsageError("too many arguments: '" + positional[1] + "'");
    // With no positional argument, options.input keeps the value the LiveOptions constructor gave
    // it.
    if (positional.size() == 1) options.input = positional[0];
    // address and port are only outputs of the checks below; the parsed values are thrown away
    // here, and the second call overwrites the first.
    std::string address, port;
    // Only --osc passes true, which matches the usage text: --osc may leave out the ADDRESS, while
    // --osc-send needs ADDR:PORT.
    if (!options.osc.empty()) ParseOscEndpoint(options.osc, "--osc", true, address, port);
    if (!options.oscSend.empty()) ParseOscEndpoint(options.oscSend, "--osc-send", false, address, port);
    // Both options name the sound to follow, so giving both is refused rather than letting one
    // silently win.
    if (!options.audio.empty() && !options.audioIn.empty())
        throw UsageError("--audio and --audio-in both name the sound to follow; give one");
    // frames stays -1 unless --frames is given, and the screenshot is taken after the last frame,
    // so without a count there is no moment to take it; --frames 0 passes this check.
    if (!options.screenshot.empty() && options.frames < 0)
        throw UsageError("--screenshot needs --frames N: the picture is taken after the last frame");
    return options;
}

// The raw string keeps the text's layout exactly, including its final newline.
std::string LiveUsageText() {
    return R"(usage: vyr-live [INPUT] [options]
Runs an FFGL 2.x effect live in a window.

INPUT   builtin:dancer (the default): an animated figure over transparency;
        a video or image sequence FFmpeg reads, played in a loop;
        a camera (/dev/videoN, through FFmpeg's video4linux2 input) or a pipe
        (a FIFO another program writes a stream into); a camera or pipe that is
        lost is waited for ("input lost, waiting"), the last picture held: a
        pipe's next writer, a camera's device back

  --plugin PATH        the FFGL library (default: VyrPetla.so beside this tool, one
                       folder up, or in ../lib/ffgl beside it: installed as
                       /usr/bin/vyr-live, /usr/lib/ffgl/VyrPetla.so)
  --list-params        print the plugin's parameters and exit
  --param NAME=VALUE   set a parameter at the start, as vyr-render takes it
  --keys FILE          keyframes as vyr-render takes them, looping with the input
  --vf GRAPH           FFmpeg filter graph applied to the input, e.g. a key
  --size WxH           the effect's size (default: the input's; builtin:dancer 640x360)
  --window WxH         the window's size (default: the effect's)
  --fullscreen         start full screen (F toggles it)
  --background B       checker, black or #RRGGBB around and under the picture (default:
                       checker on screen, black under recordings without alpha and
                       the virtual camera)
  --camera-size WxH    the size asked of a camera (default: its own)
  --fps F              the input's rate: asked of a camera, or the pace a file or
                       builtin:dancer is played at (default: the input's own; 30)
  --bpm B              tempo sent as beat info (default 120, four beats to a bar)
  --select NAME        the parameter selected at the start
  --overlay            show the parameter list from the start (Tab toggles it)
  --no-status          hide the status line (S toggles it)
  --midi-map FILE      MIDI control-change numbers to parameters, one "CC NAME" a line
  --midi-port P        the MIDI input to open: a number or part of its name
                       (default: the first there is)
  --record-dir DIR     where R records to (default: the current folder)
  --record-format F    mp4 (default), mov, webm, gif or webp, as vyr-render writes them
  --audio FILE         a song (FILE's sound, from its start, repeating at its own
                       length) to follow and play instead of the input's sound, as
                       for a silent clip or builtin:dancer
  --mute               follow the sound without playing it (a file's or --audio's
                       sound is played through the default output)
  --audio-in DEVICE    the sound to follow, captured live: an ALSA device (default,
                       hw:1) or pulse:SOURCE for PulseAudio (pulse:default); without
                       it a file input's own sound is followed
  --midi-clock         take the tempo and the bar from MIDI clock on the MIDI input
                       (24 pulses a beat; start resets the bar, stop holds it)
  --osc [ADDRESS:]PORT take OSC on PORT (on 127.0.0.1 unless an ADDRESS is given;
                       0.0.0.0 lets any machine on the network play the effect)
  --osc-send ADDR:PORT echo every value that changes, and the tempo, as OSC
  --preset-dir DIR     where presets 1..9 are kept (default:
                       $XDG_CONFIG_HOME/vyr-petla/presets)
  --morph N            glide to a recalled preset over N beats, or Ns seconds
  --morph-on-bar       a recalled preset waits for the next bar
  --virtual-camera DEV also write the effect to a video4linux2 loopback device
                       (v4l2loopback's /dev/videoN), for other programs to open as a webcam
  --step               a fixed-step clock: every input frame is shown and effect time
                       is frame / fps, as vyr-render renders it
  --frames N           quit after N frames of the effect
  --screenshot FILE    write the window as a PNG after the last frame (needs --frames)
  --script FILE        timed key presses: one "FRAME KEY" a line
  --quiet              no summary when the window closes
  --version            print the version and exit

Keys: Up/Down pick a parameter, Left/Right change it (options step through their
labels, switches toggle; Return does the same as Right), Tab shows the parameter list,
S the status line, H or ? the keys, F full screen, R starts and stops recording,
T taps the tempo, 1..9 recall a preset and Shift+1..9 store one, L learns the next
MIDI control moved for the selected parameter (or a note for the preset last
recalled), Esc or Q quits.
)";
}

// Line numbers count every line read, blank and comment lines included, so "FILE:LINE" in an error
// points at the real line of the file.
std::vector<ScriptKey> ParseScript(const std::string& text, const std::string& fileName) {
    std::vector<ScriptKey> keys;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // fail builds the error rather than throwing it, so each use reads "throw fail(...)"; it
        // captures number by reference and so always names the current line.
        auto fail = [&](const std::string& reason) {
            return UsageError(fileName + ":" + std::to_string(number) + ": " + reason);
        };
        // Leading spaces, tabs and \r are skipped; only a '#' that starts the line makes a
        // comment, so "10 F # note" fails with "unexpected '#'".
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream words(line.substr(first));
        std::string frameText, keyName, extra;
        words >> frameText >> keyName;
        // Shift is only split off when a key name follows it; "Shift+" on its own is kept whole
        // and looked up as a key name.
        const bool shift = keyName.rfind("Shift+", 0) == 0 && keyName.size() > 6;
        if (shift) keyName = keyName.substr(6);
        // An empty keyName means the line held only a frame, e.g. "12".
        if (keyName.empty()) throw fail("expected \"FRAME KEY\"");
        if (words >> extra) throw fail("unexpected '" + extra + "' after the key");
        int64_t frame = -1;
        // Only digits are accepted, and fewer than 10 of them, so std::stoll cannot overflow (at
        // most 999999999). "+5" or "-1" leave frame at -1, while "007" becomes 7.
        if (frameText.find_first_not_of("0123456789") == std::string::npos && frameText.size() < 10)
            frame = std::stoll(frameText);
        // frame is still negative only when the text above was refused; a value that passed is
        // always at least 0.
        if (frame < 0) throw fail("frame must be a whole number of at least 0, not '" + frameText + "'");
        const SDL_Keycode code = SDL_GetKeyFromName(keyName.c_str());
        if (code == SDLK_UNKNOWN) throw fail("unknown key '" + keyName + "'");
        // The name is stored without "Shift+", because shift already records it.
        keys.push_back({frame, static_cast<int>(code), shift, keyName});
    }
    // The sort is stable, so keys for the same frame keep their file order: "5 Down" then "5
    // Right" are pressed in that order.
    std::stable_sort(keys.begin(), keys.end(), [](const ScriptKey& a, const ScriptKey& b) { return a.frame < b.frame; });
    return keys;
}

// The file is read as raw bytes; a trailing \r from CRLF line ends is whitespace to >>, so such
// files parse the same as LF files.
std::vector<ScriptKey> ReadScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("cannot read script " + path);
    // The whole file is read into one string, and path becomes the FILE part of each error.
    return ParseScript(std::string(std::istreambuf_iterator<char>(in), {}), path);
}

}  // namespace vyr::live
