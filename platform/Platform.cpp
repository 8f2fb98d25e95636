// Linux and Windows implementations of the platform layer.
#include "platform/Platform.h"

#include <GL/glew.h>

#include <cstdio>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <EGL/egl.h>
#include <GL/glx.h>
#endif

namespace platform {

void* CurrentGLContextKey() {
#if defined(_WIN32)
    return static_cast<void*>(wglGetCurrentContext());
#else
    EGLContext egl = eglGetCurrentContext();
    if (egl != EGL_NO_CONTEXT) return static_cast<void*>(egl);
    return static_cast<void*>(glXGetCurrentContext());
#endif
}

bool LoadGLEntryPointsOnce() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        glewExperimental = GL_TRUE;
        const GLenum result = glewInit();
        // Under EGL on Linux, glewInit has loaded every core entry point before it looks
        // for a GLX display and reports GLEW_ERROR_NO_GLX_DISPLAY (4); the core functions
        // we use are what decide.
        const bool coreLoaded = glCreateShader && glGenFramebuffers && glGenVertexArrays && glUniform2f &&
                                glBlitFramebuffer && glGenQueries;
#if defined(GLEW_ERROR_NO_GLX_DISPLAY)
        loaded = (result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY) && coreLoaded;
#else
        loaded = (result == GLEW_OK || result == 4) && coreLoaded;
#endif
        // GLEW probes extensions in ways a core profile answers with GL_INVALID_ENUM.
        if (loaded) glGetError();
    });
    return loaded;
}

void DebuggerOutput(const char* text) {
#if defined(_WIN32)
    OutputDebugStringA(text);
#else
    std::fputs(text, stderr);
    std::fflush(stderr);
#endif
}

}  // namespace platform
