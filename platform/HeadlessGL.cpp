// EGL context creation without a window: everything draws into framebuffer objects, so no
// surface or display server is needed, only a display that can make a core context.
#include "platform/HeadlessGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include "platform/GL.h"

#include <cstdlib>
#include <cstring>

namespace vyr {

namespace {

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// Fallback definitions so the file compiles against EGL headers that lack these extension tokens.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif
#ifndef EGL_DRM_RENDER_NODE_FILE_EXT
#define EGL_DRM_RENDER_NODE_FILE_EXT 0x3377
#endif
#ifndef EGL_RENDERER_EXT
#define EGL_RENDERER_EXT 0x335F
#endif

// Enough for any machine; EGL reports how many it filled.
constexpr EGLint kMostDevices = 32;

// The environment variable that picks the device when the caller does not.
constexpr const char* kDeviceVariable = "VYR_GL_DEVICE";

// Searches a space-separated extension list for a whole word: a hit counts only when it is bounded
// by the list start or a space, and by the end or a space. For the list "EGL_EXT_device_base
// EGL_EXT_device_enumeration" and the name "EGL_EXT_device", both hits are followed by '_' and
// rejected, so the result is false. A null list gives false.
bool HasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t length = std::strlen(name);
    // Resuming the search past a rejected hit lets a later whole-word occurrence still be found.
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + length, name)) {
        const bool startsWord = at == list || at[-1] == ' ';
        const bool endsWord = at[length] == '\0' || at[length] == ' ';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// Extension functions are not linked directly; they are fetched at run time and may be null.
template <typename Function>
Function Lookup(const char* name) {
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

// The devices in EGL's order; the handles stay valid for the process.
std::vector<EGLDeviceEXT> QueryDevices() {
    // Client extensions are queried on EGL_NO_DISPLAY. Without either device extension the list
    // comes back empty, and planning then has only the platform displays.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(client, "EGL_EXT_device_enumeration") && !HasExtension(client, "EGL_EXT_device_base"))
        return {};
    auto queryDevices = Lookup<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    if (!queryDevices) return {};
    std::vector<EGLDeviceEXT> devices(kMostDevices);
    EGLint count = 0;
    // The vector starts at kMostDevices slots and is cut to the count EGL filled; a failed or
    // negative report gives no devices.
    if (!queryDevices(kMostDevices, devices.data(), &count) || count < 0) return {};
    devices.resize(static_cast<size_t>(count));
    return devices;
}

// Builds a label from whatever the device reports: the renderer name, then the render node or,
// failing that, the device file in parentheses. For example, renderer "R" with node "N" gives "R
// (N)", and a node alone gives "N". With neither, the label is "software" or "device " plus the
// index.
GLDevice Describe(EGLDeviceEXT handle, int index) {
    GLDevice device;
    device.index = index;
    auto queryString = Lookup<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    const char* extensions = queryString ? queryString(handle, EGL_EXTENSIONS) : nullptr;
    device.software = HasExtension(extensions, "EGL_MESA_device_software");
    auto text = [&](EGLint name) -> std::string {
        const char* value = queryString ? queryString(handle, name) : nullptr;
        return value ? value : "";
    };
    if (HasExtension(extensions, "EGL_EXT_device_query_name")) device.name = text(EGL_RENDERER_EXT);
    std::string node;
    if (HasExtension(extensions, "EGL_EXT_device_drm_render_node")) node = text(EGL_DRM_RENDER_NODE_FILE_EXT);
    if (node.empty() && HasExtension(extensions, "EGL_EXT_device_drm")) node = text(EGL_DRM_DEVICE_FILE_EXT);
    if (!node.empty()) device.name = device.name.empty() ? node : device.name + " (" + node + ")";
    if (device.name.empty()) device.name = device.software ? "software" : "device " + std::to_string(index);
    return device;
}

// Gets the default display through plain eglGetDisplay; every other kind goes through
// eglGetPlatformDisplayEXT, either the surfaceless platform or the handle at source.device. A
// missing function or an out-of-range device gives EGL_NO_DISPLAY.
EGLDisplay OpenDisplay(const GLSource& source, const std::vector<EGLDeviceEXT>& devices) {
    if (source.kind == GLSource::Kind::DefaultDisplay) return eglGetDisplay(EGL_DEFAULT_DISPLAY);
    auto getPlatformDisplay = Lookup<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    if (source.kind == GLSource::Kind::Surfaceless)
        return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (source.device < 0 || static_cast<size_t>(source.device) >= devices.size()) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[static_cast<size_t>(source.device)], nullptr);
}

// A whole number that fits an int, digits only.
bool ParseIndex(const std::string& text, int& index) {
    // At most nine digits keeps the value below 1,000,000,000, under the int maximum, so the
    // accumulation cannot overflow. Signs, spaces and an empty string are refused.
    if (text.empty() || text.size() > 9) return false;
    index = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        index = index * 10 + (c - '0');
    }
    return true;
}

