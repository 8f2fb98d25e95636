// What the plugin needs from the operating system and the GL window-system layer:
// a key for the current GL context, one-time loading of GL entry points, the debugger
// output, and UTF-8 to UTF-16 on Windows. Windows pieces live behind _WIN32; Linux uses
// EGL, else GLX. Per-user folders and files: platform/UserFolders.h.
#pragma once

#include <string>

namespace platform {

// The current GL context as an opaque key (EGL first, then GLX; WGL on Windows).
// Null when no context is current. Objects shared between instances are keyed by it.
void* CurrentGLContextKey();

// Loads the OpenGL 4.1 core entry points from the current context the first time it is
// called in the process.
// The outcome is remembered: after a failure every later call fails too.
bool LoadGLEntryPointsOnce();

// Writes text (UTF-8) to the debugger output (standard error on Linux and macOS).
void DebuggerOutput(const char* text);

#if defined(_WIN32)
// UTF-8 to UTF-16 for the wide-character calls. Text that is not valid UTF-8 is taken to
// be in the system's ANSI code page, which is what narrow Windows calls hand out.
std::wstring WideFromUtf8(const std::string& text);
// UTF-16 from a Windows call to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8FromWide(const std::wstring& text);
#endif

}  // namespace platform
