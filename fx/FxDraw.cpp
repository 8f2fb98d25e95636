/*
 * Builds the draw records and binds, draws and restores GL for them. Texture, Set and SetInt
 * append to a record's fixed arrays or mark it overflowed. An FxDrawScope saves the framebuffer
 * bindings and draw buffer 0's blend, then binds target, program, textures and uniforms. Draw,
 * DrawInstanced and DrawQuadList all pass through Ready and the observer hook. The destructor
 * restores what was saved and, when checks are on, judges the draw by glGetError. All scopes share
 * one process-wide record of checks and failures.
 */
#include "fx/FxDraw.h"

#include <atomic>
#include <cstdio>

namespace fx {

// ---- draw record ----

FxDraw& FxDraw::Texture(GLuint unit, const char* sampler, GLuint texture) {
    // Appends while there is room; a 17th texture is dropped and `overflow` set, so Ready later
    // refuses the whole record rather than drawing it without that texture.
    if (textureCount < kMaxTextures)
        textures[textureCount++] = FxDrawTexture{unit, sampler, texture};
    else
        overflow = true;
    return *this;
}

namespace {
// Unused components stay zero; `count` tells the scope which Set overload (1, 2 or 4 floats) to
// call.
FxDrawUniform FloatUniform(const char* name, int count, float x, float y, float z, float w) {
    FxDrawUniform u;
    u.name = name;
    u.count = count;
    u.value[0] = x;
    u.value[1] = y;
    u.value[2] = z;
    u.value[3] = w;
    return u;
}
}  // namespace

FxDraw& FxDraw::Set(const char* uniform, float x) {
    if (uniformCount < kMaxUniforms)
        uniforms[uniformCount++] = FloatUniform(uniform, 1, x, 0, 0, 0);
    else
        overflow = true;
    return *this;
}

FxDraw& FxDraw::Set(const char* uniform, float x, float y) {
    if (uniformCount < kMaxUniforms)
        uniforms[uniformCount++] = FloatUniform(uniform, 2, x, y, 0, 0);
    else
        overflow = true;
    return *this;
}

FxDraw& FxDraw::Set(const char* uniform, float x, float y, float z, float w) {
    if (uniformCount < kMaxUniforms)
        uniforms[uniformCount++] = FloatUniform(uniform, 4, x, y, z, w);
    else
        overflow = true;
    return *this;
}

FxDraw& FxDraw::SetInt(const char* uniform, int value) {
    if (uniformCount < kMaxUniforms) {
        FxDrawUniform u;
        u.name = uniform;
        // The kind routes this entry to SetInt in the scope; its float values stay zero.
        u.kind = FxDrawUniform::kInt;
        u.intValue = value;
        uniforms[uniformCount++] = u;
    } else {
        overflow = true;
    }
    return *this;
}

// ---- binding and drawing ----

namespace {
// Shared by every scope. Only the draw that takes the failure count from zero writes the
// first-failure fields, which are not atomic.
std::atomic<bool> gChecks{false};
std::atomic<int> gFailures{0};
const char* gFirstFailedDraw = nullptr;
GLenum gFirstError = GL_NO_ERROR;
bool gFirstOverflowed = false;
std::atomic<bool> gOverflowReported{false};
std::atomic<FxDrawObserver::Hook> gObserver{nullptr};

void CountFailure(const char* name, GLenum error, bool overflowed) {
    // fetch_add returns the count before adding, so only the first failure since Reset records its
    // name, code and overflow flag; later ones only raise the count.
    if (gFailures.fetch_add(1) == 0) {
        gFirstFailedDraw = name;
        gFirstError = error;
        gFirstOverflowed = overflowed;
    }
}

void CheckDraw(const char* name) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    // Drains any further queued errors so the next draw's check starts empty; only the first code
    // is kept.
    while (glGetError() != GL_NO_ERROR) {
    }
    CountFailure(name, error, false);
}

// Once per process: a record that overflows does so every frame.
void ReportOverflow(const char* name) {
    // exchange returns the previous flag, so only the first overflow in the process prints. The
    // failure is still counted on every call while checks are on.
    if (!gOverflowReported.exchange(true))
        std::fprintf(stderr, "vyr: draw \"%s\" names more textures or uniforms than a draw record holds; not drawn\n",
                     name ? name : "");
    if (gChecks.load(std::memory_order_relaxed)) CountFailure(name, GL_NO_ERROR, true);
}
}  // namespace