// Produces text such as "EGL lists 2: 0 A, 1 B"; pop_back drops the comma after the last entry.
std::string ListText(const std::vector<GLDevice>& devices) {
    if (devices.empty()) return "EGL lists no devices here";
    std::string text = "EGL lists " + std::to_string(devices.size()) + ":";
    for (const GLDevice& device : devices) text += " " + std::to_string(device.index) + " " + device.name + ",";
    text.pop_back();
    return text;
}

}  // namespace

// The indices follow EGL's enumeration order, the same numbers that ParseIndex accepts and
// OpenDisplay looks up.
std::vector<GLDevice> ListGLDevices() {
    const std::vector<EGLDeviceEXT> handles = QueryDevices();
    std::vector<GLDevice> devices;
    for (size_t i = 0; i < handles.size(); ++i) devices.push_back(Describe(handles[i], static_cast<int>(i)));
    return devices;
}

// Text for status and error messages; a device index outside the list is shown without a name.
std::string GLSource::Describe(const std::vector<GLDevice>& devices) const {
    switch (kind) {
        case Kind::Surfaceless: return "the surfaceless platform";
        case Kind::DefaultDisplay: return "the default display";
        case Kind::Device: break;
    }
    std::string text = "EGL device " + std::to_string(device);
    if (device >= 0 && static_cast<size_t>(device) < devices.size())
        text += " (" + devices[static_cast<size_t>(device)].name + ")";
    return text;
}

// Turns the requested device into an ordered list of sources to try. "software" picks the first
// software device and a number picks that device alone. "auto" or empty tries hardware devices,
// then surfaceless, then the default display, then software devices, each gated by its choice
// flag. Any other text, an absent device or an empty plan returns nothing and sets whyNone.
std::vector<GLSource> PlanGLSources(const GLChoice& choice, const std::vector<GLDevice>& devices,
                                    std::string* whyNone) {
    auto none = [&](const std::string& why) {
        if (whyNone) *whyNone = why;
        return std::vector<GLSource>{};
    };
    std::vector<GLSource> plan;
    const std::string& asked = choice.device;
    if (asked == "software") {
        for (const GLDevice& device : devices)
            if (device.software) return {GLSource{GLSource::Kind::Device, device.index}};
        return none("no software GL device: " + ListText(devices));
    }
    int index = 0;
    if (ParseIndex(asked, index)) {
        // ParseIndex only yields non-negative values, so only the upper bound needs checking.
        if (static_cast<size_t>(index) >= devices.size())
            return none("no GL device " + asked + ": " + ListText(devices));
        return {GLSource{GLSource::Kind::Device, index}};
    }
    if (!asked.empty() && asked != "auto")
        return none("GL device '" + asked + "' is not a device number, 'software' or 'auto'");

    // A GPU when there is one: Mesa's own platforms may choose the CPU renderer, and the
    // proprietary drivers offer no other way in.
    if (choice.tryDevices)
        for (const GLDevice& device : devices)
            if (!device.software) plan.push_back({GLSource::Kind::Device, device.index});
    // -1 marks a source that names no device.
    if (choice.trySurfaceless) plan.push_back({GLSource::Kind::Surfaceless, -1});
    if (choice.tryDefaultDisplay) plan.push_back({GLSource::Kind::DefaultDisplay, -1});
    // The CPU renderer as the last resort, where Mesa offers it only as a device.
    if (choice.tryDevices)
        for (const GLDevice& device : devices)
            if (device.software) plan.push_back({GLSource::Kind::Device, device.index});
    if (plan.empty()) return none("every way to a GL context is switched off");
    return plan;
}

