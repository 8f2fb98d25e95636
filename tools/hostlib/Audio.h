// The input's sound in the output. It is copied packet for packet when the container takes the
// codec and nothing is cut from the front or repeated; otherwise it is decoded, cut to the
// rendered span sample-exactly, repeated with the loops and encoded (AAC, Opus in WebM).
#pragma once

#include <memory>
#include <string>

struct AVFormatContext;

namespace vyr::host {

struct AudioPlan {
    std::string path;           // the input file
    double start = 0.0;         // seconds into the input, on the clock of its video
    double spanSeconds = -1.0;  // the part that repeats; <= 0 when nothing repeats
};

class AudioTrack {
public:
    // Opens the input's best audio stream and adds a stream for it to `muxer`, whose header
    // must not be written yet. nullptr when the input has no sound.
    static std::unique_ptr<AudioTrack> Open(const AudioPlan& plan, AVFormatContext* muxer);
    virtual ~AudioTrack() = default;
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    // Writes the sound up to `seconds` of the output (about; the muxer interleaves it with
    // the pictures written so far).
    virtual void WriteUntil(double seconds) = 0;
    // Writes the rest up to exactly `seconds` (silence where the input's sound is shorter)
    // and drains the encoder; before the container's trailer.
    virtual void Finish(double seconds) = 0;
    virtual std::string describe() const = 0;  // "AAC sound", "sound copied (pcm_s16le)"

protected:
    AudioTrack() = default;
};

}  // namespace vyr::host
