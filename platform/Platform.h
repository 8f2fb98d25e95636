// What the plugin needs from the operating system and the GL window-system layer:
// a key for the current GL context, one-time loading of GL entry points, and the
// debugger output. Windows pieces live behind _WIN32; Linux uses EGL, else GLX.
#pragma once

namespace platform {

// The current GL context as an opaque key (EGL first, then GLX; WGL on Windows).
// Null when no context is current. Objects shared between instances are keyed by it.
void* CurrentGLContextKey();

// Loads the OpenGL entry points with GLEW the first time it is called in the process.
// The outcome is remembered: after a failure every later call fails too.
bool LoadGLEntryPointsOnce();

// Writes text to the debugger output (standard error on Linux and macOS).
void DebuggerOutput(const char* text);

}  // namespace platform
