// vyr-render's command line: the common options, its own, and two positionals INPUT OUTPUT or
// one OUTPUT (the input then defaults to the built-in performer).
#include "render/Options.h"

#include <filesystem>

#include "hostlib/Errors.h"

namespace vyr::render {

using namespace host;

// The bound passed when --threads is parsed, before the count is cast to int.
constexpr double kMostThreads = 128;  // x264's own limit

namespace {

// "auto", "software" or a device number; whether that device exists is known only to EGL.
std::string ParseDevice(const std::string& text) {
    // A device number is one to nine digits and nothing else, so "0" and "007" pass while "-1",
    // "1.5" and an empty value do not. The nine-digit cap keeps the number below 1,000,000,000,
    // inside a 32-bit int. The text is returned unchanged, so "auto" and "software" reach the GL
    // setup as words.
    const bool number = !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!number && text != "auto" && text != "software")
        throw UsageError("--device is a number from --list-devices, software or auto, not '" + text + "'");
    return text;
}

}  // namespace

// Options are read in one pass, then the positionals are placed against them, then pairs that
// cannot go together are refused. Output may stay empty here: RunRender refuses an empty output
// only after --list-devices and --list-params have had their chance to exit.
RenderOptions ParseOptions(const std::vector<std::string>& arguments) {
    RenderOptions options;
    bool inputGiven = false;
    CommandLine line(arguments, {"-h", "-i", "-o", "-q"});
    // take reads the value that follows the option. flag is called for the plain switches before
    // their field is set, so a switch the line rejects is never recorded.
    auto take = [&] { return line.Value(); };
    auto flag = [&] { line.NoValue(); };
    std::string name;
    while (line.Next(name)) {
        // The shared options are tried first, so a name they take never reaches the chain below. A
        // name neither side knows falls through to the last else and stops the parse.
        if (TakeCommonOption(line, name, options)) continue;
        if (name == "--verbose") flag(), options.verbose = true;
        else if (name == "--strict") flag(), options.strict = true;
        else if (name == "--list-devices") flag(), options.listDevices = true;
        else if (name == "--pad") flag(), options.pad = true;
        else if (name == "--no-audio") flag(), options.noAudio = true;
        else if (name == "--audio") options.audio = take();
        else if (name == "--input" || name == "-i") options.input = take(), inputGiven = true;
        else if (name == "--output" || name == "-o") options.output = take();
        else if (name == "--frames") options.frames = ParseCount(name, take());
        else if (name == "--loop") options.loops = ParseCount(name, take());
        else if (name == "--length") options.length = ParseDouble(name, take(), 0.0, false);
        else if (name == "--duration") options.duration = ParseDouble(name, take(), 0.0, false);
        else if (name == "--start") options.start = ParseDouble(name, take(), 0.0, true);
        else if (name == "--scale") {
            // The value is checked as soon as it is read, so the error quotes what was typed.
            // These three words are the ones OpenInput maps to its scale modes, and it takes
            // anything else as fit.
            options.scale = take();
            if (options.scale != "fit" && options.scale != "fill" && options.scale != "stretch")
                throw UsageError("--scale is fit, fill or stretch, not '" + options.scale + "'");
        }
        else if (name == "--sheet") options.sheet = take();
        else if (name == "--codec") options.codec = take();
        else if (name == "--device") options.device = ParseDevice(take());
        else if (name == "--threads") options.threads = static_cast<int>(ParseCount(name, take(), kMostThreads));
        else throw UsageError("unknown option " + name + " (see --help)");
    }
    // Two positionals are INPUT then OUTPUT, and one is OUTPUT alone. Each clashes with the option
    // for the same place, and the input clash is checked first.
    const std::vector<std::string>& positional = line.positional();
    // The third positional is the one quoted: 'vyr-render a.mov b.mp4 c.mp4' names c.mp4.
    if (positional.size() > 2) throw UsageError("too many arguments: '" + positional[2] + "'");
    if (positional.size() == 2) {
        if (inputGiven) throw UsageError("input given twice: '" + positional[0] + "' and --input");
        options.input = positional[0];
        if (!options.output.empty()) throw UsageError("output given twice: '" + positional[1] + "' and --output");
        options.output = positional[1];
    } else if (positional.size() == 1) {
        // With --input given, the lone positional is the output even when a file of that name
        // exists. Without --input, an existing regular file is refused, so 'vyr-render clip.mov'
        // stops while 'vyr-render new.mp4' renders the built-in performer.
        if (!options.output.empty()) throw UsageError("output given twice: '" + positional[0] + "' and --output");
        // A lone name that is already there is an input whose output was forgotten far more
        // often than a performer render meant to replace it.
        if (!inputGiven && std::filesystem::is_regular_file(positional[0]))
            throw UsageError("no output given: " + positional[0] + " is an existing file (vyr-render INPUT OUTPUT; " +
                             "--output " + positional[0] + " renders the built-in performer over it)");
        options.output = positional[0];
    }
    // frames starts at -1, so any --frames of 0 or more counts as given and clashes with a
    // positive --duration. duration starts at -1, and only a positive value counts.
    if (options.frames >= 0 && options.duration > 0) throw UsageError("give --frames or --duration, not both");
    // loops starts at 0 and length at -1, so only positive values of each count as given here.
    if (options.loops > 0 && options.length > 0) throw UsageError("give --loop or --length, not both");
    return options;
}

