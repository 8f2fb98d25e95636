// Main pass: the effect's assembled program drawn over the output with every library
// input of the frame bound, straight into the host framebuffer or into the offscreen
// target the frame chose (`FxFrame::mainTarget`), with the effect hooks around the draw.
// The effect's sprites (SpritePass) are drawn first, in the same group "main".
//
// The program comes in builds (`MainDefine` × `MainReveal`): with the effect's variant
// define or without (FXBase::EnableMainVariant, picked frame by frame), each with the
// wrapper's motion reveal as the effect has it or without, for the frames drawn over
// tiles, which never show it. The plain build as the effect has it is the kit's program.
//
// An effect whose program is drawn as tile quads (FXBase::EnableTiledFinish) has it drawn
// only over the tiles of the main draw (fx/TileGrid.h) where it can write anything but
// transparent black: where a pixel can read input alpha above zero (finish_tiles.glsl) or
// a sprite's quad reaches (SpritePass::DrawCover). The rest holds transparent black as
// the program would have written it: an offscreen target is cleared anyway, the host's
// viewport is cleared first. A frame whose wrapper or mask can write elsewhere
// (FXBase::TiledFinishApplies) draws every pixel.
#pragma once

#include <string>

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/TileGrid.h"
#include "fx/passes/FxFrame.h"
#include "fx/passes/LibraryInputs.h"
#include "fx/passes/SpritePass.h"

namespace fx {

class FXBase;

// One build of the main program: [define][reveal].
enum MainDefine : int { kPlainBuild, kVariantBuild, kMainDefines };
enum MainReveal : int { kRevealAsEffect, kNoReveal, kMainReveals };

class MainPass {
public:
    // Most sprites a frame draws, where the effects read it.
    static constexpr int kMaxSprites = SpritePass::kMaxSprites;

    // A build other than the kit's, compiled once at GL initialisation; one that fails
    // leaves its frames to the build with the reveal, then to the plain one.
    void InitBuild(MainDefine define, MainReveal reveal, const std::string& vertexText,
                   const std::string& fragmentText) {
        builds_[define][reveal].Compile(vertexText, fragmentText);
    }
    // The finder of the tiles of a program drawn over tiles.
    bool InitTiles();
    // `kitProgram` is the kit's, compiled and released by the kit, which has sent it the
    // clock and parameter uniforms; the other builds are sent them here. `variant`: this
    // frame draws with the variant. `tiles`: this frame may draw the effect's program over
    // the tiles where it writes anything (only for a program compiled against the tile
    // quads). The sprites, when ready, are drawn first.
    void Run(FxFrame& frame, FXBase& effect, FxProgram& kitProgram, const LibraryInputs& library,
             SpritePass& sprites, bool variant, bool tiles);
    void Release();

    const FxProgram& build(MainDefine define, MainReveal reveal) const { return builds_[define][reveal]; }
    const FxTarget& finishTiles() const { return finishGrid_.lists(); }
    const FxProgram& finishTileProgram() const { return finishFind_; }
    // Every pixel of the finish from now on, however few tiles it needs, drawn by the builds
    // that draw the frames that cannot be tiled (tests and benchmarks compare with it).
    void DrawEveryFinishTile(bool on) { finishGrid_.DrawEveryTile(on); }

private:
    // The finish tiles' lists for a main draw of w × h; false when they cannot be had
    // (the finish then draws every pixel).
    bool EnsureTiles(int w, int h);
    // This frame's finish tiles from the input (the sprites' quads are added after).
    void FindTiles(const FxFrame& frame, int w, int h);
    // The build of this frame; the kit's when no other applies.
    FxProgram& Build(FxProgram& kitProgram, bool variant, bool tiled);
    // The main draw's record: target, library, the effect's size and the tile quads.
    FxDraw Record(const FxFrame& frame, const FXBase& effect, const LibraryInputs& library, FxProgram& program,
                  bool tiled, int w, int h) const;

    FxProgram builds_[kMainDefines][kMainReveals];  // [kPlainBuild][kRevealAsEffect]: the kit's
    FxProgram finishFind_;
    TileGrid finishGrid_;  // one texel per tile of the main draw: r 1 where it is drawn
};

}  // namespace fx
