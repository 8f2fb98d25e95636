// Finding and loading the plugin, and the calls of one frame.
#include "hostlib/PluginDriver.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hostlib/Errors.h"

namespace vyr::host {

namespace {

bool IsFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts; folders and missing paths
    // do not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // A bare name gives "." and "/tool" gives "", so the candidates become "/VyrPetla.so" and the
    // like.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string DefaultPluginPath(const std::string& executable) {
    const std::string folder = Folder(executable);
    for (const std::string& candidate :
         {folder + "/VyrPetla.so", folder + "/../VyrPetla.so", folder + "/../lib/ffgl/VyrPetla.so"})
        if (IsFile(candidate)) return candidate;
    return {};
}

std::unique_ptr<FfglPlugin> LoadPlugin(const std::string& named, const std::string& executable) {
    const std::string path = named.empty() ? DefaultPluginPath(executable) : named;
    if (path.empty())
        throw ToolError("no VyrPetla.so beside " + executable + ", one folder up or in ../lib/ffgl; give --plugin PATH");
    // Only a named path needs this check; the default path was already found by IsFile.
    if (!named.empty() && !IsFile(path)) throw ToolError("plugin " + path + " does not exist or is not a file");
    ::setenv("FX_DEMO_CLOCK", "1", 0);
    return std::make_unique<FfglPlugin>(path);
}

namespace {

// Debris set by hand while Material stays at None (both their defaults) shows nothing; the user
// is told once instead of left to wonder.
void NoteDebrisWithoutMaterial(PlayedParams& played, const std::vector<ParamInfo>& params) {
    // Matches the exact name only, not the display name.
    auto find = [&](const char* name) -> const ParamInfo* {
        for (const ParamInfo& param : params)
            if (param.name == name) return &param;
        return nullptr;
    };
    const ParamInfo* debrisParam = find("Debris");
    const ParamInfo* materialParam = find("Material");
    // The note applies only when both parameters exist and Material defaults to 0.
    if (!debrisParam || !materialParam || materialParam->defaultValue != 0.0f) return;
    const uint32_t debris = debrisParam->index, material = materialParam->index;
    bool debrisSet = false, materialSet = false;
    for (const ParamSetting& setting : played.settings) {
        debrisSet |= setting.index == debris;
        // Any setting on Debris counts, even 0; Material counts only when a value is nonzero or it
        // follows the sound, so Material=0 still draws the note.
        materialSet |= setting.index == material && (setting.from != 0.0f || setting.to != 0.0f || setting.sound.Active());
    }
    for (const KeyTrack& track : played.keys) {
        debrisSet |= track.index == debris;
        // Any key track on Material counts, whatever its values.
        materialSet |= track.index == material;
    }
    if (debrisSet && !materialSet)
        played.notes.push_back("Debris does nothing while Material is None (its default); give --param Material=Auto "
                               "or another material");
}

}  // namespace

PlayedParams ReadPlayedParams(const CommonOptions& options, const std::vector<ParamInfo>& params) {
    PlayedParams played;
    for (const std::string& argument : options.params) {
        // ResolveParam's usage errors pass through, so one bad --param stops the whole read.
        played.settings.push_back(ResolveParam(params, argument));
        if (played.settings.back().sound.Active() && played.soundFollower.empty())
            played.soundFollower = "--param " + argument;
    }
    if (!options.keysFile.empty()) played.keys = ReadKeys(options.keysFile, params);
    // Runs after the --param loop, so a following --param is named ahead of any key track.
    for (const KeyTrack& track : played.keys)
        if (!track.soundWhere.empty() && played.soundFollower.empty()) played.soundFollower = track.soundWhere;
    NoteDebrisWithoutMaterial(played, params);
    return played;
}

// Every slot starts as NaN, which equals nothing, so the first Send of each index always reaches
// the plugin. A bpm of 0 or less falls back to kDefaultBpm.
PluginDriver::PluginDriver(FfglPlugin& plugin, size_t parameterCount, double bpm, std::string tool)
    : plugin_(plugin), withInput_(plugin.description().type == FF_EFFECT), bpm_(bpm > 0 ? bpm : kDefaultBpm),
      tool_(std::move(tool)),
      sent_(parameterCount, std::nanf("")) {}

void PluginDriver::BeginFrame(int64_t frame, double seconds) {
    frame_ = frame;
    plugin_.SetTime(seconds);
    // Beats are counted from time 0; the bar phase is the fractional part of beats / kBeatsPerBar,
    // e.g. 120 bpm at 3 s is 6 beats.
    const double beats = seconds * bpm_ / 60.0;
    plugin_.SetBeat(static_cast<float>(bpm_), static_cast<float>(std::fmod(beats / kBeatsPerBar, 1.0)));
}

void PluginDriver::BeginFrame(int64_t frame, double seconds, const SoundFrame& sound) {
    frame_ = frame;
    plugin_.SetTime(seconds);
    // The sound's own tempo and phase are used; the driver's bpm_ plays no part.
    plugin_.SetBeat(sound.bpm, sound.barPhase);
}

void PluginDriver::Send(uint32_t index, float value) {
    // `index` must be below the parameterCount given to the constructor. A NaN value never
    // matches, so it is sent every time.
    if (value == sent_[index]) return;
    plugin_.SetParameter(index, value);
    sent_[index] = value;
}

void PluginDriver::SendTexts(const std::vector<ParamSetting>& settings) {
    // Sends every text setting on each call, whatever was sent before.
    for (const ParamSetting& setting : settings)
        if (setting.text) plugin_.SetParameterText(setting.index, setting.textValue);
}

void PluginDriver::Process(GlFrameHost& gl) {
    gl.Clear();  // binds the host framebuffer and viewport
    plugin_.Process(gl.FrameRecord(withInput_));
    // The error is taken after every frame, even once warned, so later errors are cleared without
    // a message.
    if (const unsigned error = gl.TakeError(); error && !warnedGl_) {
        std::fprintf(stderr, "%s: warning: %s after the plugin's frame %lld\n", tool_.c_str(),
                     GlErrorText(error).c_str(), static_cast<long long>(frame_));
        warnedGl_ = true;
    }
}

}  // namespace vyr::host
