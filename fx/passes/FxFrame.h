// The frame record: everything the passes of one frame share. The driver fills the
// host's side once per frame (input, viewport, sizes, frame step, parameter values);
// each pass publishes its outputs into it for the passes after it.
#pragma once

#include "platform/GL.h"

#include <cmath>

#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "fx/FxDraw.h"
#include "fx/FxTarget.h"
#include "fx/FxWarmup.h"
#include "fx/passes/FrameSizes.h"

namespace fx {

// Share of a trail kept this frame: `Motion_Decay` is the share kept per 1/60 s, capped
// below 1 so that trails always fade.
inline float TrailDecay(float motionDecay, float dt) {
    const double keep = motionDecay < 0.0f ? 0.0 : motionDecay > 0.999f ? 0.999 : static_cast<double>(motionDecay);
    return static_cast<float>(std::pow(keep, 60.0 * static_cast<double>(dt)));
}

// Parameter values the passes read, looked up once per frame by the driver. Absent
// parameters keep these defaults.
struct FxFrameParams {
    bool personScope = true;  // `Scope` "Person", or no `Scope` parameter
    float maskMode = 0.0f;    // 0 alpha, 1 luma key, 2 whole frame
    float lumaKey = 0.12f;
    float edgeSmooth = 0.8f;
    bool revealActive = false;  // reveal switch on, `Motion_Mode` "Motion", `Motion` above 0.001
    float motionSens = NAN;   // NaN when absent: each pass has its own default
    float motionDecay = NAN;
    float inertia = 1.0f;
    float debris = 0.35f;
    float collide = 1.0f;
    float ground = 1.0f;
    float material = 0.0f;
};

struct FxFrame {
    // ---- the host's side, filled by the driver ----
    FxTextureRef input;    // the host's texture
    FxSize inputContent;   // W × H: the picture
    FxSize inputAllocated; // HW × HH, each at least 1
    float maxU = 1.0f;     // the part of the allocation that holds the picture
    float maxV = 1.0f;
    GLint hostViewport[4] = {0, 0, 0, 0};
    float scale = 1.0f;  // render scale
    RenderSize render{kMinRenderSize, kMinRenderSize, kMinRenderSize};
    FxSize field;  // 480 × fh, see FieldSizeFor
    float fieldTexelX = 1.0f / kFieldWidth;
    float fieldTexelY = 1.0f;
    bool bigOutput = false;  // generic inertia low-passed once per frame instead of per pixel
    float dt = 1.0f / 60.0f;  // frame step; updated inside the "fields" group
    double hostTime = 0.0;    // the host's time in seconds
    float beatClock = 0.0f;
    FxFrameParams params;
    const ffglex::FFGLScreenQuad* quad = nullptr;

    // ---- published by the passes; an empty reference reads as the blank texture ----
    FxTextureRef workingInput;  // the input every pass after the stabiliser reads
    // The working input is a fixed-point target of ours (the stabilised picture): every
    // texel it holds is finite, so its reads need no guard against NaN or infinity.
    bool workingInputFinite = false;
    FxTextureRef maskField;
    FxTextureRef motionField;
    FxTextureRef physField;
    FxTextureRef revealField;
    FxTextureRef inertiaField;
    FxTextureRef preTex;
    FxSize preSize;
    FxTextureRef stateTex;
    FxSize stateSize;
    float stateDt = 0.0f;
    FxTextureRef echoTex[4];
    float echoAge[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int echoCount = 0;
    // The effect's sprites of this frame, drawn by the main pass before the effect itself.
    FxTextureRef spriteTex;
    FxTextureRef spriteTable;  // what the sprites' table stage worked out, one texel a sprite
    // Where the main pass draws: an offscreen target, or null for the host framebuffer.
    const FxTarget* mainTarget = nullptr;

    // Empties everything the passes publish, before the first group of a frame.
    void ClearOutputs() {
        workingInput = maskField = motionField = physField = revealField = inertiaField = preTex = stateTex =
            spriteTex = spriteTable = FxTextureRef{};
        workingInputFinite = false;
        preSize = stateSize = FxSize{};
        stateDt = 0.0f;
        for (int i = 0; i < 4; ++i) {
            echoTex[i] = FxTextureRef{};
            echoAge[i] = 0.0f;
        }
        echoCount = 0;
        mainTarget = nullptr;
    }

    // The host viewport, for passes that draw over the host's framebuffer.
    void RestoreHostViewport() const {
        glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    }
};

}  // namespace fx
