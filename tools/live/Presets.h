// Presets: the playable parameters' values kept in slots 1..9, each a keyframe file vyr-render
// reads with --keys ("0 NAME VALUE" a line), and the glide from the values playing to a
// recalled preset.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/Params.h"

namespace vyr::live {

// Where presets live without --preset-dir: $XDG_CONFIG_HOME/vyr-petla/presets, or
// ~/.config/vyr-petla/presets when XDG_CONFIG_HOME is unset or not absolute.
std::string DefaultPresetFolder();

// One value a parameter is set to.
struct PresetValue {
    uint32_t index = 0;
    float value = 0.0f;
};
using Preset = std::vector<PresetValue>;

// The keyframe text of `values` (each parameter's by index): every playable parameter at time
// 0, by its name, options by label and switches on/off.
std::string FormatPreset(const std::vector<host::ParamInfo>& params, const std::vector<float>& values);
// A preset file's text read as keyframes; throws a usage error "FILE:LINE: reason".
Preset ParsePreset(const std::string& text, const std::string& fileName, const std::vector<host::ParamInfo>& params);

class PresetBank {
public:
    static constexpr int kSlots = 9;

    PresetBank(std::string folder, const std::vector<host::ParamInfo>& params);
    const std::string& folder() const { return folder_; }
    // The file slot `slot` (1..9) is kept in.
    std::string PathOf(int slot) const;
    // Reads every slot's file there is; one that does not parse is said in one line on standard
    // error ("FILE:LINE: reason") and left empty, and the others still load.
    void Load();
    bool Has(int slot) const { return slot >= 1 && slot <= kSlots && !slots_[size_t(slot - 1)].empty(); }
    const Preset& Get(int slot) const { return slots_[size_t(slot - 1)]; }
    // Writes `values` to slot `slot`'s file (making the folder) and keeps them; throws a
    // ToolError when the file cannot be written.
    void Store(int slot, const std::vector<float>& values);

private:
    std::string folder_;
    const std::vector<host::ParamInfo>& params_;
    std::array<Preset, kSlots> slots_;
};

// A glide from the values playing to a preset's over `seconds` from `start`: numbers move in a
// straight line (integers in whole steps), options and switches change at the midpoint.
class Morph {
public:
    Morph() = default;
    Morph(const std::vector<host::ParamInfo>& params, const std::vector<float>& from, const Preset& to, double start,
          double seconds);
    bool active() const { return !targets_.empty(); }
    // 0..1 through the glide at `now`; -1 when there is none.
    double Progress(double now) const {
        if (!active()) return -1.0;
        return seconds_ > 0.0 ? std::min(1.0, std::max(0.0, (now - start_) / seconds_)) : 1.0;
    }
    // Writes the values at `now` into `values` (by parameter index); the glide ends once it
    // has reached the preset.
    void Apply(double now, std::vector<float>& values);
    // A parameter played by hand leaves the glide.
    void Drop(uint32_t index);

private:
    struct Target {
        uint32_t index;
        float from, to;
        bool stepped, integer;
    };
    std::vector<Target> targets_;
    double start_ = 0.0, seconds_ = 0.0;
};

// --morph: "4" is four beats, "2s" two seconds. Throws a usage error otherwise.
struct MorphLength {
    double amount = 0.0;
    bool beats = true;
    double Seconds(double bpm) const { return beats ? amount * 60.0 / bpm : amount; }
};
MorphLength ParseMorphLength(const std::string& text);

}  // namespace vyr::live
