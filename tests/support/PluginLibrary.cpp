#include "support/PluginLibrary.h"

#include <dlfcn.h>

#include <cstring>

namespace vyrtest {

PluginLibrary::PluginLibrary(const char* path) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : "dlopen failed";
        return;
    }
    main_ = reinterpret_cast<FF_Main_FuncPtr>(dlsym(handle_, "plugMain"));
    setLog_ = reinterpret_cast<FF_SetLogCallback_FuncPtr>(dlsym(handle_, "SetLogCallback"));
    if (!main_) error_ = "no plugMain export";
}

PluginLibrary::~PluginLibrary() {
    // Left loaded: the module's GL loader state and shared programs live for the process,
    // as they would in a host that keeps the library.
}

FFInstanceID PluginLibrary::Instantiate(uint32_t width, uint32_t height) const {
    FFGLViewportStruct viewport{0, 0, width, height};
    FFMixed result = Call(FF_INSTANTIATE_GL, FFMixedFromPointer(&viewport));
    if (result.UIntValue == FF_FAIL && (reinterpret_cast<uintptr_t>(result.PointerValue) >> 32) == 0) return nullptr;
    return result.PointerValue;
}

bool PluginLibrary::SetParam(FFInstanceID instance, uint32_t index, float value) const {
    SetParameterStruct set;
    std::memset(&set, 0, sizeof set);
    set.ParameterNumber = index;
    set.NewParameterValue = FFMixedFromFloat(value);
    return CallP(FF_SET_PARAMETER, &set, instance) == FF_SUCCESS;
}

int PluginLibrary::FindParam(const char* name) const {
    const uint32_t count = CallU(FF_GET_NUM_PARAMETERS);
    for (uint32_t i = 0; i < count; ++i) {
        const char* registered = static_cast<const char*>(Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(i)).PointerValue);
        if (registered && std::strcmp(registered, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

uint32_t PluginLibrary::Process(FFInstanceID instance, uint32_t texture, uint32_t w, uint32_t h, uint32_t hw,
                                uint32_t hh, uint32_t hostFbo) const {
    FFGLTextureStruct input{w, h, hw, hh, texture};
    FFGLTextureStruct* inputs[1] = {&input};
    ProcessOpenGLStruct process{1, inputs, hostFbo};
    return CallP(FF_PROCESS_OPENGL, &process, instance);
}

}  // namespace vyrtest
