/*
 * Binds the shader library's fixed samplers and uniforms onto a draw record. A table maps each
 * unit and sampler name to an FxFrame member. Any member that holds no texture is replaced by a 1
 * × 1 transparent RGBA16F texture, which Ensure creates on first need and Release deletes. Until
 * Ensure succeeds, absent inputs bind texture 0 instead.
 */
#include "fx/passes/LibraryInputs.h"

#include "ffgl/ffglex/ScopedBindings.h"

namespace fx {

namespace {

struct LibrarySampler {
    GLuint unit;
    const char* sampler;
    // Pointer to member, so one constant table serves every frame.
    FxTextureRef FxFrame::*texture;
};

constexpr LibrarySampler kLibrarySamplers[] = {
    {kUnitInput, "inputTexture", &FxFrame::workingInput},
    {kUnitMaskField, "maskField", &FxFrame::maskField},
    {kUnitSpriteTable, "spriteTable", &FxFrame::spriteTable},
    {kUnitMotionField, "motionField", &FxFrame::motionField},
    {kUnitPreTex, "preTex", &FxFrame::preTex},
    {kUnitPhysField, "physField", &FxFrame::physField},
    {kUnitRevealField, "revealField", &FxFrame::revealField},
    {kUnitSpriteTex, "spriteTex", &FxFrame::spriteTex},
    {kUnitStateTex, "stateTex", &FxFrame::stateTex},
    {kUnitInertiaField, "inertiaField", &FxFrame::inertiaField},
};

constexpr const char* kEchoSamplers[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};

// Texel size from a size in texels, or 0 for a zero or negative size so nothing divides by zero;
// 480 gives about 0.00208.
float Inverse(int n) { return n > 0 ? 1.0f / static_cast<float>(n) : 0.0f; }

}  // namespace

bool LibraryInputs::Ensure() {
    // A texture made on an earlier call is kept, so repeated calls are cheap.
    if (blank_) return true;
    glGenTextures(1, &blank_);
    if (!blank_) return false;
    const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glBindTexture(GL_TEXTURE_2D, blank_);
    {
        ffglex::ScopedDefaultUnpack unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 1, 1, 0, GL_RGBA, GL_FLOAT, transparent);
    }
    // Nearest filtering and edge clamping, so any coordinate reads exactly the one transparent
    // texel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void LibraryInputs::Release() {
    if (blank_) glDeleteTextures(1, &blank_);
    blank_ = 0;
}

void LibraryInputs::AddTo(FxDraw& draw, const FxFrame& frame) const {
    for (const LibrarySampler& s : kLibrarySamplers) {
        const FxTextureRef texture = frame.*s.texture;
        draw.Texture(s.unit, s.sampler, texture ? texture.name : blank_);
    }
    // Echo units 9 to 12, one per echoTex entry.
    for (GLuint i = 0; i < 4; ++i) {
        const FxTextureRef echo = frame.echoTex[i];  // past the oldest frame, the oldest repeats
        draw.Texture(kUnitEchoTex0 + i, kEchoSamplers[i], echo ? echo.name : blank_);
    }
    // The state and pre texel sizes come out as 0 when this frame has no state or pre texture.
    draw.Set("maxUV", frame.maxU, frame.maxV)
        .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
        .Set("beatClock", frame.beatClock)
        .Set("echoAge", frame.echoAge[0], frame.echoAge[1], frame.echoAge[2], frame.echoAge[3])
        .SetInt("echoCount", frame.echoCount)
        .Set("stateTexel", Inverse(frame.stateSize.width), Inverse(frame.stateSize.height))
        .Set("stateDt", frame.stateDt)
        .Set("preTexel", Inverse(frame.preSize.width), Inverse(frame.preSize.height));
}

}  // namespace fx
