// vyr-render following the music: parameters mapped to the sound, the beat info sent from it,
// the errors that stop a render before anything is written, and the flowers on the beat.
#include <algorithm>
#include <cmath>
#include <fstream>

#include "RenderTool.h"
#include "hostlib/SoundAnalysis.h"
#include "hostlib/SoundReader.h"
#include "tools/GeneratedSound.h"

namespace vyr::render {
namespace {

using namespace vyr::testsound;

// An opaque grey card the pass-through plugin multiplies by its gain.
void WriteGreyCard(const fs::path& path, uint8_t grey) {
    // Sixteen by eight pixels, the size the length test also asks for with --size 16x8; rgba holds
    // four bytes per pixel, so the card is 128 pixels in 512 bytes.
    Image card(16, 8);
    // Steps one pixel at a time, setting red, green and blue to the grey and alpha to fully
    // opaque, so the plugin's gain shows directly in the red byte.
    for (size_t i = 0; i < card.rgba.size(); i += 4)
        card.rgba[i] = card.rgba[i + 1] = card.rgba[i + 2] = grey, card.rgba[i + 3] = 255;
    WriteFileAtomically(path.string(), EncodePng(card, false));
}

// The sound as FFmpeg reads the 16-bit file back.
Sound AsWritten(const Sound& sound) {
    // One output sample per input sample; an empty sound gives an empty result.
    Sound read(sound.size());
    // Clamped to -1..1, scaled by 32767, rounded to a 16-bit integer, then read back over 32768.
    // For 0.5 that is 16383.5, rounded to 16384, read as exactly 0.5; for 1.0 it is 32767, read as
    // about 0.99997, so full scale never comes back as 1.
    for (size_t i = 0; i < sound.size(); ++i)
        read[i] = float(int16_t(std::lround(std::clamp(sound[i], -1.0f, 1.0f) * 32767.0f))) / 32768.0f;
    return read;
}

// The analysis at each frame time, as the render must see it.
std::vector<host::SoundFrame> Expected(const Sound& sound, double fps, size_t frames) {
    host::SoundAnalysis analysis;
    // Analysed from the quantised samples rather than the float ones, so the expected values match
    // what the render gets from the file on disk.
    const Sound read = AsWritten(sound);
    // The whole sound goes in with one Push, and End comes before any At, so every frame sees the
    // analysis of the complete sound.
    analysis.Push(read.data(), read.size());
    analysis.End();
    std::vector<host::SoundFrame> expected;
    // Frame i is asked for at i/fps seconds; at 30 fps frame 45 is read at 1.5 s.
    for (size_t i = 0; i < frames; ++i) expected.push_back(analysis.At(double(i) / fps));
    return expected;
}

// ---- mapped values ----

// The gain the pass-through plugin applies is read back from its pictures, so what is checked
// is what reached the plugin through its parameter calls.
TEST_F(RenderTool, MappedParameterFollowsTheSoundThroughThePlugin) {
    constexpr double kFps = 30.0;
    constexpr uint8_t kGrey = 100;
    WriteGreyCard(Path("card.png"), kGrey);
    Sound sound = Silence(3.0);
    // Three 0.25 s bursts at 80 Hz, amplitude 0.5, starting at 0.4, 1.3 and 2.2 s, with silence
    // between them so the low band rises and falls three times.
    for (double start : {0.4, 1.3, 2.2}) AddTone(sound, start, 0.25, 80.0, 0.5, 0.015);
    WriteWav(Path("low.wav").string(), sound);
    // Two keys: Gain held at 1 at 0 s, and at 1 s the quoted name following low mapped onto 0..2.
    // The expected gain below treats the quoted name as the same parameter as Gain and blends
    // linearly between the keys.
    std::ofstream(Path("keys.txt")) << "0 Gain 1\n1 \"Output Gain\" low:0..2\n";

    struct Case {
        const char* name;
        std::vector<std::string> options;
        // Maps the frame's time in seconds and the analysed low value to the gain the plugin
        // should have applied.
        double (*gain)(double seconds, double low);
    };
    // With --param, low 0..1 maps onto gain 0..2, so the gain is 2*low throughout. With the key
    // file, at t = 0.5 and low 0.8 the gain is 1 + (1.6 - 1) * 0.5 = 1.3, and from 1 s on it is
    // 2*low.
    const Case cases[] = {
        {"--param", {"--param", "Gain=low:0..2"}, [](double, double low) { return 2.0 * low; }},
        {"a key naming the source, after a plain key",
         {"--keys", Path("keys.txt").string()},
         [](double t, double low) { return t >= 1.0 ? 2.0 * low : 1.0 + (2.0 * low - 1.0) * t; }},
    };
    // Ninety frames: 3 s at 30 frames per second, matching --fps and --duration below.
    const std::vector<host::SoundFrame> expected = Expected(sound, kFps, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case renders into an emptied folder, so ReadAll sees only that case's frames.
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        std::vector<std::string> arguments = {Path("card.png").string(), Path("out/f_%d.png").string(), "--plugin",
                                              VYR_PASSTHROUGH_PATH, "--fps", "30", "--duration", "3",
                                              "--audio", Path("low.wav").string(), "--quiet"};
        // Case options go after the shared ones, so each case differs only in how Gain is driven.
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::vector<Image> frames = ReadAll(Path("out/f_%d.png"));
        ASSERT_EQ(frames.size(), 90u);
        int loud = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const double gain = c.gain(double(i) / kFps, expected[i].low);
            // Capped at 255 as an 8-bit channel is; with a grey of 100 and gains up to 2 the cap
            // is not reached, and the 2.0 tolerance covers rounding to whole bytes.
            const double red = std::min(255.0, kGrey * gain);
            EXPECT_NEAR(frames[i].rgba[0], red, 2.0) << "frame " << i << ", low " << expected[i].low;
            // Without this count the comparison above would also pass if low stayed at 0; three
            // 0.25 s bursts at 30 fps span about 22 frames, so more than 9 loud frames shows they
            // registered.
            loud += expected[i].low > 0.5f;
        }
        EXPECT_GT(loud, 9) << "the bursts are heard";
    }
}

// --audio's sound goes into the output from its start; with --no-audio it is only listened to.
TEST_F(RenderTool, AudioFileIsCarriedIntoTheOutputOrOnlyHeard) {
    WriteGreyCard(Path("card.png"), 100);
    Sound sound = Silence(2.0);
    // A 440 Hz tone from 0.2 to 0.8 s at amplitude 0.5, inside the 1.5 s render and ending well
    // before it.
    AddTone(sound, 0.2, 0.6, 440.0, 0.5, 0.01);
    WriteWav(Path("tone.wav").string(), sound);
    for (const bool carried : {true, false}) {
        SCOPED_TRACE(carried ? "carried" : "--no-audio");
        std::vector<std::string> arguments = {Path("card.png").string(), Path("out.mp4").string(), "--plugin",
                                              VYR_PASSTHROUGH_PATH, "--fps", "30", "--duration", "1.5", "--audio",
                                              Path("tone.wav").string(), "--param", "Gain=level:0..2", "--quiet"};
        // Only the second pass adds --no-audio; both passes still map Gain to the level, so the
        // pictures must follow the tone either way.
        if (!carried) arguments.push_back("--no-audio");
        const RunResult run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // The output has a sound stream exactly when the sound is carried.
        ASSERT_EQ(host::HasSound(Path("out.mp4").string()), carried);
        const std::vector<Image> frames = ReadAll(Path("out.mp4"));
        // Forty-five frames: 1.5 s at 30 frames per second.
        ASSERT_EQ(frames.size(), 45u);
        // Frame 3 is at 0.1 s, before the tone: level 0 gives gain 0 and a red near 0. Frame 15 is
        // at 0.5 s, inside it, where gain near 2 gives a red near 200.
        EXPECT_LT(frames[3].rgba[0], 20) << "before the tone";
        EXPECT_GT(frames[15].rgba[0], 180) << "in the tone";
        if (!carried) continue;
        const std::vector<float> out = host::DecodeSound({Path("out.mp4").string(), 0.0, -1.0}, -1.0);
        auto rms = [&](double from, double to) {
            double sum = 0.0;
            // The root mean square over [from, to), indexing the decoded samples at kRate per
            // second; a sine of amplitude 0.5 gives 0.5/sqrt(2), about 0.354.
            for (size_t i = size_t(from * kRate); i < size_t(to * kRate); ++i) sum += double(out[i]) * out[i];
            return std::sqrt(sum / ((to - from) * kRate));
        };
        // The 2 s file comes out about 1.5 s long, cut to the render's duration.
        ASSERT_NEAR(double(out.size()) / kRate, 1.5, 0.05) << "cut to the render";
        // The window 0.3..0.7 s lies inside the tone, clear of its start and end at 0.2 and 0.8 s.
        EXPECT_NEAR(rms(0.3, 0.7), 0.5 / std::sqrt(2.0), 0.05);
        // After the tone ends at 0.8 s the carried sound must be near silent.
        EXPECT_LT(rms(0.9, 1.4), 0.01);
    }
}

// ---- beat info ----

TEST_F(RenderTool, BeatInfoComesFromTheSoundOrTheClock) {
    constexpr double kFps = 10.0;
    WriteGreyCard(Path("card.png"), 200);
    const double bpm = 120.0, first = 0.3, seconds = 14.0;
    // The accented click is the one a beat after the first, so the sound's bar starts at 0.3 + 1 *
    // 0.5 = 0.8 s.
    const int downbeat = 1;
    WriteWav(Path("clicks.wav").string(), ClickTrack(bpm, seconds, first, downbeat));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        double tempo;
        bool fromSound;
    };
    const Case cases[] = {
        {"found in the clicks", {"--audio", Path("clicks.wav").string()}, bpm, true},
        {"no sound: the clock at 120", {}, 120.0, false},
        {"no sound: the clock at --bpm", {"--bpm", "90"}, 90.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        std::vector<std::string> arguments = {Path("card.png").string(), Path("out/f_%d.png").string(), "--plugin",
                                              VYR_PASSTHROUGH_PATH, "--fps", "10", "--duration", "14",
                                              "--param", "Channel=Beat", "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::vector<Image> frames = ReadAll(Path("out/f_%d.png"));
        ASSERT_EQ(frames.size(), 140u);
        std::vector<double> wraps;
        // From frame 80, that is 8 s, once the tempo from the clicks has settled.
        for (size_t i = 80; i < frames.size(); ++i) {
            const uint8_t* p = frames[i].rgba.data();
            // The blue byte carries the tempo in beats per minute, within one.
            ASSERT_NEAR(p[2], c.tempo, 1.0) << "frame " << i;
            // A fall of more than 128 in green from the previous frame marks the bar phase going
            // from near its end back to its start.
            if (p[1] + 128 < frames[i - 1].rgba[1]) wraps.push_back(double(i) / kFps);
        }
        // Four beats a bar: 2 s at 120 BPM, about 2.67 s at 90.
        const double bar = 4 * 60.0 / c.tempo;
        // The clock's bar starts at time 0; the sound's on the accented click.
        const double origin = c.fromSound ? first + downbeat * 60.0 / bpm : 0.0;
        // Without a wrap the loop below would check nothing.
        ASSERT_FALSE(wraps.empty());
        for (double wrap : wraps) {
            const double bars = (wrap - origin) / bar;
            // The distance to the nearest whole bar, in seconds, must be within one frame (0.1 s)
            // plus 6 ms. A wrap at 10.8 s with origin 0.8 and 2 s bars is exactly 5 bars.
            EXPECT_NEAR((bars - std::round(bars)) * bar, 0.0, 1.0 / kFps + 0.006) << "wrap at " << wrap;
        }
    }
}

// ---- errors ----

// With --audio the built-in performer dances for the song's length unless a length is given;
// footage longer than the song is rendered whole and the render says where the sound ends.
TEST_F(RenderTool, LengthsFollowTheSongUnlessGiven) {
    WriteWav(Path("song.wav").string(), Silence(1.5));
    WriteGreyCard(Path("card.png"), 100);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        size_t frames;
        // Compared with '@' replaced by the song's path.
        const char* said;  // a line of standard error, "" for none beyond the summary
    };
    const std::string song = Path("song.wav").string(), out = Path("out.mp4").string();
    // The song is 1.5 s, so at 30 fps it gives 45 frames; --frames 9 gives 9; --length 0.5 beats
    // --frames 6 and gives 15; the card with --duration 2 renders all 60 frames.
    const Case cases[] = {
        {"the song's length", {"builtin:dancer", out, "--audio", song}, 45, ""},
        {"--frames wins", {"builtin:dancer", out, "--audio", song, "--frames", "9"}, 9, ""},
        {"--length wins", {"builtin:dancer", out, "--audio", song, "--frames", "6", "--length", "0.5"}, 15, ""},
        {"footage longer than the song", {Path("card.png").string(), out, "--audio", song, "--duration", "2"}, 60,
         "the sound of @ ends at 1.5 s of the 2.0 s rendered; silence after it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        // Shared options go after the case's own; 16x8 is the card's own size.
        arguments.insert(arguments.end(), {"--plugin", VYR_PASSTHROUGH_PATH, "--size", "16x8", "--fps", "30"});
        const RunResult run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(ReadAll(Path("out.mp4")).size(), c.frames);
        std::string said = c.said;
        if (!said.empty()) {
            said.replace(said.find('@'), 1, song);
            EXPECT_NE(run.errors.find("vyr-render: " + said + "\n"), std::string::npos) << run.errors;
        }
        // Without --quiet the render prints a summary line, so standard error holds one line, or
        // two when the case expects a message as well.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), said.empty() ? 1 : 2) << run.errors;
        // Removed so the next case cannot read this case's output.
        fs::remove(Path("out.mp4"));
    }
}

// What the user might not expect is said once, before the render, and the render goes on: a
// sound the output cannot carry, debris without a material, and the tempo in the summary.
TEST_F(RenderTool, WhatIsDroppedOrInertIsSaidOnce) {
    // A 6 s click track at 120 BPM, starting at 0.25 s with the accent on the first click.
    WriteWav(Path("song.wav").string(), ClickTrack(120.0, 6.0, 0.25, 0));
    const std::string song = Path("song.wav").string();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string said;
    };
    const std::string gif = Path("out.gif").string(), mp4 = Path("out.mp4").string();
    // For the tempo found only the end of the summary line is matched, since the tempo itself
    // comes from the analysis.
    const Case cases[] = {
        {"a GIF carries no sound", {"builtin:dancer", gif, "--audio", song, "--plugin", VYR_PASSTHROUGH_PATH, "--frames", "2"},
         "vyr-render: " + gif + " carries no sound; the sound of " + song + " is left out\n"},
        {"debris without a material", {"builtin:dancer", mp4, "--plugin", VYR_PLUGIN_PATH, "--frames", "1", "--param", "Debris=1"},
         "vyr-render: Debris does nothing while Material is None (its default); give --param Material=Auto or another material\n"},
        {"the tempo found", {"builtin:dancer", mp4, "--audio", song, "--plugin", VYR_PASSTHROUGH_PATH, "--frames", "150"},
         " BPM found)\n"},
        {"the tempo given", {"builtin:dancer", mp4, "--audio", song, "--plugin", VYR_PASSTHROUGH_PATH, "--frames", "2", "--bpm", "90"},
         ", 90.0 BPM as given)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        // Every case renders at 32x18.
        arguments.insert(arguments.end(), {"--size", "32x18"});
        const RunResult run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const size_t at = run.errors.find(c.said);
        EXPECT_NE(at, std::string::npos) << run.errors;
        // Searching again from one past the first match must find nothing: the message appears
        // exactly once.
        EXPECT_EQ(run.errors.find(c.said, at + 1), std::string::npos) << "said once: " << run.errors;
    }
    // Setting a material, or leaving debris alone, says nothing about it.
    for (const std::vector<std::string>& quiet : std::vector<std::vector<std::string>>{
             {"--param", "Debris=1", "--param", "Material=Auto"}, {"--param", "Spin=1"}}) {
        std::vector<std::string> arguments = {"builtin:dancer", mp4, "--plugin", VYR_PLUGIN_PATH, "--frames", "1", "--size", "32x18"};
        arguments.insert(arguments.end(), quiet.begin(), quiet.end());
        const RunResult run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // No line mentioning Debris at all, for either option set.
        EXPECT_EQ(run.errors.find("Debris"), std::string::npos) << run.errors;
    }
}

TEST_F(RenderTool, SoundMappingsThatCannotWorkStopBeforeAnythingIsWritten) {
    WriteGreyCard(Path("card.png"), 100);
    Sound sound = Silence(1.0);
    AddTone(sound, 0.2, 0.3, 440.0, 0.5);
    WriteWav(Path("tone.wav").string(), sound);
    std::ofstream(Path("bad_source.txt")) << "0 Gain 1\n# a source misspelt\n1 Gain loww:0..2\n";
    // The empty first line counts too, so the key that follows the sound is reported at
    // follows.txt:2.
    std::ofstream(Path("follows.txt")) << "\n0.5 Gain onset:0..2\n";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* message;
    };
    const std::string wav = Path("tone.wav").string();
    // Each case names a mapping the render must refuse before rendering: a source that is not a
    // sound source, a value beyond Gain's 0..2, a missing range, a threshold on a number, a
    // threshold outside 0..1, an option Channel lacks, a sound mapping with no sound, and a file
    // given as --audio with no sound in it.
    const Case cases[] = {
        {"unknown source", {"--audio", wav, "--param", "Gain=lows:0..1"}, "'lows' is not a sound source"},
        {"value out of range", {"--audio", wav, "--param", "Gain=low:0..5"}, "out of range 0..2"},
        {"no range", {"--audio", wav, "--param", "Gain=beat:"}, "a range A..B"},
        {"threshold on a number", {"--audio", wav, "--param", "Gain=onset>0.5:0..1"}, "a threshold is for options"},
        {"threshold out of 0..1", {"--audio", wav, "--param", "Channel=onset>2:All..Clock"}, "not a number from 0 to 1"},
        {"unknown option", {"--audio", wav, "--param", "Channel=onset:All..Loud"}, "has no option 'Loud'"},
        {"a picture has no sound", {"--param", "Gain=low:0..2"}, "--param Gain=low:0..2 follows the sound, but"},
        {"a key file's bad source", {"--audio", wav, "--keys", Path("bad_source.txt").string()},
         "bad_source.txt:3: "},
        {"a key following no sound", {"--keys", Path("follows.txt").string()}, "follows.txt:2 follows the sound"},
        {"--audio without sound", {"--audio", Path("card.png").string()}, "no sound in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {Path("card.png").string(), Path("out.mp4").string(), "--plugin",
                                              VYR_PASSTHROUGH_PATH, "--duration", "1", "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Run(arguments);
        // Exit code 2 for every refused mapping.
        EXPECT_EQ(run.exitCode, 2) << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        // Only the inputs remain in the folder: out.mp4 was never created.
        EXPECT_EQ(FilesExcept({"card.png", "tone.wav", "bad_source.txt", "follows.txt"}),
                  std::vector<std::string>{});
    }
}

// ---- the flowers on the beat ----

// Share of the picture the effect covers (alpha over a half).
double Coverage(const Image& picture) {
    size_t covered = 0;
    // Starts at index 3, the alpha of the first pixel, and steps a pixel at a time; alpha above
    // 128 counts as covered.
    for (size_t i = 3; i < picture.rgba.size(); i += 4) covered += picture.rgba[i] > 128;
    // Divided by the pixel count; at 160x90 that is 14400 pixels.
    return double(covered) / double(picture.rgba.size() / 4);
}

// Vyr Petla over the performer with Flower Size on the beat of a click track, against a control
// render at the size the beat falls back to, on the same clock: on the clicks the flowers cover
// clearly more than the control's, between them about as much.
TEST_F(RenderTool, FlowersAreLargerOnTheBeatThanBetween) {
    // Clicks at 0, 0.5, 1.0 and 1.5 s, which at 30 fps fall on frames 0, 15, 30 and 45.
    WriteWav(Path("clicks.wav").string(), ClickTrack(120.0, 2.0, 0.0, 0));
    // Both renders take --bpm 120 and the same sound, so their clocks match and only Flower Size
    // differs.
    auto render = [&](const std::string& folder, const std::string& size) {
        fs::create_directory(Path(folder));
        const RunResult run = Run({"builtin:dancer", Path(folder + "/f_%d.png").string(), "--plugin", VYR_PLUGIN_PATH,
                                   "--size", "160x90", "--fps", "30", "--duration", "2", "--bpm", "120", "--audio",
                                   Path("clicks.wav").string(), "--param", "Flower Size=" + size, "--quiet"});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return ReadAll(Path(folder + "/f_%d.png"));
    };
    // Flower Size follows the beat from 0.05 up to 0.2; the control holds 0.05, the value the beat
    // range starts from.
    const std::vector<Image> beat = render("beat", "beat:0.05..0.2");
    const std::vector<Image> control = render("control", "0.05");
    ASSERT_EQ(beat.size(), 60u);
    ASSERT_EQ(control.size(), 60u);
    // From the second beat, once the flowers have grown; clicks every 15 frames.
    double onBeat[2] = {}, between[2] = {};  // coverage summed: with the beat, the control
    // Visits clicks 15, 30 and 45; frame click + 8 lies just past the midpoint between clicks 15
    // frames apart, and 45 + 8 = 53 stays inside the 60 frames.
    for (size_t click = 15; click + 8 < beat.size(); click += 15) {
        onBeat[0] += Coverage(beat[click]), onBeat[1] += Coverage(control[click]);
        between[0] += Coverage(beat[click + 8]), between[1] += Coverage(control[click + 8]);
    }
    ASSERT_GT(onBeat[1], 0.0) << "the control shows flowers";
    // The beat render must cover at least a quarter more than the control on the clicks, and at
    // most a tenth more between them.
    EXPECT_GT(onBeat[0] / onBeat[1], 1.25) << "on the beat the flowers cover more than the control's";
    EXPECT_LT(between[0] / between[1], 1.1) << "between beats about as much";
}

}  // namespace
}  // namespace vyr::render
