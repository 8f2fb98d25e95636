// Preset files (keyframes at time 0), the bank of nine slots, and the glide between values.
#include "live/Presets.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "ffgl/FFGLAbi.h"
#include "hostlib/Errors.h"
#include "hostlib/Files.h"
#include "hostlib/Keys.h"

namespace vyr::live {

using host::ParamInfo;

namespace {

// Only a path that starts with '/' counts; a null or empty value is false, so an unset or relative
// XDG_CONFIG_HOME falls through to HOME.
bool Absolute(const char* path) { return path && path[0] == '/'; }

// mkdir -p, 0700 for what it makes: a user's settings.
void MakeFolders(const std::string& folder) {
    // Each prefix ending at a '/' or at the end is made in turn; "/a/b" makes "/a" and then
    // "/a/b". Starting at 1 skips the empty prefix before a leading '/'. EEXIST is taken as
    // already made, and any other failure throws with the prefix that failed.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw host::ToolError("cannot make the preset folder " + part + ": " + std::strerror(errno));
    }
}

// A name or label with a space or tab is wrapped in double quotes so it stays one field of the "0
// NAME VALUE" line.
std::string Quoted(const std::string& text) {
    return text.find_first_of(" \t") == std::string::npos ? text : "\"" + text + "\"";
}

// Text and buffer parameters are kept out of both the files and the slots.
bool Playable(const ParamInfo& param) { return !param.IsText() && param.type != FF_TYPE_BUFFER; }

}  // namespace

std::string DefaultPresetFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (Absolute(config)) return std::string(config) + "/vyr-petla/presets";
    const char* home = std::getenv("HOME");
    // With HOME unset or empty the folder is relative to the working directory:
    // "./.config/vyr-petla/presets".
    return std::string(home && *home ? home : ".") + "/.config/vyr-petla/presets";
}

std::string FormatPreset(const std::vector<ParamInfo>& params, const std::vector<float>& values) {
    std::string text = "# a vyr-live preset: keyframes at time 0, as vyr-render --keys reads them\n";
    for (const ParamInfo& param : params) {
        if (!Playable(param)) continue;
        // `values` is read by parameter index, so it must reach the highest playable index.
        const float value = values[param.index];
        std::string shown;
        if (param.IsSwitch()) {
            shown = value > 0.5f ? "on" : "off";
        } else if (param.IsOption() && !param.labels.empty()) {
            // The element value nearest the current value wins, and a tie keeps the earlier one:
            // with elements 0, 0.5 and 1, a value of 0.7 gives 0.5 (0.2 away against 0.3). The min
            // keeps the label index in range when there are fewer labels than element values.
            size_t nearest = 0;
            for (size_t i = 1; i < param.elementValues.size(); ++i)
                if (std::fabs(param.elementValues[i] - value) < std::fabs(param.elementValues[nearest] - value))
                    nearest = i;
            shown = Quoted(param.labels[std::min(nearest, param.labels.size() - 1)]);
        } else {
            char number[32];
            // Nine digits bring a float back exactly.
            std::snprintf(number, sizeof number, "%.9g", value);
            shown = number;
        }
        // For example `0 "Line width" 2.5` or `0 Mirror on`.
        text += "0 " + Quoted(param.name) + " " + shown + "\n";
    }
    return text;
}

Preset ParsePreset(const std::string& text, const std::string& fileName, const std::vector<ParamInfo>& params) {
    Preset preset;
    // Any parse error from ParseKeys passes straight out. Each track is reduced to its value at
    // time 0, and a track that follows the sound is refused.
    for (const host::KeyTrack& track : host::ParseKeys(text, fileName, params)) {
        if (!track.soundWhere.empty())
            throw host::UsageError(track.soundWhere + ": a preset holds values, not values that follow the sound");
        preset.push_back({track.index, track.ValueAt(0.0)});
    }
    return preset;
}

// An empty folder picks the default. params_ holds a reference, so the parameter vector must
// outlive the bank.
PresetBank::PresetBank(std::string folder, const std::vector<ParamInfo>& params)
    : folder_(folder.empty() ? DefaultPresetFolder() : std::move(folder)), params_(params) {}

