// Keyframes for parameters from a text file: one "TIME NAME VALUE" a line, TIME in seconds of
// the output. Numbers move linearly between keys; options and switches change at their key. A
// VALUE may name a sound source as --param does ("low:0.05..0.2").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/Params.h"

namespace vyr::host {

struct Key {
    double seconds = 0.0;
    float value = 0.0f;
    SoundMapping sound;  // when active, the key's value follows the music

    float ValueAt(const SoundFrame& frameSound) const { return sound.Active() ? sound.ValueAt(frameSound) : value; }
};

// All keys of one parameter, in time order (keys at the same time keep their file order, so
// a second key at a time makes a jump there).
struct KeyTrack {
    uint32_t index = 0;
    std::string label;  // the parameter's display name, for messages
    bool stepped = false;  // options and switches hold each key until the next
    bool integer = false;  // integer parameters move in whole steps
    std::vector<Key> keys;
    std::string soundWhere;  // "FILE:LINE" of the first key following the sound; empty: none does

    // Held before the first key and after the last, interpolated in between; a key following
    // the sound has the value the sound gives it now.
    float ValueAt(double seconds, const SoundFrame& sound) const;
    float ValueAt(double seconds) const { return ValueAt(seconds, SoundFrame()); }  // in silence
};

// Parses a keyframe file's text. Blank lines and lines starting with '#' are skipped; a name or
// value with spaces may be written as is or in double quotes. Throws a usage error
// "FILE:LINE: reason" for the first line that is not a key.
std::vector<KeyTrack> ParseKeys(const std::string& text, const std::string& fileName,
                                const std::vector<ParamInfo>& params);

// Reads and parses `path`; a file that cannot be read is an error naming it.
std::vector<KeyTrack> ReadKeys(const std::string& path, const std::vector<ParamInfo>& params);

}  // namespace vyr::host
