// Keyframes for parameters from a text file: one "TIME NAME VALUE" a line, TIME in seconds of
// the output. Numbers move linearly between keys; options and switches change at their key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Params.h"

namespace vyr::host {

struct Key {
    double seconds = 0.0;
    float value = 0.0f;
};

// All keys of one parameter, in time order (keys at the same time keep their file order, so
// a second key at a time makes a jump there).
struct KeyTrack {
    uint32_t index = 0;
    std::string label;  // the parameter's display name, for messages
    bool stepped = false;  // options and switches hold each key until the next
    bool integer = false;  // integer parameters move in whole steps
    std::vector<Key> keys;

    // Held before the first key and after the last, interpolated in between.
    float ValueAt(double seconds) const;
};

// Parses a keyframe file's text. Blank lines and lines starting with '#' are skipped; a name or
// value with spaces may be written as is or in double quotes. Throws a usage error
// "FILE:LINE: reason" for the first line that is not a key.
std::vector<KeyTrack> ParseKeys(const std::string& text, const std::string& fileName,
                                const std::vector<ParamInfo>& params);

// Reads and parses `path`; a file that cannot be read is an error naming it.
std::vector<KeyTrack> ReadKeys(const std::string& path, const std::vector<ParamInfo>& params);

}  // namespace vyr::host
