// Where the "stab" group can write anything, and where the working input holds anything:
// per tile of the grid the group draws on (the input stabiliser's pair; the
// host's picture when nothing steadies it). Where the picture has no alpha and the
// stabiliser's last output none, the stabiliser writes transparent black; where neither
// picture changed and no trail is left, the reveal history writes its rest value
// (0, 0, 0, 1). So each is drawn as instanced tile quads over the tiles its reads can
// reach from anything that is not at rest, found on the GPU from the picture and from
// the state itself, as FieldTilesPass does for the field group; a tile stays drawn one
// frame after it stops being needed, so every target is at rest outside its pass's
// tiles. A pass that starts cold (new, reactivated or made anew) is drawn over every
// tile for its two warm-up frames, which writes both members of its pair whole.
//
// The lists also say, per tile, where the working input can hold anything, which is
// where the downsample of the field group reads it (FieldTilesPass::FindDownsample).
#pragma once

#include "fx/FxDraw.h"
#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/TileGrid.h"
#include "fx/passes/FxFrame.h"

namespace fx {

class InputTilesPass {
public:
    // One bit per pass drawn over tiles.
    enum Pass : int {
        kInputStabiliser = 1,
        kRevealHistory = 2,
        kEveryPass = 3,
    };
    // What this frame's find reads besides the host's picture: each pass's current
    // output (0 where there is none), whether the reveal runs, and the passes drawn over
    // every tile.
    struct State {
        GLuint stabilised = 0;
        GLuint reveal = 0;
        bool revealing = false;
        int everyTile = 0;
    };

    bool Init();
    // Finds this frame's tiles over a grid of `texels`. With `state.stabilised` the
    // stabiliser reads the picture at the grid's size; without, the grid is the picture's
    // and the lists only say where it holds anything. False when the lists cannot be had
    // (the passes then draw whole and the field group reads the input everywhere).
    bool Find(const FxFrame& frame, FxSize texels, const State& state);
    void Release();

    // Every pass over every tile from now on (tests and benchmarks compare with it).
    void DrawEveryTile(bool on) { grid_.DrawEveryTile(on); }
    // This frame's lists, drawn with DrawTiledPass: r the passes each tile needs, g the
    // passes drawn there, b the box of the tile's texels where the working input can hold
    // anything.
    const TileGrid& tiles() const { return grid_; }
    const FxTarget& lists() const { return grid_.lists(); }
    FxSize texels() const { return grid_.texels(); }
    const FxProgram& findProgram() const { return find_; }
    const FxProgram& listProgram() const { return list_; }

private:
    bool Ensure(FxSize texels);

    FxProgram find_;
    FxProgram list_;
    FxTarget boxes_;  // one texel per tile: boxes of what holds anything
    TileGrid grid_;
};

}  // namespace fx
