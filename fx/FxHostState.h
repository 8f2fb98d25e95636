// What the frame needs of the host's GL state, and how it hands that state back.
// A host should call us with default state; real hosts sometimes leave blending, culling,
// scissoring, a colour mask, sample coverage, draw buffers or sampler objects behind, and
// each of those would change or blank our passes. The frame sets what it relies on once
// at entry and restores exactly what it changed on exit: a few queries per frame and no
// calls at all for a host that hands over default state.
//
// Who owns each piece of state, the one place that says so. "Frame": FxHostStateScope
// sets it at entry and puts the host's value back on exit. "Draw": FxDrawScope sets it
// for one draw and puts back what it found. A draw into several targets at once
// (FxMultiTarget) writes draw buffers 0 up to its limit, so the per-buffer state of those
// is the frame's; the per-buffer state of the buffers beyond is never touched.
//
//   state                                                   owner  value in the passes
//   blend (buffers of FxMultiTarget), scissor (viewport 0),  frame  off
//     culling, depth, stencil, logic op, rasterizer
//     discard, sample coverage, alpha to coverage, alpha
//     to one, sample mask
//   colour write mask (buffers of FxMultiTarget)            frame  all four channels
//   polygon mode                                            frame  fill
//   sampler objects on units 0..15                          frame  none
//   draw buffers of the host's framebuffer                  frame  the first the host named, alone
//   blend on buffer 0, its equations and factors            draw   a draw that blends `over`: on,
//                                                                  add, (1, 1 - source alpha) for
//                                                                  colour and alpha alike
//   framebuffer bindings, program, texture units,           draw   as FxDraw.h says
//     active unit, viewport
//   blend colour                                            nobody no factor the passes use reads it
//   pixel unpack state                                      ScopedDefaultUnpack, around uploads
#pragma once

#include "ffgl/FFGLAbi.h"
#include "fx/FxTarget.h"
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

    // Most draw buffers looked at; GL guarantees 8.
    static constexpr int kMaxDrawBuffers = 16;
    // The draw buffers a pass writes: a draw into several targets writes this many.
    static constexpr int kWrittenBuffers = FxMultiTarget::kMaxTargets;

private:
    // One bit per entry of the capability table and written buffer (entry × kWrittenBuffers
    // + buffer; an entry not kept per buffer uses buffer 0 only).
    unsigned long long switchedOff_ = 0;
    unsigned colorMaskChanged_ = 0;  // one bit per written buffer
    GLboolean colorMask_[kWrittenBuffers][4] = {};
    bool polygonModeChanged_ = false;
    GLint polygonMode_[2] = {GL_FILL, GL_FILL};
    unsigned samplersCleared_ = 0;  // one bit per unit
    GLint samplers_[kSamplerUnits] = {};
    int drawBufferCount_ = 0;  // the host's draw buffers, saved when changed
    GLenum drawBuffers_[kMaxDrawBuffers] = {};
};

}  // namespace fx
