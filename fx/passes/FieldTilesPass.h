// Where the field group can write anything: per tile of the field (fx/TileGrid.h), which
// of its passes must draw there this frame. Away from the performer every field pass reads
// zeros and writes zeros (the motion history its rest value, luma 0 and a = 1), so a
// pass is drawn over the tiles its reads can reach from anything that is not at rest: the
// downsample of this frame, and the state the temporal passes carry (field stabiliser,
// physics and companion, motion history).
//
// The downsample marks, per field texel, which of these sources are away from rest there
// (`Source`); the finders take the marks to tiles (field_tiles.glsl) and grow them by
// each pass's reach (field_tile_lists.glsl). A pass's reach is declared beside the pass
// and gathered here into the rules the finder reads (FieldTilesPass.cpp). The reads of the
// state that decide the tiles are of the state itself, never of a guess about it.
//
// The downsample itself is drawn only where it can write anything: where its taps can
// reach a working input that holds anything (the boxes InputTilesPass found), and where
// the state it marks can be away from rest, which is only inside the tiles its pass drew
// last frame. The marks of the tiles it skips stay "nothing", as the same one-more-frame
// rule leaves them.
#pragma once

#include <string>

#include "fx/FxDraw.h"
#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/TileGrid.h"
#include "fx/passes/FxFrame.h"

namespace fx {

class FieldTilesPass {
public:
    // One bit per pass drawn over the field's tiles.
    enum Pass : int {
        kHorizontalBlur = 1,
        kVerticalBlur = 2,
        kFieldStabiliser = 4,
        kMotionHistory = 8,
        kPhysicsSignal = 16,
        kPhysics = 32,
        kEveryPass = 63,
        // Not a pass of its own: drawn where the field stabiliser is and the vertical blur,
        // which steadies its own output, is not (the stabiliser alone).
        kFieldStabiliserAlone = 64,
    };
    // What the downsample marks where it is not at rest: this frame's output or the input
    // at any of its taps; the last output of each state pair; and the stabilised field's
    // g or a, all the physics reads of it (the wide blur b spreads further than the
    // physics needs to follow).
    enum Source : int {
        kSourceInput = 1,
        kSourceStabilised = 2,
        kSourcePhysics = 4,
        kSourceCompanion = 8,
        kSourceMotion = 16,
        kSourceStabilisedSignal = 32,
    };
    // The textures the downsample marks: the current member of each state pair (0 for a
    // motion history that does not exist).
    struct Sources {
        GLuint stabilised = 0;
        GLuint physics = 0;
        GLuint companion = 0;
        GLuint motion = 0;
    };
    // The defines of a program that marks the sources (FX_SOURCE_…, FX_MOTION_REST).
    static std::string SourceDefines();
    // The downsample's one bit in its own lists.
    static constexpr int kDownsample = 1;

    // Where the working input can hold anything: per tile of its grid, in b, a box of its
    // texels (InputTilesPass::tiles()); `texels` the grid's size. No boxes: anywhere.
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
    void Release();

    // Every pass over every tile from now on (tests and benchmarks compare with it).
    void DrawEveryTile(bool on) {
        grid_.DrawEveryTile(on);
        downsampleGrid_.DrawEveryTile(on);
    }
    // This frame's lists of the field passes, drawn with DrawTiledPass.
    const TileGrid& tiles() const { return grid_; }
    const FxTarget& lists() const { return grid_.lists(); }
    // The downsample's tiles of this frame: r needed, g drawn (bit 1).
    const FxTarget& downsampleLists() const { return downsampleGrid_.lists(); }
    const FxProgram& findProgram() const { return find_; }
    const FxProgram& listProgram() const { return list_; }
    const FxProgram& downsampleProgram() const { return downsample_; }

private:
    FxProgram find_;
    FxProgram list_;
    FxProgram downsample_;
    FxTarget flags_;  // one texel per tile: which sources hold anything
    TileGrid grid_;
    TileGrid downsampleGrid_;
    bool downsampleWhole_ = false;  // this frame's downsample lists every tile
};

}  // namespace fx
