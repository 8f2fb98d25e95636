// The sound vyr-live listens to: a file input's own track, looping with its pictures and
// analysed on the effect's clock, or a capture device read on a thread of its own and analysed
// as far as it has been heard; for the beat info and the parameters that follow the sound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/SoundAnalysis.h"

namespace vyr::live {

class LiveSound {
public:
    // The sound of `path` (a file), repeating every `loopSeconds` (<= 0: played once). nullptr
    // when it has none and nothing follows the sound; an error naming `follower` when something
    // does ("--param Gain=low:0..2 follows the sound, but clip.mov has none").
    static std::unique_ptr<LiveSound> Open(const std::string& path, bool isFile, double loopSeconds, double bpm,
                                           const std::string& follower);

    // --audio: the sound of `path` from its start, a song for a silent clip or the built-in
    // performer, repeating at its own length; an error naming it when it has none.
    static std::unique_ptr<LiveSound> Song(const std::string& path, double bpm);

    // ALSA's `device` (or PulseAudio's, as "pulse:SOURCE") through libavdevice; an error
    // naming it when it cannot be opened.
    static std::unique_ptr<LiveSound> Capture(const std::string& device, double bpm);
    ~LiveSound();

    // The sound at `seconds` of the effect's clock (non-decreasing); a capture gives what has
    // been heard so far.
    const host::SoundFrame& At(double seconds);

    // A file's or a song's sound as it is played: mono at the analysis' rate, repeating every
    // loopSamples() (0: once); a capture has none (the room is heard already).
    bool playable() const { return !capture_; }
    const std::vector<float>& track() const { return track_; }
    int64_t loopSamples() const { return loopSamples_; }

private:
    LiveSound(std::vector<float> track, double loopSeconds, double bpm);
    struct Capturing;
    std::unique_ptr<Capturing> capture_;

    std::vector<float> track_;
    int64_t loopSamples_;  // 0: no loop
    int64_t pushed_ = 0;
    std::vector<float> piece_;
    host::SoundAnalysis analysis_;
    host::SoundFrame frame_;
};

}  // namespace vyr::live
