// Parameter lookup, value parsing and the parameter table.
#include "hostlib/Params.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ffgl/FFGLAbi.h"
#include "hostlib/Errors.h"

namespace vyr::host {

namespace {

// Each byte goes through unsigned char first, because std::tolower is only defined for values an
// unsigned char can hold (or EOF).
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "Flower_Size", "flower size" and " Flower Size " compare equal.
std::string Loose(const std::string& text) {
    // Lowercases, then turns every underscore into a space and trims only the ends, so inner runs
    // stay as written: "Flower__Size" becomes "flower  size", which still differs from "flower
    // size".
    std::string out;
    for (char c : Lower(text)) out += (c == '_') ? ' ' : c;
    const size_t first = out.find_first_not_of(' ');
    // A name of only spaces or underscores comes out empty.
    if (first == std::string::npos) return {};
    // The length runs from the first to the last non-space, e.g. "  ab " gives first 2, last 3,
    // length 2.
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// %g keeps six significant digits, so 0.1f prints as 0.1 and 1234567 as 1.23457e+06.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// strtod would skip leading blanks, so they are rejected here; the whole text must be consumed,
// without ERANGE, and finite, so " 1", "2x", "1e999" and "inf" all fail.
bool ParseNumber(const std::string& text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

// A non-empty run of letters only; "low" passes, while "low2" or "" do not, so ParseSoundMapping
// reads such text as a plain value.
bool IsWord(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isalpha((unsigned char)c); });
}

}  // namespace

const ParamInfo& FindParam(const std::vector<ParamInfo>& params, const std::string& name) {
    // Exact matches win so that a parameter named like another's display name stays reachable.
    for (const ParamInfo& p : params)
        if (p.name == name) return p;
    // Second pass: an exact display name, tried only after no parameter has this exact name.
    for (const ParamInfo& p : params)
        if (p.displayName == name) return p;
    // Loose pass: one parameter may match through its name or its display name; a second,
    // different parameter matching throws instead of picking one.
    const ParamInfo* found = nullptr;
    for (const ParamInfo& p : params) {
        if (Loose(p.name) != Loose(name) && Loose(p.displayName) != Loose(name)) continue;
        if (found && found != &p)
            throw UsageError("parameter '" + name + "' is ambiguous: it matches " + found->name + " and " + p.name);
        found = &p;
    }
    if (!found) throw UsageError("unknown parameter '" + name + "' (see --list-params)");
    return *found;
}

namespace {

// Case-insensitive, so "ON" and "Yes" work; any other number than 0 or 1, such as "2", is an
// error.
float ParseSwitch(const ParamInfo& p, const std::string& value) {
    const std::string v = Lower(value);
    if (v == "on" || v == "true" || v == "yes" || v == "1") return 1.0f;
    if (v == "off" || v == "false" || v == "no" || v == "0") return 0.0f;
    throw UsageError("parameter " + p.displayName + " is on/off, not '" + value + "'");
}

// Labels {"Low", "High"} give "Low, High".
std::string OptionList(const ParamInfo& p) {
    std::string list;
    for (size_t i = 0; i < p.labels.size(); ++i) list += (i ? ", " : "") + p.labels[i];
    return list;
}

// Tried in order: exact label, loose label, then a whole index, so a label "2" wins over index 2;
// with labels {"A","B","C"} the value "1" or "1.0" sends elementValues[1], while "1.5" or "3"
// throws.
float ParseOption(const ParamInfo& p, const std::string& value) {
    for (size_t i = 0; i < p.labels.size(); ++i)
        if (p.labels[i] == value) return p.elementValues[i];
    for (size_t i = 0; i < p.labels.size(); ++i)
        if (Loose(p.labels[i]) == Loose(value)) return p.elementValues[i];
    double index = 0;
    if (ParseNumber(value, index) && index >= 0 && index < p.labels.size() && index == std::floor(index))
        return p.elementValues[static_cast<size_t>(index)];
    throw UsageError("parameter " + p.displayName + " has no option '" + value + "' (options: " + OptionList(p) +
                     ", or an index 0.." + std::to_string(p.labels.empty() ? 0 : p.labels.size() - 1) + ")");
}

float ParseRanged(const ParamInfo& p, const std::string& value) {
    double number = 0;
    if (!ParseNumber(value, number))
        throw UsageError("parameter " + p.displayName + " needs a number, not '" + value + "'");
    // Hosts send values inside the reported range; allow for float rounding of the ends only.
    const double slack = 1e-6 * std::max(1.0, std::fabs(double(p.max) - p.min));
    if (number < p.min - slack || number > p.max + slack)
        throw UsageError("parameter " + p.displayName + "=" + value + " is out of range " + Number(p.min) + ".." +
                         Number(p.max));
    // A value inside the slack is pulled back onto the end, e.g. 1.0000005 on 0..1 sends 1.
    return static_cast<float>(std::clamp(number, double(p.min), double(p.max)));
}

}  // namespace

// Everything that is neither switch nor option, integers included, is read as a ranged number; an
// integer parameter is not rounded here, only in ParamSetting::ValueAt.
float ParseValue(const ParamInfo& p, const std::string& value) {
    if (p.IsSwitch()) return ParseSwitch(p, value);
    if (p.IsOption()) return ParseOption(p, value);
    return ParseRanged(p, value);
}

bool ParamInfo::IsText() const { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }
bool ParamInfo::IsOption() const { return type == FF_TYPE_OPTION; }
// Event parameters take the same on/off words as booleans.
bool ParamInfo::IsSwitch() const { return type == FF_TYPE_BOOLEAN || type == FF_TYPE_EVENT; }

std::string TypeName(uint32_t type) {
    switch (type) {
        case FF_TYPE_BOOLEAN: return "boolean";
        case FF_TYPE_EVENT: return "event";
        case FF_TYPE_RED: return "red";
        case FF_TYPE_GREEN: return "green";
        case FF_TYPE_BLUE: return "blue";
        case FF_TYPE_XPOS: return "x";
        case FF_TYPE_YPOS: return "y";
        case FF_TYPE_STANDARD: return "ranged";
        case FF_TYPE_OPTION: return "option";
        case FF_TYPE_BUFFER: return "buffer";
        case FF_TYPE_INTEGER: return "integer";
        case FF_TYPE_FILE: return "file";
        case FF_TYPE_TEXT: return "text";
        case FF_TYPE_HUE: return "hue";
        case FF_TYPE_SATURATION: return "saturation";
        case FF_TYPE_BRIGHTNESS: return "brightness";
        case FF_TYPE_ALPHA: return "alpha";
        // A type code not listed still gets a readable name, e.g. "type 99".
        default: return "type " + std::to_string(type);
    }
}

// A sound mapping overrides the ramp; otherwise progress is clamped to 0..1. From 0 to 10 at
// progress 0.25 gives 2.5, which an integer parameter rounds away from zero to 3.
float ParamSetting::ValueAt(double progress, const SoundFrame& frameSound) const {
    if (sound.Active()) return sound.ValueAt(frameSound);
    const double v = from + (double(to) - from) * std::clamp(progress, 0.0, 1.0);
    return static_cast<float>(integer ? std::round(v) : v);
}

ParamSetting ResolveParam(const std::vector<ParamInfo>& params, const std::string& argument) {
    const size_t equals = argument.find('=');
    // Only the first '=' splits, so "Title=a=b" sets the value "a=b"; "=5" has no name and is
    // rejected.
    if (equals == std::string::npos || equals == 0)
        throw UsageError("--param '" + argument + "' is not NAME=VALUE");
    const std::string name = argument.substr(0, equals);
    const std::string value = argument.substr(equals + 1);
    const ParamInfo& p = FindParam(params, name);

    ParamSetting setting;
    setting.index = p.index;
    setting.label = name;
    // Checked after FindParam, so an unknown name is reported before this.
    if (p.type == FF_TYPE_BUFFER) throw UsageError("parameter " + p.displayName + " is a buffer and cannot be set");
    // Text is stored exactly as given, with no sound or ramp reading, so "low:1..2" stays literal
    // text.
    if (p.IsText()) {
        setting.text = true;
        setting.textValue = value;
        return setting;
    }
    setting.integer = p.type == FF_TYPE_INTEGER;
    // The sound form is tried before the ramp, so "low:0..1" is not split into a ramp from "low:0"
    // to "1".
    if (ParseSoundMapping(p, value, setting.sound)) return setting;

    // A ramp "A..B"; the search starts after the first character so "-1..1" and ".5..1" work.
    const size_t dots = value.size() > 1 ? value.find("..", 1) : std::string::npos;
    if (dots != std::string::npos) {
        if (p.IsSwitch() || p.IsOption())
            throw UsageError("parameter " + p.displayName + " is an " + TypeName(p.type) + " and cannot ramp");
        // Each end is range-checked separately; for an integer parameter the ends may be
        // fractional, and ValueAt rounds in between.
        setting.from = ParseRanged(p, value.substr(0, dots));
        setting.to = ParseRanged(p, value.substr(dots + 2));
        return setting;
    }
    // A fixed value sets both ends equal, so IsRamp is false.
    setting.from = setting.to = ParseValue(p, value);
    return setting;
}

namespace {
// Lines of at most `width` characters from `items` joined by ", ", each line but the last
// ending in ","; an item longer than `width` stands on a line of its own.
std::vector<std::string> WrapList(const std::vector<std::string>& items, size_t width) {
    // Starts with one empty line, so no items yield a single empty line.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string item = items[i] + (i + 1 < items.size() ? "," : "");
        // With width 20, "0 Low, 1 Medium," (16) plus " 2 High," (8) would reach 25, so "2 High,"
        // starts a new line.
        if (!lines.back().empty() && lines.back().size() + 1 + item.size() > width) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + item;
    }
    return lines;
}
}  // namespace

