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
    // Texels the blurs reach along their axis: the wide kernel (b), 7 taps 3 texels apart,
    // and the small one (g), 4 taps.
    static constexpr int kWideBlurReach = 21;
    static constexpr int kSmallBlurReach = 4;

    bool Init();
    // True when the field and the blur intermediate exist at this size.
    bool Ready(FxSize field) const {
        return size_ == field && downsampled_.valid() && intermediate_.valid() && field_.valid();
    }
    // Makes them anew at the field size and records it; false when they cannot be had.
    bool Allocate(FxSize field);
    // Empties the size record, so that the next frame makes the field group again.
    void ForgetSize() { size_ = FxSize{}; }
    // The downsample, over the tiles where it can write anything (all without `tiles`),
    // with the marks of what is not at rest there (the input, and the state `sources`
    // name), from which the field's other tiles are found.
    void Downsample(FxFrame& frame, const FieldTilesPass::Sources& sources, const FieldTilesPass* tiles);
    // The horizontal blur, over the tiles that need it (all without `tiles`). The vertical
    // one is drawn with the field stabiliser, which steadies its output in the same draw
    // (FieldStabiliserPass::Run).
    void HorizontalBlur(FxFrame& frame, const TileGrid* tiles);
    void Release();

    FxSize size() const { return size_; }
    const FxTarget& downsampled() const { return downsampled_; }
    const FxTarget& field() const { return field_; }
    const FxTarget& intermediate() const { return intermediate_; }
    const FxTarget& marks() const { return marks_; }
    const FxProgram& downsampleProgram() const { return downsample_; }
    const FxProgram& blurProgram() const { return blur_; }

private:
    FxProgram downsample_;        // any working input: every tap guarded against NaN and infinity
    FxProgram downsampleFinite_;  // a working input of finite texels only (FxFrame::workingInputFinite)
    FxProgram blur_;
    // A target of its own for each pass: where a pass skips a tile, its target keeps the
    // rest value its last draw there left, which the next pass may read.
    FxTarget downsampled_;   // the downsample
    FxTarget intermediate_;  // the horizontal blur
    FxTarget field_;         // the vertical blur (FieldStabiliserPass draws it)
    FxTarget marks_;         // RGBA8: what is not at rest, per texel
    FxMultiTarget downsampleWriter_;  // downsampled_ as output 0, marks_ as output 1
    FxSize size_;
};

}  // namespace fx
