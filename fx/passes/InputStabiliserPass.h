// Input stabiliser (group "stab"): the host picture with its alpha edge steadied over
// time, made at the host texture's allocated size (capped at the render size when the
// render scale is below 0.999). When it runs, its result is the frame's working input.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FxFrame.h"
#include "fx/TileGrid.h"

namespace fx {

// Weight of the new frame for small changes: 1 − (0.9 × Edge_Smooth)^(60 × dt), so the
// smoothing per second does not depend on the frame rate.
double StabiliserAmin(float edgeSmooth, float dt);

class InputStabiliserPass {
public:
    // Texels around its own it reads of its last output (a bilinear read); the host's
    // picture it reads where a pair texel's read of it falls (input_tiles.glsl).
    static constexpr int kReach = 1;
    bool Init();
    // The pair at this frame's size. `reallocated` tells whether it was made anew (which
    // resets the pass and everything that reads its history). False when it cannot be had.
    bool Ensure(const FxFrame& frame, bool* reallocated);
    // Draws over the tiles that need it (all without `tiles`); publishes the steadied
    // picture as the working input.
    void Run(FxFrame& frame, const TileGrid* tiles = nullptr);
    void Release();

    // Activation bookkeeping: true when this frame activates it after a frame without it.
    bool Activate();
    void Deactivate() { activeLastFrame_ = false; }

    // The size the pair has for this frame.
    static FxSize SizeFor(const FxFrame& frame);

    const FxTargetPair& pair() const { return pair_; }
    FxSize size() const { return size_; }
    FxWarmup& warmup() { return warmup_; }
    const FxProgram& program() const { return program_; }

private:
    FxProgram program_;
    FxTargetPair pair_;  // RGBA8
    FxSize size_;
    FxWarmup warmup_;
    bool activeLastFrame_ = false;
};

}  // namespace fx
