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

    bool Init();
    // The tile targets for this field size, cleared; the next two frames draw every tile,
    // so that both members of every pair are written whole once.
    bool Allocate(FxSize field);
    // Finds this frame's tiles from the downsample's marks. Before the blurs.
    void Find(const FxFrame& frame, const FxTarget& marks);
    // Draws `draw` (a program compiled with CompileTiled) over the tiles `pass` needs.
    void Draw(FxDraw draw, Pass pass, const ffglex::FFGLScreenQuad& quad) const;
    void Release();

    // Every pass over every tile from now on (tests and benchmarks compare with it).
    void DrawEveryTile(bool on) { everyTile_ = on; }
    // The lists of this frame: r the passes each tile needs, g the passes drawn there.
    const FxTarget& lists() const { return lists_.Current(); }
    const FxTarget& sources() const { return flags_; }
    FxSize grid() const { return FxSize{flags_.width(), flags_.height()}; }
    const FxProgram& findProgram() const { return find_; }
    const FxProgram& listProgram() const { return list_; }

private:
    FxProgram find_;
    FxProgram list_;
    FxTarget flags_;      // one texel per tile: which sources hold anything
    FxTargetPair lists_;  // this frame's and last frame's lists
    FxSize field_;
    int everyTileFrames_ = 0;
    bool everyTile_ = false;
};

// Compiles a framework fragment stage, with the input reader, against the tile-quad
// vertex stage (fx/tile_quads.glsl); drawn with FieldTilesPass::Draw or DrawWhole.
bool CompileTiled(FxProgram& program, const char* fragmentSource);

// Draws such a program once over its whole target, without tile lists.
void DrawWhole(FxDraw draw, const ffglex::FFGLScreenQuad& quad);

// Draws over the tiles of `tiles` when there are lists, else over the whole target.
inline void DrawFieldPass(const FxDraw& draw, const FieldTilesPass* tiles, FieldTilesPass::Pass pass,
                          const ffglex::FFGLScreenQuad& quad) {
    if (tiles)
        tiles->Draw(draw, pass, quad);
    else
        DrawWhole(draw, quad);
}

}  // namespace fx
