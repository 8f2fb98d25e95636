// Field stabiliser (last pass of "fields"): every channel of the finished mask field
// steadied over time. Its result is the `maskField` every later pass reads.
//
// It is drawn together with the vertical blur, which writes the mask field and its
// steadied value in one draw (dual_blur.glsl with FX_STEADY), and on its own only over
// the tiles where the vertical blur is not drawn.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/TileGrid.h"
#include "fx/passes/FxFrame.h"

namespace fx {

class MaskFieldsPass;

class FieldStabiliserPass {
public:
    // Texels around its own it reads: none (this frame's field and its last output).
    static constexpr int kReach = 0;
    bool Init();
    // Part of the field group, made after the mask fields (`mask` at `field`): starting cold.
    bool Allocate(FxSize field, const MaskFieldsPass& mask);
    // The vertical blur of `mask`'s intermediate into its field, and the field steadied.
    void Run(FxFrame& frame, const MaskFieldsPass& mask, const TileGrid* tiles = nullptr);
    void Release();

    const FxTargetPair& pair() const { return pair_; }
    const FxWarmup& warmup() const { return warmup_; }
    const FxProgram& program() const { return program_; }
    const FxProgram& blurredProgram() const { return blurred_; }

private:
    FxProgram program_;  // the stabiliser alone
    FxProgram blurred_;  // the vertical blur and the stabiliser
    FxTargetPair pair_;  // RGBA16F at the field size
    // The mask field as output 0 and pair member k as output 1.
    FxMultiTarget writers_[2];
    FxWarmup warmup_;
};

}  // namespace fx
