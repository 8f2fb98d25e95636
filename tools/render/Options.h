// The command line of vyr-render.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/CommandLine.h"

namespace vyr::render {

// What vyr-render takes beyond the common options.
struct RenderOptions : host::CommonOptions {
    RenderOptions() : CommonOptions("black") {}

    std::string output;
    int64_t frames = -1;               // -1: from --duration or the input's length
    double duration = -1.0;
    double start = 0.0;
    int64_t loops = 0;                 // --loop N: the span plays N times; 0 = not given
    double length = -1.0;              // --length: the span repeats to fill this many seconds
    bool noAudio = false;
    std::string audio;                 // --audio: the output's sound from this file instead
    bool pad = false;
    std::string scale = "fit";         // fit, fill or stretch when --size changes the aspect
    std::string sheet;
    std::string codec;
    std::string device;                // --device: a number from --list-devices, "software" or "auto"; empty = auto
    bool listDevices = false;
    int threads = 0;                   // --threads: the H.264 encoder's threads; 0 = as many as suit the machine
    bool verbose = false;  // FFmpeg's warnings too
    bool strict = false;   // --strict: a damaged input picture stops the render
};

// Throws a usage error for unknown options, missing or malformed values.
RenderOptions ParseOptions(const std::vector<std::string>& arguments);
std::string UsageText();

}  // namespace vyr::render
