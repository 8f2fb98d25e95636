// One sound stream, read from a file or a capture device: its packets as stored (for a copy),
// its decoded frames placed on the render's clock, or mono floats at the analysis' rate. Time 0
// is a file's first picture, so sound and pictures stay together whatever the container's start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace vyr::host {

class SoundDecoder {
public:
    // `path`'s best audio stream; nullptr when it has none. A file that is missing or cannot be
    // read is an error naming it.
    static std::unique_ptr<SoundDecoder> OpenFile(const std::string& path);
    // A capture device: ALSA's name, or PulseAudio's as "pulse:SOURCE". An error naming it when
    // it cannot be opened.
    static std::unique_ptr<SoundDecoder> OpenDevice(const std::string& device);
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    const AVStream* stream() const;
    // The stream's time of the first picture (0 for a sound-only file or a device).
    double firstPictureSeconds() const;
    // How long the sound lasts, in seconds from the first picture; < 0 when the file does not say.
    double duration() const;
    // A frame's timestamp in seconds from the first picture.
    double Seconds(int64_t pts) const;

    // The next stored packet of the stream into `packet`; false at the end.
    bool ReadPacket(AVPacket* packet);

    // The decoder, opened on first use.
    const AVCodecContext& codec();
    // The next decoded frame, valid until the next call; nullptr at the end. A damaged packet
    // is passed over: the moment it held is missing from what follows.
    AVFrame* NextFrame();
    // Back to `seconds` from the first picture (at or before it), the decoder emptied.
    void Seek(double seconds);

    // The next piece made mono at the analysis' rate into `samples` (replacing them); false
    // at the end, once the resampler's tail is out. `start` is the first piece's time in
    // seconds from the first picture, NaN when the stream does not say.
    bool NextMono(std::vector<float>& samples);
    double monoStart() const;

    // "cannot decode the sound of clip.mov: reason"
    [[noreturn]] void Fail(const std::string& what, int code) const;

private:
    struct State;
    explicit SoundDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Whether `path` has an audio stream (false too when it cannot be opened).
bool HasSound(const std::string& path);

}  // namespace vyr::host
