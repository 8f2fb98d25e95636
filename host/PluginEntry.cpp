// The library's two exports. plugMain routes every FFGL function code to the registered
// plugin information, the prototype instance that answers parameter queries, or the
// instance the host passes. Nothing here throws or prints: failures are FF_FAIL.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "ffgl/FFGLAbi.h"
#include "ffgl/FFGLPlugin.h"
#include "host/PluginEntry.h"
#include "platform/Platform.h"

namespace {

// The prototype instance made by the registered factory. It answers parameter queries that come
// without an instance and supplies the defaults copied into each new instance. It lives until
// FF_DEINITIALISE deletes it under gPrototypeMutex.
CFFGLPlugin* gPrototype = nullptr;
// Two host threads may instantiate before initialise; the prototype is made once.
std::mutex gPrototypeMutex;
// Set by SetLogCallback and only read back through StoredLogCallback.
FFGLLogCallback gLogCallback = nullptr;

// FFGL answers are FFMixed unions; these two put a result code in the unsigned member.
FFMixed Fail() { return FFMixedFromUInt(FF_FAIL); }
FFMixed Result(FFResult result) { return FFMixedFromUInt(result); }

// Builds the prototype lazily under the mutex, so concurrent first calls make it only once. It
// returns false without setting gPrototype when no info is registered, the factory is missing, or
// the factory fails or yields null, so a later call tries again.
bool EnsurePrototype() {
    std::lock_guard<std::mutex> lock(gPrototypeMutex);
    if (gPrototype) return true;
    const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
    if (!info || !info->GetFactory()) return false;
    CFFGLPlugin* created = nullptr;
    if (info->GetFactory()(&created) != FF_SUCCESS || !created) return false;
    gPrototype = created;
    return true;
}

// Counts asked per parameter fail past the last one: a 0 would read as a plausible answer.
bool ParameterExists(uint32_t index) { return EnsurePrototype() && gPrototype->GetParam(index) != nullptr; }

// Parameter queries that may come with or without an instance read the instance when
// there is one.
CFFGLPlugin* InstanceOrPrototype(FFInstanceID instance) {
    // A non-null instance ID is taken as the CFFGLPlugin pointer that FF_INSTANTIATE_GL handed
    // out; only a null ID falls back to the prototype.
    if (instance) return static_cast<CFFGLPlugin*>(instance);
    return EnsurePrototype() ? gPrototype : nullptr;
}

// Copies the text into the host's buffer, truncating so the terminator still fits: with "Color"
// and maxToWrite 4, count is min(5, 3) = 3 and the buffer gets "Col" plus '\0'. A missing request
// or buffer fails.
FFResult CopyString(const GetStringStruct* request, const std::string& text) {
    if (!request || !request->stringBuffer.address) return FF_FAIL;
    const uint32_t capacity = request->stringBuffer.maxToWrite;
    // Returns before the subtraction below, where capacity - 1 on an unsigned 0 would wrap to the
    // largest value; a zero-sized buffer gets nothing written but still reports success.
    if (capacity == 0) return FF_SUCCESS;
    const size_t count = std::min<size_t>(text.size(), capacity - 1);
    std::memcpy(request->stringBuffer.address, text.data(), count);
    request->stringBuffer.address[count] = '\0';
    return FF_SUCCESS;
}

// Makes a fresh instance from the factory, copies the prototype's defaults into it, loads the GL
// entry points, then runs InitGL and applies the viewport. On any failure the instance is deleted
// and FF_FAIL is returned, so the host never receives a half-built pointer. The prototype is
// ensured first because the defaults are read from it.
FFMixed InstantiateGL(const FFGLViewportStruct* viewport) {
    const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
    if (!info || !viewport || !EnsurePrototype()) return Fail();

    CFFGLPlugin* instance = nullptr;
    if (info->GetFactory()(&instance) != FF_SUCCESS || !instance) return Fail();

    // Each default goes through the instance's own setter, text or float according to the
    // prototype's parameter kind. A single rejected default aborts the whole instantiation.
    for (uint32_t i = 0; i < gPrototype->GetNumParams(); ++i) {
        const ffglqs::Param* param = gPrototype->GetParam(i);
        const FFResult set = param->IsText() ? instance->SetTextParameter(i, param->GetDefaultText().c_str())
                                             : instance->SetFloatParameter(i, param->GetDefault());
        if (set != FF_SUCCESS) {
            delete instance;
            return Fail();
        }
    }

    // Entry points must be loaded before InitGL issues any GL call. A failure here deletes the
    // instance before it has touched GL, so no DeInitGL is needed on this path.
    if (!platform::LoadGLEntryPointsOnce()) {
        delete instance;
        return Fail();
    }

    // The viewport is applied only after a successful InitGL. A failed InitGL still gets DeInitGL,
    // so whatever GL state it set up is released before the delete.
    if (instance->InitGL(viewport) == FF_SUCCESS) {
        instance->SetViewport(*viewport);
        return FFMixedFromPointer(instance);
    }
    instance->DeInitGL();
    delete instance;
    return Fail();
}

// Disconnects first if the instance is still connected, then frees its GL resources and deletes
// it. The instance ID is dangling after this call.
FFMixed DeInstantiateGL(CFFGLPlugin* instance) {
    if (instance->IsConnected()) {
        instance->Disconnect();
        instance->SetConnected(false);
    }
    instance->DeInitGL();
    delete instance;
    return Result(FF_SUCCESS);
}

// Connects lazily on the first frame when the host never sent FF_CONNECT. The connected flag stays
// in step with the Connect and Disconnect calls.
FFMixed ProcessOpenGL(CFFGLPlugin* instance, ProcessOpenGLStruct* pGL) {
    if (!pGL) return Fail();
    if (!instance->IsConnected()) {
        instance->Connect();
        instance->SetConnected(true);
    }
    return Result(instance->ProcessOpenGL(pGL));
}

// Answers FF_GET_PLUGIN_CAPS. Setting the time is supported. The input frame bounds come from the
// prototype, or 1 when it cannot be made. Top-left orientation and every unknown code report
// unsupported.
FFMixed Capability(uint32_t capability) {
    switch (capability) {
        case FF_CAP_SET_TIME:
            return Result(FF_SUPPORTED);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
            return Result(EnsurePrototype() ? gPrototype->GetMinInputs() : 1u);
        case FF_CAP_MAXIMUM_INPUT_FRAMES:
            return Result(EnsurePrototype() ? gPrototype->GetMaxInputs() : 1u);
        case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
        default:
            return Result(FF_UNSUPPORTED);
    }
}

// Codes that need no instance.
bool DispatchGlobal(uint32_t code, FFMixed input, FFInstanceID instance, FFMixed* out) {
    // Codes that carry an index read it from the unsigned member; codes that carry a struct
    // pointer ignore this value.
    const uint32_t index = input.UIntValue;
    switch (code) {
        case FF_GET_INFO: {
            const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
            *out = info ? FFMixedFromPointer(info->GetPluginInfo()) : Fail();
            return true;
        }
        // Deletes the prototype under the mutex, so a later instantiate or query builds a new one.
        // The registered deinitialise callback then runs outside the lock.
        case FF_DEINITIALISE: {
            {
                std::lock_guard<std::mutex> lock(gPrototypeMutex);
                delete gPrototype;
                gPrototype = nullptr;
            }
            const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
            if (info && info->deinitialiseCallback) info->deinitialiseCallback();
            *out = Result(FF_SUCCESS);
            return true;
        }
        // The registered initialise callback runs before the prototype is built; if it fails, no
        // prototype is made and the host gets FF_FAIL.
        case FF_INITIALISE_V2: {
            const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
            if (!info) {
                *out = Fail();
                return true;
            }
            if (info->initialiseCallback && info->initialiseCallback() != FF_SUCCESS) {
                *out = Fail();
                return true;
            }
            *out = Result(EnsurePrototype() ? FF_SUCCESS : FF_FAIL);
            return true;
        }
        case FF_GET_NUM_PARAMETERS:
            *out = EnsurePrototype() ? Result(gPrototype->GetNumParams()) : Fail();
            return true;
        // The name pointer points into the prototype's parameter, so it stays valid only while the
        // prototype lives. An unknown index gives a null pointer.
        case FF_GET_PARAMETER_NAME: {
            const ffglqs::Param* param = EnsurePrototype() ? gPrototype->GetParam(index) : nullptr;
            *out = FFMixedFromPointer(param ? param->GetName().c_str() : nullptr);
            return true;
        }
        // A text parameter returns a pointer to its default string and a float parameter returns
        // the value itself, so the host must already know the kind from FF_GET_PARAMETER_TYPE.
        case FF_GET_PARAMETER_DEFAULT: {
            const ffglqs::Param* param = EnsurePrototype() ? gPrototype->GetParam(index) : nullptr;
            if (!param)
                *out = Fail();
            else if (param->IsText())
                *out = FFMixedFromPointer(param->GetDefaultText().c_str());
            else
                *out = FFMixedFromFloat(param->GetDefault());
            return true;
        }
        case FF_GET_PLUGIN_CAPS:
            *out = Capability(index);
            return true;
        case FF_GET_EXTENDED_INFO: {
            const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
            *out = info ? FFMixedFromPointer(info->GetPluginExtendedInfo()) : Fail();
            return true;
        }
        case FF_GET_PARAMETER_TYPE: {
            const ffglqs::Param* param = EnsurePrototype() ? gPrototype->GetParam(index) : nullptr;
            *out = param ? Result(param->GetType()) : Fail();
            return true;
        }
        // Dispatched here with the instance-free codes because the host sends it before any
        // instance exists; the input carries the viewport pointer.
        case FF_INSTANTIATE_GL:
            *out = InstantiateGL(static_cast<const FFGLViewportStruct*>(input.PointerValue));
            return true;
        // Element counts read the live instance when one is given, so that instance answers with
        // its own element list.
        case FF_GET_NUM_PARAMETER_ELEMENTS: {
            const CFFGLPlugin* owner = InstanceOrPrototype(instance);
            const ffglqs::Param* param = owner ? owner->GetParam(index) : nullptr;
            *out = param ? Result(static_cast<uint32_t>(param->GetElements().size())) : Fail();
            return true;
        }
        case FF_GET_PARAMETER_ELEMENT_NAME: {
            const auto* request = static_cast<const GetParameterElementNameStruct*>(input.PointerValue);
            const CFFGLPlugin* owner = InstanceOrPrototype(instance);
            const ffglqs::Param* param = (owner && request) ? owner->GetParam(request->ParameterNumber) : nullptr;
            // The element number is checked against the list; an unknown parameter or element
            // gives a null pointer rather than FF_FAIL.
            if (param && request->ElementNumber < param->GetElements().size())
                *out = FFMixedFromPointer(param->GetElements()[request->ElementNumber].name.c_str());
            else
                *out = FFMixedFromPointer(nullptr);
            return true;
        }
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            const auto* request = static_cast<const GetParameterElementValueStruct*>(input.PointerValue);
            const CFFGLPlugin* owner = InstanceOrPrototype(instance);
            const ffglqs::Param* param = (owner && request) ? owner->GetParam(request->ParameterNumber) : nullptr;
            if (param && request->ElementNumber < param->GetElements().size())
                *out = FFMixedFromFloat(param->GetElements()[request->ElementNumber].value);
            else
                *out = Fail();
            return true;
        }
        // Every existing parameter reports standard usage.
        case FF_GET_PARAMETER_USAGE:
            *out = ParameterExists(index) ? Result(FF_USAGE_STANDARD) : Fail();
            return true;
        case FF_GET_PLUGIN_SHORT_NAME:
            *out = FFMixedFromPointer(nullptr);
            return true;
        // The range is written into the host's struct, and the status comes back as the result.
        // For an unknown parameter the struct is left untouched.
        case FF_GET_RANGE: {
            auto* request = static_cast<GetRangeStruct*>(input.PointerValue);
            if (!request) {
                *out = Fail();
                return true;
            }
            const ffglqs::Param* param = EnsurePrototype() ? gPrototype->GetParam(request->parameterNumber) : nullptr;
            if (param) request->range = param->GetRange();
            *out = Result(param ? FF_SUCCESS : FF_FAIL);
            return true;
        }
        case FF_GET_THUMBNAIL:
            *out = Fail();
            return true;
        // No parameter takes files, so every existing one answers 0.
        case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
            *out = ParameterExists(index) ? Result(0) : Fail();
            return true;
        case FF_GET_FILE_PARAMETER_EXTENSION:
            *out = FFMixedFromPointer(nullptr);
            return true;
        // Every existing parameter is reported visible.
        case FF_GET_PARAMETER_VISIBILITY: {
            const CFFGLPlugin* owner = InstanceOrPrototype(instance);
            *out = owner && owner->GetParam(index) ? Result(FF_TRUE) : Fail();
            return true;
        }
        case FF_GET_NUM_ELEMENT_SEPARATORS:
            *out = ParameterExists(index) ? Result(0) : Fail();
            return true;
        case FF_GET_SEPARATORELEMENT_INDEX:
            *out = Fail();
            return true;
        // Groups are read from the prototype even when an instance is given, unlike display names
        // below. CopyString's status becomes the result, so a missing buffer yields FF_FAIL.
        case FF_GET_PARAMETER_GROUP: {
            const auto* request = static_cast<const GetStringStruct*>(input.PointerValue);
            const ffglqs::Param* param =
                (request && EnsurePrototype()) ? gPrototype->GetParam(request->parameterNumber) : nullptr;
            *out = param ? Result(CopyString(request, param->GetGroup())) : Fail();
            return true;
        }
        case FF_GET_PARAMETER_DISPLAY_NAME: {
            const auto* request = static_cast<const GetStringStruct*>(input.PointerValue);
            const CFFGLPlugin* owner = InstanceOrPrototype(instance);
            const ffglqs::Param* param = (owner && request) ? owner->GetParam(request->parameterNumber) : nullptr;
            *out = param ? Result(CopyString(request, param->GetDisplayName())) : Fail();
            return true;
        }
        // Returning false lets plugMain pass the code on to the instance dispatcher.
        default:
            return false;
    }
}

