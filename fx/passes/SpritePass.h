// Sprites (FXBase::EnableSprites), part of the group "main", drawn before the effect's
// own program: the effect's table stage fills one texel per sprite it asks for this frame
// (published as `spriteTable`), then as many quads, one list of triangles, are blended,
// each `over` the ones before it, into a full-float picture of the main draw's size
// (published as `spriteTex`), which the effect's program reads to finish every pixel.
//
// For a main program drawn over tiles (FXBase::EnableTiledFinish) the same quads are also
// drawn into the finish's tile grid, grown by a little over half a tile, so that every
// tile a quad reaches is drawn; the picture then starts transparent over those tiles only.
#pragma once

#include <string>

#include "fx/FxDraw.h"
#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FxFrame.h"
#include "fx/passes/LibraryInputs.h"

namespace fx {

class FXBase;

class SpritePass {
public:
    // Texels per row of the sprite table; it grows by whole blocks of rows, never shrinks.
    static constexpr int kTableWidth = 1024;
    static constexpr int kTableRowBlock = 64;
    // Most sprites a frame draws: 4096 rows of the table (64 MB).
    static constexpr int kMaxSprites = kTableWidth * 4096;
    // Largest main draw the sprites' picture is made for (7680 × 4320, 530 MB in full
    // float); a host's viewport beyond it gets the effect without its sprites.
    static constexpr double kMaxPixels = 7680.0 * 4320.0;

    // The programs, from the effect's sprite stages: the table (a fragment stage over
    // `tableVertexText`, the kit's fullscreen stage) and the quads; with `tiled` also the
    // quads' cover of the finish's tiles and the picture's clear over them.
    bool Init(const std::string& tableFragmentText, const char* tableVertexText, const std::string& vertexText,
              const std::string& fragmentText, bool tiled);
    bool ready() const { return quads_.IsReady(); }
    bool tilesReady() const { return cover_.IsReady() && clear_.IsReady(); }

    // This frame's table for a main draw of w × h, drawn and published. False when the
    // sprites are not drawn this frame (a picture larger than kMaxPixels, or a target
    // that cannot be had): `spriteTex` then stays blank.
    bool DrawTable(FxFrame& frame, FXBase& effect, const LibraryInputs& library, int w, int h);
    // The quads into the finish's tiles being found, `tiles` (one texel per tile).
    void DrawCover(const FxFrame& frame, FXBase& effect, const LibraryInputs& library, const FxTarget& tiles);
    // The quads into the picture, published. With the finish's tiles, the picture is
    // cleared over those only.
    void DrawQuads(FxFrame& frame, FXBase& effect, const LibraryInputs& library, const FxTarget* tiles);
    void Release();

    const FxProgram& tableProgram() const { return table_; }
    const FxProgram& program() const { return quads_; }
    const FxProgram& coverProgram() const { return cover_; }
    const FxProgram& clearProgram() const { return clear_; }
    const FxTarget& target() const { return picture_; }
    const FxTarget& table() const { return tableTarget_; }

private:
    // Fills a record of the table, the cover or the quads: the library as the frame has
    // published it, the main draw's size and the effect's own uniforms. Returns the count.
    int Record(FxDraw& draw, const FxFrame& frame, const FXBase& effect, const LibraryInputs& library) const;
    // Draws a record of sprite quads, with the clock and the parameters.
    void DrawList(const FxDraw& draw, FXBase& effect, const FxFrame& frame) const;

    FxProgram table_;
    FxProgram quads_;
    FxProgram cover_;  // the quads' vertex stage, writing 1 where a quad lies
    FxProgram clear_;  // transparent over the finish's tiles of the picture
    FxTarget tableTarget_;
    FxTarget picture_;
    // This frame's main draw and sprites.
    int w_ = 0, h_ = 0, count_ = 0;
};

}  // namespace fx
