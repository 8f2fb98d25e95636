// Framework programs: the kit's shared, location-caching program holder, and the
// fullscreen vertex stage every framework pass is compiled against.
#pragma once

#include <string>

#include "platform/GL.h"

#include "ffgl/ffglex/FFGLShader.h"

namespace fx {

// The kit's shared, location-caching program is the framework's program holder.
using FxProgram = ffglex::FFGLShader;

// Vertex stage of every framework pass: position through, `uv` 0..1 over the target.
extern const char* const kFullscreenVertexSource;

// `fragmentSource` with the input reader (InputReadText) inserted after its #version
// line; the compiler still counts the source's own lines.
std::string WithInputRead(const char* fragmentSource);

// `fragmentSource` with `prelude` inserted after its #version line, the same way.
std::string WithPrelude(const char* fragmentSource, const char* prelude);

// Compiles a framework fragment stage, with the input reader, against the fullscreen
// vertex stage.
inline bool CompileFramework(FxProgram& program, const char* fragmentSource) {
    return program.Compile(kFullscreenVertexSource, WithInputRead(fragmentSource));
}

}  // namespace fx
