// Mask fields: the working input reduced to the 480 × fh field (r coverage, a luma)
// and blurred at two radii (g small, b large). Publishes `maskField`.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FxFrame.h"

namespace fx {

class MaskFieldsPass {
public:
    bool Init();
    // True when the field and the blur intermediate exist at this size.
    bool Ready(FxSize field) const { return size_ == field && field_.valid() && intermediate_.valid(); }
    // Makes both anew at the field size and records it; false when they cannot be had.
    bool Allocate(FxSize field);
    // Empties the size record, so that the next frame makes the field group again.
    void ForgetSize() { size_ = FxSize{}; }
    void Run(FxFrame& frame);
    void Release();

    FxSize size() const { return size_; }
    const FxTarget& field() const { return field_; }
    const FxTarget& intermediate() const { return intermediate_; }
    const FxProgram& downsampleProgram() const { return downsample_; }
    const FxProgram& blurProgram() const { return blur_; }

private:
    FxProgram downsample_;
    FxProgram blur_;
    FxTarget field_;         // downsample, then the vertical blur
    FxTarget intermediate_;  // the horizontal blur
    FxSize size_;
};

}  // namespace fx
