// Blit: when the render scale is below 0.999 the main pass draws into a shared
// render-size target, and this pass enlarges it over the host viewport (bilinear,
// no blending). The program is compiled on first need and latched off if it fails.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FxFrame.h"

namespace fx {

class BlitPass {
public:
    // The scaled-output target at the render size, the program compiled; false when
    // either cannot be had (the main pass then draws at full size).
    bool Ensure(const FxFrame& frame);
    // Enlarges the scaled output over the host viewport.
    void Run(FxFrame& frame);
    void Release();

    const FxTarget* target() const { return scaledOutput_ ? &scaledOutput_->target : nullptr; }
    const FxSharedTarget* scaledOutput() const { return scaledOutput_; }
    FxSize size() const { return size_; }
    bool failed() const { return failed_; }
    const FxProgram& program() const { return program_; }

private:
    FxProgram program_;
    FxSharedTarget* scaledOutput_ = nullptr;
    FxSize size_;
    bool failed_ = false;  // the program did not compile: no retry until GL re-initialisation
};

}  // namespace fx