// Handles the codes that act on one instance; plugMain calls this only with a non-null instance
// ID.
FFMixed DispatchInstance(uint32_t code, FFMixed input, CFFGLPlugin* instance) {
    const uint32_t index = input.UIntValue;
    switch (code) {
        case FF_GET_PARAMETER_DISPLAY: {
            const char* text = instance->GetParameterDisplay(index);
            return text ? FFMixedFromPointer(text) : Fail();
        }
        // The parameter's own kind decides how NewParameterValue is read: as a string pointer for
        // text, as a float otherwise.
        case FF_SET_PARAMETER: {
            const auto* request = static_cast<const SetParameterStruct*>(input.PointerValue);
            if (!request) return Fail();
            const ffglqs::Param* param = instance->GetParam(request->ParameterNumber);
            if (!param) return Fail();
            if (param->IsText())
                return Result(instance->SetTextParameter(
                    request->ParameterNumber, static_cast<const char*>(request->NewParameterValue.PointerValue)));
            return Result(instance->SetFloatParameter(request->ParameterNumber,
                                                      FFMixedToFloat(request->NewParameterValue)));
        }
        // Text values come back as the instance's string pointer and float values by value.
        case FF_GET_PARAMETER: {
            const ffglqs::Param* param = instance->GetParam(index);
            if (!param) return Fail();
            if (param->IsText()) return FFMixedFromPointer(instance->GetTextParameter(index));
            return FFMixedFromFloat(instance->GetFloatParameter(index));
        }
        case FF_GET_IN_PUT_STATUS:
            return Result(instance->GetInputStatus(index));
        case FF_PROCESS_OPENGL:
            return ProcessOpenGL(instance, static_cast<ProcessOpenGLStruct*>(input.PointerValue));
        case FF_DEINSTANTIATE_GL:
            return DeInstantiateGL(instance);
        // The host passes the time as a pointer to a double; a null pointer fails.
        case FF_SET_TIME: {
            const auto* time = static_cast<const double*>(input.PointerValue);
            return time ? Result(instance->SetTime(*time)) : Fail();
        }
        // The flag is set whatever Connect returns, so ProcessOpenGL will not call Connect again
        // afterwards.
        case FF_CONNECT: {
            const FFResult result = instance->Connect();
            instance->SetConnected(true);
            return Result(result);
        }
        case FF_DISCONNECT: {
            const FFResult result = instance->Disconnect();
            instance->SetConnected(false);
            return Result(result);
        }
        case FF_RESIZE:
            return Result(instance->Resize(static_cast<const FFGLViewportStruct*>(input.PointerValue)));
        // The element number is checked inside SetElementValue, and a false from it becomes
        // FF_FAIL.
        case FF_SET_PARAMETER_ELEMENT_VALUE: {
            const auto* request = static_cast<const SetParameterElementValueStruct*>(input.PointerValue);
            ffglqs::Param* param = request ? instance->GetParam(request->ParameterNumber) : nullptr;
            if (!param) return Fail();
            const float value = FFMixedToFloat(request->NewParameterValue);
            if (!std::isfinite(value)) return Fail();  // same rule as code 8
            return Result(param->SetElementValue(request->ElementNumber, value)
                              ? FF_SUCCESS
                              : FF_FAIL);
        }
        case FF_SET_BEATINFO: {
            const auto* beat = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
            return beat ? Result(instance->SetBeatInfo(beat->bpm, beat->barPhase)) : Fail();
        }
        case FF_SET_HOSTINFO: {
            const auto* host = static_cast<const SetHostinfoStruct*>(input.PointerValue);
            if (!host) return Fail();
            instance->SetHostInfo(host->name, host->version);
            return Result(FF_SUCCESS);
        }
        // The sample rate arrives in the unsigned member, the same one read as index.
        case FF_SET_SAMPLERATE:
            instance->SetSampleRate(index);
            return Result(FF_SUCCESS);
        // With a null events array the capacity passed is 0. In every case numEvents is
        // overwritten with the count GetPendingParamEvents returns, and the call itself succeeds.
        case FF_GET_PARAMETER_EVENTS: {
            auto* request = static_cast<GetParamEventsStruct*>(input.PointerValue);
            if (!request) return Fail();
            const uint32_t pending = instance->GetPendingParamEvents(request->events, request->events ? request->numEvents : 0);
            request->numEvents = pending;
            return Result(FF_SUCCESS);
        }
        case FF_ENABLE_PLUGIN_CAP:
            return Fail();  // top-left texture orientation is the only optional capability, and it is not offered
        default:
            return Fail();
    }
}

}  // namespace

// Tries the instance-free codes first, then requires an instance ID for the rest. An instance code
// with no instance ends as FF_FAIL.
FFGL_EXPORT FFMixed FFGL_CALL plugMain(uint32_t functionCode, FFMixed input, FFInstanceID instanceID) {
    FFMixed out;
    try {
        if (DispatchGlobal(functionCode, input, instanceID, &out)) return out;
        if (!instanceID) return Fail();
        return DispatchInstance(functionCode, input, static_cast<CFFGLPlugin*>(instanceID));
    } catch (...) {
        // No exception may cross into the host (allocation failure is the realistic one).
        return Fail();
    }
}

// Stores the callback for StoredLogCallback to return; a later call replaces it.
FFGL_EXPORT void FFGL_CALL SetLogCallback(FFGLLogCallback callback) { gLogCallback = callback; }

FFGLLogCallback StoredLogCallback() { return gLogCallback; }
