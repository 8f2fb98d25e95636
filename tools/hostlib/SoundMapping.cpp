// The sources by name, and following them.
#include "hostlib/SoundMapping.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vyr::host {

namespace {

// A name paired with the source it selects; SoundSourceNamed compares the lowercased input against
// these names in order.
struct Named {
    const char* name;
    SoundSource source;
};
constexpr Named kSources[] = {{"level", SoundSource::Level}, {"low", SoundSource::Low},   {"mid", SoundSource::Mid},
                              {"high", SoundSource::High},   {"onset", SoundSource::Onset}, {"beat", SoundSource::Beat}};

}  // namespace

const char* const kSoundSourceList = "level, low, mid, high, onset or beat";

// The name is lowercased and matched exactly, so "LOW" gives Low; an empty or unknown name, or one
// with extra spaces, gives None.
SoundSource SoundSourceNamed(const std::string& name) {
    std::string lower = name;
    // Cast through unsigned char because std::tolower is undefined for negative char values other
    // than EOF.
    for (char& c : lower) c = char(std::tolower((unsigned char)c));
    for (const Named& n : kSources)
        if (lower == n.name) return n.source;
    return SoundSource::None;
}

float SourceValue(SoundSource source, const SoundFrame& sound) {
    switch (source) {
        case SoundSource::Level: return sound.level;
        case SoundSource::Low: return sound.low;
        case SoundSource::Mid: return sound.mid;
        case SoundSource::High: return sound.high;
        case SoundSource::Onset: return sound.onset;
        case SoundSource::Beat: return sound.beat;
        case SoundSource::None: break;
    }
    // Reached for None, and for any value the switch does not list.
    return 0.0f;
}

float SoundMapping::ValueAt(const SoundFrame& sound) const {
    // The clamp keeps the result between from and to. A stepped mapping switches at the threshold
    // itself: with threshold 0.5, s 0.5 gives to.
    const float s = std::clamp(SourceValue(source, sound), 0.0f, 1.0f);
    if (stepped) return s >= threshold ? to : from;
    // Example: from 2, to 10, s 0.25 gives 2 + 8 × 0.25 = 4; an integer mapping from 0 to 3 at s
    // 0.5 gives 1.5, which rounds to 2.
    const double v = from + (double(to) - from) * s;
    return static_cast<float>(integer ? std::round(v) : v);
}

}  // namespace vyr::host
