// The host side of plugMain: the FFGL 2.x call order a host keeps, and what it makes of the answers.
#include "hostlib/FfglPlugin.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "hostlib/Errors.h"

namespace vyr::host {

namespace {

FFMixed UInt(uint32_t value) {
    FFMixed mixed;
    mixed.PointerValue = nullptr;  // hosts zero the union before setting the low 32 bits
    mixed.UIntValue = value;
    return mixed;
}

FFMixed Pointer(const void* pointer) {
    FFMixed mixed;
    mixed.PointerValue = const_cast<void*>(pointer);
    return mixed;
}

// The float's bit pattern travels in the 32-bit slot. memcpy copies the bits without breaking
// aliasing rules, and AsFloat reverses it.
FFMixed Float(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return UInt(bits);
}

float AsFloat(FFMixed mixed) {
    float value;
    std::memcpy(&value, &mixed.UIntValue, sizeof value);
    return value;
}

// Receives the plugin's log lines through SetLogCallback. A null message is ignored.
void LogFromPlugin(const char* message) {
    if (message) std::fprintf(stderr, "plugin: %s\n", message);
}

// Plugin strings are copied at once; they are not promised to outlive the next call.
std::string CopyText(FFMixed mixed, size_t limit = 4096) {
    // strnlen stops at `limit`, so a string with no NUL is read for at most 4096 bytes.
    const char* text = static_cast<const char*>(mixed.PointerValue);
    if (!text) return {};
    return std::string(text, strnlen(text, limit));
}

}  // namespace

FfglPlugin::FfglPlugin(const std::string& path) : path_(path) {
    // If Load throws partway, Unload de-initialises only when initialisation went through, then
    // closes the library.
    try {
        Load();
    } catch (...) {
        Unload();
        throw;
    }
}

void FfglPlugin::Load() {
    const std::string& path = path_;
    // RTLD_NOW resolves every symbol at load, so a missing one fails here and not mid-render.
    // RTLD_LOCAL keeps this plugin's symbols away from other libraries.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* why = dlerror();
        throw ToolError("cannot load plugin " + path + ": " + (why ? why : "unknown dlopen error"));
    }
    main_ = reinterpret_cast<FF_Main_FuncPtr>(dlsym(library_, "plugMain"));
    if (!main_) throw ToolError(path + " is not an FFGL plugin: it exports no plugMain");
    if (auto setLog = reinterpret_cast<FF_SetLogCallback_FuncPtr>(dlsym(library_, "SetLogCallback")))
        setLog(LogFromPlugin);

    // The answer's integer overlaps the pointer's low bits, so both null and FF_FAIL are checked
    // before the record is read.
    const FFMixed infoResult = Call(FF_GET_INFO, UInt(0), nullptr);
    const auto* info = static_cast<const PluginInfoStruct*>(infoResult.PointerValue);
    if (!info || infoResult.UIntValue == FF_FAIL)
        throw ToolError(path + " is not an FFGL plugin: get info (code 0) gave no record");
    description_.apiMajor = info->APIMajorVersion;
    description_.apiMinor = info->APIMinorVersion;
    // The identifier and name are fixed-size char arrays that may lack a NUL, so strnlen bounds
    // them to 4 and 16 characters.
    description_.id.assign(info->PluginUniqueID, strnlen(info->PluginUniqueID, 4));
    description_.name.assign(info->PluginName, strnlen(info->PluginName, 16));
    description_.type = info->PluginType;
    // These checks run before initialise, so a rejected plugin is never initialised and Unload has
    // nothing to undo but dlclose.
    if (description_.apiMajor != 2)
        throw ToolError(path + " is an FFGL " + std::to_string(description_.apiMajor) +
                          ".x plugin; only FFGL 2.x is hosted");
    if (description_.type == FF_MIXER)
        throw ToolError(path + " is a mixer plugin; only effects and sources are hosted");
    if (description_.type != FF_EFFECT && description_.type != FF_SOURCE)
        throw ToolError(path + " reports unknown plugin type " + std::to_string(description_.type));

