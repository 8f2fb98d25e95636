// The sound a render carries, decoded for analysis: mono, at the analysis' rate, placed against
// the input's first picture as the output's sound track is, from the render's start, its span
// repeated with the loops.
#pragma once

#include <vector>

#include "hostlib/Audio.h"
#include "hostlib/SoundDecoder.h"

namespace vyr::host {

// `plan.path`'s best audio stream, `seconds` of it (< 0: all) as the output carries it; shorter
// when the file's sound ends first. A file that cannot be read or has no sound is an error naming it.
std::vector<float> DecodeSound(const AudioPlan& plan, double seconds);

}  // namespace vyr::host
