// The one routine every pass draws with. A pass fills a small draw record (program,
// target, textures on units, uniforms) and hands it over; the routine binds, draws the
// fullscreen quad and puts GL back to the baseline written down in
// ffgl/ffglex/ScopedBindings.h. Fixed-size arrays: a draw allocates nothing. A record
// given more than it holds is refused whole rather than drawn without the rest.
#pragma once

#include "platform/GL.h"

#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "fx/FxProgram.h"
#include "fx/FxTarget.h"

namespace fx {

// A texture somebody else owns: the host's input, the blank texture, a pass's output
// published in the frame record. Never deleted through this handle.
struct FxTextureRef {
    GLuint name = 0;
    explicit operator bool() const { return name != 0; }
};

struct FxDrawTexture {
    GLuint unit = 0;
    const char* sampler = nullptr;
    GLuint texture = 0;
};

struct FxDrawUniform {
    enum Kind { kFloat, kInt };
    const char* name = nullptr;
    Kind kind = kFloat;
    int count = 1;  // floats: 1, 2 or 4
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int intValue = 0;
};

struct FxDraw {
    static constexpr int kMaxTextures = 16;
    static constexpr int kMaxUniforms = 32;

    const char* name = "";        // for error reports
    FxProgram* program = nullptr;
    bool offscreen = false;        // true: bind `framebuffer`; false: draw into the one bound on entry
    GLuint framebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};  // the whole target when offscreen
    bool clear = false;                // clear colour attachment 0 to transparent before drawing
    // Blend each fragment `over` what the target holds (premultiplied: 1, 1 − source
    // alpha) rather than overwrite it; for quads drawn one over the other. The draw states
    // the whole blend of draw buffer 0 and puts back what it found (fx/FxHostState.h).
    bool blendOver = false;

    FxDrawTexture textures[kMaxTextures];
    int textureCount = 0;
    FxDrawUniform uniforms[kMaxUniforms];
    int uniformCount = 0;
    // Set when a texture or uniform did not fit: a draw missing one would be a wrong
    // picture, so the record is not drawn at all and the draw counts as failed.
    bool overflow = false;

    FxDraw() = default;
    FxDraw(const char* drawName, FxProgram& drawProgram, const FxTarget& target)
        : FxDraw(drawName, drawProgram, target.framebuffer(), target.width(), target.height()) {}
    FxDraw(const char* drawName, FxProgram& drawProgram, const FxMultiTarget& target)
        : FxDraw(drawName, drawProgram, target.framebuffer(), target.width(), target.height()) {}
    FxDraw(const char* drawName, FxProgram& drawProgram, GLuint drawFramebuffer, int width, int height)
        : name(drawName), program(&drawProgram), offscreen(true), framebuffer(drawFramebuffer),
          viewport{0, 0, width, height} {}
    FxDraw(const char* drawName, FxProgram& drawProgram, const GLint drawViewport[4])
        : name(drawName), program(&drawProgram), viewport{drawViewport[0], drawViewport[1], drawViewport[2],
                                                          drawViewport[3]} {}

    // A texture on a unit, its sampler pointed at the unit. Returns *this for chaining.
    // Past the array's end the record is marked `overflow` (a programming error: the
    // draw is refused, reported once on standard error and caught by the draw checks).
    FxDraw& Texture(GLuint unit, const char* sampler, GLuint texture);
    FxDraw& Texture(GLuint unit, const char* sampler, FxTextureRef texture) {
        return Texture(unit, sampler, texture.name);
    }
    FxDraw& Set(const char* uniform, float x);
    FxDraw& Set(const char* uniform, float x, float y);
    FxDraw& Set(const char* uniform, float x, float y, float z, float w);
    FxDraw& SetInt(const char* uniform, int value);
};

// Binds everything a draw record names for as long as it lives, so a caller can run
// hooks between binding and drawing (the main pass's effect hooks). On exit: every unit
// it filled emptied, unit 0 active, program 0, framebuffers as found on entry. The
// viewport is left to the pass group, which restores the host's after each group.
class FxDrawScope {
public:
    explicit FxDrawScope(const FxDraw& draw);
    ~FxDrawScope();
    FxDrawScope(const FxDrawScope&) = delete;
    FxDrawScope& operator=(const FxDrawScope&) = delete;

    // False, drawing nothing, for a record that overflowed or that is offscreen without a
    // framebuffer (a target that could not be made): such a record binds no framebuffer
    // and clears nothing either.
    bool Draw(const ffglex::FFGLScreenQuad& quad);
    // `instances` quads placed by the program's vertex stage (fx/tile_quads.glsl and
    // the like) instead of the fullscreen quad; false as Draw.
    bool DrawInstanced(const ffglex::FFGLScreenQuad& quad, int instances);
    // `quads` quads as one list of triangles placed by the vertex stage from the vertex
    // id (FFGLScreenQuad::DrawQuadList); false as Draw.
    bool DrawQuadList(const ffglex::FFGLScreenQuad& quad, int quads);
    // Whether the record may be drawn; false (and reported as a failed draw) when it
    // overflowed or has no framebuffer. A pass that draws its own geometry in the scope
    // asks this first.
    bool Ready() const;

private:
    using QuadDraw = void (*)(const ffglex::FFGLScreenQuad& quad, int count);
    // `drawing` between the observer's two calls, when the record may be drawn.
    bool Observed(const ffglex::FFGLScreenQuad& quad, int count, QuadDraw drawing);

    const FxDraw& draw_;
    bool noTarget_ = false;  // offscreen into framebuffer 0
    GLint previousDraw_ = 0;
    GLint previousRead_ = 0;
    // Draw buffer 0's blend as found, for a draw that blends.
    GLboolean previousBlendOn_ = GL_FALSE;
    GLint previousEquation_[2] = {0, 0};     // colour and alpha
    GLint previousBlend_[4] = {0, 0, 0, 0};  // source and destination factors, colour and alpha
};

// Binds, draws the quad once and restores.
void RunDraw(const FxDraw& draw, const ffglex::FFGLScreenQuad& quad);
// Binds, draws `instances` quads placed by the vertex stage and restores.
void RunInstancedDraw(const FxDraw& draw, const ffglex::FFGLScreenQuad& quad, int instances);

// A hook around every draw, for benchmarks that time the passes one by one: called with
// the draw's name just before the quad is drawn (`drawn` false) and just after (true).
// Off unless set; a frame pays one pointer test per draw for it.
struct FxDrawObserver {
    using Hook = void (*)(const char* drawName, bool drawn);
    static void Set(Hook hook);
};

// Error checks after every draw, for test builds and debugging: off unless switched on.
// A draw that leaves a GL error is counted and the first one remembered (name and code);
// the error is consumed so that the next draw is judged on its own. A record refused for
// overflowing is counted the same way, its code GL_NO_ERROR and FirstOverflowed() true;
// one refused for having no framebuffer with GL_INVALID_FRAMEBUFFER_OPERATION.
struct FxDrawChecks {
    static void Enable(bool on);
    static bool Enabled();
    static int Failures();
    static const char* FirstFailedDraw();
    static GLenum FirstError();
    static bool FirstOverflowed();
    static void Reset();
};

}  // namespace fx
