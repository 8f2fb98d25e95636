// The plugin as both tools drive it: found beside the tool or where --plugin says, loaded on
// the host's clock, its --param and --keys read against its parameters, and then, frame by
// frame, the calls every frame makes: the time (code 20), the beat (38), the parameter values
// that changed (8, and text values once), and the process call (17) into the host's cleared
// framebuffer, with a warning the first time the GL reports an error after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/CommandLine.h"
#include "hostlib/FfglPlugin.h"
#include "hostlib/GlFrameHost.h"
#include "hostlib/Keys.h"
#include "hostlib/Params.h"
#include "hostlib/SoundAnalysis.h"

namespace vyr::host {

constexpr double kDefaultBpm = 120.0;  // without --bpm or sound to find it from

// VyrPetla.so beside `executable`, one folder up (the build tree) or in ../lib/ffgl (an
// install prefix). Empty when none exists.
std::string DefaultPluginPath(const std::string& executable);

// The plugin --plugin names, or the default one; an error when neither is a file. Plugins built
// on our kit animate on the time the host sends (FX_DEMO_CLOCK, read once at load), since a
// render runs slower or faster than real time; a value the user set is kept.
std::unique_ptr<FfglPlugin> LoadPlugin(const std::string& named, const std::string& executable);

// The parameter values the command line sets: each --param resolved, the --keys file read.
struct PlayedParams {
    std::vector<ParamSetting> settings;
    std::vector<KeyTrack> keys;
    // Where the first value that follows the sound is given ("--param Spin=high:0..3" or
    // "keys.txt:4"); empty when none does.
    std::string soundFollower;
    // Things to tell the user before the work starts ("Debris does nothing while ...").
    std::vector<std::string> notes;
};
PlayedParams ReadPlayedParams(const CommonOptions& options, const std::vector<ParamInfo>& params);

class PluginDriver {
public:
    // `tool` starts the warning line. The plugin must be instantiated before the first frame.
    // `bpm` 0 is kDefaultBpm.
    PluginDriver(FfglPlugin& plugin, size_t parameterCount, double bpm, std::string tool);

    // Codes 20 and 38 for frame number `frame` at `seconds` of plugin time, the beat counted
    // from time 0 at the driver's tempo.
    void BeginFrame(int64_t frame, double seconds);
    // The same with the tempo and bar phase the sound gives.
    void BeginFrame(int64_t frame, double seconds, const SoundFrame& sound);
    // Code 8, only when `value` is not what the plugin last got for `index`.
    void Send(uint32_t index, float value);
    // The text values among `settings`, which the plugin keeps once given.
    void SendTexts(const std::vector<ParamSetting>& settings);
    // Clears the host framebuffer and calls code 17.
    void Process(GlFrameHost& gl);

private:
    FfglPlugin& plugin_;
    const bool withInput_;
    const double bpm_;
    const std::string tool_;
    std::vector<float> sent_;
    int64_t frame_ = 0;
    bool warnedGl_ = false;
};

}  // namespace vyr::host
