// Where the field group can write anything: per 16 × 16 tile of the field, which of its
// passes must draw there this frame. Away from the performer every field pass reads
// zeros and writes zeros (the motion history its rest value, luma 0 and a = 1), so a
// pass is drawn as instanced tile quads over the tiles its reads can reach from anything
// that is not at rest: the downsample of this frame, and the state the temporal passes
// carry (field stabiliser, physics and companion, motion history).
//
// A tile stays drawn for one frame after it stops being needed: that draw writes the
// zeros the formula gives there over whatever the target held, so every target is at
// rest outside the tiles its pass listed. The reads of the state that decide the tiles
// are of the state itself, never of a guess about it.
//
// The downsample itself is drawn only where it can write anything: where its taps can
// reach a working input that holds anything (the boxes InputTilesPass found), and where
// the state it marks can be away from rest, which is only inside the tiles its pass drew
// last frame. The marks of the tiles it skips stay "nothing", as the same one-more-frame
// rule leaves them.
#pragma once

#include "fx/FxDraw.h"
#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FxFrame.h"

namespace fx {

class FieldTilesPass {
public:
    static constexpr int kTile = 16;  // field texels along a tile's side
    // One bit per pass drawn over tiles.
    enum Pass : int {
        kHorizontalBlur = 1,
        kVerticalBlur = 2,
        kFieldStabiliser = 4,
        kMotionHistory = 8,
        kPhysicsSignal = 16,
        kPhysics = 32,
        kEveryPass = 63,
    };
    // What the downsample marks (mask_downsample.glsl): the input, and the current member
    // of each state pair (0 for a motion history that does not exist).
    struct Sources {
        GLuint stabilised = 0;
        GLuint physics = 0;
        GLuint companion = 0;
        GLuint motion = 0;
    };

    // Where the working input can hold anything: per tile of its grid, in b, a box of its
    // texels (InputTilesPass::lists()); `texels` the grid's size. No boxes: anywhere.
    struct InputBoxes {
        GLuint boxes = 0;
        FxSize texels;
    };

    bool Init();
    // The tile targets for this field size, cleared; the next two frames draw every tile,
    // so that both members of every pair are written whole once.
    bool Allocate(FxSize field);
    // Finds the tiles the downsample draws this frame. `wholeInput`: its output can be
    // anything anywhere (the whole frame masked), whatever the boxes say.
    void FindDownsample(const FxFrame& frame, const InputBoxes& input, bool wholeInput);
    // Draws the downsample (compiled with CompileTiled) over its tiles.
    void DrawDownsample(FxDraw draw, const ffglex::FFGLScreenQuad& quad) const;
    // Finds this frame's tiles from the downsample's marks. Before the blurs. The passes
    // in `everyPasses` draw every tile this frame (their formula is not at rest where
    // nothing is).
    void Find(const FxFrame& frame, const FxTarget& marks, int everyPasses = 0);
    // Draws `draw` (a program compiled with CompileTiled) over the tiles `pass` needs.
    void Draw(FxDraw draw, Pass pass, const ffglex::FFGLScreenQuad& quad) const;
    void Release();

    // Every pass over every tile from now on (tests and benchmarks compare with it).
    void DrawEveryTile(bool on) { everyTile_ = on; }
    bool drawsEveryTile() const { return everyTile_; }
    // The lists of this frame: r the passes each tile needs, g the passes drawn there.
    const FxTarget& lists() const { return lists_.Current(); }
    const FxTarget& sources() const { return flags_; }
    FxSize grid() const { return FxSize{flags_.width(), flags_.height()}; }
    // The downsample's tiles of this frame: r needed, g drawn (bit 1).
    const FxTarget& downsampleLists() const { return downsampleLists_.Current(); }
    const FxProgram& findProgram() const { return find_; }
    const FxProgram& listProgram() const { return list_; }
    const FxProgram& downsampleProgram() const { return downsample_; }

private:
    FxProgram find_;
    FxProgram list_;
    FxProgram downsample_;
    FxTarget flags_;      // one texel per tile: which sources hold anything
    FxTargetPair lists_;  // this frame's and last frame's lists
    FxTargetPair downsampleLists_;
    FxSize field_;
    int everyTileFrames_ = 0;
    bool everyTile_ = false;
    bool downsampleWhole_ = false;  // this frame's downsample lists every tile
};

// Compiles a framework fragment stage, with the input reader, against the tile-quad
// vertex stage (fx/tile_quads.glsl); drawn with FieldTilesPass::Draw or DrawWhole.
bool CompileTiled(FxProgram& program, const char* fragmentSource);

// Draws such a program once over its whole target, without tile lists.
void DrawWhole(FxDraw draw, const ffglex::FFGLScreenQuad& quad);

// Draws such a program over the tiles of `lists` (one texel per tile of `tileSize`
// texels) whose g channel shares a bit with `bits`.
void DrawListedTiles(FxDraw draw, const FxTarget& lists, int tileSize, int bits, const ffglex::FFGLScreenQuad& quad);

// A framework fragment stage with the box helpers of fx/passes/tile_boxes.glsl.
std::string WithTileBoxes(const char* fragmentSource);

// Draws over the tiles of `tiles` when there are lists, else over the whole target.
inline void DrawFieldPass(const FxDraw& draw, const FieldTilesPass* tiles, FieldTilesPass::Pass pass,
                          const ffglex::FFGLScreenQuad& quad) {
    if (tiles)
        tiles->Draw(draw, pass, quad);
    else
        DrawWhole(draw, quad);
}

}  // namespace fx
