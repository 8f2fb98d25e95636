// Reading "SOURCE:A..B" and "SOURCE>T:A..B", and following the source.
#include "hostlib/SoundMapping.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "ffgl/FFGLAbi.h"
#include "hostlib/Errors.h"
#include "hostlib/Params.h"

namespace vyr::host {

namespace {

struct Named {
    const char* name;
    SoundSource source;
};
constexpr Named kSources[] = {{"level", SoundSource::Level}, {"low", SoundSource::Low},   {"mid", SoundSource::Mid},
                              {"high", SoundSource::High},   {"onset", SoundSource::Onset}, {"beat", SoundSource::Beat}};
constexpr const char* kSourceList = "level, low, mid, high, onset or beat";

bool IsWord(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isalpha((unsigned char)c); });
}

}  // namespace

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
    return 0.0f;
}

float SoundMapping::ValueAt(const SoundFrame& sound) const {
    const float s = std::clamp(SourceValue(source, sound), 0.0f, 1.0f);
    if (stepped) return s >= threshold ? to : from;
    const double v = from + (double(to) - from) * s;
    return static_cast<float>(integer ? std::round(v) : v);
}

bool ParseSoundMapping(const ParamInfo& param, const std::string& value, SoundMapping& mapping) {
    const size_t colon = value.find(':');
    if (colon == std::string::npos) return false;
    std::string name = value.substr(0, colon);
    std::string threshold;
    if (const size_t above = name.find('>'); above != std::string::npos) {
        threshold = name.substr(above + 1);
        name = name.substr(0, above);
    }
    // An option's own label may hold a colon; only a word before it can name a source.
    if (!IsWord(name)) return false;
    if (param.IsOption()) {
        try {
            ParseValue(param, value);
            return false;
        } catch (const ToolError&) {
        }
    }
    const std::string what = param.displayName + "=" + value;
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower((unsigned char)c));
    const auto named = std::find_if(std::begin(kSources), std::end(kSources),
                                    [&](const Named& n) { return lower == n.name; });
    if (named == std::end(kSources))
        throw UsageError(what + ": '" + name + "' is not a sound source (" + kSourceList + ")");
    if (param.IsText() || param.type == FF_TYPE_BUFFER)
        throw UsageError(what + ": a " + TypeName(param.type) + " parameter cannot follow the sound");

    SoundMapping m;
    m.source = named->source;
    m.stepped = param.IsOption() || param.IsSwitch();
    m.integer = param.type == FF_TYPE_INTEGER;
    if (!threshold.empty() || value.find('>') != std::string::npos) {
        if (!m.stepped)
            throw UsageError(what + ": a threshold is for options and switches; a number follows the source");
        errno = 0;
        char* end = nullptr;
        const double t = std::strtod(threshold.c_str(), &end);
        if (threshold.empty() || errno != 0 || end != threshold.c_str() + threshold.size() || !(t >= 0.0 && t <= 1.0))
            throw UsageError(what + ": the threshold '" + threshold + "' is not a number from 0 to 1");
        m.threshold = float(t);
    }
    const std::string range = value.substr(colon + 1);
    const size_t dots = range.size() > 1 ? range.find("..", 1) : std::string::npos;
    if (dots == std::string::npos)
        throw UsageError(what + ": after the source comes a range A..B, the values at 0 and at 1");
    try {
        m.from = ParseValue(param, range.substr(0, dots));
        m.to = ParseValue(param, range.substr(dots + 2));
    } catch (const ToolError& error) {
        throw UsageError(what + ": " + error.what());
    }
    mapping = m;
    return true;
}

}  // namespace vyr::host
