// Linux and Windows implementations of the platform layer.
#include "platform/Platform.h"

#include "platform/GL.h"

#include <climits>
#include <cstdio>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <EGL/egl.h>
#include <GL/glx.h>
#endif

namespace platform {

// ---- GL context key ----

void* CurrentGLContextKey() {
#if defined(_WIN32)
    return static_cast<void*>(wglGetCurrentContext());
#else
    EGLContext egl = eglGetCurrentContext();
    if (egl != EGL_NO_CONTEXT) return static_cast<void*>(egl);
    return static_cast<void*>(glXGetCurrentContext());
#endif
}

// ---- GL entry points ----

#if defined(_WIN32)
namespace {

// wglGetProcAddress knows only what the driver adds beyond OpenGL 1.1; the 1.1 functions
// are opengl32.dll's own exports. Some drivers answer 1, 2, 3 or -1 instead of null for a
// name they do not know, so those count as "not found" too.
GLADapiproc WglProcAddress(const char* name) {
    PROC proc = wglGetProcAddress(name);
    const intptr_t value = reinterpret_cast<intptr_t>(proc);
    if (value >= -1 && value <= 3) {
        static const HMODULE opengl32 = GetModuleHandleW(L"opengl32.dll");
        proc = opengl32 ? GetProcAddress(opengl32, name) : nullptr;
    }
    return reinterpret_cast<GLADapiproc>(proc);
}

bool LoadGLEntryPoints() {
    // Zero means no context is current or its version could not be read.
    return gladLoadGL(WglProcAddress) != 0;
}

}  // namespace
#else
namespace {

// Core entry points through whichever window-system layer made the current context.
GLADapiproc EglOrGlxProcAddress(const char* name) {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) return eglGetProcAddress(name);
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

bool LoadGLEntryPoints() {
    // Zero means no context is current or its version could not be read.
    return gladLoadGL(EglOrGlxProcAddress) != 0;
}

}  // namespace
#endif

bool LoadGLEntryPointsOnce() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        loaded = LoadGLEntryPoints() && glCreateShader && glGenFramebuffers && glGenVertexArrays && glUniform2f &&
                 glBlitFramebuffer && glGenQueries;
    });
    return loaded;
}

// ---- debugger output ----

void DebuggerOutput(const char* text) {
#if defined(_WIN32)
    OutputDebugStringW(WideFromUtf8(text ? text : "").c_str());
#else
    std::fputs(text ? text : "", stderr);
    std::fflush(stderr);
#endif
}

// ---- text ----

#if defined(_WIN32)

std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty() || text.size() > INT_MAX) return std::wstring();
    const int bytes = static_cast<int>(text.size());
    UINT codePage = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    int count = MultiByteToWideChar(codePage, flags, text.data(), bytes, nullptr, 0);
    if (count <= 0) {  // not UTF-8: text from a narrow Windows call, in the ANSI code page
        codePage = CP_ACP;
        flags = 0;
        count = MultiByteToWideChar(codePage, flags, text.data(), bytes, nullptr, 0);
        if (count <= 0) return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), bytes, &wide[0], count);
    return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty() || text.size() > INT_MAX) return std::string();
    const int units = static_cast<int>(text.size());
    const int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return std::string();
    std::string utf8(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), units, &utf8[0], count, nullptr, nullptr);
    return utf8;
}

#endif

}  // namespace platform
