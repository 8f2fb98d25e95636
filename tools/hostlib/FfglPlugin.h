// One FFGL 2.x plugin library as a host sees it: loaded with dlopen and reached only through
// plugMain. Every call that answers failure becomes an error naming the call.
#pragma once

#include <string>
#include <vector>

#include "ffgl/FFGLAbi.h"
#include "hostlib/Params.h"

namespace vyr::host {

struct PluginDescription {
    std::string id;    // four characters
    std::string name;  // up to 16
    uint32_t apiMajor = 0, apiMinor = 0;
    uint32_t type = FF_EFFECT;
    uint32_t version = 0, versionMinor = 0;
    bool supportsSetTime = false;
    uint32_t minimumInputs = 0;
};

class FfglPlugin {
public:
    // Loads the library, checks plugMain and the information record (code 0), initialises
    // (34) and reads the extended information (13) and capabilities (10).
    explicit FfglPlugin(const std::string& path);
    ~FfglPlugin();  // de-instantiates and de-initialises if still needed, then unloads
    FfglPlugin(const FfglPlugin&) = delete;
    FfglPlugin& operator=(const FfglPlugin&) = delete;

    const PluginDescription& description() const { return description_; }
    const std::string& path() const { return path_; }

    // Codes 4, 5, 15, 6, 41, 51 (with a null instance, as hosts may), 31, 35, 36.
    std::vector<ParamInfo> QueryParameters();

    // Code 18 with the given viewport; needs a GL context current and the host framebuffer bound.
    void Instantiate(uint32_t width, uint32_t height);
    void Deinstantiate();  // code 19; needs the GL context current
    bool instantiated() const { return instance_ != nullptr; }

    void SetTime(double seconds);                  // code 20
    void SetBeat(float bpm, float barPhase);       // code 38
    void SetParameter(uint32_t index, float value);  // code 8
    void SetParameterText(uint32_t index, const std::string& text);
    void Process(ProcessOpenGLStruct& frame);      // code 17

    void Deinitialise();  // code 2

private:
    void Load();
    void Unload();
    FFMixed Call(uint32_t code, FFMixed input, FFInstanceID instance) const;
    uint32_t CallUInt(uint32_t code, uint32_t input, FFInstanceID instance) const;
    void Require(uint32_t code, const char* what, FFMixed input, FFInstanceID instance) const;
    std::string ReadDisplayName(uint32_t index, FFInstanceID instance) const;

    std::string path_;
    void* library_ = nullptr;
    FF_Main_FuncPtr main_ = nullptr;
    PluginDescription description_;
    FFInstanceID instance_ = nullptr;
    bool initialised_ = false;
};

}  // namespace vyr::host
