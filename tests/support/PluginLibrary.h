// Loads a built plugin module (dlopen, or LoadLibrary on Windows) and calls it the way a
// host does.
#pragma once

#include <string>

#include "ffgl/FFGLAbi.h"

namespace vyrtest {

// One object stands for one load: copying is deleted, and the destructor leaves the module loaded.
class PluginLibrary {
public:
    explicit PluginLibrary(const char* path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // A module that opened without plugMain still has a handle and an error, yet reports false.
    bool loaded() const { return main_ != nullptr; }
    void* handle() const { return handle_; }
    const std::string& error() const { return error_; }
    // Null when the module has no SetLogCallback export.
    FF_SetLogCallback_FuncPtr logCallbackSetter() const { return setLog_; }

    // Calls main_ unchecked, so it is only valid after loaded() is true.
    FFMixed Call(uint32_t code, FFMixed input = FFMixedFromUInt(0), FFInstanceID instance = nullptr) const {
        return main_(code, input, instance);
    }
    // Both CallU and CallP return the result's UIntValue, the success or failure code for most
    // function codes.
    uint32_t CallU(uint32_t code, uint32_t value = 0, FFInstanceID instance = nullptr) const {
        return Call(code, FFMixedFromUInt(value), instance).UIntValue;
    }
    uint32_t CallP(uint32_t code, const void* pointer, FFInstanceID instance = nullptr) const {
        return Call(code, FFMixedFromPointer(pointer), instance).UIntValue;
    }

    // Host-style helpers.
    FFInstanceID Instantiate(uint32_t width, uint32_t height) const;
    // True only when the plugin answers FF_SUCCESS.
    bool SetParam(FFInstanceID instance, uint32_t index, float value) const;
    int FindParam(const char* name) const;  // by registered name, -1 when absent
    uint32_t Process(FFInstanceID instance, uint32_t texture, uint32_t w, uint32_t h, uint32_t hw, uint32_t hh,
                     uint32_t hostFbo) const;

private:
    // Null after a failed load.
    void* handle_ = nullptr;
    FF_Main_FuncPtr main_ = nullptr;
    FF_SetLogCallback_FuncPtr setLog_ = nullptr;
    // Empty unless loading or resolving plugMain failed.
    std::string error_;
};

}  // namespace vyrtest
