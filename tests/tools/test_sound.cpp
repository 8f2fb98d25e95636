// The sound analysis on generated sound: tone bursts for the bands and their envelopes, click
// tracks and a drum loop for the onsets, the tempo and the bar phase.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hostlib/SoundAnalysis.h"
#include "tools/GeneratedSound.h"

namespace vyr::host {
namespace {

using namespace vyr::testsound;

static_assert(kRate == SoundAnalysis::kSampleRate, "the generated sound is at the analysis' rate");
constexpr double kFps = 30.0;

// Frames at kFps over the whole sound, pushed in uneven pieces as a decoder would.
std::vector<SoundFrame> Analyse(const Sound& sound, double fixedBpm = 0.0, double fps = kFps) {
    SoundAnalysis analysis(fixedBpm);
    std::vector<SoundFrame> frames;
    size_t pushed = 0, piece = 1000;
    const int64_t count = int64_t(double(sound.size()) / kRate * fps);
    for (int64_t i = 0; i < count; ++i) {
        const double t = double(i) / fps;
        while (pushed < sound.size() && double(pushed) < (t + 0.1) * kRate) {
            const size_t n = std::min(piece, sound.size() - pushed);
            analysis.Push(sound.data() + pushed, n);
            pushed += n;
            piece = piece * 7 % 3001 + 200;
        }
        if (pushed == sound.size()) analysis.End();
        frames.push_back(analysis.At(t));
    }
    return frames;
}

double TimeOf(size_t frame) { return double(frame) / kFps; }

float Band(const SoundFrame& f, int band) { return band == 0 ? f.low : band == 1 ? f.mid : f.high; }

// ---- bands and envelopes ----

TEST(SoundBands, ToneBurstsPeakInTheirBandWithinAFrameAndReleaseAsStated) {
    struct Case {
        const char* name;
        double hz;
        int band;
    };
    const Case cases[] = {{"low", 80.0, 0}, {"mid", 1000.0, 1}, {"high", 8000.0, 2}};
    const double starts[] = {0.517, 1.304, 2.111, 2.929};  // not on frame times
    const double length = 0.08;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sound sound = Silence(3.6);
        for (double start : starts) AddTone(sound, start, length, c.hz, 0.5, 0.015);
        const std::vector<SoundFrame> frames = Analyse(sound);
        for (double start : starts) {
            SCOPED_TRACE("burst at " + std::to_string(start));
            // The loudest frame around the burst.
            size_t peak = size_t(start * kFps);
            for (size_t i = size_t((start - 0.3) * kFps); i < size_t((start + 0.5) * kFps); ++i)
                if (Band(frames[i], c.band) > Band(frames[peak], c.band)) peak = i;
            EXPECT_GE(TimeOf(peak), start);
            EXPECT_LE(TimeOf(peak), start + length + 1.0 / kFps);
            EXPECT_GT(Band(frames[peak], c.band), 0.9f);
            EXPECT_GT(frames[peak].level, 0.9f);
            for (int other = 0; other < 3; ++other)
                if (other != c.band) {
                    EXPECT_LT(Band(frames[peak], other), 0.5f) << "band " << other;
                }

            // Once the burst has left the analysis window, the envelope falls to 1/e in the
            // release time.
            const size_t after = size_t(std::ceil((start + length + 0.03) * kFps));
            const size_t later = after + size_t(std::lround(kReleaseSeconds * kFps));
            const float ratio = Band(frames[later], c.band) / Band(frames[after], c.band);
            EXPECT_NEAR(ratio, std::exp(-double(later - after) / kFps / kReleaseSeconds), 0.02);
            int onsets = 0;
            for (size_t i = size_t((start - 0.2) * kFps); i < size_t((start + 0.5) * kFps); ++i) onsets += frames[i].onsets;
            EXPECT_EQ(onsets, 1);
        }
    }
}

TEST(SoundBands, SilenceAndASteadyToneStayQuiet) {
    const std::vector<SoundFrame> silent = Analyse(Silence(4.0));
    for (const SoundFrame& f : silent) {
        EXPECT_EQ(f.level, 0.0f);
        EXPECT_EQ(f.onsets, 0);
        EXPECT_FALSE(f.tempoFound);
        EXPECT_EQ(f.bpm, 120.0f);
    }
    // Silence still counts bars at the default tempo, so the plugin's bar clock runs on.
    EXPECT_NEAR(silent[45].barPhase, 0.75f, 1e-4);

    // Once it has begun, a steady tone is sound but no onsets.
    Sound tone = Silence(4.0);
    AddTone(tone, 0.5, 3.0, 440.0, 0.3, 0.02);
    const std::vector<SoundFrame> frames = Analyse(tone);
    for (size_t i = size_t(0.7 * kFps); i < size_t(3.4 * kFps); ++i) {
        EXPECT_EQ(frames[i].onsets, 0) << "at " << TimeOf(i);
        EXPECT_GT(frames[i].mid, 0.9f) << "at " << TimeOf(i);
    }
}

// The values depend on the sound, not on how often they are asked for: the same times read at
// 30 and at 24 frames per second agree.
TEST(SoundBands, ValuesDoNotDependOnTheFrameRate) {
    Sound sound = Silence(12.0);
    uint32_t seed = 7;
    for (double t = 0.2; t < 12.0; t += 0.5) AddKick(sound, t, 0.7);
    for (double t = 0.45; t < 12.0; t += 0.5) AddNoise(sound, t, 0.02, 0.2, true, seed);
    const std::vector<SoundFrame> at30 = Analyse(sound, 0.0, 30.0);
    const std::vector<SoundFrame> at24 = Analyse(sound, 0.0, 24.0);
    for (size_t i = 0; i * 5 < at30.size() && i * 4 < at24.size(); ++i) {
        const SoundFrame &a = at30[i * 5], &b = at24[i * 4];
        SCOPED_TRACE("at " + std::to_string(double(i) / 6.0) + " s");
        EXPECT_EQ(a.level, b.level);
        EXPECT_EQ(a.low, b.low);
        EXPECT_EQ(a.high, b.high);
        EXPECT_EQ(a.onset, b.onset);
        EXPECT_EQ(a.bpm, b.bpm);
        EXPECT_EQ(a.barPhase, b.barPhase);
    }
}

// ---- tempo and bar ----

// Every bar wrap (the phase falling) from `settled` on lies within `frames` video frames of a
// downbeat, and every downbeat there has its wrap.
void ExpectBarsWrapOnDownbeats(const std::vector<SoundFrame>& frames, double settled, double bpm, double first,
                               int downbeat, double withinFrames = 1.0) {
    const double period = 60.0 / bpm;
    std::vector<double> downbeats;
    for (int k = downbeat; first + k * period < TimeOf(frames.size() - 1); k += 4)
        if (first + k * period > settled + 1.0 / kFps) downbeats.push_back(first + k * period);
    std::vector<double> wraps;
    for (size_t i = size_t(settled * kFps) + 1; i < frames.size(); ++i)
        if (frames[i].barPhase < frames[i - 1].barPhase - 0.5f) wraps.push_back(TimeOf(i));
    ASSERT_EQ(wraps.size(), downbeats.size());
    // A frame's wrap comes on the first frame at or after the downbeat as found, which the
    // onsets' spacing in hops of 5.3 ms may put a hop late.
    for (size_t i = 0; i < wraps.size(); ++i)
        EXPECT_NEAR(wraps[i], downbeats[i], withinFrames / kFps + SoundAnalysis::kHopSeconds) << "bar " << i;
}

TEST(SoundTempo, ClickTracksAreFoundWithinOneBpmStayLockedAndWrapOnTheDownbeat) {
    struct Case {
        double bpm;
        double fixedBpm;  // as --bpm gives it
    };
    const Case cases[] = {{90.0, 0.0}, {120.0, 0.0}, {174.0, 0.0}, {120.0, 120.0}};
    const double seconds = 64.0, settled = 8.0;
    for (const Case& c : cases) {
        SCOPED_TRACE("click track at " + std::to_string(c.bpm) + (c.fixedBpm > 0 ? " given" : " found"));
        // The track starts on the third beat of a bar, a quarter second in.
        const double first = 0.25;
        const int downbeat = 2;
        const std::vector<SoundFrame> frames = Analyse(ClickTrack(c.bpm, seconds, first, downbeat), c.fixedBpm);
        for (size_t i = size_t(settled * kFps); i < frames.size(); ++i) {
            ASSERT_TRUE(frames[i].tempoFound) << "at " << TimeOf(i);
            ASSERT_NEAR(frames[i].bpm, c.bpm, 1.0) << "at " << TimeOf(i);
        }
        ExpectBarsWrapOnDownbeats(frames, settled, c.bpm, first, downbeat);
        // The beat pulse is high on the clicks and low between them.
        const size_t onBeat = size_t(std::ceil((first + 40 * 60.0 / c.bpm) * kFps));
        const size_t between = size_t((first + 40.5 * 60.0 / c.bpm) * kFps);
        EXPECT_GT(frames[onBeat].beat, 0.5f);
        EXPECT_LT(frames[between].beat, 0.2f);
    }
}

// Four-on-the-floor is the easy case; this loop has off-beat hats and a snare on two and four.
TEST(SoundTempo, DrumLoopGivesItsTempoAndBar) {
    const double bpm = 128.0, first = 0.4;
    const std::vector<SoundFrame> frames = Analyse(DrumLoop(bpm, 40.0, first));
    for (size_t i = size_t(10.0 * kFps); i < frames.size(); ++i) ASSERT_NEAR(frames[i].bpm, bpm, 1.0) << "at " << TimeOf(i);
    // A kick's attack is found a little later than a hat's, and the grid runs through both:
    // the bar may wrap a frame later than on clicks.
    ExpectBarsWrapOnDownbeats(frames, 10.0, bpm, first, 0, 2.0);
}

}  // namespace
}  // namespace vyr::host
