// What the frame needs of the host's GL state, and how it hands that state back.
// A host should call us with default state; real hosts sometimes leave blending, culling,
// scissoring, a colour mask or sampler objects behind, and each of those would change or
// blank our offscreen passes. The frame sets what it relies on once at entry and restores
// exactly what it changed on exit: a few queries per frame and no calls at all for
// a host that hands over default state.
#pragma once

#include "ffgl/FFGLAbi.h"
#include "platform/GL.h"

namespace fx {

// Checks done before anything is drawn or any state moves, so a record that cannot be
// drawn fails the frame cleanly: no GL error, the host's state as it was, and no trace in
// the effect's memory (one empty or garbage frame would kick the body's spring for seconds).
// Each check leaves the GL state as it found it.

// The record's sizes describe its texture: a picture of at least one texel inside an
// allocation no larger than the texture's real one, and the name an existing 2D texture
// with storage (not 0, never made, deleted, without storage, or of another target). A
// failed probe's own GL error is consumed.
bool HostInputUsable(const FFGLTextureStruct& input);
// The framebuffer bound for drawing on entry can be drawn into.
bool HostFramebufferComplete();
// The input is a colour attachment of that framebuffer: drawing would read what it writes.
bool HostInputIsDrawTarget(GLuint texture);

class FxHostStateScope {
public:
    // Texture units whose sampler objects are cleared: every unit the passes bind.
    static constexpr GLuint kSamplerUnits = 16;

    FxHostStateScope();
    ~FxHostStateScope();
    FxHostStateScope(const FxHostStateScope&) = delete;
    FxHostStateScope& operator=(const FxHostStateScope&) = delete;

private:
    unsigned switchedOff_ = 0;  // one bit per entry of the capability table
    bool colorMaskChanged_ = false;
    GLboolean colorMask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    bool polygonModeChanged_ = false;
    GLint polygonMode_[2] = {GL_FILL, GL_FILL};
    unsigned samplersCleared_ = 0;  // one bit per unit
    GLint samplers_[kSamplerUnits] = {};
};

}  // namespace fx