FxDrawScope::FxDrawScope(const FxDraw& draw) : draw_(draw), noTarget_(draw.offscreen && draw.framebuffer == 0) {
    // Both bindings are saved before binding, because glBindFramebuffer(GL_FRAMEBUFFER) below
    // replaces draw and read together.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
    // Not offscreen: the draw goes into whatever framebuffer is bound on entry.
    if (draw.offscreen && !noTarget_) glBindFramebuffer(GL_FRAMEBUFFER, draw.framebuffer);
    glViewport(draw.viewport[0], draw.viewport[1], draw.viewport[2], draw.viewport[3]);
    if (draw.offscreen && draw.clear && !noTarget_) {
        // Leaves the host's clear colour alone.
        const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, transparent);
    }
    if (draw.blendOver) {
        // Draw buffer 0 only: a host's blend of any other buffer stays as it is.
        previousBlendOn_ = glIsEnabledi(GL_BLEND, 0);
        glGetIntegeri_v(GL_BLEND_EQUATION_RGB, 0, &previousEquation_[0]);
        glGetIntegeri_v(GL_BLEND_EQUATION_ALPHA, 0, &previousEquation_[1]);
        glGetIntegeri_v(GL_BLEND_SRC_RGB, 0, &previousBlend_[0]);
        glGetIntegeri_v(GL_BLEND_DST_RGB, 0, &previousBlend_[1]);
        glGetIntegeri_v(GL_BLEND_SRC_ALPHA, 0, &previousBlend_[2]);
        glGetIntegeri_v(GL_BLEND_DST_ALPHA, 0, &previousBlend_[3]);
        glBlendEquationi(0, GL_FUNC_ADD);
        glBlendFunci(0, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnablei(GL_BLEND, 0);
    }
    // The record must name a program, as every constructor but the default one does.
    FxProgram& program = *draw.program;
    glUseProgram(program.GetGLID());
    for (int i = 0; i < draw.textureCount; ++i) {
        const FxDrawTexture& t = draw.textures[i];
        glActiveTexture(GL_TEXTURE0 + t.unit);
        glBindTexture(GL_TEXTURE_2D, t.texture);
        // The sampler is pointed at its unit number; for example, unit 3 gives SetInt(sampler, 3).
        program.SetInt(t.sampler, static_cast<int>(t.unit));
    }
    glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < draw.uniformCount; ++i) {
        const FxDrawUniform& u = draw.uniforms[i];
        // Int entries go to SetInt. Float entries go by count: 1, 2, or any other count treated as
        // four floats.
        if (u.kind == FxDrawUniform::kInt)
            program.SetInt(u.name, u.intValue);
        else if (u.count == 1)
            program.Set(u.name, u.value[0]);
        else if (u.count == 2)
            program.Set(u.name, u.value[0], u.value[1]);
        else
            program.Set(u.name, u.value[0], u.value[1], u.value[2], u.value[3]);
    }
}

FxDrawScope::~FxDrawScope() {
    // Empties only the units this record filled, leaving unit 0 active afterwards.
    for (int i = 0; i < draw_.textureCount; ++i) {
        glActiveTexture(GL_TEXTURE0 + draw_.textures[i].unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
    if (draw_.blendOver) {
        // Blending is switched off again only if it was off on entry.
        if (!previousBlendOn_) glDisablei(GL_BLEND, 0);
        glBlendEquationSeparatei(0, static_cast<GLenum>(previousEquation_[0]), static_cast<GLenum>(previousEquation_[1]));
        glBlendFuncSeparatei(0, static_cast<GLenum>(previousBlend_[0]), static_cast<GLenum>(previousBlend_[1]),
                             static_cast<GLenum>(previousBlend_[2]), static_cast<GLenum>(previousBlend_[3]));
    }
    // Framebuffers are put back only for offscreen records, the only ones that may have bound one.
    if (draw_.offscreen) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
    }
    // Judged after the restore, so a binding that fails on the way out is seen too.
    if (gChecks.load(std::memory_order_relaxed)) CheckDraw(draw_.name);
}


bool FxDrawScope::Ready() const {
    // A missing target counts as GL_INVALID_FRAMEBUFFER_OPERATION, but only while checks are on.
    if (noTarget_) {
        if (gChecks.load(std::memory_order_relaxed)) CountFailure(draw_.name, GL_INVALID_FRAMEBUFFER_OPERATION, false);
        return false;
    }
    if (!draw_.overflow) return true;
    ReportOverflow(draw_.name);
    return false;
}

bool FxDrawScope::Observed(const ffglex::FFGLScreenQuad& quad, int count, QuadDraw drawing) {
    if (!Ready()) return false;
    // Loaded once, so both calls go to the same hook even if Set runs during the draw.
    const FxDrawObserver::Hook observer = gObserver.load(std::memory_order_relaxed);
    if (observer) observer(draw_.name, false);
    drawing(quad, count);
    if (observer) observer(draw_.name, true);
    return true;
}

bool FxDrawScope::Draw(const ffglex::FFGLScreenQuad& quad) {
    // A lambda without captures converts to the QuadDraw function pointer.
    return Observed(quad, 1, [](const ffglex::FFGLScreenQuad& q, int) { q.Draw(); });
}

bool FxDrawScope::DrawInstanced(const ffglex::FFGLScreenQuad& quad, int instances) {
    return Observed(quad, instances, [](const ffglex::FFGLScreenQuad& q, int n) { q.DrawInstanced(n); });
}

bool FxDrawScope::DrawQuadList(const ffglex::FFGLScreenQuad& quad, int quads) {
    return Observed(quad, quads, [](const ffglex::FFGLScreenQuad& q, int n) { q.DrawQuadList(n); });
}

void RunDraw(const FxDraw& draw, const ffglex::FFGLScreenQuad& quad) {
    // The scope's destructor restores state when this function returns; the result of Draw is not
    // used.
    FxDrawScope scope(draw);
    scope.Draw(quad);
}

void RunInstancedDraw(const FxDraw& draw, const ffglex::FFGLScreenQuad& quad, int instances) {
    FxDrawScope scope(draw);
    scope.DrawInstanced(quad, instances);
}

// ---- observer and checks ----

void FxDrawObserver::Set(Hook hook) { gObserver.store(hook); }

// Switching checks on or off keeps the counts; only Reset clears them.
void FxDrawChecks::Enable(bool on) { gChecks.store(on); }
bool FxDrawChecks::Enabled() { return gChecks.load(); }
int FxDrawChecks::Failures() { return gFailures.load(); }
const char* FxDrawChecks::FirstFailedDraw() { return gFirstFailedDraw ? gFirstFailedDraw : ""; }
GLenum FxDrawChecks::FirstError() { return gFirstError; }
bool FxDrawChecks::FirstOverflowed() { return gFirstOverflowed; }
// The once-per-process overflow message flag is not cleared here.
void FxDrawChecks::Reset() {
    gFailures.store(0);
    gFirstFailedDraw = nullptr;
    gFirstError = GL_NO_ERROR;
    gFirstOverflowed = false;
}

}  // namespace fx
