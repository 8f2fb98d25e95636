// Framework programs and the one routine that runs a pass: bind the target, use the
// program, put inputs on their units, draw the quad, and put everything back.
#pragma once

#include <GL/glew.h>

#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "fx/FxTarget.h"

namespace fx {

// The kit's shared, location-caching program is the framework's program holder.
using FxProgram = ffglex::FFGLShader;

// Vertex stage of every framework pass: position through, `uv` 0..1 over the target.
extern const char* const kFullscreenVertexSource;

// Compiles a framework fragment stage against the fullscreen vertex stage.
inline bool CompileFramework(FxProgram& program, const char* fragmentSource) {
    return program.Compile(kFullscreenVertexSource, fragmentSource);
}

// One fullscreen draw. Construction binds the target's framebuffer (previous draw and
// read bindings saved), sets the viewport to the target and uses the program; the
// destructor empties every unit it filled, leaves unit 0 active, stops using the program
// and restores the framebuffers. The viewport is left for the frame driver to restore.
class FxPass {
public:
    // Draw into an offscreen target.
    FxPass(FxProgram& program, const FxTarget& target);
    // Draw into whatever framebuffer is bound, inside the given viewport.
    FxPass(FxProgram& program, GLint x, GLint y, GLsizei width, GLsizei height);
    ~FxPass();
    FxPass(const FxPass&) = delete;
    FxPass& operator=(const FxPass&) = delete;

    // Binds a texture on a unit and points the named sampler at it.
    FxPass& Texture(GLuint unit, const char* sampler, GLuint texture);
    FxPass& Set(const char* name, float value) {
        program_.Set(name, value);
        return *this;
    }
    FxPass& Set(const char* name, float x, float y) {
        program_.Set(name, x, y);
        return *this;
    }
    void Draw(const ffglex::FFGLScreenQuad& quad) { quad.Draw(); }

private:
    static constexpr int kMaxUnits = 16;
    FxProgram& program_;
    GLint previousDraw_ = 0;
    GLint previousRead_ = 0;
    bool boundFramebuffer_ = false;
    GLuint units_[kMaxUnits] = {};
    int unitCount_ = 0;
};

}  // namespace fx
