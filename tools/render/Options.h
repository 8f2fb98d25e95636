// The command line of vyr-render.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::render {

constexpr const char* kBuiltinDancer = "builtin:dancer";

struct RenderOptions {
    std::string input = kBuiltinDancer;
    std::string output;
    std::string pluginPath;            // empty: the plugin installed beside the tool
    std::vector<std::string> params;   // NAME=VALUE or NAME=A..B, in order
    bool listParams = false;
    int width = 0, height = 0;         // 0: the input's size
    double fps = 0.0;                  // 0: the input's rate
    int64_t frames = -1;               // -1: from --duration or the input's length
    double duration = -1.0;
    double start = 0.0;
    int64_t loops = 0;                 // --loop N: the span plays N times; 0 = not given
    double length = -1.0;              // --length: the span repeats to fill this many seconds
    std::string keysFile;              // --keys: keyframes, one "TIME NAME VALUE" a line
    bool noAudio = false;
    double bpm = 120.0;
    std::string filterGraph;
    bool pad = false;
    std::string scale = "fit";         // fit, fill or stretch when --size changes the aspect
    std::string background = "black";
    std::string sheet;
    std::string codec;
    std::string device;                // --device: a number from --list-devices, "software" or "auto"; empty = auto
    bool listDevices = false;
    int threads = 0;                   // --threads: the H.264 encoder's threads; 0 = as many as suit the machine
    bool quiet = false;
    bool verbose = false;  // FFmpeg's warnings too
    bool help = false;
    bool version = false;
};

// Values of options, shared with the other tools; each throws a usage error naming `option`.
constexpr double kMostFrames = 1e9;  // far beyond any render, and safe to multiply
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

// Throws a usage error for unknown options, missing or malformed values.
RenderOptions ParseOptions(const std::vector<std::string>& arguments);
std::string UsageText();

}  // namespace vyr::render