    // initialised_ is set only after success, so a failed initialise is not followed by a
    // de-initialise.
    Require(FF_INITIALISE_V2, "initialise (code 34)", UInt(0), nullptr);
    initialised_ = true;
    // Extended information is optional. Without it the version stays 0.0.
    const FFMixed extendedResult = Call(FF_GET_EXTENDED_INFO, UInt(0), nullptr);
    if (const auto* extended = static_cast<const PluginExtendedInfoStruct*>(extendedResult.PointerValue);
        extended && extendedResult.UIntValue != FF_FAIL) {
        description_.version = extended->PluginMajorVersion;
        description_.versionMinor = extended->PluginMinorVersion;
    }
    description_.supportsSetTime = CallUInt(FF_GET_PLUGIN_CAPS, FF_CAP_SET_TIME, nullptr) == FF_SUPPORTED;
    const uint32_t minimum = CallUInt(FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES, nullptr);
    // A plugin that fails this capability query counts as needing no inputs. Only effects are
    // refused when they need two or more; sources are not checked.
    description_.minimumInputs = minimum == FF_FAIL ? 0 : minimum;
    if (description_.type == FF_EFFECT && description_.minimumInputs > 1)
        throw ToolError(path + " needs " + std::to_string(minimum) + " inputs; only one is hosted");
}

FfglPlugin::~FfglPlugin() { Unload(); }

void FfglPlugin::Unload() {
    // Error paths land here: finish the protocol so the plugin can release what it holds.
    // The instance goes first, while the caller's GL context is still current.
    if (instance_) Call(FF_DEINSTANTIATE_GL, UInt(0), instance_);
    if (initialised_) Call(FF_DEINITIALISE, UInt(0), nullptr);
    instance_ = nullptr;
    initialised_ = false;
    if (library_) dlclose(library_);
    library_ = nullptr;
}

FFMixed FfglPlugin::Call(uint32_t code, FFMixed input, FFInstanceID instance) const {
    return main_(code, input, instance);
}

uint32_t FfglPlugin::CallUInt(uint32_t code, uint32_t input, FFInstanceID instance) const {
    return Call(code, UInt(input), instance).UIntValue;
}

// Any FF_FAIL answer becomes a ToolError naming the plugin and the call.
void FfglPlugin::Require(uint32_t code, const char* what, FFMixed input, FFInstanceID instance) const {
    if (Call(code, input, instance).UIntValue == FF_FAIL)
        throw ToolError("plugin " + description_.name + ": " + what + " failed");
}

