// Body physics (group "fields", after the frame step update): the body's velocity from
// the mask field's optical flow and an inertial spring driven by it. Publishes
// `physField` (rg body velocity in uv per second, ba spring displacement in uv).
//
// The state is two ping-pong pairs sharing one index: `physField` and its companion
// (rg spring velocity, b and a the signal of the frame that wrote it). One draw writes
// both through a framebuffer that holds one member of each. A first draw differences the
// tracked signal once per texel for it.
//
// Over the field group's tiles, the physics is split: where nothing it reads is away from
// rest (the inside of a still body, a still background) its formula gives zero velocity,
// displacement and spring velocity and passes the field's g and a on, and a trivial draw
// writes just that; the full program draws the rest. A small pass after the signal finds
// the quiet tiles from the state itself.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/TileGrid.h"
#include "fx/passes/FxFrame.h"

namespace fx {

class PhysicsPass {
public:
    // Texels around its own the physics reads: the window's outer taps lie 3 texels away,
    // the neighbours' 2.5, and a bilinear read takes one texel more. The signal it reads
    // differences the field one texel either way.
    static constexpr int kReach = 4;
    static constexpr int kSignalReach = 1;
    // The spring's displacement is clamped to this much of the picture (uv) on each axis;
    // whatever rides the spring is carried at most this far (times its own gain).
    static constexpr double kMaxDisplacement = 0.08;
    // This frame's split of the physics' tiles (quietLists): drawn in full, or quiet.
    static constexpr int kBusyTile = 1;
    static constexpr int kQuietTile = 2;
    bool Init();
    // Part of the field group: made with it, cleared, starting cold.
    bool Allocate(FxSize field);
    // Over the tiles that need it (all without `tiles`).
    void Run(FxFrame& frame, const TileGrid* tiles = nullptr);
    void Release();

    const FxTarget& physics(int index) const { return physics_[index]; }
    const FxTarget& companion(int index) const { return companion_[index]; }
    const FxTarget& Current() const { return physics_[current_]; }
    const FxTarget& CurrentCompanion() const { return companion_[current_]; }
    int current() const { return current_; }
    const FxWarmup& warmup() const { return warmup_; }
    const FxProgram& program() const { return program_; }
    const FxTarget& signal() const { return signal_; }
    // This frame's split of the physics' tiles: g kBusyTile or kQuietTile.
    const FxTarget& quietLists() const { return quietLists_; }

private:
    void ReleaseTargets();

    FxProgram signalProgram_;
    FxProgram program_;
    FxProgram quietFind_;
    FxProgram quiet_;
    FxTarget quietLists_;    // one texel per field tile
    FxTarget signal_;        // RGBA32F: the signal's gradient and change per second
    FxTarget physics_[2];    // RGBA16F at the field size
    FxTarget companion_[2];  // RGBA16F at the field size
    FxMultiTarget writers_[2];  // writers_[i]: companion_[i] as output 0, physics_[i] as output 1
    int current_ = 0;           // shared by both pairs
    FxWarmup warmup_;
};

}  // namespace fx
