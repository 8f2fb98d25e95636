// Keyframe files: tokenising, matching names that may hold spaces, interpolation.
#include "hostlib/Keys.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "ffgl/FFGLAbi.h"
#include "hostlib/Errors.h"

namespace vyr::host {

namespace {

// Whitespace-separated words; "..." keeps spaces inside one word. Returns false on an
// unclosed quote.
bool Split(const std::string& line, std::vector<std::string>& words) {
    // Quotes open a word only at its start: in ab"c the quote is an ordinary character, and after
    // a closing quote the next character starts a new word, so "a"b gives a and b. The quotes are
    // dropped and what they hold is kept as is, an empty word included.
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) return false;
            word = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

// Rejoins words [from, to) with single spaces, so a run of spaces or tabs in an unquoted name
// becomes one space.
std::string Join(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) text += (i > from ? " " : "") + words[i];
    return text;
}

// Rejects an empty word, trailing characters, an out-of-range value (ERANGE), infinity, NaN and
// negatives, so every key time is finite and at least 0.
bool ParseSeconds(const std::string& text, double& seconds) {
    errno = 0;
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && end == text.c_str() + text.size() && std::isfinite(seconds) && seconds >= 0;
}

// Splits NAME VALUE words, either of which may hold spaces: the longest name that is a
// parameter and takes the rest as its value wins ("Glow Amount 0.5" before "Glow" with
// "Amount 0.5"). Without one, the error of the longest name that is a parameter, or else the
// unknown-name error of the longest name.
const ParamInfo& MatchKey(const std::vector<ParamInfo>& params, const std::vector<std::string>& words, Key& key) {
    // The caller ensures at least three words; words[0] is the time, so the name always starts at
    // words[1], and split, where the value starts, runs from the last word down to 2. For "2.5
    // Glow Amount 0.5" it tries the name "Glow Amount" with value "0.5", then "Glow" with "Amount
    // 0.5".
    std::string firstError;
    for (size_t split = words.size() - 1; split >= 2; --split) {
        const ParamInfo* param = nullptr;
        try {
            param = &FindParam(params, Join(words, 1, split));
        } catch (const ToolError& error) {
            // Only the lookup error of the longest name is kept.
            if (firstError.empty() && split == words.size() - 1) firstError = error.what();
            continue;
        }
        if (param->IsText() || param->type == FF_TYPE_BUFFER)
            throw UsageError("parameter " + param->displayName + " is " + TypeName(param->type) + " and cannot be keyed");
        try {
            const std::string value = Join(words, split, words.size());
            if (!ParseSoundMapping(*param, value, key.sound)) key.value = ParseValue(*param, value);
            return *param;
        } catch (const ToolError& error) {
            // A value error replaces an unknown-name error; because names are tried from long to
            // short, the value error kept belongs to the longest name that is a parameter.
            if (firstError.empty() || firstError.find("unknown parameter") == 0) firstError = error.what();
        }
    }
    throw UsageError(firstError);
}

}  // namespace

float KeyTrack::ValueAt(double seconds, const SoundFrame& sound) const {
    const auto after = std::upper_bound(keys.begin(), keys.end(), seconds,
                                        [](double t, const Key& key) { return t < key.seconds; });
    // upper_bound finds the first key later than seconds, so at a time shared by several keys the
    // last of them in file order applies. front() and back() need a key; each track ParseKeys
    // makes holds one.
    if (after == keys.begin()) return keys.front().ValueAt(sound);
    if (after == keys.end()) return keys.back().ValueAt(sound);
    // Here a.seconds <= seconds < b.seconds, so the divisor below is never zero. With keys 0 s → 0
    // and 2 s → 10, at 0.5 s v = 0 + 10 × 0.5 / 2 = 2.5, which an integer track rounds to 3.
    const Key& a = *(after - 1);
    const Key& b = *after;
    const double va = a.ValueAt(sound);
    if (stepped) return float(va);
    const double v = va + (double(b.ValueAt(sound)) - va) * (seconds - a.seconds) / (b.seconds - a.seconds);
    return static_cast<float>(integer ? std::round(v) : v);
}

std::vector<KeyTrack> ParseKeys(const std::string& text, const std::string& fileName,
                                const std::vector<ParamInfo>& params) {
    std::vector<KeyTrack> tracks;
    std::vector<std::string> words;
    size_t lineNumber = 0, at = 0;
    // The <= reads a last line that has no newline; a text ending in a newline gives one more,
    // empty line, which is skipped. lineNumber counts skipped lines too, so messages match the
    // file.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;

        const std::string where = fileName + ":" + std::to_string(lineNumber) + ": ";
        try {
            if (!Split(line, words)) throw UsageError("a quote is not closed");
            if (words.size() < 3) throw UsageError("a key needs a time, a name and a value: '" + line.substr(first) + "'");
            double seconds = 0;
            if (!ParseSeconds(words[0], seconds))
                throw UsageError("the time '" + words[0] + "' is not a number of seconds from 0");
            Key key;
            key.seconds = seconds;
            const ParamInfo& param = MatchKey(params, words, key);
            auto track = std::find_if(tracks.begin(), tracks.end(),
                                      [&](const KeyTrack& t) { return t.index == param.index; });
            // A parameter's track is made at its first key, taking its label and its stepped and
            // integer flags from the parameter.
            if (track == tracks.end()) {
                KeyTrack added;
                added.index = param.index;
                added.label = param.displayName;
                added.stepped = param.IsOption() || param.IsSwitch();
                added.integer = param.type == FF_TYPE_INTEGER;
                tracks.push_back(added);
                track = tracks.end() - 1;
            }
            if (key.sound.Active() && track->soundWhere.empty())
                track->soundWhere = fileName + ":" + std::to_string(lineNumber);
            track->keys.push_back(key);
        } catch (const ToolError& error) {
            throw UsageError(where + error.what());
        }
    }
    if (tracks.empty()) throw UsageError(fileName + ": no keys in the file");
    // stable_sort keeps keys at equal times in file order, which ValueAt relies on to make a jump.
    for (KeyTrack& track : tracks)
        std::stable_sort(track.keys.begin(), track.keys.end(),
                         [](const Key& a, const Key& b) { return a.seconds < b.seconds; });
    return tracks;
}

std::vector<KeyTrack> ReadKeys(const std::string& path, const std::vector<ParamInfo>& params) {
    // Binary mode leaves "\r" in place; ParseKeys strips it from each line.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("cannot read the keys file " + path + ": " + std::strerror(errno));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw UsageError("cannot read the keys file " + path);
    return ParseKeys(text, path, params);
}

}  // namespace vyr::host
