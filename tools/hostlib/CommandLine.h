// The command line as both tools read it: the walk over "--name value", "--name=value", short
// options and positional words; the value parsers that name the option they fail for; and the
// options both tools take, with the same meaning and the same words.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vyr::host {

constexpr const char* kBuiltinDancer = "builtin:dancer";

// Values of options; each throws a usage error naming `option`.
constexpr double kMostFrames = 1e9;  // far beyond any render, and safe to multiply
// The tempi --bpm takes.
constexpr double kSlowestBpm = 20.0, kFastestBpm = 300.0;

double ParseDouble(const std::string& option, const std::string& text, double low, bool lowInclusive);
int64_t ParseCount(const std::string& option, const std::string& text, double most = kMostFrames);
void ParseSize(const std::string& text, int& width, int& height, const std::string& option = "--size");

// Walks a command line the way the tools take it: "--name value", "--name=value", the short
// options a tool names, and positional words, which are kept in order.
class CommandLine {
public:
    CommandLine(const std::vector<std::string>& arguments, std::vector<std::string> shortOptions);
    // The next option's name; false at the end.
    bool Next(std::string& name);
    // The current option's value, from "=value" or the next word; a usage error when missing.
    std::string Value();
    // For options that are switches: a usage error when "=value" was given.
    void NoValue() const;
    const std::vector<std::string>& positional() const { return positional_; }

private:
    const std::vector<std::string>& arguments_;
    const std::vector<std::string> shortOptions_;
    std::vector<std::string> positional_;
    size_t next_ = 0;
    std::string name_, value_;
    bool hasValue_ = false;
};

// What both tools take: the plugin and its parameters, the input and its size and rate, the
// tempo, what shows under transparency, and the switches that answer without running.
struct CommonOptions {
    explicit CommonOptions(std::string defaultBackground) : background(std::move(defaultBackground)) {}

    std::string input = kBuiltinDancer;
    std::string pluginPath;            // empty: the plugin installed beside the tool
    std::vector<std::string> params;   // NAME=VALUE (vyr-render also NAME=A..B), in order
    std::string keysFile;              // --keys: keyframes, one "TIME NAME VALUE" a line
    std::string filterGraph;           // --vf, applied to footage
    int width = 0, height = 0;         // the effect's size; 0: the input's
    double fps = 0.0;                  // 0: the input's rate
    double bpm = 0.0;                  // --bpm; 0: found from the sound, or kDefaultBpm
    std::string background;            // black, checker or #RRGGBB
    bool listParams = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Takes `name` (just read from `line`) into `options` when it is one of the common options
// (--help/-h, --version, --quiet/-q, --list-params, --plugin, --param, --keys, --vf, --size,
// --fps, --bpm, --background); false for any other name.
bool TakeCommonOption(CommandLine& line, const std::string& name, CommonOptions& options);

}  // namespace vyr::host