// The zeroed buffer plus a maxToWrite of 255 guarantee a terminator. A failed call gives an empty
// name, and the caller then falls back to the parameter's name.
std::string FfglPlugin::ReadDisplayName(uint32_t index, FFInstanceID instance) const {
    char buffer[256] = {};
    GetStringStruct request{};
    request.parameterNumber = index;
    request.stringBuffer.address = buffer;
    request.stringBuffer.maxToWrite = sizeof buffer - 1;  // keep a NUL even if the plugin fills it
    if (Call(FF_GET_PARAMETER_DISPLAY_NAME, Pointer(&request), instance).UIntValue == FF_FAIL) return {};
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::vector<ParamInfo> FfglPlugin::QueryParameters() {
    const uint32_t count = CallUInt(FF_GET_NUM_PARAMETERS, 0, nullptr);
    if (count == FF_FAIL) throw ToolError("plugin " + description_.name + ": number of parameters (code 4) failed");
    std::vector<ParamInfo> params;
    for (uint32_t i = 0; i < count; ++i) {
        ParamInfo p;
        p.index = i;
        const FFMixed name = Call(FF_GET_PARAMETER_NAME, UInt(i), nullptr);
        if (!name.PointerValue || name.UIntValue == FF_FAIL)
            throw ToolError("plugin " + description_.name + ": parameter name (code 5) failed for index " +
                              std::to_string(i));
        p.name = CopyText(name);
        p.type = CallUInt(FF_GET_PARAMETER_TYPE, i, nullptr);
        if (p.type == FF_FAIL)
            throw ToolError("plugin " + description_.name + ": parameter type (code 15) failed for " + p.name);
        // Text parameters answer with a pointer to their default string. Numeric ones answer with
        // a float's bits in the low 32 bits.
        const FFMixed def = Call(FF_GET_PARAMETER_DEFAULT, UInt(i), nullptr);
        if (p.IsText())
            p.defaultText = def.UIntValue == FF_FAIL ? std::string() : CopyText(def);
        else
            p.defaultValue = AsFloat(def);
        // The range starts at 0..1 and is replaced only by an answer with min <= max. An answer of
        // 5..1 is ignored and 0..1 stays.
        GetRangeStruct range{};
        range.parameterNumber = i;
        range.range = {0.0f, 1.0f};
        // Plugins that predate ranges answer failure: their values are 0..1.
        if (Call(FF_GET_RANGE, Pointer(&range), nullptr).UIntValue != FF_FAIL && range.range.min <= range.range.max)
            p.min = range.range.min, p.max = range.range.max;
        p.displayName = ReadDisplayName(i, nullptr);
        if (p.displayName.empty()) p.displayName = p.name;
        if (p.IsOption()) {
            // When an element's value cannot be read, its index stands in as the value, so element
            // 2 gets 2.0. If the element count fails, the option gets no labels.
            const uint32_t elements = CallUInt(FF_GET_NUM_PARAMETER_ELEMENTS, i, nullptr);
            for (uint32_t e = 0; elements != FF_FAIL && e < elements; ++e) {
                GetParameterElementNameStruct which{i, e};
                p.labels.push_back(CopyText(Call(FF_GET_PARAMETER_ELEMENT_NAME, Pointer(&which), nullptr)));
                GetParameterElementValueStruct value{i, e};
                const FFMixed v = Call(FF_GET_PARAMETER_ELEMENT_VALUE, Pointer(&value), nullptr);
                p.elementValues.push_back(v.UIntValue == FF_FAIL ? float(e) : AsFloat(v));
            }
        }
        params.push_back(std::move(p));
    }
    return params;
}

void FfglPlugin::Instantiate(uint32_t width, uint32_t height) {
    FFGLViewportStruct viewport{0, 0, width, height};
    // Any of the three checked answers means no instance was made, and instance_ stays null.
    const FFMixed result = Call(FF_INSTANTIATE_GL, Pointer(&viewport), nullptr);
    if (!result.PointerValue || result.UIntValue == FF_FAIL || result.PointerValue == reinterpret_cast<void*>(0xFFFFFFFFu))
        throw ToolError("plugin " + description_.name + ": instantiate GL (code 18) failed at " +
                          std::to_string(width) + "x" + std::to_string(height));
    instance_ = result.PointerValue;
}

void FfglPlugin::Deinstantiate() {
    if (!instance_) return;
    // instance_ is cleared before the call, so if it fails and throws, Unload will not
    // de-instantiate a second time.
    FFInstanceID instance = instance_;
    instance_ = nullptr;
    Require(FF_DEINSTANTIATE_GL, "de-instantiate GL (code 19)", UInt(0), instance);
}

// Plugins without the set-time capability are skipped, not failed. The time is passed as a pointer
// to a double.
void FfglPlugin::SetTime(double seconds) {
    if (!description_.supportsSetTime) return;
    Require(FF_SET_TIME, "set time (code 20)", Pointer(&seconds), instance_);
}

void FfglPlugin::SetBeat(float bpm, float barPhase) {
    SetBeatinfoStruct beat{bpm, barPhase};
    Require(FF_SET_BEATINFO, "beat info (code 38)", Pointer(&beat), instance_);
}

void FfglPlugin::SetParameter(uint32_t index, float value) {
    SetParameterStruct set{};
    set.ParameterNumber = index;
    set.NewParameterValue = Float(value);
    if (Call(FF_SET_PARAMETER, Pointer(&set), instance_).UIntValue == FF_FAIL)
        throw ToolError("plugin " + description_.name + ": set parameter (code 8) failed for index " +
                          std::to_string(index));
}

// The plugin receives a pointer into `text`, which lives only for this call. The plugin must copy
// it.
void FfglPlugin::SetParameterText(uint32_t index, const std::string& text) {
    SetParameterStruct set{};
    set.ParameterNumber = index;
    set.NewParameterValue = Pointer(text.c_str());
    if (Call(FF_SET_PARAMETER, Pointer(&set), instance_).UIntValue == FF_FAIL)
        throw ToolError("plugin " + description_.name + ": set parameter (code 8) failed for index " +
                          std::to_string(index));
}

void FfglPlugin::Process(ProcessOpenGLStruct& frame) {
    Require(FF_PROCESS_OPENGL, "process OpenGL (code 17)", Pointer(&frame), instance_);
}

// The flag is cleared first, so a failing de-initialise that throws is not repeated by Unload.
void FfglPlugin::Deinitialise() {
    if (!initialised_) return;
    initialised_ = false;
    Require(FF_DEINITIALISE, "de-initialise (code 2)", UInt(0), nullptr);
}

}  // namespace vyr::host
