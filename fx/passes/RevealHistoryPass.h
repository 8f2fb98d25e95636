// Reveal history (group "stab", after the input stabiliser): a fading trail of where the
// stabilised picture changes, at its resolution, read by the main wrapper as
// `revealField` to show the effect only where the performer moves. The program is
// compiled on first need and latched off if it fails.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FxFrame.h"

namespace fx {

class InputStabiliserPass;

class RevealHistoryPass {
public:
    // Reads the pair the input stabiliser just wrote; publishes `revealField`.
    void Run(FxFrame& frame, InputStabiliserPass& stabiliser);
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
