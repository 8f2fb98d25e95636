// A headless OpenGL 4.1 core context on EGL, for the command-line host, the tests and the
// benchmarks. Not part of the plugin: a host owns its context.
//
// Where the context comes from: an EGL device (EGL_EXT_device_enumeration with
// EGL_EXT_platform_device: what GPU drivers without Mesa's platforms offer, and the only way to
// name one GPU of several), Mesa's surfaceless platform, or EGL's default display.
#pragma once

#include <string>
#include <vector>

namespace vyr {

// One EGL device as the driver lists it.
struct GLDevice {
    int index = 0;          // place in EGL's list: what --device and VYR_GL_DEVICE take
    bool software = false;  // Mesa's CPU renderer (EGL_MESA_device_software)
    std::string name;       // the DRM render node, the driver's own name, or "software"
};

// The devices EGL lists; empty when the driver has no device extensions.
std::vector<GLDevice> ListGLDevices();

// Where a context may come from, in the order they are tried.
struct GLSource {
    enum class Kind { Device, Surfaceless, DefaultDisplay } kind = Kind::Surfaceless;
    int device = -1;  // index into ListGLDevices() for Kind::Device
    std::string Describe(const std::vector<GLDevice>& devices) const;
};

// Which source to use. `device` empty means the environment's VYR_GL_DEVICE, and when that is
// empty too, the automatic order: hardware devices, then the surfaceless platform, then the
// default display, then software devices. Otherwise `device` is "auto" (that order), an index
// into the list, or "software" (the first software device). The try* switches take a whole
// path out of the automatic order, so the fallbacks can be exercised on any machine.
struct GLChoice {
    std::string device;
    bool tryDevices = true;
    bool trySurfaceless = true;
    bool tryDefaultDisplay = true;
};

// The sources to try for `choice`, in order, given the listed devices. Throws nothing: an
// impossible choice (an index past the list, "software" with no software device, a word that is
// neither) gives an empty plan and the reason in `whyNone`.
std::vector<GLSource> PlanGLSources(const GLChoice& choice, const std::vector<GLDevice>& devices,
                                    std::string* whyNone = nullptr);

class HeadlessGL {
public:
    HeadlessGL() = default;
    ~HeadlessGL();
    HeadlessGL(const HeadlessGL&) = delete;
    HeadlessGL& operator=(const HeadlessGL&) = delete;

    // Creates the context from the first source of the plan that gives a `major`.`minor` core
    // context, makes it current on this thread and loads the GL entry points. False with
    // error() set (naming each source tried and why it failed) when none does.
    bool Create(int major = 4, int minor = 1, const GLChoice& choice = {});
    void Destroy();
    bool MakeCurrent();
    bool valid() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }
    // GL_RENDERER of the context ("llvmpipe (LLVM 15.0.6, 256 bits)"), and where it came from
    // ("EGL device 0 (software)", "the surfaceless platform", "the default display").
    const std::string& renderer() const { return renderer_; }
    const std::string& source() const { return source_; }
    // The EGL context handle, so tests can compare context keys.
    void* context() const { return context_; }

private:
    bool CreateOn(void* display, int major, int minor, std::string& why);

    void* display_ = nullptr;
    void* context_ = nullptr;
    std::string error_, renderer_, source_;
};

}  // namespace vyr