HeadlessGL::~HeadlessGL() { Destroy(); }

// Tears down any earlier context and fills an empty device choice from VYR_GL_DEVICE. It then
// tries each planned source in order and keeps the first that gives a core context of major.minor.
// On success source_ names that source and error_ is cleared; otherwise error_ lists every source
// tried with its reason, joined by "; ".
bool HeadlessGL::Create(int major, int minor, const GLChoice& choice) {
    Destroy();
    GLChoice resolved = choice;
    if (resolved.device.empty())
        if (const char* fromEnvironment = std::getenv(kDeviceVariable)) resolved.device = fromEnvironment;
    const std::vector<EGLDeviceEXT> handles = QueryDevices();
    std::vector<GLDevice> devices;
    for (size_t i = 0; i < handles.size(); ++i) devices.push_back(Describe(handles[i], static_cast<int>(i)));
    // The same handle vector goes to OpenDisplay below, so the plan's device indices and the
    // handles stay aligned.
    const std::vector<GLSource> plan = PlanGLSources(resolved, devices, &error_);
    if (plan.empty()) return false;

    std::string tried;
    for (const GLSource& source : plan) {
        std::string why;
        EGLDisplay display = OpenDisplay(source, handles);
        if (display == EGL_NO_DISPLAY)
            why = "not available";
        else if (CreateOn(display, major, minor, why)) {
            source_ = source.Describe(devices);
            error_.clear();
            return true;
        }
        tried += (tried.empty() ? "" : "; ") + source.Describe(devices) + ": " + why;
    }
    error_ = "no OpenGL " + std::to_string(major) + "." + std::to_string(minor) + " core context from " + tried;
    return false;
}

// display_ is set as soon as eglInitialize succeeds, so each later failure calls Destroy, which
// clears display_ and any context; the next planned source then starts clean. why names the step
// that failed.
bool HeadlessGL::CreateOn(void* displayHandle, int major, int minor, std::string& why) {
    EGLDisplay display = static_cast<EGLDisplay>(displayHandle);
    EGLint eglMajor = 0, eglMinor = 0;
    if (!eglInitialize(display, &eglMajor, &eglMinor)) {
        why = "eglInitialize failed";
        return false;
    }
    display_ = display;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        why = "EGL cannot bind the desktop OpenGL API";
        Destroy();
        return false;
    }
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint numConfigs = 0;
    // Contexts without a surface may also be created without a config; take one when offered.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &numConfigs) || numConfigs < 1) config = nullptr;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     major,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     minor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        why = "no core context of that version";
        Destroy();
        return false;
    }
    context_ = context;
    if (!MakeCurrent()) {
        why = "eglMakeCurrent failed";
        Destroy();
        return false;
    }
    // The context is EGL's, so EGL hands out its core entry points.
    if (gladLoadGL(eglGetProcAddress) == 0 || !glGenFramebuffers || !glCreateShader) {
        why = "the OpenGL entry points could not be loaded";
        Destroy();
        return false;
    }
    const GLubyte* renderer = glGetString(GL_RENDERER);
    renderer_ = renderer ? reinterpret_cast<const char*>(renderer) : "an unnamed renderer";
    return true;
}

// Without a context this is false and EGL is not called.
bool HeadlessGL::MakeCurrent() {
    return context_ && eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                                      static_cast<EGLContext>(context_));
}

// Unbinds the context before destroying it. The members are reset even when no display was set, so
// Destroy may be called repeatedly, as the destructor and Create both do.
void HeadlessGL::Destroy() {
    if (display_) {
        EGLDisplay display = static_cast<EGLDisplay>(display_);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_) eglDestroyContext(display, static_cast<EGLContext>(context_));
        // The display is left initialised: Mesa shares it process-wide and other
        // contexts (a second test context, the plugin's own key lookups) may still use it.
    }
    context_ = nullptr;
    display_ = nullptr;
    renderer_.clear();
    source_.clear();
}

}  // namespace vyr
