// The tempo and bar phase the window plays to, and where they come from: MIDI clock from the
// DJ's gear, a tempo tapped on T (or sent over OSC), the followed sound, or --bpm. One rule
// picks the source: the clock while it runs or holds after a stop, else a tempo set by hand,
// else the sound's, else --bpm. Times are seconds on one clock the caller keeps.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hostlib/SoundAnalysis.h"

namespace vyr::live {

using host::kBeatsPerBar;  // the bar the tempo follower counts in

// T: the tempo of the last four taps (the mean of their three gaps; two taps give one), the
// last tap on a beat and the first tap of a run on the downbeat. A tap two seconds or more
// after the one before starts a new run: the tempo is kept, the downbeat moves to it.
class TapTempo {
public:
    static constexpr int kTapsAveraged = 4;
    static constexpr double kSilenceSeconds = 2.0;
    // Taps closer than this are one press bouncing, not a tempo of 600.
    static constexpr double kShortestGap = 0.1;

    // A tap at `seconds` (not before the last one).
    void Tap(double seconds);
    // A tempo given outright (OSC): the phase goes on from where it is at `seconds`.
    void Set(double bpm, double seconds);
    bool has() const { return bpm_ > 0.0; }
    double bpm() const { return bpm_; }
    // Beats since the downbeat of the current run at `seconds`.
    double BeatsAt(double seconds) const;

private:
    std::array<double, kTapsAveraged> taps_{};  // the current run's last taps, oldest first
    int count_ = 0;       // taps in taps_
    int64_t inRun_ = 0;   // taps in the current run
    double bpm_ = 0.0;
    double anchor_ = 0.0;       // a tap's time, or when a tempo was set
    double anchorBeats_ = 0.0;  // beats since the run's downbeat at anchor_
};

// MIDI clock: 24 pulses a beat. The tempo is the mean over the last beat of pulses; start sets
// the bar to its downbeat at the next pulse, stop holds the phase where it is (pulses that keep
// coming move the tempo but not the phase), continue goes on from there, and a song position
// moves the count. Clock that stops coming without a stop message is given up after
// kSilenceSeconds.
class MidiClock {
public:
    static constexpr int kPulsesPerBeat = 24;
    static constexpr double kSilenceSeconds = 2.0;
    static constexpr unsigned char kPulse = 0xF8, kStart = 0xFA, kContinue = 0xFB, kStop = 0xFC, kSongPosition = 0xF2;

    // A MIDI message (`data` of `size` bytes) at `seconds`; anything but clock is ignored.
    void OnMessage(const unsigned char* data, size_t size, double seconds);
    // A tempo has been measured and the clock has neither gone silent nor been replaced.
    bool Leads(double seconds) const;
    bool playing() const { return playing_; }
    double bpm() const { return bpm_; }
    double BeatsAt(double seconds) const;

private:
    std::array<double, kPulsesPerBeat + 1> pulses_{};  // the last beat of pulse times, a ring
    int pulseCount_ = 0;   // valid entries in pulses_
    int next_ = 0;         // where the next pulse goes in pulses_
    int64_t position_ = 0;  // pulses counted since the bar's start, the last pulse's
    int64_t pendingPosition_ = 0;  // the next pulse's position after a start or a song position; -1: none
    bool playing_ = true;  // counting; clock without a start counts from its first pulse
    double lastPulse_ = -1.0;
    double bpm_ = 0.0;
};

enum class BeatSource { Bpm, Sound, Tap, Clock };
// As the status line says it: "--bpm", "sound", "tap", "MIDI clock".
const char* BeatSourceName(BeatSource source);

struct BeatNow {
    BeatSource source = BeatSource::Bpm;
    float bpm = 120.0f;
    float barPhase = 0.0f;  // 0..1 through the bar, 0 on the downbeat
    float beat = 0.0f;      // 1 on each beat, falling to 0 through it, as the sound's
    bool found = true;      // false while the sound has not found its tempo yet
};

class BeatSources {
public:
    explicit BeatSources(double bpm) : bpm_(bpm > 0.0 ? bpm : 120.0) {}
    TapTempo& tap() { return tap_; }
    MidiClock& clock() { return clock_; }
    // The winner at `seconds`; `sound` is null when no sound is followed.
    BeatNow At(double seconds, const host::SoundFrame* sound) const;

private:
    double bpm_;
    TapTempo tap_;
    MidiClock clock_;
};

}  // namespace vyr::live
