// Tap tempo as tables of tap sequences, the MIDI clock follower as message streams (steady,
// drifting, jittered, start and stop), and the rule that picks the beat's source.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "live/Beat.h"

namespace vyr::live {
namespace {

// Takes the fractional part of beats / kBeatsPerBar, so the phase is in [0, 1) even for negative
// counts; a count worth 2.5 bars gives 0.5.
double BarPhase(double beats) {
    const double bar = beats / kBeatsPerBar;
    return bar - std::floor(bar);
}

// Each row is worked by hand. For "uneven taps averaged", the gaps 0.45, 0.6 and 0.45 sum to 1.5 s
// over three gaps, which is 0.5 s a beat, or 120 BPM. For "a new run's taps", the run restarts at
// 3.5 and its gaps of 0.75 s give 80 BPM, two beats past that run's downbeat.
TEST(TapTempo, SequencesOfTaps) {
    struct Case {
        const char* name;
        std::vector<double> taps;
        double bpm;           // 0: no tempo yet
        double beatsAtLast;   // beats since the run's downbeat at the last tap
    } cases[] = {
        {"one tap gives no tempo", {1.0}, 0.0, 0.0},
        {"two taps: their gap", {1.0, 1.5}, 120.0, 1.0},
        {"four steady taps", {0.0, 0.5, 1.0, 1.5}, 120.0, 3.0},
        {"the mean of the last four, not the first", {0.0, 1.0, 1.5, 2.0, 2.5}, 120.0, 4.0},
        {"uneven taps averaged", {0.0, 0.45, 1.05, 1.5}, 120.0, 3.0},
        {"a bounce under 0.1 s is one tap", {0.0, 0.05, 0.5, 1.0}, 120.0, 2.0},
        {"two seconds of silence start a new run, the tempo kept", {0.0, 0.5, 1.0, 3.5}, 120.0, 0.0},
        {"a new run's taps replace the tempo", {0.0, 0.5, 1.0, 3.5, 4.25, 5.0}, 80.0, 2.0},
        {"a gap just under two seconds is still the run", {0.0, 1.9}, 60.0 / 1.9, 1.0},
    };
    // A fresh TapTempo for each case, so no case sees another's taps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TapTempo tap;
        for (double t : c.taps) tap.Tap(t);
        EXPECT_EQ(tap.has(), c.bpm > 0.0);
        if (c.bpm > 0.0) {
            EXPECT_NEAR(tap.bpm(), c.bpm, 1e-6);
            // The last tap itself must land on a whole beat of its run, so the tolerance here is
            // far tighter than for the tempo.
            EXPECT_NEAR(tap.BeatsAt(c.taps.back()), c.beatsAtLast, 1e-9);
            // Half a beat later, half a beat further.
            EXPECT_NEAR(tap.BeatsAt(c.taps.back() + 30.0 / c.bpm), c.beatsAtLast + 0.5, 1e-6);
        }
    }
}

// Set changes the rate from the given moment on: the count at 1.25 s stays, and one second later
// at 60 BPM is exactly one beat more.
TEST(TapTempo, ATempoSetOutrightKeepsThePhase) {
    TapTempo tap;
    for (double t : {0.0, 0.5, 1.0}) tap.Tap(t);
    const double before = tap.BeatsAt(1.25);
    tap.Set(60.0, 1.25);
    EXPECT_NEAR(tap.BeatsAt(1.25), before, 1e-9);
    EXPECT_NEAR(tap.BeatsAt(2.25), before + 1.0, 1e-9);
}

// `beats` of clock at `bpm` from `start` (optionally jittered by up to `jitter` seconds), fed in.
double Pulses(MidiClock& clock, double start, double bpm, int beats, double jitter = 0.0, unsigned seed = 1) {
    // A fixed seed makes the jitter the same on every run, so the tolerances below hold reliably.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-jitter, jitter);
    // Seconds between pulses; at 120 BPM a beat is 0.5 s, split into kPulsesPerBeat gaps.
    const double gap = 60.0 / bpm / MidiClock::kPulsesPerBeat;
    const unsigned char pulse = MidiClock::kPulse;
    double t = start;
    for (int i = 0; i < beats * MidiClock::kPulsesPerBeat; ++i) {
        t = start + i * gap;
        // Only the time handed to the clock is jittered; t stays on the even grid.
        clock.OnMessage(&pulse, 1, t + noise(random));
    }
    // The last pulse's unjittered time, which callers use as "now".
    return t;
}

void Send(MidiClock& clock, unsigned char status, double seconds) { clock.OnMessage(&status, 1, seconds); }

TEST(MidiClock, TempoFromStreams) {
    struct Case {
        const char* name;
        double bpm;
        double jitter;
        double tolerance;
    } cases[] = {
        {"steady 120", 120.0, 0.0, 1e-6},
        {"steady 174", 174.0, 0.0, 1e-6},
        {"jitter of a millisecond averages out over a beat", 128.0, 0.001, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiClock clock;
        const double last = Pulses(clock, 0.0, c.bpm, 8, c.jitter);
        EXPECT_TRUE(clock.Leads(last));
        EXPECT_NEAR(clock.bpm(), c.bpm, c.tolerance);
        // No start message: counted from the first pulse, so 8 beats less one pulse.
        EXPECT_NEAR(clock.BeatsAt(last), 8.0 - 1.0 / MidiClock::kPulsesPerBeat, 1e-9);
    }
}

TEST(MidiClock, DriftingTempoIsFollowedWithinABeat) {
    MidiClock clock;
    double t = Pulses(clock, 0.0, 120.0, 4);
    // From 120 to 140 over eight beats, a pulse at a time.
    for (int i = 1; i <= 8 * MidiClock::kPulsesPerBeat; ++i) {
        // The tempo rises a step per pulse and reaches exactly 140 on the last one; each gap uses
        // that pulse's tempo.
        const double bpm = 120.0 + 20.0 * i / (8.0 * MidiClock::kPulsesPerBeat);
        t += 60.0 / bpm / MidiClock::kPulsesPerBeat;
        Send(clock, MidiClock::kPulse, t);
    }
    // The tolerance allows the estimate to trail a tempo that was still rising.
    EXPECT_NEAR(clock.bpm(), 140.0, 1.5);
    // Picks up one 140 BPM gap after the ramp; after a steady beat the tempo must be exact.
    t = Pulses(clock, t + 60.0 / 140.0 / 24, 140.0, 1);
    EXPECT_NEAR(clock.bpm(), 140.0, 1e-6);
}

TEST(MidiClock, StartResetsTheBarStopHoldsContinueGoesOn) {
    MidiClock clock;
    double t = Pulses(clock, 0.0, 120.0, 3);  // beat 3 of a running clock
    t += 0.01;
    Send(clock, MidiClock::kStart, t);
    EXPECT_EQ(BarPhase(clock.BeatsAt(t)), 0.0) << "start is the downbeat";
    t = Pulses(clock, t + 0.01, 120.0, 2);
    // Counting restarts at the first pulse after start, so two beats of pulses read one pulse
    // short of 2.
    EXPECT_NEAR(clock.BeatsAt(t), 2.0 - 1.0 / 24, 1e-9);
    Send(clock, MidiClock::kStop, t + 0.001);
    const double held = clock.BeatsAt(t + 0.001);
    // Gear that keeps sending clock while stopped moves nothing; the clock still leads.
    t = Pulses(clock, t + 0.02, 120.0, 2);
    // After stop, pulses and ten seconds of time leave the count exactly where it was held.
    EXPECT_EQ(clock.BeatsAt(t + 10.0), held);
    EXPECT_TRUE(clock.Leads(t + 10.0));
    Send(clock, MidiClock::kContinue, t + 0.01);
    t = Pulses(clock, t + 0.02, 120.0, 1);
    // After continue a full beat is added, not one pulse less: the count goes on rather than
    // restarting.
    EXPECT_NEAR(clock.BeatsAt(t), held + 1.0, 1e-9);
}

TEST(MidiClock, SongPositionMovesTheCountAndOtherMessagesAreIgnored) {
    MidiClock clock;
    double t = Pulses(clock, 0.0, 120.0, 1);
    // Song position's two data bytes are the 7-bit low and high halves of a count of sixteenths,
    // so 20 sixteenths are 5 beats.
    const unsigned char position[] = {MidiClock::kSongPosition, 20, 0};  // 20 sixteenths: 5 beats
    clock.OnMessage(position, 3, t);
    const unsigned char note[] = {0x90, 60, 100}, control[] = {0xB0, 1, 64};
    clock.OnMessage(note, 3, t);
    clock.OnMessage(control, 3, t);
    // An empty message with a null pointer must be ignored like the note and control change before
    // it.
    clock.OnMessage(nullptr, 0, t);
    Send(clock, MidiClock::kPulse, t + 0.02);
    // The pulse after the position lands on the new count, not 5 plus a pulse.
    EXPECT_NEAR(clock.BeatsAt(t + 0.02), 5.0, 1e-9);
}

// The rows walk the precedence: a clock that is not silent beats a tap, a tap beats the sound, and
// the sound beats --bpm.
TEST(BeatSources, OneRulePicksTheSource) {
    host::SoundFrame sound;
    sound.bpm = 98.0f;
    sound.barPhase = 0.25f;
    sound.tempoFound = true;
    struct Case {
        const char* name;
        bool tapped, clocked, clockSilent, withSound;
        BeatSource source;
        float bpm;
    } cases[] = {
        {"nothing but --bpm", false, false, false, false, BeatSource::Bpm, 100.0f},
        {"the sound over --bpm", false, false, false, true, BeatSource::Sound, 98.0f},
        {"a tap over the sound", true, false, false, true, BeatSource::Tap, 60.0f},
        {"the clock over a tap and the sound", true, true, false, true, BeatSource::Clock, 120.0f},
        {"a clock gone silent gives way", true, true, true, true, BeatSource::Tap, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeatSources sources(100.0);
        // Two taps one second apart give 60 BPM.
        if (c.tapped) sources.tap().Tap(0.0), sources.tap().Tap(1.0);
        double now = 1.0;
        if (c.clocked) now = Pulses(sources.clock(), 0.0, 120.0, 2);
        // Moving now on by kSilenceSeconds past the last pulse makes the clock count as silent, so
        // the tap takes over.
        if (c.clockSilent) now += MidiClock::kSilenceSeconds;
        const BeatNow beat = sources.At(now, c.withSound ? &sound : nullptr);
        EXPECT_EQ(beat.source, c.source);
        EXPECT_NEAR(beat.bpm, c.bpm, 1e-3);
    }
    // --bpm counts from time 0: two beats in at 120 is half a bar.
    const BeatNow plain = BeatSources(120.0).At(1.0, nullptr);
    EXPECT_NEAR(plain.barPhase, 0.5f, 1e-6);
    EXPECT_NEAR(plain.beat, 1.0f, 1e-6);
}

}  // namespace
}  // namespace vyr::live