std::string FormatParamTable(const std::vector<ParamInfo>& params) {
    // Fits a terminal of 100 columns: a long option list wraps within its column.
    constexpr size_t kLineWidth = 100, kNarrowestRangeColumn = 24;
    struct Row {
        std::string cells[5];
        std::vector<std::string> options;  // the range column's items when they are a list
    };
    std::vector<Row> rows;
    // The header row is measured and wrapped like any other row.
    rows.push_back({{"#", "Name", "Type", "Range / options", "Default"}, {}});
    for (const ParamInfo& p : params) {
        Row row;
        row.cells[0] = std::to_string(p.index);
        row.cells[1] = p.displayName == p.name ? p.name : p.displayName + " (" + p.name + ")";
        row.cells[2] = TypeName(p.type);
        if (p.IsOption()) {
            for (size_t i = 0; i < p.labels.size(); ++i) row.options.push_back(std::to_string(i) + " " + p.labels[i]);
            // The number stays when no element's value equals the default; otherwise the first
            // matching label replaces it.
            row.cells[4] = Number(p.defaultValue);
            for (size_t i = 0; i < p.elementValues.size(); ++i)
                if (p.elementValues[i] == p.defaultValue) {
                    row.cells[4] = p.labels[i];
                    break;
                }
        } else if (p.IsText()) {
            row.cells[3] = "text";
            row.cells[4] = "\"" + p.defaultText + "\"";
        } else if (p.IsSwitch()) {
            row.cells[3] = "off/on";
            row.cells[4] = p.defaultValue != 0.0f ? "on" : "off";
        } else {
            row.cells[3] = Number(p.min) + ".." + Number(p.max);
            row.cells[4] = Number(p.defaultValue);
        }
        rows.push_back(row);
    }
    size_t widths[5] = {};
    for (const Row& row : rows)
        for (int c : {0, 1, 2, 4}) widths[c] = std::max(widths[c], row.cells[c].size());
    // Five columns have four gaps of two spaces each.
    const size_t others = widths[0] + widths[1] + widths[2] + widths[4] + 4 * 2;
    // The range column gets what the other columns leave of 100, but never less than 24: others 60
    // gives 40, others 90 gives 24 and the line then runs past 100.
    const size_t rangeWidth = others + kNarrowestRangeColumn < kLineWidth ? kLineWidth - others : kNarrowestRangeColumn;
    std::vector<std::vector<std::string>> rangeLines;
    for (const Row& row : rows) {
        rangeLines.push_back(row.options.empty() ? std::vector<std::string>{row.cells[3]} : WrapList(row.options, rangeWidth));
        // The column width comes from the lines actually produced, so a long single non-list cell
        // can be wider than rangeWidth.
        for (const std::string& line : rangeLines.back()) widths[3] = std::max(widths[3], line.size());
    }
    std::string out;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t part = 0; part < rangeLines[r].size(); ++part) {
            std::string line;
            for (int c = 0; c < 5; ++c) {
                // Continuation lines of a wrapped list carry only that column.
                const std::string cell = c == 3 ? rangeLines[r][part] : (part == 0 ? rows[r].cells[c] : "");
                line += cell;
                if (c < 4) line += std::string(widths[c] - cell.size() + 2, ' ');
            }
            // Trailing padding is cut, so the last cell and short lines end without spaces.
            out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
        }
    }
    return out;
}

