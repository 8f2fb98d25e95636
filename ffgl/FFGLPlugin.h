// Base of every plugin instance: the per-instance state the host's calls update, and
// the operations the dispatch routes to. GL work happens only in InitGL, DeInitGL,
// ProcessOpenGL and Resize, where the host has a context current.
#pragma once

#include <cstdint>
#include <string>

#include "ffgl/FFGLAbi.h"
#include "ffgl/FFGLPluginManager.h"

class CFFGLPlugin : public CFFGLPluginManager {
public:
    CFFGLPlugin() = default;
    ~CFFGLPlugin() override = default;

    // ---- virtual operations, in the order instances are driven ----
    virtual FFResult InitGL(const FFGLViewportStruct* viewport);
    virtual FFResult DeInitGL();
    virtual char* GetParameterDisplay(uint32_t index);
    virtual FFResult SetFloatParameter(uint32_t index, float value);
    virtual FFResult SetTextParameter(uint32_t index, const char* value);
    virtual float GetFloatParameter(uint32_t index);
    virtual char* GetTextParameter(uint32_t index);
    virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) = 0;
    // A time or beat that is not a finite number is refused and the old values stay.
    virtual FFResult SetTime(double time);
    virtual FFResult SetBeatInfo(float bpm, float barPhase);
    virtual void SetHostInfo(const char* hostName, const char* hostVersion);
    virtual void SetSampleRate(uint32_t sampleRate);
    virtual uint32_t GetPendingParamEvents(ParamEventStruct* events, uint32_t capacity);
    virtual FFResult GetInputStatus(uint32_t inputIndex);
    virtual char* GetShortName();
    virtual FFResult Connect();
    virtual FFResult Disconnect();
    virtual FFResult Resize(const FFGLViewportStruct* viewport);

    // ---- state kept per instance ----
    bool IsConnected() const { return connected_; }
    void SetConnected(bool connected) { connected_ = connected; }
    const FFGLViewportStruct& GetViewport() const { return viewport_; }
    void SetViewport(const FFGLViewportStruct& viewport) { viewport_ = viewport; }
    double GetHostTime() const { return hostTime_; }
    float GetBpm() const { return bpm_; }
    float GetBarPhase() const { return barPhase_; }
    const std::string& GetHostName() const { return hostName_; }
    const std::string& GetHostVersion() const { return hostVersion_; }
    uint32_t GetSampleRate() const { return sampleRate_; }

protected:
    bool connected_ = false;
    FFGLViewportStruct viewport_{0, 0, 0, 0};
    double hostTime_ = 0.0;
    float bpm_ = 120.0f;
    float barPhase_ = 0.0f;
    std::string hostName_;
    std::string hostVersion_;
    uint32_t sampleRate_ = 0;

private:
    // Code 7's answer: the host copies it at once, but two host threads may ask two
    // instances at the same moment, so each instance answers in a buffer of its own.
    char displayBuffer_[16] = {};
};

// Creates one instance of the plugin; 0 on success.
typedef FFResult (*FPCREATEINSTANCEGL)(CFFGLPlugin** instance);

// The plugin's information record and factory, registered once at library load.
class CFFGLPluginInfo {
public:
    CFFGLPluginInfo(FPCREATEINSTANCEGL factory, const char* uniqueId, const char* name, uint32_t apiMajor,
                    uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor, uint32_t pluginType,
                    const char* description, const char* about);

    const PluginInfoStruct* GetPluginInfo() const { return &info_; }
    const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extendedInfo_; }
    FPCREATEINSTANCEGL GetFactory() const { return factory_; }

    // Optional process-wide callbacks around initialise and de-initialise.
    FFResult (*initialiseCallback)() = nullptr;
    FFResult (*deinitialiseCallback)() = nullptr;

private:
    PluginInfoStruct info_;
    PluginExtendedInfoStruct extendedInfo_;
    FPCREATEINSTANCEGL factory_;
};

// The record registered by the library, or null before static initialisation ran.
const CFFGLPluginInfo* GetRegisteredPluginInfo();

template <class T>
FFResult CreateInstance(CFFGLPlugin** instance) {
    *instance = new T();
    return FF_SUCCESS;
}
