// The one grid of tiles every tiled pass draws over. A software rasteriser runs a
// shader's every branch, masked, for every pixel it shades: a pass drawn only over the
// 16 × 16 tiles where it can write anything but its rest value spares the rest of its
// target that cost. A finder (a small program, one texel per tile) lists per tile the
// passes that must draw there; the pass is then drawn as one quad per listed tile
// (fx/tile_quads.glsl), or whole over its target when there are no lists.
//
// Lists that carry what the passes drew last frame (a pass keeps drawing a tile one frame
// after it stops being needed, which writes the rest value over whatever the target held)
// live in a TileGrid: the pair of this frame's and last frame's lists, the warm-up that
// has every tile drawn for two frames after the lists are made (they know nothing of
// where the passes drew before) and the switch that has every tile drawn for good (tests
// and benchmarks compare with it). Lists found whole every frame from exact state need
// none of that and only use the side, the rounding and the draws.
//
// A finder's GLSL gets the side as FX_TILE_SIDE and its pass bits as defines made here
// from the C++ enums (TileDefines); the lists' finders end with fx/tile_lists.glsl.
#pragma once

#include <initializer_list>
#include <string>

#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "fx/FxDraw.h"
#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/FxWarmup.h"

namespace fx {

// Texels (or pixels) along the side of a tile, in every grid.
constexpr int kTileSide = 16;

// Tiles along a side of `texels`: a part tile at the far edge counts whole.
constexpr int TilesAlong(int texels) { return (texels + kTileSide - 1) / kTileSide; }
// The tiles over a target of `texels`.
inline FxSize TilesOver(FxSize texels) { return FxSize{TilesAlong(texels.width), TilesAlong(texels.height)}; }
// Tiles a read reaching `texels` past a tile's edge can touch, on each side.
constexpr int TilesReached(int texels) { return TilesAlong(texels); }

// "#define NAME value\n" for each entry: a pass's bit, a reach, a source's mark.
struct TileDefine {
    const char* name;
    int value;
};
std::string TileDefines(std::initializer_list<TileDefine> defines);

// Compiles a framework fragment stage, with the input reader and `defines`, against the
// tile-quad vertex stage: drawn with TileGrid::Draw, DrawListedTiles or DrawWhole.
bool CompileTiled(FxProgram& program, const char* fragmentSource, const std::string& defines = std::string());

// Compiles a finder: a fragment stage over one texel per tile, with the input reader,
// FX_TILE_SIDE, `defines`, the box helpers (fx/tile_boxes.glsl) and the lists' epilogue
// (fx/tile_lists.glsl).
bool CompileFinder(FxProgram& program, const char* fragmentSource, const std::string& defines = std::string());

// Draws such a program once over its whole target, without tile lists.
void DrawWhole(FxDraw draw, const ffglex::FFGLScreenQuad& quad);

// Draws such a program over the tiles of `lists` (one texel per tile) whose g channel
// shares a bit with `bits`.
void DrawListedTiles(FxDraw draw, const FxTarget& lists, int bits, const ffglex::FFGLScreenQuad& quad);

class TileGrid {
public:
    // The lists for a target of `texels`, made anew and cleared; the next two finds list
    // every pass on every tile.
    bool Allocate(FxSize texels, GLenum format = GL_RGBA32F);
    // Allocate when the size differs or there are no lists; true when they exist.
    bool Ensure(FxSize texels, GLenum format = GL_RGBA32F);
    void Release();

    // Whether this frame's find lists every pass on every tile: the switch, or the
    // warm-up of new lists.
    bool EveryTile() const { return everyTile_ || warmup_.Cold(); }
    // The passes drawn over every tile this frame: `all` when EveryTile, else `passes`.
    int EveryTileBits(int all, int passes) const { return EveryTile() ? all : passes; }
    // What this frame's find writes into, and, after Found, this frame's lists: r the
    // passes each tile needs, g the passes drawn there.
    const FxTarget& next() const { return lists_.member[1 - lists_.current]; }
    const FxTarget& lists() const { return lists_.Current(); }
    // This frame's lists are written: they become the current ones.
    void Found() {
        lists_.Flip();
        warmup_.Ran();
    }
    // Draws `draw` over the tiles whose lists draw `pass`.
    void Draw(FxDraw draw, int pass, const ffglex::FFGLScreenQuad& quad) const {
        DrawListedTiles(draw, lists(), pass, quad);
    }

    // Every pass over every tile from now on.
    void DrawEveryTile(bool on) { everyTile_ = on; }
    bool drawsEveryTile() const { return everyTile_; }
    FxSize texels() const { return texels_; }
    bool valid() const { return lists_.valid(); }

private:
    FxTargetPair lists_;
    FxSize texels_;
    FxWarmup warmup_;
    bool everyTile_ = false;
};

// Draws a pass over the tiles of `grid` that list `pass`, or over its whole target
// without a grid.
inline void DrawTiledPass(const FxDraw& draw, const TileGrid* grid, int pass, const ffglex::FFGLScreenQuad& quad) {
    if (grid)
        grid->Draw(draw, pass, quad);
    else
        DrawWhole(draw, quad);
}

}  // namespace fx
