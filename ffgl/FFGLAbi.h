// FFGL 2.x binary interface: the codes and record layouts a host and a plugin exchange
// through plugMain. Layouts are pinned below so a compiler change cannot move a field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
// extern "C" keeps plugMain's exported symbol unmangled, so a host can look it up by its plain
// name, and dllexport puts it in the DLL's export table.
#define FFGL_EXPORT extern "C" __declspec(dllexport)
#define FFGL_CALL __stdcall
#else
// Default visibility keeps the symbol exported even when the library is built with hidden
// visibility as its default.
#define FFGL_EXPORT extern "C" __attribute__((visibility("default")))
#define FFGL_CALL
#endif

// Results travel back in the UIntValue member of an FFMixed, built with FFMixedFromUInt.
typedef uint32_t FFResult;
typedef void* FFInstanceID;

// One 64-bit argument or result: an integer, a float's bit pattern or a pointer.
typedef union FFMixed {
    // Both members start at offset 0, so UIntValue overlays the first four bytes of the
    // pointer-sized value.
    uint32_t UIntValue;
    void* PointerValue;
} FFMixed;

// ---- results ----
constexpr FFResult FF_SUCCESS = 0;
// All bits set. Success, false and unsupported all share 0, and true and supported share 1, so an
// answer can only be read against the code that was sent.
constexpr FFResult FF_FAIL = 0xFFFFFFFFu;
constexpr FFResult FF_TRUE = 1;
constexpr FFResult FF_FALSE = 0;
constexpr FFResult FF_SUPPORTED = 1;
constexpr FFResult FF_UNSUPPORTED = 0;

// ---- plugin types ----
constexpr uint32_t FF_EFFECT = 0;
constexpr uint32_t FF_SOURCE = 1;
constexpr uint32_t FF_MIXER = 2;

// ---- function codes ----
enum FFFunctionCode : uint32_t {
    FF_GET_INFO = 0,
    FF_INITIALISE = 1,  // retired 1.x initialise: must fail
    FF_DEINITIALISE = 2,
    FF_PROCESSFRAME = 3,  // retired
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_INSTANTIATE = 11,    // retired
    FF_DEINSTANTIATE = 12,  // retired
    FF_GET_EXTENDED_INFO = 13,
    FF_PROCESSFRAMECOPY = 14,  // retired
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_IN_PUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    // No codes between 23 and 31 are defined here; the numbering jumps.
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_GET_PARAMETER_USAGE = 32,
    FF_GET_PLUGIN_SHORT_NAME = 33,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_VALUE = 36,
    FF_SET_PARAMETER_ELEMENT_VALUE = 37,
    FF_SET_BEATINFO = 38,
    FF_SET_HOSTINFO = 39,
    FF_SET_SAMPLERATE = 40,
    FF_GET_RANGE = 41,
    FF_GET_THUMBNAIL = 42,
    FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
    FF_GET_FILE_PARAMETER_EXTENSION = 44,
    FF_GET_PARAMETER_VISIBILITY = 45,
    FF_GET_PARAMETER_EVENTS = 46,
    FF_GET_NUM_ELEMENT_SEPARATORS = 47,
    FF_GET_SEPARATORELEMENT_INDEX = 48,
    FF_ENABLE_PLUGIN_CAP = 49,
    FF_GET_PARAMETER_GROUP = 50,
    FF_GET_PARAMETER_DISPLAY_NAME = 51,
};

// ---- capabilities (codes 10 and 49) ----
constexpr uint32_t FF_CAP_SET_TIME = 5;
constexpr uint32_t FF_CAP_MINIMUM_INPUT_FRAMES = 10;
constexpr uint32_t FF_CAP_MAXIMUM_INPUT_FRAMES = 11;
constexpr uint32_t FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16;

// ---- parameter types ----
constexpr uint32_t FF_TYPE_BOOLEAN = 0;
constexpr uint32_t FF_TYPE_EVENT = 1;
constexpr uint32_t FF_TYPE_RED = 2;
constexpr uint32_t FF_TYPE_GREEN = 3;
constexpr uint32_t FF_TYPE_BLUE = 4;
constexpr uint32_t FF_TYPE_XPOS = 5;
constexpr uint32_t FF_TYPE_YPOS = 6;
constexpr uint32_t FF_TYPE_STANDARD = 10;
constexpr uint32_t FF_TYPE_OPTION = 11;
constexpr uint32_t FF_TYPE_BUFFER = 12;
constexpr uint32_t FF_TYPE_INTEGER = 13;
constexpr uint32_t FF_TYPE_FILE = 14;
constexpr uint32_t FF_TYPE_TEXT = 100;
constexpr uint32_t FF_TYPE_HUE = 200;
constexpr uint32_t FF_TYPE_SATURATION = 201;
constexpr uint32_t FF_TYPE_BRIGHTNESS = 202;
constexpr uint32_t FF_TYPE_ALPHA = 203;

