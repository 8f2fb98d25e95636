// What the frame needs of the host's GL state, and how it hands that state back.
// A host should call us with default state; real hosts sometimes leave blending, culling,
// scissoring, a colour mask or sampler objects behind, and each of those would change or
// blank our offscreen passes. The frame sets what it relies on once at entry and restores
// exactly what it changed on exit: a few queries per frame and no calls at all for
// a host that hands over default state.
#pragma once

#include "platform/GL.h"

namespace fx {

// Checks done before anything is drawn, so a bad host record fails the frame cleanly
// instead of leaving a GL error behind.
// The input names an existing 2D texture (not 0, not deleted, never made, or of another
// target); a failed probe's own GL error is consumed.
bool HostInputUsable(GLuint texture);
// The framebuffer bound for drawing on entry can be drawn into.
bool HostFramebufferComplete();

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
