// Reveal history (group "stab", after the input stabiliser): a fading trail of where the
// stabilised picture changes, at its resolution, read by the main wrapper as
// `revealField` to show the effect only where the performer moves. The program is
// compiled on first need and latched off if it fails.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FxFrame.h"
#include "fx/TileGrid.h"

namespace fx {

class InputStabiliserPass;

class RevealHistoryPass {
public:
    // Texels around its own it reads: one of both stabilised pictures (3 × 3 taps), two of
    // its last trail (taps 2 apart).
    static constexpr int kReach = 1;
    static constexpr int kTrailReach = 2;
    // Reads the pair the input stabiliser just wrote; draws over the tiles that need it
    // (all without `tiles`).
    void Run(FxFrame& frame, InputStabiliserPass& stabiliser, const TileGrid* tiles = nullptr);
    // Whether this frame's run draws over every tile: its pair is to be made, or it starts
    // cold, so its last output is not known to be at rest away from its last tiles; or
    // its threshold is not above 0, so that a picture at rest counts as changed.
    bool DrawsWhole(const FxFrameParams& params) const {
        return warmup_.counter > 0 || !pair_.valid() || !(Threshold(params) > 0.0f);
    }
    // The change a sample must reach to count: 0.14 − 0.11 × `Motion_Sens`.
    static float Threshold(const FxFrameParams& params);
    // While the reveal is off the pair keeps its contents; the main pass still reads it.
    void Publish(FxFrame& frame) const;
    void Release();
    // The stabiliser's pair was made anew: this history no longer matches it.
    void ReleasePair() {
        pair_.Release();
        warmup_.Reset();
    }

    // Activation bookkeeping for this frame.
    void SetActive(bool active) {
        if (active && !activeLastFrame_) warmup_.Reset();
        activeLastFrame_ = active;
    }
    void Deactivate() { activeLastFrame_ = false; }

    const FxTargetPair& pair() const { return pair_; }
    FxWarmup& warmup() { return warmup_; }
    bool failed() const { return failed_; }
    const FxProgram& program() const { return program_; }

private:
    FxProgram program_;
    FxTargetPair pair_;  // RGBA8 at the stabiliser's size
    FxWarmup warmup_;
    bool activeLastFrame_ = false;
    bool failed_ = false;  // no retry until GL re-initialisation
};

}  // namespace fx
