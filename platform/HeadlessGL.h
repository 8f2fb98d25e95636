// A headless OpenGL 4.1 core context on EGL's surfaceless platform (Mesa), for the
// command-line host and the tests. Not part of the plugin: a host owns its context.
#pragma once

#include <string>

namespace vyr {

class HeadlessGL {
public:
    HeadlessGL() = default;
    ~HeadlessGL();
    HeadlessGL(const HeadlessGL&) = delete;
    HeadlessGL& operator=(const HeadlessGL&) = delete;

    // Creates the context and makes it current on this thread, then loads the GL entry
    // points. False with error() set when EGL, the surfaceless platform or GL 4.1 core
    // is not available.
    bool Create(int major = 4, int minor = 1);
    void Destroy();
    bool MakeCurrent();
    bool valid() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }
    // The EGL context handle, so tests can compare context keys.
    void* context() const { return context_; }

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::string error_;
};

}  // namespace vyr