// Reading "SOURCE:A..B" and "SOURCE>T:A..B" for a parameter.
bool ParseSoundMapping(const ParamInfo& param, const std::string& value, SoundMapping& mapping) {
    // Only the first colon splits, so the range may itself hold one.
    const size_t colon = value.find(':');
    if (colon == std::string::npos) return false;
    std::string name = value.substr(0, colon);
    std::string threshold;
    // A '>' before the colon separates the source name from its threshold, as in "high>0.5".
    if (const size_t above = name.find('>'); above != std::string::npos) {
        threshold = name.substr(above + 1);
        name = name.substr(0, above);
    }
    // An option's own label may hold a colon; only a word before it can name a source.
    if (!IsWord(name)) return false;
    // An option value that parses whole, such as a label "Mode: A", is a plain value; any parse
    // error means the text is read as a sound mapping.
    if (param.IsOption()) {
        try {
            ParseValue(param, value);
            return false;
        } catch (const ToolError&) {
        }
    }
    const std::string what = param.displayName + "=" + value;
    const SoundSource source = SoundSourceNamed(name);
    // A word before a colon that is no sound source is an error, not a plain value.
    if (source == SoundSource::None)
        throw UsageError(what + ": '" + name + "' is not a sound source (" + kSoundSourceList + ")");
    if (param.IsText() || param.type == FF_TYPE_BUFFER)
        throw UsageError(what + ": a " + TypeName(param.type) + " parameter cannot follow the sound");

    SoundMapping m;
    m.source = source;
    m.stepped = param.IsOption() || param.IsSwitch();
    m.integer = param.type == FF_TYPE_INTEGER;
    // A '>' anywhere, even with nothing after it ("low>:0..1"), demands a valid threshold.
    if (!threshold.empty() || value.find('>') != std::string::npos) {
        if (!m.stepped)
            throw UsageError(what + ": a threshold is for options and switches; a number follows the source");
        errno = 0;
        char* end = nullptr;
        const double t = std::strtod(threshold.c_str(), &end);
        // The negated range test also rejects NaN.
        if (threshold.empty() || errno != 0 || end != threshold.c_str() + threshold.size() || !(t >= 0.0 && t <= 1.0))
            throw UsageError(what + ": the threshold '" + threshold + "' is not a number from 0 to 1");
        m.threshold = float(t);
    }
    const std::string range = value.substr(colon + 1);
    const size_t dots = range.size() > 1 ? range.find("..", 1) : std::string::npos;
    if (dots == std::string::npos)
        throw UsageError(what + ": after the source comes a range A..B, the values at 0 and at 1");
    try {
        // Both ends go through ParseValue, so an option maps labels ("low:None..Auto") and a
        // switch maps on/off ("high>0.5:off..on").
        m.from = ParseValue(param, range.substr(0, dots));
        m.to = ParseValue(param, range.substr(dots + 2));
    } catch (const ToolError& error) {
        // The inner message gains the parameter and its value as a prefix.
        throw UsageError(what + ": " + error.what());
    }
    // `mapping` is written only on success.
    mapping = m;
    return true;
}

}  // namespace vyr::host
