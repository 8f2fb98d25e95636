/*
 * Compiles its program on the first Run and latches `failed_` if that fails; every later Run then
 * returns at once until Release clears the flag. The RGBA8 pair takes the stabiliser's size and is
 * made only while invalid. ReleasePair drops it when the stabiliser's pair is remade. Each Run
 * compares the stabiliser's current and previous pictures, blends that with its own last trail
 * into the other member, and flips. Publish exposes the current member as `revealField` on its
 * own, so it works in frames that do not run.
 */
#include "fx/passes/RevealHistoryPass.h"

#include <algorithm>
#include <cmath>

#include "fx/ShaderText.h"
#include "fx/passes/InputStabiliserPass.h"
#include "fx/passes/InputTilesPass.h"

namespace fx {

void RevealHistoryPass::Run(FxFrame& frame, InputStabiliserPass& stabiliser, const TileGrid* tiles) {
    if (failed_) return;
    if (!program_.IsReady() && !CompileTiled(program_, ShaderTextOrEmpty("fx/passes/reveal_history.glsl"))) {
        failed_ = true;
        return;
    }
    const FxSize size = stabiliser.size();
    if (!pair_.valid()) {
        warmup_.Reset();
        // The warmup is reset before the allocation, so a pair that is made later still starts
        // cold.
        if (!pair_.Allocate(size.width, size.height, GL_RGBA8, true)) return;
    }
    const FxFrameParams& p = frame.params;
    const float decay = TrailDecay(std::isnan(p.motionDecay) ? 0.92f : p.motionDecay, frame.dt);
    // `warm` is 1 only when neither this warmup's counter nor the stabiliser's is above 0.
    const bool warm = warmup_.counter < 1 && stabiliser.warmup().counter < 1;
    const FxTargetPair& picture = stabiliser.pair();
    DrawTiledPass(FxDraw("reveal history", program_, pair_.Other())
                .Texture(0, "curTex", picture.Current().texture())
                .Texture(1, "prevTex", picture.member[1 - picture.current].texture())
                .Texture(2, "histTex", pair_.Current().texture())
                .Set("texel", 1.0f / static_cast<float>(size.width), 1.0f / static_cast<float>(size.height))
                .Set("thr", Threshold(p))
                .Set("decay", decay)
                .Set("warm", warm ? 1.0f : 0.0f),
                  tiles, InputTilesPass::kRevealHistory, *frame.quad);
    pair_.Flip();
    warmup_.Ran();
}

float RevealHistoryPass::Threshold(const FxFrameParams& params) {
    const float sens = std::isnan(params.motionSens) ? 0.6f : params.motionSens;
    // With the default sensitivity of 0.6 the threshold is 0.14 − 0.066 = 0.074; from a
    // sensitivity of about 1.27 upward it is 0 or less.
    return 0.14f - sens * 0.11f;
}

void RevealHistoryPass::Publish(FxFrame& frame) const {
    // Nothing is published until the pair exists.
    if (pair_.Current().valid()) frame.revealField = FxTextureRef{pair_.Current().texture()};
}

void RevealHistoryPass::Release() {
    program_.Release();
    pair_.Release();
    warmup_ = FxWarmup{};
    activeLastFrame_ = false;
    // Clearing `failed_` lets the next Run try to compile again.
    failed_ = false;
}

}  // namespace fx
