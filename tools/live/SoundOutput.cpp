// SDL audio: float samples at the analysis' rate, mono; SDL converts to what the device takes.
#include "live/SoundOutput.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

namespace vyr::live {

namespace {
constexpr int kBufferSamples = 1024;  // about 20 ms at 48 kHz: heard close to the pictures

// ALSA's library prints its own complaints while SDL looks for a device; the one line the tool
// says is enough. (SDL loads the same library, so the handler holds for it.)
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

SoundOutput::SoundOutput(const std::vector<float>& track, int64_t loopSamples, int rate)
    : track_(track), loopSamples_(loopSamples) {
    snd_lib_error_set_handler(&QuietAlsa);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why_ = SDL_GetError();
        return;
    }
    subsystem_ = true;
    SDL_AudioSpec wanted{}, got{};
    wanted.freq = rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = kBufferSamples;
    wanted.callback = &SoundOutput::Fill;
    wanted.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (device_ == 0) why_ = SDL_GetError();
    if (why_.empty() && !open()) why_ = "no output device";
}

SoundOutput::~SoundOutput() {
    if (device_) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SoundOutput::Start() {
    if (device_) SDL_PauseAudioDevice(device_, 0);
}

void SoundOutput::Fill(void* self, uint8_t* stream, int bytes) {
    SoundOutput& output = *static_cast<SoundOutput*>(self);
    float* samples = reinterpret_cast<float*>(stream);
    const int64_t size = int64_t(output.track_.size());
    for (int i = 0; i < bytes / int(sizeof(float)); ++i, ++output.played_) {
        const int64_t at = output.loopSamples_ > 0 ? output.played_ % output.loopSamples_ : output.played_;
        samples[i] = at < size ? output.track_[size_t(at)] : 0.0f;
    }
}

}  // namespace vyr::live
