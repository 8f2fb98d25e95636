// Decoded once, then handed to the analysis a little ahead of the clock, repeated with the loop.
#include "live/LiveSound.h"

#include <algorithm>
#include <cmath>

#include "host/Errors.h"
#include "host/SoundReader.h"

namespace vyr::live {

using namespace host;

std::unique_ptr<LiveSound> LiveSound::Open(const std::string& path, bool isFile, double loopSeconds, double bpm,
                                           const std::string& follower) {
    if (!isFile || !HasSound(path)) {
        if (follower.empty()) return nullptr;
        throw UsageError(follower + " follows the sound, but " + path + " has none");
    }
    try {
        return std::unique_ptr<LiveSound>(new LiveSound(DecodeSound({path, 0.0, -1.0}, -1.0), loopSeconds, bpm));
    } catch (const ToolError&) {
        if (!follower.empty()) throw;
        return nullptr;  // the beat info falls back to the clock
    }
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

const SoundFrame& LiveSound::At(double seconds) {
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
