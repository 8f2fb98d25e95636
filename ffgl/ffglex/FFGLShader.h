// A linked GL program, shared by every holder in the same GL context that compiles the
// byte-identical vertex and fragment texts. Uniform locations are cached per holder,
// so per-frame uniform setting looks names up without allocating.
#pragma once

#include "platform/GL.h"

#include <string>
#include <vector>

namespace ffglex {

class FFGLShader {
public:
    FFGLShader() = default;
    // CPU side only: GL objects are released in Release, with a context current.
    ~FFGLShader() = default;
    FFGLShader(const FFGLShader&) = delete;
    FFGLShader& operator=(const FFGLShader&) = delete;

    // Releases what the holder has, then shares or compiles and links. Compile and link
    // errors go to the debugger output and standard output.
    bool Compile(const std::string& vertexSource, const std::string& fragmentSource);
    bool IsReady() const { return program_ != 0; }
    GLuint GetGLID() const { return program_; }
    void Release();

    // Location of a uniform, looked up once per holder; -1 when the program lacks it.
    GLint FindUniform(const char* name);
    void Set(const char* name, float value);
    void Set(const char* name, float x, float y);
    void Set(const char* name, float x, float y, float z, float w);
    void SetInt(const char* name, int value);

    // Number of live shared-program entries in the process (for tests and diagnostics).
    static size_t SharedProgramCount();

    // What the driver said about one program the kit compiled itself (a shared one is
    // not compiled again): both texts, each stage's compile log and the link log, also
    // when everything succeeded, since a driver may accept a text and still warn.
    struct CompileReport {
        const std::string& vertexSource;
        const std::string& fragmentSource;
        const std::string& vertexLog;
        const std::string& fragmentLog;
        const std::string& linkLog;
        bool linked;
    };
    using CompileObserver = void (*)(const CompileReport& report);
    // Called on the compiling thread for every compile from now on; null turns it off.
    // For tests that hold every program to a silent compiler; frames never compile.
    static void SetCompileObserver(CompileObserver observer);

    struct SharedEntry;  // one entry of the process-wide list, opaque outside the kit

private:
    struct CachedLocation {
        std::string name;
        GLint location;
    };

    SharedEntry* shared_ = nullptr;
    GLuint program_ = 0;
    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
    std::vector<CachedLocation> locations_;
};

// Writes a compile or link failure with its prefix to the debugger output and stdout.
void LogShaderError(const char* prefix, const char* log);

}  // namespace ffglex