constexpr uint32_t FF_INPUT_NOTINUSE = 0;
constexpr uint32_t FF_INPUT_INUSE = 1;

constexpr uint32_t FF_USAGE_STANDARD = 0;
constexpr uint32_t FF_USAGE_FFT = 1;

// These are bits of ParamEventStruct::eventFlags, so one event may carry several; for example 0x05
// means visibility and value both changed.
constexpr uint64_t FF_EVENT_FLAG_VISIBILITY = 0x01;
constexpr uint64_t FF_EVENT_FLAG_DISPLAY_NAME = 0x02;
constexpr uint64_t FF_EVENT_FLAG_VALUE = 0x04;
constexpr uint64_t FF_EVENT_FLAG_ELEMENTS = 0x08;

// ---- records ----
struct PluginInfoStruct {
    // The host reads this fixed 32-byte record directly. CFFGLPluginInfo zero-fills it before
    // copying, so unused bytes of the ID and name are 0.
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    char PluginUniqueID[4];  // no terminator
    char PluginName[16];     // no terminator needed
    uint32_t PluginType;
};

// Description and About are borrowed C strings. The registration record stores an empty string in
// place of null.
struct PluginExtendedInfoStruct {
    uint32_t PluginMajorVersion;
    uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    uint32_t FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

struct SetParameterStruct {
    uint32_t ParameterNumber;
    FFMixed NewParameterValue;
};

// CFFGLPlugin::SetBeatInfo accepts the pair only when both fields are finite; one bad field
// rejects both and the old values stay.
struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

// Borrowed strings. CFFGLPlugin::SetHostInfo copies them into std::string and maps null to empty,
// so the host's buffers need not outlive the call.
struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

struct RangeStruct {
    float min;
    float max;
};

struct GetRangeStruct {
    uint32_t parameterNumber;
    RangeStruct range;
};

struct StringBufferStruct {
    char* address;
    uint32_t maxToWrite;
};

struct GetStringStruct {
    uint32_t parameterNumber;
    StringBufferStruct stringBuffer;
};

struct GetThumbnailStruct {
    uint32_t width;
    uint32_t height;
    void* rgbaPixelBuffer;
};

// InitGL and Resize copy this whole record into the instance's viewport_. Resize fails on null,
// while InitGL keeps the old viewport.
struct FFGLViewportStruct {
    uint32_t x, y, width, height;
};

struct FFGLTextureStruct {
    uint32_t Width;
    uint32_t Height;
    uint32_t HardwareWidth;
    uint32_t HardwareHeight;
    uint32_t Handle;  // GL texture name
};

// inputTextures points to numInputTextures texture pointers, and HostFBO is a GL framebuffer name.
struct ProcessOpenGLStruct {
    uint32_t numInputTextures;
    FFGLTextureStruct** inputTextures;
    uint32_t HostFBO;
};

struct GetParameterElementNameStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
};

struct GetParameterElementValueStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
};

struct SetParameterElementValueStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
    FFMixed NewParameterValue;
};

struct GetSeparatorElementIndexStruct {
    uint32_t ParameterNumber;
    uint32_t SeparatorIndex;
};

struct GetFileParameterExtensionStruct {
    uint32_t ParameterNumber;
    uint32_t ExtensionNumber;
};

// eventFlags is a mask of the FF_EVENT_FLAG_* bits. Its 8-byte alignment puts 4 bytes of padding
// after ParameterNumber.
struct ParamEventStruct {
    uint32_t ParameterNumber;
    uint64_t eventFlags;
};

// CFFGLPlugin::GetPendingParamEvents fills such an array up to a capacity; the base version
// reports 0 events.
struct GetParamEventsStruct {
    uint32_t numEvents;
    ParamEventStruct* events;
};

// This is plugMain's shape. Every host call passes a function code, one FFMixed argument and the
// instance, and gets one FFMixed back.
typedef FFMixed(FFGL_CALL* FF_Main_FuncPtr)(uint32_t functionCode, FFMixed input, FFInstanceID instance);
typedef void (*FFGLLogCallback)(const char* message);
typedef void(FFGL_CALL* FF_SetLogCallback_FuncPtr)(FFGLLogCallback callback);

// ---- layout pins (64-bit) ----
static_assert(sizeof(FFMixed) == 8, "FFMixed is pointer-sized on 64-bit");
// The fields add up to 32 bytes with no padding: 4+4 bytes of versions, the 4-byte ID at 8, the
// 16-byte name at 12 and the type at 28. With 4-byte pointers these pins fail and the build stops.
static_assert(sizeof(PluginInfoStruct) == 32 && offsetof(PluginInfoStruct, PluginUniqueID) == 8 &&
                  offsetof(PluginInfoStruct, PluginName) == 12 && offsetof(PluginInfoStruct, PluginType) == 28,
              "PluginInfoStruct layout");
