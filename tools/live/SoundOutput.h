// The followed sound played through SDL's audio output, from the window's first frame on, so
// what is heard goes with the pictures: the same samples the analysis is given, repeating
// with the same loop. The audio thread only reads the track and its own sample count.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vyr::live {

class SoundOutput {
public:
    // Opens the default output for `track` (mono at `rate`, repeating every `loopSamples`; 0:
    // once), paused. Without an output open() is false and why() says why.
    SoundOutput(const std::vector<float>& track, int64_t loopSamples, int rate);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    bool open() const { return device_ != 0; }
    const std::string& why() const { return why_; }
    // Playing from the track's start.
    void Start();

private:
    static void Fill(void* self, uint8_t* stream, int bytes);

    const std::vector<float>& track_;
    const int64_t loopSamples_;
    uint32_t device_ = 0;  // SDL_AudioDeviceID
    bool subsystem_ = false;
    std::string why_;
    int64_t played_ = 0;  // samples given to SDL, on its audio thread only
};

}  // namespace vyr::live
