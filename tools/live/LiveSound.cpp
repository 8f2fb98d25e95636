// Decoded once, then handed to the analysis a little ahead of the clock, repeated with the loop.
#include "live/LiveSound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "hostlib/Errors.h"
#include "hostlib/SoundReader.h"

namespace vyr::live {

using namespace host;

std::unique_ptr<LiveSound> LiveSound::Open(const std::string& path, bool isFile, double loopSeconds, double bpm,
                                           const std::string& follower) {
    if (!isFile || !HasSound(path)) {
        if (follower.empty()) return nullptr;
        throw UsageError(follower + " follows the sound, but " + path + " has none; give --audio FILE, " +
                         "or --audio-in DEVICE for a sound card");
    }
    try {
        return std::unique_ptr<LiveSound>(new LiveSound(DecodeSound({path, 0.0, -1.0}, -1.0), loopSeconds, bpm));
    } catch (const ToolError&) {
        if (!follower.empty()) throw;
        return nullptr;  // the beat info falls back to the clock
    }
}

std::unique_ptr<LiveSound> LiveSound::Song(const std::string& path, double bpm) {
    std::vector<float> track = DecodeSound({path, 0.0, -1.0}, -1.0);
    if (track.empty()) throw ToolError("--audio " + path + " has no sound to play");
    const double seconds = double(track.size()) / SoundAnalysis::kSampleRate;
    return std::unique_ptr<LiveSound>(new LiveSound(std::move(track), seconds, bpm));
}

LiveSound::LiveSound(std::vector<float> track, double loopSeconds, double bpm)
    : track_(std::move(track)),
      loopSamples_(loopSeconds > 0 ? std::llround(loopSeconds * SoundAnalysis::kSampleRate) : 0),
      analysis_(bpm) {
    if (loopSamples_ == 0) {
        analysis_.Push(track_.data(), track_.size());
        analysis_.End();
    }
}

// ---- capture ----

// The device's sound made mono at the analysis' rate on a thread of its own, handed over under
// a lock; the analysis runs on the window's thread.
struct LiveSound::Capturing {
    std::unique_ptr<SoundDecoder> input;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<float> heard;  // captured, not yet analysed
    int64_t analysed = 0;      // samples given to the analysis

    ~Capturing() {
        stop = true;
        if (thread.joinable()) thread.join();
    }

    void Read() {
        std::vector<float> piece;
        try {
            while (!stop && input->NextMono(piece)) {
                const std::lock_guard<std::mutex> lock(mutex);
                heard.insert(heard.end(), piece.begin(), piece.end());
            }
        } catch (const ToolError&) {
            // The device went away or sent what cannot be read: the sound stops, the show goes on.
        }
    }
};

std::unique_ptr<LiveSound> LiveSound::Capture(const std::string& device, double bpm) {
    std::unique_ptr<LiveSound> sound(new LiveSound({}, 0.0, bpm));
    auto capture = std::make_unique<Capturing>();
    capture->input = SoundDecoder::OpenDevice(device);
    try {
        capture->input->codec();
    } catch (const ToolError&) {
        throw ToolError("cannot capture sound from " + device + ": its samples cannot be decoded");
    }
    capture->thread = std::thread([c = capture.get()] { c->Read(); });
    sound->capture_ = std::move(capture);
    return sound;
}

LiveSound::~LiveSound() = default;

const SoundFrame& LiveSound::At(double seconds) {
    if (capture_) {
        piece_.clear();
        {
            const std::lock_guard<std::mutex> lock(capture_->mutex);
            piece_.swap(capture_->heard);
        }
        analysis_.Push(piece_.data(), piece_.size());
        capture_->analysed += int64_t(piece_.size());
        frame_ = analysis_.At(double(capture_->analysed) / SoundAnalysis::kSampleRate);
        return frame_;
    }
    // The pictures loop at the input's length; the sound goes with them, cut or padded with
    // silence to that length.
    if (loopSamples_ > 0) {
        const int64_t needed = std::llround(seconds * SoundAnalysis::kSampleRate) + SoundAnalysis::kHop;
        piece_.clear();
        for (; pushed_ < needed; ++pushed_) {
            const int64_t at = pushed_ % loopSamples_;
            piece_.push_back(at < int64_t(track_.size()) ? track_[size_t(at)] : 0.0f);
        }
        analysis_.Push(piece_.data(), piece_.size());
    }
    frame_ = analysis_.At(seconds);
    return frame_;
}

}  // namespace vyr::live