// The defaults this text states are set elsewhere: fit in RenderOptions::scale, black in the
// CommonOptions constructor call, and the dancer's 4 s in Render.cpp's kDancerDefaultSeconds.
// Changing one of them means changing the text too.
std::string UsageText() {
    return R"(usage: vyr-render [INPUT] OUTPUT [options]
Renders footage through an FFGL 2.x effect with a headless OpenGL context.

INPUT   a video or image sequence FFmpeg reads (clip.mov, frames_%04d.png)
        or builtin:dancer, the default: an animated figure over transparency
OUTPUT  .mp4 (H.264 over --background), .mov (ProRes 4444 with alpha),
        .webm (VP9 with alpha), .gif (over --background), .webp (animated, alpha),
        .png (one picture) or a sequence like out_%04d.png

  --plugin PATH        the FFGL library (default: VyrPetla.so beside this tool, one
                       folder up, or in ../lib/ffgl beside it: installed as
                       /usr/bin/vyr-render, /usr/lib/ffgl/VyrPetla.so)
  --list-params        print the plugin's parameters and exit
  --param NAME=VALUE   set a parameter by name or display name; VALUE is a number,
                       an option label or index, on/off, a ramp A..B over the render,
                       or SOURCE:A..B to follow the sound: SOURCE is level, low
                       (20-200 Hz), mid (200-4000 Hz), high (4-16 kHz), onset or
                       beat, each 0..1, giving A at 0 and B at 1; options and
                       switches take B from 0.5 on, or from T with SOURCE>T:A..B
  --size WxH           output size (default: the input's; builtin:dancer 640x360)
  --scale MODE         footage of another aspect: fit (default, transparent bars),
                       fill (crop) or stretch
  --fps F              output rate (default: the input's; builtin:dancer 30)
  --frames N | --duration SECONDS
                       the span of the input to use (default: all of it;
                       builtin:dancer 4 s)
  --start SECONDS      start this far into the input; plugin time starts there too
  --loop N             play the span N times
  --length SECONDS     repeat the span to fill this length (the last time cut short);
                       plugin time runs on through the repeats
  --keys FILE          keyframes: one "TIME NAME VALUE" a line, TIME in seconds of
                       the output, NAME and VALUE as for --param (quote names with
                       spaces or not); linear between keys, held before the first
                       and after the last; options and switches change at their key
  --no-audio           leave the input's sound out (by default it is copied, or
                       encoded as AAC in .mp4/.mov and Opus in .webm, cut to the
                       span and repeated with it)
  --audio FILE         the sound of FILE (its best audio stream, from its start) in
                       the output instead of the input's, as the music of a video
  --bpm B              tempo sent as beat info, four beats to a bar (default: found
                       from the sound's onsets, or 120 without sound)
  --vf GRAPH           FFmpeg filter graph applied to the input, e.g. a key:
                       --vf "chromakey=0x307BF5:0.18:0.06"
  --pad                upload into a power-of-two texture, as some hosts do
  --background B       black, checker or #RRGGBB, under formats without alpha
  --codec C            .mov codec: prores (default), png, qtrle, hap, hap_alpha or
                       hap_q (HAP sizes are padded to multiples of 4)
  --sheet FILE.png     also write a contact sheet of evenly spaced frames
  --device D           the GPU to render on: a number from --list-devices, software
                       (Mesa's CPU renderer) or auto (default: a hardware device, else
                       Mesa's surfaceless platform, else EGL's default display; the
                       environment's VYR_GL_DEVICE when set)
  --list-devices       print the EGL devices, the renderer each gives, and exit
  --threads N          H.264 encoder threads (default: as many as suit the machine;
                       the file is the same for the same N, and --threads 1 on any machine)
  --quiet              no progress bar or summary
  --verbose            show FFmpeg's warnings about the input and output
  --strict             stop at the first damaged picture of the input (by default it is
                       passed over, the picture before held, and counted at the end)
  --version            print the version and exit
Plugin time for frame i is START + i / FPS seconds. H.264 pads odd sizes to even
with the background.
)";
}

}  // namespace vyr::render
