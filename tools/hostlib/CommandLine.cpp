// The command line's walk, the value parsers and the options both tools take.
#include "hostlib/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "hostlib/Errors.h"

namespace vyr::host {

// The whole text must be one finite number: strtod has to stop at its end, so "" and "2x" fail,
// errno catches out-of-range values, and isfinite rejects "inf" and "nan". The message prints
// `low` as a whole number.
double ParseDouble(const std::string& option, const std::string& text, double low, bool lowInclusive) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const bool ok = !text.empty() && errno == 0 && end == text.c_str() + text.size() && std::isfinite(value) &&
                    (lowInclusive ? value >= low : value > low);
    if (!ok)
        throw UsageError(option + " needs a number " + (lowInclusive ? "of at least " : "above ") +
                         std::to_string(static_cast<int>(low)) + ", not '" + text + "'");
    return value;
}

// The count is read as a number of at least 1 and must have no fraction and not exceed `most`:
// "1e3" gives 1000, while "2.5" and "2e9" (with the default `most`) fail.
int64_t ParseCount(const std::string& option, const std::string& text, double most) {
    const double count = ParseDouble(option, text, 1.0, true);
    if (count != std::floor(count) || count > most)
        throw UsageError(option + " needs a whole number from 1 to " + std::to_string(static_cast<int64_t>(most)) +
                         ", not '" + text + "'");
    return static_cast<int64_t>(count);
}

// The first 'x' must have digits on both sides: "640x360" gives 640 and 360, while "x360" and
// "640x" fail before parsing.
void ParseSize(const std::string& text, int& width, int& height, const std::string& option) {
    const size_t x = text.find('x');
    char* end = nullptr;
    long w = 0, h = 0;
    bool ok = x != std::string::npos && x > 0 && x + 1 < text.size();
    if (ok) {
        w = std::strtol(text.c_str(), &end, 10);
        // The width's digits must end exactly at the 'x', so "640ax360" fails. A sign such as
        // "-5x3" parses here and is rejected by the range check below.
        ok = end == text.c_str() + x;
    }
    if (ok) {
        h = std::strtol(text.c_str() + x + 1, &end, 10);
        ok = end == text.c_str() + text.size();
    }
    // Both sides must be from 1 to 16384, which also keeps the casts to int below exact.
    constexpr long kLargest = 16384;
    if (!ok || w < 1 || h < 1 || w > kLargest || h > kLargest)
        throw UsageError(option + " needs WIDTHxHEIGHT between 1 and 16384, not '" + text + "'");
    width = static_cast<int>(w);
    height = static_cast<int>(h);
}

CommandLine::CommandLine(const std::vector<std::string>& arguments, std::vector<std::string> shortOptions)
    : arguments_(arguments), shortOptions_(std::move(shortOptions)) {}

bool CommandLine::Next(std::string& name) {
    while (next_ < arguments_.size()) {
        name_ = arguments_[next_++];
        value_.clear();
        hasValue_ = false;
        // A word of more than two characters that starts with "--" is an option, split at its
        // first '=': "--fps=30" gives "--fps" with the value "30". A bare "--" and any word not in
        // `shortOptions_` go to `positional_`, in order.
        if (name_.rfind("--", 0) == 0 && name_.size() > 2) {
            const size_t equals = name_.find('=');
            if (equals != std::string::npos) {
                value_ = name_.substr(equals + 1);
                name_.resize(equals);
                hasValue_ = true;
            }
        } else if (std::find(shortOptions_.begin(), shortOptions_.end(), name_) == shortOptions_.end()) {
            positional_.push_back(name_);
            continue;
        }
        name = name_;
        return true;
    }
    return false;
}

std::string CommandLine::Value() {
    if (hasValue_) return value_;
    // Without "=value", the next word is consumed whatever it is, so "--plugin --quiet" takes
    // "--quiet" as the path.
    if (next_ >= arguments_.size()) throw UsageError(name_ + " needs a value");
    return arguments_[next_++];
}

void CommandLine::NoValue() const {
    if (hasValue_) throw UsageError(name_ + " takes no value");
}

bool TakeCommonOption(CommandLine& line, const std::string& name, CommonOptions& options) {
    auto take = [&] { return line.Value(); };
    auto flag = [&] { line.NoValue(); };
    if (name == "--help" || name == "-h") flag(), options.help = true;
    else if (name == "--version") flag(), options.version = true;
    else if (name == "--quiet" || name == "-q") flag(), options.quiet = true;
    else if (name == "--list-params") flag(), options.listParams = true;
    else if (name == "--plugin") options.pluginPath = take();
    else if (name == "--param") options.params.push_back(take());
    else if (name == "--keys") options.keysFile = take();
    else if (name == "--vf") options.filterGraph = take();
    else if (name == "--size") ParseSize(take(), options.width, options.height, name);
    else if (name == "--fps") options.fps = ParseDouble(name, take(), 0.0, false);
    else if (name == "--bpm") {
        const std::string text = take();
        options.bpm = ParseDouble(name, text, 0.0, false);
        // ParseDouble only demands a value above 0, so "10" passes it and is refused here against
        // the tempo range.
        if (options.bpm < kSlowestBpm || options.bpm > kFastestBpm)
            throw UsageError("--bpm is a tempo from 20 to 300, not '" + text + "'");
    }
    else if (name == "--background") options.background = take();
    else return false;
    return true;
}

}  // namespace vyr::host
