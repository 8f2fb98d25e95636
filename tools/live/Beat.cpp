// Tap tempo, the MIDI clock follower and the rule between them, the sound and --bpm.
#include "live/Beat.h"

#include <algorithm>
#include <cmath>

namespace vyr::live {

// A tap within kShortestGap of the last is dropped. The first tap, or one after kSilenceSeconds,
// restarts the run at beat 0 and keeps bpm_.
void TapTempo::Tap(double seconds) {
    const double last = count_ ? taps_[size_t(count_ - 1)] : 0.0;
    if (count_ && seconds - last < kShortestGap) return;
    if (!count_ || seconds - last >= kSilenceSeconds) {
        taps_[0] = seconds;
        count_ = 1;
        inRun_ = 1;
        anchor_ = seconds;
        anchorBeats_ = 0.0;
        return;
    }
    if (count_ == kTapsAveraged) {
        // When full, the oldest tap is dropped by rotation, so taps_ stays oldest first and the
        // last slot is free.
        std::rotate(taps_.begin(), taps_.begin() + 1, taps_.end());
        --count_;
    }
    taps_[size_t(count_++)] = seconds;
    ++inRun_;
    // Example: taps at 0, 0.5, 1.0 and 1.5 give 60 × 3 / 1.5 = 120; the gap rule keeps the divisor
    // positive.
    bpm_ = 60.0 * (count_ - 1) / (taps_[size_t(count_ - 1)] - taps_[0]);
    anchor_ = seconds;
    // inRun_ counts every tap of the run, not only the four kept, so the phase keeps counting from
    // the run's first tap.
    anchorBeats_ = double(inRun_ - 1);
}

void TapTempo::Set(double bpm, double seconds) {
    // Computed with the old anchor and tempo before they change, so the beat count goes on without
    // a jump.
    anchorBeats_ = BeatsAt(seconds);
    anchor_ = seconds;
    bpm_ = bpm;
    count_ = 0;  // the next tap starts a run of its own
}

double TapTempo::BeatsAt(double seconds) const {
    if (!has()) return 0.0;
    // Times before the anchor hold at anchorBeats_ and do not count backwards.
    return anchorBeats_ + std::max(0.0, seconds - anchor_) * bpm_ / 60.0;
}

void MidiClock::OnMessage(const unsigned char* data, size_t size, double seconds) {
    if (size == 0) return;
    switch (data[0]) {
        case kStart:
            playing_ = true;
            pendingPosition_ = 0;
            break;
        case kContinue: playing_ = true; break;
        case kStop: playing_ = false; break;
        case kSongPosition:
            // In sixteenths (six pulses each), 14 bits low byte first; the next pulse is there.
            if (size >= 3) pendingPosition_ = int64_t((data[1] & 0x7F) | ((data[2] & 0x7F) << 7)) * 6;
            break;
        case kPulse: {
            if (pulseCount_ && seconds - lastPulse_ >= kSilenceSeconds) pulseCount_ = 0;  // a new clock
            if (!pulseCount_) next_ = 0;
            const size_t ring = pulses_.size();
            pulses_[size_t(next_)] = seconds;
            next_ = int((size_t(next_) + 1) % ring);
            pulseCount_ = std::min(pulseCount_ + 1, int(ring));
            if (pulseCount_ >= 2) {
                // The oldest of the pulses held. A full ring of 25 pulses spans 24 gaps, one beat;
                // pulses 1/48 s apart give 60 / (1/48 × 24) = 120.
                const double oldest = pulses_[(size_t(next_) + ring - size_t(pulseCount_)) % ring];
                const double gap = (seconds - oldest) / (pulseCount_ - 1);
                if (gap > 0.0) bpm_ = 60.0 / (gap * kPulsesPerBeat);
            }
            lastPulse_ = seconds;
            // While stopped, pulses still update the tempo but not the position.
            if (!playing_) break;
            if (pendingPosition_ >= 0) {
                position_ = pendingPosition_;
                pendingPosition_ = -1;
            } else {
                ++position_;
            }
            break;
        }
        default: break;
    }
}

bool MidiClock::Leads(double seconds) const {
    // A stopped clock keeps the lead once it has a tempo, even with no pulses. A playing one keeps
    // it only while pulses arrive within kSilenceSeconds.
    return bpm_ > 0.0 && (!playing_ || seconds - lastPulse_ < kSilenceSeconds);
}

double MidiClock::BeatsAt(double seconds) const {
    if (pendingPosition_ >= 0) return double(pendingPosition_) / kPulsesPerBeat;
    if (!playing_ || bpm_ <= 0.0) return double(position_) / kPulsesPerBeat;
    // Between pulses the count goes on at the tempo, never past the next pulse.
    const double pulses = std::clamp((seconds - lastPulse_) * bpm_ / 60.0 * kPulsesPerBeat, 0.0, 1.0);
    return (double(position_) + pulses) / kPulsesPerBeat;
}

const char* BeatSourceName(BeatSource source) {
    switch (source) {
        case BeatSource::Clock: return "MIDI clock";
        case BeatSource::Tap: return "tap";
        case BeatSource::Sound: return "sound";
        case BeatSource::Bpm: break;
    }
    return "--bpm";
}

BeatNow BeatSources::At(double seconds, const host::SoundFrame* sound) const {
    BeatNow now;
    double beats = 0.0;
    if (clock_.Leads(seconds)) {
        now.source = BeatSource::Clock;
        now.bpm = float(clock_.bpm());
        beats = clock_.BeatsAt(seconds);
    } else if (tap_.has()) {
        now.source = BeatSource::Tap;
        now.bpm = float(tap_.bpm());
        beats = tap_.BeatsAt(seconds);
    } else if (sound) {
        now.source = BeatSource::Sound;
        now.bpm = sound->bpm;
        now.barPhase = sound->barPhase;
        now.beat = sound->beat;
        now.found = sound->tempoFound;
        return now;
    } else {
        now.bpm = float(bpm_);
        // --bpm counts from time 0 on the caller's clock.
        beats = seconds * bpm_ / 60.0;
    }
    const double bar = beats / kBeatsPerBar;
    now.barPhase = float(bar - std::floor(bar));
    const double intoBeat = 1.0 - (beats - std::floor(beats));
    // The cube makes the value fall fast after each beat. At 2.5 beats, intoBeat is 0.5 and beat
    // is 0.125; at 6 beats, barPhase is 0.5.
    now.beat = float(intoBeat * intoBeat * intoBeat);
    return now;
}

}  // namespace vyr::live
