#include "ffgl/FFGLPlugin.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
const CFFGLPluginInfo* gRegisteredInfo = nullptr;
}  // namespace

const CFFGLPluginInfo* GetRegisteredPluginInfo() { return gRegisteredInfo; }

CFFGLPluginInfo::CFFGLPluginInfo(FPCREATEINSTANCEGL factory, const char* uniqueId, const char* name,
                                 uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor,
                                 uint32_t pluginType, const char* description, const char* about)
    : factory_(factory) {
    std::memset(&info_, 0, sizeof info_);
    info_.APIMajorVersion = apiMajor;
    info_.APIMinorVersion = apiMinor;
    // Both fields are fixed-width and need no terminator; copying stops at the text's end.
    for (size_t i = 0; i < sizeof info_.PluginUniqueID && uniqueId && uniqueId[i]; ++i)
        info_.PluginUniqueID[i] = uniqueId[i];
    for (size_t i = 0; i < sizeof info_.PluginName && name && name[i]; ++i) info_.PluginName[i] = name[i];
    info_.PluginType = pluginType;

    std::memset(&extendedInfo_, 0, sizeof extendedInfo_);
    extendedInfo_.PluginMajorVersion = pluginMajor;
    extendedInfo_.PluginMinorVersion = pluginMinor;
    extendedInfo_.Description = description ? description : "";
    extendedInfo_.About = about ? about : "";
    extendedInfo_.FreeFrameExtendedDataSize = 0;
    extendedInfo_.FreeFrameExtendedDataBlock = nullptr;
    gRegisteredInfo = this;
}

FFResult CFFGLPlugin::InitGL(const FFGLViewportStruct* viewport) {
    if (viewport) viewport_ = *viewport;
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::DeInitGL() { return FF_SUCCESS; }

char* CFFGLPlugin::GetParameterDisplay(uint32_t index) {
    const ffglqs::Param* param = GetParam(index);
    if (!param || param->IsText()) return nullptr;
    // "%f" cut to what the 16-byte buffer holds with its terminator.
    std::snprintf(displayBuffer_, sizeof displayBuffer_, "%f", static_cast<double>(param->GetValue()));
    return displayBuffer_;
}

// A value that is not a finite number is refused and the old value stays: a NaN or an
// infinity would travel into every program as a uniform.
FFResult CFFGLPlugin::SetFloatParameter(uint32_t index, float value) {
    ffglqs::Param* param = GetParam(index);
    if (!param || !std::isfinite(value)) return FF_FAIL;
    param->SetValue(value);
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::SetTextParameter(uint32_t index, const char* value) {
    ffglqs::Param* param = GetParam(index);
    if (!param) return FF_FAIL;
    param->SetText(value);
    return FF_SUCCESS;
}

float CFFGLPlugin::GetFloatParameter(uint32_t index) {
    const ffglqs::Param* param = GetParam(index);
    return param ? param->GetValue() : 0.0f;
}

char* CFFGLPlugin::GetTextParameter(uint32_t index) {
    ffglqs::Param* param = GetParam(index);
    return param ? const_cast<char*>(param->GetText().c_str()) : nullptr;
}

// Same rule as for parameters. Kept, the old time reads as time standing still, which the
// frame step, the demo clock and the timed passes all absorb; a NaN would reach `time`,
// the state step and the echo ages, and a NaN or infinite phase the bar count.
FFResult CFFGLPlugin::SetTime(double time) {
    if (!std::isfinite(time)) return FF_FAIL;
    hostTime_ = time;
    return FF_SUCCESS;
}

// Tempo and phase arrive together and are kept together.
FFResult CFFGLPlugin::SetBeatInfo(float bpm, float barPhase) {
    if (!std::isfinite(bpm) || !std::isfinite(barPhase)) return FF_FAIL;
    bpm_ = bpm;
    barPhase_ = barPhase;
    return FF_SUCCESS;
}

void CFFGLPlugin::SetHostInfo(const char* hostName, const char* hostVersion) {
    hostName_ = hostName ? hostName : "";
    hostVersion_ = hostVersion ? hostVersion : "";
}

void CFFGLPlugin::SetSampleRate(uint32_t sampleRate) { sampleRate_ = sampleRate; }

uint32_t CFFGLPlugin::GetPendingParamEvents(ParamEventStruct*, uint32_t) { return 0; }

FFResult CFFGLPlugin::GetInputStatus(uint32_t inputIndex) {
    return inputIndex < GetMaxInputs() ? FF_INPUT_INUSE : FF_FAIL;
}

char* CFFGLPlugin::GetShortName() { return nullptr; }

FFResult CFFGLPlugin::Connect() { return FF_SUCCESS; }

FFResult CFFGLPlugin::Disconnect() { return FF_SUCCESS; }

FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport) {
    if (!viewport) return FF_FAIL;
    viewport_ = *viewport;
    return FF_SUCCESS;
}
