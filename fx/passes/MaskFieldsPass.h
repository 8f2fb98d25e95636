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
    // The field and the blur intermediate at the field size; false when they cannot be had.
    // `reallocated` tells whether this call made new targets.
    bool Ensure(FxSize field, bool* reallocated = nullptr);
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
