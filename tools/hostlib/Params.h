// A plugin's parameters as the host lists them, and --param NAME=VALUE resolved against them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/SoundMapping.h"

namespace vyr::host {

struct ParamInfo {
    uint32_t index = 0;
    std::string name;         // code 5: the name hosts save presets by
    std::string displayName;  // code 51, or the name when the plugin gives none
    uint32_t type = 10;       // FF_TYPE_*
    float min = 0.0f;         // code 41, or 0..1 when the plugin does not answer
    float max = 1.0f;
    float defaultValue = 0.0f;
    std::string defaultText;            // text and file parameters
    std::vector<std::string> labels;    // option parameters: element names (code 35)
    std::vector<float> elementValues;   // and the value each element sends (code 36)

    bool IsText() const;
    bool IsOption() const;
    bool IsSwitch() const;  // boolean or event
};

std::string TypeName(uint32_t type);

// One --param, ready to send: a fixed value, a linear ramp, a value following the sound, or text.
struct ParamSetting {
    uint32_t index = 0;
    std::string label;  // as the user wrote the name, for messages
    bool text = false;
    std::string textValue;
    float from = 0.0f;
    float to = 0.0f;
    bool integer = false;  // integer parameters ramp in whole steps
    SoundMapping sound;    // when active, the value follows the music instead

    bool IsRamp() const { return !text && !sound.Active() && from != to; }
    // Value for a frame at `progress` 0..1 through the render, with `sound` as it is then.
    float ValueAt(double progress, const SoundFrame& sound) const;
    float ValueAt(double progress) const { return ValueAt(progress, SoundFrame()); }  // in silence
};

// The parameter called `name` by name or display name (case and space/underscore insensitive
// when nothing matches exactly). Throws a usage error when none or several match.
const ParamInfo& FindParam(const std::vector<ParamInfo>& params, const std::string& name);

// A value as the user wrote it: a number in range, an option label or index, or on/off for
// switches. Throws a usage error naming the parameter and the problem.
float ParseValue(const ParamInfo& param, const std::string& value);

// "low:0.05..0.2" read for `param` into `mapping`. False when `value` does not name a source (it
// is a plain value then); a usage error when it does but the source, the threshold or a value is
// wrong.
bool ParseSoundMapping(const ParamInfo& param, const std::string& value, SoundMapping& mapping);

// Resolves "NAME=VALUE" or "NAME=A..B". NAME matches a parameter's name or display name
// (case and space/underscore insensitive when nothing matches exactly); VALUE may be a number,
// an option label or index, or on/off for switches. Throws a usage error naming the problem.
ParamSetting ResolveParam(const std::vector<ParamInfo>& params, const std::string& argument);

// The --list-params table.
std::string FormatParamTable(const std::vector<ParamInfo>& params);

}  // namespace vyr::host