// Two 4-byte versions come first, then pointers at 8 and 16 and the size at 24. Four bytes of
// padding follow so the last pointer sits 8-aligned at 32, giving 40 bytes.
static_assert(sizeof(PluginExtendedInfoStruct) == 40 && offsetof(PluginExtendedInfoStruct, Description) == 8 &&
                  offsetof(PluginExtendedInfoStruct, About) == 16 &&
                  offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataSize) == 24 &&
                  offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32,
              "PluginExtendedInfoStruct layout");
// The 8-byte FFMixed must start on an 8-byte boundary, so 4 bytes of padding follow
// ParameterNumber. The same holds for SetParameterElementValueStruct.
static_assert(sizeof(SetParameterStruct) == 16 && offsetof(SetParameterStruct, NewParameterValue) == 8,
              "SetParameterStruct layout");
static_assert(sizeof(SetBeatinfoStruct) == 8 && offsetof(SetBeatinfoStruct, barPhase) == 4, "SetBeatinfoStruct");
static_assert(sizeof(SetHostinfoStruct) == 16 && offsetof(SetHostinfoStruct, version) == 8, "SetHostinfoStruct");
static_assert(sizeof(RangeStruct) == 8, "RangeStruct layout");
// RangeStruct holds only floats, so it aligns to 4 and follows the number directly: 4 + 8 = 12.
static_assert(sizeof(GetRangeStruct) == 12 && offsetof(GetRangeStruct, range) == 4, "GetRangeStruct layout");
// A pointer then a 4-byte count, padded to 16 so that arrays of the record keep each pointer
// aligned.
static_assert(sizeof(StringBufferStruct) == 16 && offsetof(StringBufferStruct, maxToWrite) == 8,
              "StringBufferStruct layout");
static_assert(sizeof(GetStringStruct) == 24 && offsetof(GetStringStruct, stringBuffer) == 8, "GetStringStruct");
static_assert(sizeof(GetThumbnailStruct) == 16 && offsetof(GetThumbnailStruct, rgbaPixelBuffer) == 8,
              "GetThumbnailStruct layout");
static_assert(sizeof(FFGLViewportStruct) == 16 && offsetof(FFGLViewportStruct, height) == 12, "FFGLViewportStruct");
// Five 32-bit fields and no pointer give 20 bytes.
static_assert(sizeof(FFGLTextureStruct) == 20 && offsetof(FFGLTextureStruct, Handle) == 16, "FFGLTextureStruct");
// The pointer at 8 forces padding before it and after HostFBO: 4+4+8+4+4 = 24.
static_assert(sizeof(ProcessOpenGLStruct) == 24 && offsetof(ProcessOpenGLStruct, inputTextures) == 8 &&
                  offsetof(ProcessOpenGLStruct, HostFBO) == 16,
              "ProcessOpenGLStruct layout");
static_assert(sizeof(GetParameterElementNameStruct) == 8 && sizeof(GetParameterElementValueStruct) == 8,
              "element query layout");
static_assert(sizeof(SetParameterElementValueStruct) == 16 &&
                  offsetof(SetParameterElementValueStruct, NewParameterValue) == 8,
              "SetParameterElementValueStruct layout");
static_assert(sizeof(GetSeparatorElementIndexStruct) == 8 && sizeof(GetFileParameterExtensionStruct) == 8,
              "two-u32 records");
static_assert(sizeof(ParamEventStruct) == 16 && offsetof(ParamEventStruct, eventFlags) == 8, "ParamEventStruct");
static_assert(sizeof(GetParamEventsStruct) == 16 && offsetof(GetParamEventsStruct, events) == 8,
              "GetParamEventsStruct layout");

// Helpers for building and reading mixed values the way hosts compare them (low 32 bits).
inline FFMixed FFMixedFromUInt(uint32_t v) {
    FFMixed m;
    // Clearing all 8 bytes first leaves no stale bytes beside UIntValue, so two values built from
    // the same integer are byte-identical.
    m.PointerValue = nullptr;
    m.UIntValue = v;
    return m;
}
inline FFMixed FFMixedFromPointer(const void* p) {
    FFMixed m;
    // The field is non-const; the constness is dropped only to store the address.
    m.PointerValue = const_cast<void*>(p);
    return m;
}
inline FFMixed FFMixedFromFloat(float f) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof f, "float is 32-bit");
    // memcpy copies the bit pattern without a pointer cast between float and integer; for example,
    // 1.0f becomes 0x3F800000.
    std::memcpy(&bits, &f, sizeof bits);
    // Going through FFMixedFromUInt also clears the bytes beyond the float's 32 bits.
    return FFMixedFromUInt(bits);
}
inline float FFMixedToFloat(FFMixed m) {
    float f;
    // Reads only the 32-bit member, the inverse of FFMixedFromFloat: 0x3F800000 reads back as
    // 1.0f.
    std::memcpy(&f, &m.UIntValue, sizeof f);
    return f;
}
