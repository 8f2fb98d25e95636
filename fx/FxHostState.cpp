#include "fx/FxHostState.h"

namespace fx {

namespace {

// Capabilities that must be off for a pass to overwrite its target: each one left on by a
// host changes what a draw or a clear writes. Blending is kept per draw buffer, and a
// draw into several targets writes every buffer up to FxMultiTarget's limit; the scissor
// test is kept per viewport, and the passes use viewport 0 alone. The sample operations
// act only on a multisampled framebuffer: a host's, drawn into directly.
struct Capability {
    GLenum name;
    GLuint indices;  // 0: not indexed; else the indices the passes use, from 0
};
constexpr GLuint kWritten = FxHostStateScope::kWrittenBuffers;
constexpr Capability kCapabilities[] = {
    {GL_BLEND, kWritten},
    {GL_SCISSOR_TEST, 1},
    {GL_CULL_FACE, 0},
    {GL_DEPTH_TEST, 0},
    {GL_STENCIL_TEST, 0},
    {GL_COLOR_LOGIC_OP, 0},
    {GL_RASTERIZER_DISCARD, 0},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, 0},
    {GL_SAMPLE_ALPHA_TO_ONE, 0},
    {GL_SAMPLE_COVERAGE, 0},
    {GL_SAMPLE_MASK, 0},
};
constexpr int kCapabilityCount = static_cast<int>(sizeof kCapabilities / sizeof kCapabilities[0]);
static_assert(kCapabilityCount * kWritten <= 64, "the switched-off bits fit one word");

bool IsOn(const Capability& c, GLuint index) {
    return c.indices ? glIsEnabledi(c.name, index) : glIsEnabled(c.name);
}

void Switch(const Capability& c, GLuint index, bool on) {
    if (c.indices)
        on ? glEnablei(c.name, index) : glDisablei(c.name, index);
    else
        on ? glEnable(c.name) : glDisable(c.name);
}

GLuint IndicesOf(const Capability& c) { return c.indices ? c.indices : 1; }

unsigned long long Bit(int capability, GLuint index) { return 1ull << (capability * kWritten + index); }

}  // namespace

bool HostInputUsable(const FFGLTextureStruct& input) {
    if (input.Width == 0 || input.Height == 0 || input.Width > input.HardwareWidth ||
        input.Height > input.HardwareHeight)
        return false;
    const GLuint texture = input.Handle;
    if (texture == 0 || !glIsTexture(texture)) return false;
    GLint activeUnit = GL_TEXTURE0, hostBinding = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &hostBinding);
    // Binding a texture of another target to GL_TEXTURE_2D fails and leaves the binding
    // as it was; that is the cheap way to tell in GL 4.1.
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    bool usable = static_cast<GLuint>(bound) == texture;
    if (usable) {
        // A name that was only generated and bound has a level 0 of 0 × 0.
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        usable = input.HardwareWidth <= static_cast<uint32_t>(width) &&
                 input.HardwareHeight <= static_cast<uint32_t>(height);
    } else {
        glGetError();  // the GL_INVALID_OPERATION of the probe
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(hostBinding));
    glActiveTexture(static_cast<GLenum>(activeUnit));
    return usable;
}

bool HostFramebufferComplete() {
    return glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool HostInputIsDrawTarget(GLuint texture) {
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    if (framebuffer == 0) return false;  // the default framebuffer holds no textures
    GLint attachments = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    for (GLint i = 0; i < attachments; ++i) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        GLint type = GL_NONE;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                              &type);
        if (type != GL_TEXTURE) continue;
        GLint name = 0;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                              &name);
        if (static_cast<GLuint>(name) == texture) return true;
    }
    return false;
}

FxHostStateScope::FxHostStateScope() {
    for (int i = 0; i < kCapabilityCount; ++i)
        for (GLuint index = 0; index < IndicesOf(kCapabilities[i]); ++index) {
            if (!IsOn(kCapabilities[i], index)) continue;
            Switch(kCapabilities[i], index, false);
            switchedOff_ |= Bit(i, index);
        }
    for (GLuint buffer = 0; buffer < kWritten; ++buffer) {
        GLboolean* mask = colorMask_[buffer];
        glGetBooleani_v(GL_COLOR_WRITEMASK, buffer, mask);
        if (mask[0] && mask[1] && mask[2] && mask[3]) continue;
        glColorMaski(buffer, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        colorMaskChanged_ |= 1u << buffer;
    }
    glGetIntegerv(GL_POLYGON_MODE, polygonMode_);
    if (polygonMode_[0] != GL_FILL) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        polygonModeChanged_ = true;
    }
    // A sampler object overrides the filtering and wrapping our textures are made with.
    for (GLuint unit = 0; unit < kSamplerUnits; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(GL_SAMPLER_BINDING, &samplers_[unit]);
        if (samplers_[unit] == 0) continue;
        glBindSampler(unit, 0);
        samplersCleared_ |= 1u << unit;
    }
    glActiveTexture(GL_TEXTURE0);
    // A pass drawn into the host's framebuffer writes fragment output 0 only. It goes to
    // the first buffer the host named (most often its colour attachment 0), and no other
    // buffer receives what an output the programs do not write would hold.
    GLint count = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &count);
    count = count < kMaxDrawBuffers ? count : kMaxDrawBuffers;
    GLenum first = GL_NONE;
    bool beyondFirst = false;  // a buffer past draw buffer 0 is named
    for (GLint i = 0; i < count; ++i) {
        GLint buffer = GL_NONE;
        glGetIntegerv(GL_DRAW_BUFFER0 + static_cast<GLenum>(i), &buffer);
        drawBuffers_[i] = static_cast<GLenum>(buffer);
        if (buffer == GL_NONE) continue;
        if (first == GL_NONE) first = static_cast<GLenum>(buffer);
        if (i > 0) beyondFirst = true;
    }
    if (beyondFirst) {
        drawBufferCount_ = count;
        glDrawBuffer(first);
    }
}

FxHostStateScope::~FxHostStateScope() {
    // The host's framebuffer is bound again by now: the passes restore their bindings.
    if (drawBufferCount_ > 0) glDrawBuffers(drawBufferCount_, drawBuffers_);
    for (GLuint unit = 0; unit < kSamplerUnits; ++unit)
        if (samplersCleared_ & (1u << unit)) glBindSampler(unit, static_cast<GLuint>(samplers_[unit]));
    if (polygonModeChanged_) glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode_[0]));
    for (GLuint buffer = 0; buffer < kWritten; ++buffer) {
        const GLboolean* mask = colorMask_[buffer];
        if (colorMaskChanged_ & (1u << buffer)) glColorMaski(buffer, mask[0], mask[1], mask[2], mask[3]);
    }
    for (int i = 0; i < kCapabilityCount; ++i)
        for (GLuint index = 0; index < IndicesOf(kCapabilities[i]); ++index)
            if (switchedOff_ & Bit(i, index)) Switch(kCapabilities[i], index, true);
}

}  // namespace fx
