// Mask fields: the working input reduced to the 480 × fh field (r coverage, a luma)
// and blurred at two radii (g small, b large). Publishes `maskField`.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FieldTilesPass.h"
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
    // The downsample, over the whole field, with the marks of what is not at rest there
    // (the input, and the state `sources` name), from which the field's tiles are found.
    void Downsample(FxFrame& frame, const FieldTilesPass::Sources& sources);
    // The two blurs, over the tiles that need them (all without `tiles`); publishes
    // `maskField`.
    void Blur(FxFrame& frame, const FieldTilesPass* tiles);
    void Release();

    FxSize size() const { return size_; }
    const FxTarget& field() const { return field_; }
    const FxTarget& intermediate() const { return intermediate_; }
    const FxTarget& marks() const { return marks_; }
    const FxProgram& downsampleProgram() const { return downsample_; }
    const FxProgram& blurProgram() const { return blur_; }

private:
    FxProgram downsample_;
    FxProgram blur_;
    FxTarget field_;         // downsample, then the vertical blur
    FxTarget intermediate_;  // the horizontal blur
    FxTarget marks_;         // RGBA8: what is not at rest, per texel
    FxMultiTarget downsampleWriter_;  // field_ as output 0, marks_ as output 1
    FxSize size_;
};

}  // namespace fx
