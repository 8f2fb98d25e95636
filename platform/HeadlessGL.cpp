// Surfaceless EGL context creation. Everything draws into framebuffer objects, so no
// window surface or display server is needed.
#include "platform/HeadlessGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include "platform/GL.h"

namespace vyr {

namespace {

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

EGLDisplay OpenSurfacelessDisplay() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

HeadlessGL::~HeadlessGL() { Destroy(); }

bool HeadlessGL::Create(int major, int minor) {
    Destroy();
    EGLDisplay display = OpenSurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        error_ = "EGL surfaceless platform is not available";
        return false;
    }
    EGLint eglMajor = 0, eglMinor = 0;
    if (!eglInitialize(display, &eglMajor, &eglMinor)) {
        error_ = "eglInitialize failed on the surfaceless platform";
        return false;
    }
    display_ = display;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error_ = "EGL cannot bind the desktop OpenGL API";
        Destroy();
        return false;
    }
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint numConfigs = 0;
    // Surfaceless contexts may also be created without a config; take one when offered.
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
        error_ = "no OpenGL " + std::to_string(major) + "." + std::to_string(minor) + " core context";
        Destroy();
        return false;
    }
    context_ = context;
    if (!MakeCurrent()) {
        error_ = "eglMakeCurrent failed";
        Destroy();
        return false;
    }
    // The context is EGL's, so EGL hands out its core entry points.
    if (gladLoadGL(eglGetProcAddress) == 0 || !glGenFramebuffers || !glCreateShader) {
        error_ = "the OpenGL entry points could not be loaded";
        Destroy();
        return false;
    }
    return true;
}

bool HeadlessGL::MakeCurrent() {
    return context_ && eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                                      static_cast<EGLContext>(context_));
}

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
}

}  // namespace vyr