// Slot 3 is "FOLDER/preset-3.txt".
std::string PresetBank::PathOf(int slot) const { return folder_ + "/preset-" + std::to_string(slot) + ".txt"; }

void PresetBank::Load() {
    for (int slot = 1; slot <= kSlots; ++slot) {
        Preset& preset = slots_[size_t(slot - 1)];
        // The slot is cleared first, so a file that is missing or fails to parse leaves the slot
        // empty rather than holding old values.
        preset.clear();
        const std::string path = PathOf(slot);
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;  // never stored
        try {
            preset = ParsePreset(std::string(std::istreambuf_iterator<char>(in), {}), path, params_);
        } catch (const host::ToolError& error) {
            std::fprintf(stderr, "vyr-live: preset %d not loaded: %s\n", slot, error.what());
        }
    }
}

// The slot number is taken as 1..9 and not checked here. The file is written before the slot
// changes, so when writing throws, the slot in memory keeps its old preset.
void PresetBank::Store(int slot, const std::vector<float>& values) {
    MakeFolders(folder_);
    const std::string text = FormatPreset(params_, values);
    host::WriteFileAtomically(PathOf(slot), std::vector<uint8_t>(text.begin(), text.end()));
    Preset& preset = slots_[size_t(slot - 1)];
    preset.clear();
    // The slot takes the floats themselves, not the text written. An option value therefore stays
    // as it is here, even though the file holds the nearest label.
    for (const ParamInfo& param : params_)
        if (Playable(param)) preset.push_back({param.index, values[param.index]});
}

Morph::Morph(const std::vector<ParamInfo>& params, const std::vector<float>& from, const Preset& to, double start,
             double seconds)
    : start_(start), seconds_(std::max(0.0, seconds)) {
    // Only preset entries whose index names a known parameter become targets. Each target starts
    // from the value playing now.
    for (const PresetValue& value : to)
        for (const ParamInfo& param : params)
            if (param.index == value.index)
                targets_.push_back({value.index, from[value.index], value.value, param.IsOption() || param.IsSwitch(),
                                    param.type == FF_TYPE_INTEGER});
}

void Morph::Apply(double now, std::vector<float>& values) {
    // A glide from 10 s lasting 2 s is at 0.5 at 11 s. A zero length goes straight to 1.
    const double progress = seconds_ > 0.0 ? std::clamp((now - start_) / seconds_, 0.0, 1.0) : 1.0;
    for (const Target& target : targets_) {
        float value = target.to;
        if (target.stepped) {
            // Options and switches already take the preset's value at exactly 0.5.
            value = progress < 0.5 ? target.from : target.to;
        } else if (progress < 1.0) {
            // The value is worked out in double precision. From 0 to 10 at 0.25 this gives 2.5,
            // which an integer parameter rounds to 3.
            value = float(target.from + (double(target.to) - target.from) * progress);
            if (target.integer) value = std::round(value);
        }
        values[target.index] = value;
    }
    // The pass at progress 1 has written every exact target value, so the glide can end and
    // active() turns false.
    if (progress >= 1.0) targets_.clear();
}

void Morph::Drop(uint32_t index) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.index == index; }),
                   targets_.end());
}

MorphLength ParseMorphLength(const std::string& text) {
    MorphLength length;
    std::string number = text;
    if (!number.empty() && number.back() == 's') {
        length.beats = false;
        number.pop_back();
    }
    // errno is reset so that an earlier value is not taken for strtod's out-of-range report.
    errno = 0;
    char* end = nullptr;
    length.amount = std::strtod(number.c_str(), &end);
    // Empty text, trailing characters, infinity, NaN, negatives and anything over 1000 are
    // refused. "s" alone leaves an empty number and fails.
    if (number.empty() || errno || end != number.c_str() + number.size() || !std::isfinite(length.amount) ||
        length.amount < 0.0 || length.amount > 1000.0)
        throw host::UsageError("--morph takes beats (4) or seconds (2s) from 0 to 1000, not '" + text + "'");
    return length;
}

}  // namespace vyr::live
