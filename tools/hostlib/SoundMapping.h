// A parameter that follows the music: "SOURCE:A..B" in place of a value in --param or a
// keyframe, read with the parameter (Params). A number moves from A (the source at 0) to B (at
// 1); an option or a switch is A while the source is below a threshold and B from it on:
// "SOURCE>T:A..B", T 0.5 when not given.
// Sources: level, low, mid, high (envelopes), onset (1 at each onset, released like the bands)
// and beat (1 on each beat, falling through it).
#pragma once

#include <string>

#include "hostlib/SoundAnalysis.h"

namespace vyr::host {

enum class SoundSource { None, Level, Low, Mid, High, Onset, Beat };

struct SoundMapping {
    SoundSource source = SoundSource::None;
    float from = 0.0f;
    float to = 0.0f;
    float threshold = 0.5f;
    bool stepped = false;  // options and switches
    bool integer = false;  // integer parameters move in whole steps

    bool Active() const { return source != SoundSource::None; }
    float ValueAt(const SoundFrame& sound) const;
};

// The source called `name` (any case); None when it names none.
SoundSource SoundSourceNamed(const std::string& name);
extern const char* const kSoundSourceList;  // "level, low, mid, high, onset or beat"

// The source's value in `sound`, 0..1.
float SourceValue(SoundSource source, const SoundFrame& sound);

}  // namespace vyr::host
