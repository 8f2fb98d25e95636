/*
 * Keeps the motion trail in a ping-pong pair of RGBA16F targets at field size. Each Run reads the
 * current member and the working input, draws into the other member, flips the pair and publishes
 * the new current member as `motionField`. Allocate and the first Run after Idle both clear both
 * members to kRest and reset the warmup, so the history starts cold. Idle only sets a flag; the
 * clearing waits for the next Run.
 */
#include "fx/passes/MotionHistoryPass.h"

#include "fx/ShaderText.h"
#include "fx/passes/FieldTilesPass.h"

namespace fx {

bool MotionHistoryPass::Init() {
    return CompileTiled(program_, ShaderTextOrEmpty("fx/passes/motion_history.glsl"));
}

bool MotionHistoryPass::Allocate(FxSize field) {
    warmup_.Reset();
    idle_ = false;
    if (!pair_.Allocate(field.width, field.height, GL_RGBA16F, false)) return false;
    // Both members are cleared, because the first Run reads Current() as `prevTex` and the one
    // after reads the other member.
    ClearToRest();
    return true;
}

// The field's tiles skip texels at rest.
void MotionHistoryPass::ClearToRest() {
    for (const FxTarget& member : pair_.member) member.Clear(kRest[0], kRest[1], kRest[2], kRest[3]);
}

void MotionHistoryPass::Run(FxFrame& frame, const TileGrid* tiles) {
    // The clear happens here rather than in Idle, so a run of skipped frames costs nothing until
    // the history is needed again.
    if (idle_) {
        // A trail and a reference luma from frames ago would show motion that is not there.
        ClearToRest();
        warmup_.Reset();
        idle_ = false;
    }
    const FxFrameParams& p = frame.params;
    // NaN parameters fall back to a sensitivity of 0.5 and a decay of 0.9; the decay is passed
    // through TrailDecay with this frame's dt.
    DrawTiledPass(FxDraw("motion history", program_, pair_.Other())
                .Texture(0, "inputTexture", frame.workingInput)
                .Texture(1, "prevTex", pair_.Current().texture())
                .Set("maxUV", frame.maxU, frame.maxV)
                .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                .Set("sens", std::isnan(p.motionSens) ? 0.5f : p.motionSens)
                .Set("decay", TrailDecay(std::isnan(p.motionDecay) ? 0.9f : p.motionDecay, frame.dt))
                .Set("warm", warmup_.Warm()),
                  tiles, FieldTilesPass::kMotionHistory, *frame.quad);
    // The flip comes after the draw so that Current() is the member just written; the next frame
    // reads it as `prevTex`.
    pair_.Flip();
    warmup_.Ran();
    frame.motionField = FxTextureRef{pair_.Current().texture()};
}

void MotionHistoryPass::Release() {
    program_.Release();
    pair_.Release();
    warmup_ = FxWarmup{};
    idle_ = false;
}

}  // namespace fx
