/*
 * Compiles the blit program on first need and acquires the shared render-size target; Run enlarges
 * that target over the host viewport only when the main pass drew into it. A failed compile stays
 * latched until Release.
 */
#include "fx/passes/BlitPass.h"

#include "fx/ShaderText.h"

namespace fx {

bool BlitPass::Ensure(const FxFrame& frame) {
    if (failed_) return false;
    if (!program_.IsReady() && !CompileFramework(program_, ShaderTextOrEmpty("fx/passes/blit.glsl"))) {
        failed_ = true;
        return false;
    }
    if (!FxSharedTarget::Acquire(scaledOutput_, frame.render.width, frame.render.height)) {
        // An empty size reports that there is no scaled output this frame.
        size_ = FxSize{};
        return false;
    }
    size_ = FxSize{frame.render.width, frame.render.height};
    return true;
}

void BlitPass::Run(FxFrame& frame) {
    // When Ensure failed, the main pass drew at full size and there is nothing to enlarge.
    if (!scaledOutput_ || frame.mainTarget != &scaledOutput_->target) return;
    RunDraw(FxDraw("blit", program_, frame.hostViewport).Texture(0, "src", scaledOutput_->target.texture()),
            *frame.quad);
}

void BlitPass::Release() {
    program_.Release();
    FxSharedTarget::Drop(scaledOutput_);
    size_ = FxSize{};
    // Clearing the latch lets the next Ensure compile the program again.
    failed_ = false;
}

}  // namespace fx
