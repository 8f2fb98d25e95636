/*
 * Loads a plugin module with dlopen or LoadLibraryW, resolves its plugMain and optional
 * SetLogCallback exports, and wraps the single dispatch function in host-style calls. The
 * constructor records a readable error instead of throwing. loaded() is true only when plugMain
 * was found, and every helper calls through main_, so callers must check it first. Instantiate
 * passes a viewport, Process wraps one input texture, and FindParam matches parameter names by
 * index.
 */
#include "support/PluginLibrary.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/Platform.h"
#else
#include <dlfcn.h>
#endif

#include <cstring>

namespace vyrtest {

#if defined(_WIN32)
namespace {
// An export as its real type, through void(*)(), which the compiler accepts as a generic
// function pointer.
template <typename Function>
Function Export(void* module, const char* name) {
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), name);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}
}  // namespace

PluginLibrary::PluginLibrary(const char* path) {
    // The UTF-8 path is widened so names outside the local code page still load.
    handle_ = LoadLibraryW(platform::WideFromUtf8(path).c_str());
    if (!handle_) {
        error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return;
    }
    main_ = Export<FF_Main_FuncPtr>(handle_, "plugMain");
    setLog_ = Export<FF_SetLogCallback_FuncPtr>(handle_, "SetLogCallback");
    if (!main_) error_ = "no plugMain export";
}
#else
PluginLibrary::PluginLibrary(const char* path) {
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here instead of at
    // the first call; RTLD_LOCAL keeps the module's symbols out of the global namespace.
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror can return null, hence the fixed fallback text.
        const char* why = dlerror();
        error_ = why ? why : "dlopen failed";
        return;
    }
    main_ = reinterpret_cast<FF_Main_FuncPtr>(dlsym(handle_, "plugMain"));
    // SetLogCallback is optional, so a missing one sets no error and leaves setLog_ null.
    setLog_ = reinterpret_cast<FF_SetLogCallback_FuncPtr>(dlsym(handle_, "SetLogCallback"));
    if (!main_) error_ = "no plugMain export";
}
#endif

PluginLibrary::~PluginLibrary() {
    // Left loaded: the module's GL loader state and shared programs live for the process,
    // as they would in a host that keeps the library.
}

FFInstanceID PluginLibrary::Instantiate(uint32_t width, uint32_t height) const {
    FFGLViewportStruct viewport{0, 0, width, height};
    FFMixed result = Call(FF_INSTANTIATE_GL, FFMixedFromPointer(&viewport));
    // Failure is FF_FAIL in UIntValue with the pointer's upper 32 bits zero, so a 64-bit instance
    // pointer whose low word happens to equal FF_FAIL is still returned.
    if (result.UIntValue == FF_FAIL && (reinterpret_cast<uintptr_t>(result.PointerValue) >> 32) == 0) return nullptr;
    return result.PointerValue;
}

bool PluginLibrary::SetParam(FFInstanceID instance, uint32_t index, float value) const {
    SetParameterStruct set;
    // Zeroing first leaves every field other than the two set below at zero.
    std::memset(&set, 0, sizeof set);
    set.ParameterNumber = index;
    set.NewParameterValue = FFMixedFromFloat(value);
    return CallP(FF_SET_PARAMETER, &set, instance) == FF_SUCCESS;
}

int PluginLibrary::FindParam(const char* name) const {
    const uint32_t count = CallU(FF_GET_NUM_PARAMETERS);
    for (uint32_t i = 0; i < count; ++i) {
        // A null name is skipped rather than compared.
        const char* registered = static_cast<const char*>(Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(i)).PointerValue);
        if (registered && std::strcmp(registered, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

uint32_t PluginLibrary::Process(FFInstanceID instance, uint32_t texture, uint32_t w, uint32_t h, uint32_t hw,
                                uint32_t hh, uint32_t hostFbo) const {
    // w and h are the content size, and hw and hh the allocated texture size, which may be larger.
    FFGLTextureStruct input{w, h, hw, hh, texture};
    FFGLTextureStruct* inputs[1] = {&input};
    // One input, drawn into the host's framebuffer hostFbo.
    ProcessOpenGLStruct process{1, inputs, hostFbo};
    return CallP(FF_PROCESS_OPENGL, &process, instance);
}

}  // namespace vyrtest
