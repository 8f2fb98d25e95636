// Debris: up to 96 pieces torn from the effect's picture where the body moves, flown on
// the GPU (drag, gravity, turbulence, 3D tumble, bounces off the body, the floor and the
// walls) and drawn with the effect into the host framebuffer. While debris runs, the
// main pass draws into the debris picture instead of the host framebuffer, and this
// pass's render takes the place of the blit.
#pragma once

#include <cstdint>

#include "debris/DebrisMaterial.h"
#include "fx/FxDraw.h"
#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/TileGrid.h"
#include "fx/passes/FxFrame.h"

namespace fx {

// Pieces in the state textures, one texel each; the atlas gives each a 32 × 32 cell.
constexpr int kDebrisPieces = 96;
constexpr int kDebrisStateTextures = 4;  // s0 pos/vel, s1 life/grav/angle/spin, s2 size/seed/spawned/lifeS, s3 depth/tilt
constexpr int kAtlasColumns = 12;
constexpr int kAtlasRows = 8;
constexpr int kAtlasCell = 32;
// The render's shapes (DebrisMaterial::mShape); any value past the last draws the last.
constexpr int kDebrisShapes = 9;

class DebrisPass {
public:
    // Whether debris runs this frame: a `Material` other than "None", `Debris` above
    // 0.001, the programs compiled (on first need; a failure latches debris off until
    // Release), the debris picture held at the render size, the piece state made (on
    // first need, every piece dead) and the tile lists sized for the host viewport. When
    // it returns false nothing was allocated for a frame that does not want debris, and
    // the pieces stay as they are.
    bool Ensure(const FxFrame& frame, int effectDefaultRow);
    // The last Ensure succeeded: this frame's main pass draws into the debris picture.
    bool active() const { return active_; }
    // Where the main pass draws while debris runs (null before the first Ensure).
    const FxTarget* target() const { return picture_ ? &picture_->target : nullptr; }
    // Advances the pieces, cuts the newborn ones out of the picture and draws picture
    // and pieces into the host framebuffer. Runs only when the main pass drew into the
    // debris picture this frame; `blank` stands in for fields the frame did not publish.
    void Run(FxFrame& frame, FxTextureRef blank);
    // Deletes every GL object; the clock, the frame counter and `current` survive, so a
    // re-initialised instance goes on with fresh (dead) pieces. Safe twice.
    void Release();

    // ---- read back by tests and diagnostics ----
    bool failed() const { return failed_; }
    bool ready() const { return stateReady_; }
    FxSize size() const { return size_; }
    int current() const { return current_; }
    const FxTarget& state(int set, int texture) const { return state_[set][texture]; }
    const FxTarget& atlas() const { return atlas_; }
    float clock() const { return ptime_; }
    uint32_t frameCounter() const { return counter_; }
    const FxProgram& updateProgram() const { return update_; }
    const FxProgram& atlasProgram() const { return atlasProgram_; }
    // The render of this frame's shape.
    const FxProgram& renderProgram() const { return render_[shape_]; }
    const FxProgram& tilesProgram() const { return tiles_[shape_]; }
    const FxProgram& pictureProgram() const { return pictureOnly_; }
    const FxTarget& tileLists() const { return tileLists_; }

private:
    friend struct DebrisTestAccess;

    // The programs every frame needs, and the render of `shape`.
    bool EnsurePrograms(int shape);
    bool EnsureState();
    bool EnsureTileLists(int viewportWidth, int viewportHeight);
    // The update (one draw into the next set's four textures) and the atlas cut of the
    // newborn pieces; flips `current_`.
    void Step(FxFrame& frame, FxTextureRef blank);
    // Lists the pieces of the current set that can reach each tile of the host viewport,
    // then draws picture and pieces into the framebuffer bound on entry.
    void Composite(const FxFrame& frame);

    FxProgram update_;
    FxProgram atlasProgram_;
    // The render is built once per shape, on first need (debris_shapes.glsl).
    FxProgram render_[kDebrisShapes];
    FxProgram tiles_[kDebrisShapes];  // the tile lists' finder, per shape as the render
    FxProgram sheetProgram_[kDebrisShapes];  // what the render needs once per piece, per shape
    FxProgram pictureOnly_;  // the picture alone, drawn under the piece walk
    FxTarget state_[2][kDebrisStateTextures];
    FxMultiTarget writers_[2];  // writers_[set]: the set's four state textures as outputs 0..3
    FxTarget atlas_;  // written in place: only the cells of newborn pieces change
    // One texel per piece, made each frame for the render: turn (the sines and cosines of
    // its angle and tilt) and centre (its cell centre's colour, its flutter's sway).
    FxTarget sheet_[2];
    FxMultiTarget sheetWriter_;
    FxTarget tileLists_;  // one RGBA32F texel per tile of the host viewport
    // A render of another source in place of the listed one, which walks every piece and
    // needs no tile lists: benchmarks and tests measure and check against it.
    const char* referenceRender_ = nullptr;
    bool stateReady_ = false;
    FxSharedTarget* picture_ = nullptr;  // the effect output of this frame
    FxSize size_;                        // the picture's size when last taken
    bool failed_ = false;                // a program did not compile: no retry until Release

    // ---- survive Release ----
    int current_ = 0;   // the set holding the latest state
    float ptime_ = 0.0f;  // the debris clock (blinking, twinkling), wrapped at 4096 s
    uint32_t counter_ = 0;  // frames run, for the per-frame seed

    // ---- this frame ----
    bool active_ = false;
    int row_ = 0;  // material row chosen by Ensure
    int shape_ = 0;  // its shape, 0 .. kDebrisShapes - 1
};

}  // namespace fx
