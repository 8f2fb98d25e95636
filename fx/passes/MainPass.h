// Main pass: the effect's assembled program drawn over the output with every library
// input of the frame bound, straight into the host framebuffer or into the offscreen
// target the frame chose (`FxFrame::mainTarget`), with the effect hooks around the draw.
// An effect may have a second build of its program (its variant, FXBase::EnableMainVariant)
// that it picks frame by frame.
//
// An effect with sprites (FXBase::EnableSprites) has them drawn first: its table stage
// fills one texel per sprite it asks for this frame (`spriteTable`), then as many quads,
// one list of triangles, are blended, each `over` the ones before it, into a full-float
// target of the main draw's size, cleared to transparent. The effect's own program then
// reads that picture as `spriteTex` and finishes every pixel. All of it is the one group
// "main".
//
// An effect whose program is drawn as tile quads (FXBase::EnableTiledFinish) has it drawn
// only over the 16 × 16-pixel tiles of the main draw where it can write anything but
// transparent black: where a pixel can read input alpha above zero (finish_tiles.glsl) or
// a sprite's quad reaches (the same quads drawn once more into the tile grid, grown by a
// little over half a tile). The sprites' picture starts transparent over those tiles only.
// The rest holds transparent black as the program would have written it: an offscreen
// target is cleared anyway, the host's viewport is cleared first. A frame whose wrapper or
// mask can write elsewhere (FXBase::TiledFinishApplies) draws every pixel.
#pragma once

#include <string>

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FxFrame.h"
#include "fx/passes/LibraryInputs.h"

namespace fx {

class FXBase;

class MainPass {
public:
    // The variant, built like the kit's program; compiled once at GL initialisation.
    bool InitVariant(const std::string& vertexText, const std::string& fragmentText) {
        return variant_.Compile(vertexText, fragmentText);
    }
    // The kit's program and the variant built without the wrapper's motion reveal, for the
    // frames drawn over tiles, which never show it (`variantText` empty: no variant).
    void InitQuiet(const std::string& vertexText, const std::string& mainText, const std::string& variantText) {
        quiet_.Compile(vertexText, mainText);
        if (!variantText.empty()) quietVariant_.Compile(vertexText, variantText);
    }
    // The sprite programs, from the effect's sprite stages: the table (a fragment stage
    // over `tableVertexText`, the kit's fullscreen stage) and the quads.
    // With `tiledFinish` also the finish's tile programs.
    bool InitSprites(const std::string& tableFragmentText, const char* tableVertexText,
                     const std::string& vertexText, const std::string& fragmentText, bool tiledFinish);
    // `kitProgram` is the kit's, compiled and released by the kit, which has sent it the
    // clock and parameter uniforms; the variant, when `useVariant` and compiled, is sent
    // them here, as is the sprite program.
    // `tiles`: this frame may draw the effect's program over the tiles where it writes
    // anything (only for a program compiled against the tile quads).
    void Run(FxFrame& frame, FXBase& effect, FxProgram& kitProgram, const LibraryInputs& library, bool useVariant,
             bool tiles);
    void Release();

    const FxProgram& variant() const { return variant_; }
    const FxProgram& spriteTableProgram() const { return spriteTableProgram_; }
    const FxProgram& spriteProgram() const { return sprites_; }
    const FxTarget& spriteTarget() const { return spriteTarget_; }
    const FxTarget& spriteTable() const { return spriteTable_; }
    const FxTarget& finishTiles() const { return finishTiles_; }
    const FxProgram& finishTileProgram() const { return finishFind_; }
    const FxProgram& spriteCoverProgram() const { return spriteCover_; }
    const FxProgram& spriteClearProgram() const { return spriteClear_; }
    // Every pixel of the finish from now on, however few tiles it needs, drawn by the builds
    // that draw the frames that cannot be tiled (tests and benchmarks compare with it).
    void DrawEveryFinishTile(bool on) { everyFinishTile_ = on; }

    // Texels per row of the sprite table; it grows by whole blocks of rows, never shrinks.
    static constexpr int kSpriteTableWidth = 1024;
    static constexpr int kSpriteTableRowBlock = 64;
    // Most sprites a frame draws: 4096 rows of the table (64 MB).
    static constexpr int kMaxSprites = kSpriteTableWidth * 4096;
    // Largest main draw the sprites' picture is made for (7680 × 4320, 530 MB in full
    // float); a host's viewport beyond it gets the effect without its sprites.
    static constexpr double kMaxSpritePixels = 7680.0 * 4320.0;

private:
    // Draws the effect's sprites for a main draw of w × h and publishes them; leaves
    // `spriteTex` blank when the target cannot be had.
    // With `tiles`, this frame's finish tiles are found and the quads drawn into them too;
    // true when that was done.
    bool DrawSprites(FxFrame& frame, FXBase& effect, const LibraryInputs& library, int w, int h, bool tiles);
    // The finish tiles' target for a main draw of w × h; false when it cannot be had (the
    // finish then draws every pixel).
    bool EnsureFinishTiles(int w, int h);
    // This frame's finish tiles from the input.
    void FindFinishTiles(const FxFrame& frame, int w, int h);

    FxProgram variant_;
    FxProgram quiet_;
    FxProgram quietVariant_;
    FxProgram spriteTableProgram_;
    FxProgram sprites_;
    FxTarget spriteTable_;
    FxTarget spriteTarget_;
    FxProgram finishFind_;
    FxProgram spriteCover_;  // the sprites' vertex stage, writing 1 where a quad lies
    FxProgram spriteClear_;  // transparent over the finish tiles of the sprites' picture
    FxTarget finishTiles_;   // one texel per tile of the main draw: r 1 where it is drawn
    bool everyFinishTile_ = false;
};

}  // namespace fx
