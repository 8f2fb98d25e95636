// Decoding for the analysis: the whole stream from the file's start, so the samples are placed
// exactly and no seek can land them elsewhere on another run.
#include "hostlib/SoundReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hostlib/Errors.h"
#include "hostlib/SoundAnalysis.h"
#include "hostlib/SoundDecoder.h"

namespace vyr::host {

namespace {

constexpr int kRate = SoundAnalysis::kSampleRate;

// The span repeats, silence filling a span the sound did not last through.
void RepeatSpan(std::vector<float>& sound, size_t span, double seconds) {
    sound.resize(span, 0.0f);
    const size_t total = seconds >= 0 ? size_t(std::ceil(seconds * kRate)) : span;
    for (size_t i = span; i < total; ++i) sound.push_back(sound[i % span]);
}

}  // namespace

std::vector<float> DecodeSound(const AudioPlan& plan, double seconds) {
    const std::unique_ptr<SoundDecoder> decoder = SoundDecoder::OpenFile(plan.path);
    if (!decoder) throw ToolError(plan.path + " has no sound");
    const double span = plan.spanSeconds > 0 ? plan.spanSeconds : seconds;
    const size_t wanted = span >= 0 ? size_t(std::ceil(span * kRate)) : SIZE_MAX;
    const int64_t first = std::llround(plan.start * kRate);  // in samples of the render's time
    std::vector<float> sound;
    sound.reserve(std::min(wanted, size_t(600) * kRate));
    int64_t next = 0;  // render-time sample number of the next sample
    bool placed = false;
    std::vector<float> piece;
    while (sound.size() < wanted && decoder->NextMono(piece)) {
        if (!placed) {
            placed = true;
            if (!std::isnan(decoder->monoStart())) next = std::llround(decoder->monoStart() * kRate);
            // Sound that starts after the first picture starts after silence.
            if (next > first) sound.resize(std::min(wanted, size_t(next - first)), 0.0f);
        }
        for (size_t i = 0; i < piece.size() && sound.size() < wanted; ++i, ++next)
            if (next >= first) sound.push_back(piece[i]);
    }
    if (plan.spanSeconds > 0 && !sound.empty()) RepeatSpan(sound, wanted, seconds);
    return sound;
}

}  // namespace vyr::host
