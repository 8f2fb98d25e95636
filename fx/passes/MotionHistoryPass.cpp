#include "fx/passes/MotionHistoryPass.h"

#include "fx/ShaderText.h"

namespace fx {

bool MotionHistoryPass::Init() {
    return CompileFramework(program_, ShaderTextOrEmpty("fx/passes/motion_history.glsl"));
}

bool MotionHistoryPass::Allocate(FxSize field) {
    warmup_.Reset();
    idle_ = false;
    return pair_.Allocate(field.width, field.height, GL_RGBA16F, true);
}

void MotionHistoryPass::Run(FxFrame& frame) {
    if (idle_) {
        // A trail and a reference luma from frames ago would show motion that is not there.
        pair_.member[0].Clear();
        pair_.member[1].Clear();
        warmup_.Reset();
        idle_ = false;
    }
    const FxFrameParams& p = frame.params;
    RunDraw(FxDraw("motion history", program_, pair_.Other())
                .Texture(0, "inputTexture", frame.workingInput)
                .Texture(1, "prevTex", pair_.Current().texture())
                .Set("maxUV", frame.maxU, frame.maxV)
                .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                .Set("sens", std::isnan(p.motionSens) ? 0.5f : p.motionSens)
                .Set("decay", TrailDecay(std::isnan(p.motionDecay) ? 0.9f : p.motionDecay, frame.dt))
                .Set("warm", warmup_.Warm()),
            *frame.quad);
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
