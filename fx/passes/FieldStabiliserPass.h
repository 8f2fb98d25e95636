// Field stabiliser (last pass of "fields"): every channel of the finished mask field
// steadied over time. Its result is the `maskField` every later pass reads.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/TileGrid.h"
#include "fx/passes/FxFrame.h"

namespace fx {

class FieldStabiliserPass {
public:
    // Texels around its own it reads: none (this frame's field and its last output).
    static constexpr int kReach = 0;
    bool Init();
    // Part of the field group: made with it, starting cold.
    bool Allocate(FxSize field);
    // `field` is this frame's blurred mask field.
    void Run(FxFrame& frame, const FxTarget& field, const TileGrid* tiles = nullptr);
    void Release();

    const FxTargetPair& pair() const { return pair_; }
    const FxWarmup& warmup() const { return warmup_; }
    const FxProgram& program() const { return program_; }

private:
    FxProgram program_;
    FxTargetPair pair_;  // RGBA16F at the field size
    FxWarmup warmup_;
};

}  // namespace fx
