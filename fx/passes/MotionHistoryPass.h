// Field motion history (group "fields"): where the working input's luma changes, with
// a fading, spreading trail, at field resolution. Publishes `motionField`; the debris
// is born where it says the body moves.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/TileGrid.h"
#include "fx/passes/FxFrame.h"

namespace fx {

class MotionHistoryPass {
public:
    // Texels around its own it reads: one of its last output (the trail's neighbours);
    // the input only at its own taps.
    static constexpr int kReach = 1;
    // What it writes where the input is transparent and no trail is left: no motion,
    // luma 0, a = 1.
    static constexpr float kRest[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool Init();
    // Part of the field group: made with it, cleared, starting cold.
    bool Allocate(FxSize field);
    void Run(FxFrame& frame, const TileGrid* tiles = nullptr);
    // A frame in which nothing reads the history: it is not drawn. The next frame that
    // runs it starts cold, as after a new field size: cleared, two frames without motion.
    void Idle() { idle_ = true; }
    void Release();
    // Whether a still, empty picture leaves the history at rest, so that it may skip tiles:
    // for `Motion_Sens` up to 1, where the shader's threshold stays above 0. A host may
    // send more; then no change at all counts as motion.
    static bool RestsWhereStill(const FxFrameParams& params) { return !(params.motionSens > 1.0f); }

    const FxTargetPair& pair() const { return pair_; }
    const FxWarmup& warmup() const { return warmup_; }
    const FxProgram& program() const { return program_; }

private:
    void ClearToRest();
    FxProgram program_;
    FxTargetPair pair_;  // RGBA16F at the field size
    FxWarmup warmup_;
    bool idle_ = false;  // skipped since it last ran
};

}  // namespace fx
