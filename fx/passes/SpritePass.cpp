#include "fx/passes/SpritePass.h"

#include <algorithm>

#include "fx/FXBase.h"
#include "fx/TileGrid.h"

namespace fx {

namespace {
// How far the quads are grown in the finish's tiles, in tiles.
constexpr float kCoverGrow = 0.5625f;

constexpr const char* kTransparentFragment =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4( 0.0 ); }\n";

constexpr const char* kCoverFragment =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4( 1.0 ); }\n";
}  // namespace

bool SpritePass::Init(const std::string& tableFragmentText, const char* tableVertexText,
                      const std::string& vertexText, const std::string& fragmentText, bool tiled) {
    if (!table_.Compile(tableVertexText, tableFragmentText) || !quads_.Compile(vertexText, fragmentText)) return false;
    return !tiled || (cover_.Compile(vertexText, kCoverFragment) && CompileTiled(clear_, kTransparentFragment));
}

int SpritePass::Record(FxDraw& draw, const FxFrame& frame, const FXBase& effect, const LibraryInputs& library) const {
    // The table stage and the quads see the same textures, uniforms and size: the effect's
    // own uniforms, added by SpriteCount, go to each.
    library.AddTo(draw, frame);
    draw.Set("resolution", static_cast<float>(w_), static_cast<float>(h_));
    return std::clamp(effect.SpriteCount(frame, w_, h_, draw), 0, kMaxSprites);
}

void SpritePass::DrawList(const FxDraw& draw, FXBase& effect, const FxFrame& frame) const {
    FxDrawScope scope(draw);
    effect.SendClockUniforms(*draw.program);
    effect.SendParams(*draw.program);
    if (count_ > 0) scope.DrawQuadList(*frame.quad, count_);
}

bool SpritePass::DrawTable(FxFrame& frame, FXBase& effect, const LibraryInputs& library, int w, int h) {
    if (!(static_cast<double>(w) * h <= kMaxPixels)) return false;
    if (!picture_.valid() || picture_.width() != w || picture_.height() != h) {
        picture_.Release();
        if (!picture_.Allocate(w, h, GL_RGBA32F)) return false;
    }
    w_ = w;
    h_ = h;
    FxDraw counting;
    count_ = Record(counting, frame, effect, library);
    const int rows = (count_ + kTableWidth - 1) / kTableWidth;
    if (rows > tableTarget_.height()) {
        const int height = (rows + kTableRowBlock - 1) / kTableRowBlock * kTableRowBlock;
        tableTarget_.Release();
        if (!tableTarget_.Allocate(kTableWidth, height, GL_RGBA32F)) return false;
    }
    if (rows > 0) {
        // The rows in use, from the bottom; recorded before the table is published, as
        // this stage writes it.
        FxDraw table("main sprite table", table_, tableTarget_.framebuffer(), kTableWidth, rows);
        Record(table, frame, effect, library);
        FxDrawScope scope(table);
        table_.SetInt("fxSpriteTableWidth", kTableWidth);
        effect.SendClockUniforms(table_);
        effect.SendParams(table_);
        scope.Draw(*frame.quad);
    }
    frame.spriteTable = FxTextureRef{tableTarget_.texture()};
    return true;
}

void SpritePass::DrawCover(const FxFrame& frame, FXBase& effect, const LibraryInputs& library, const FxTarget& tiles) {
    if (count_ <= 0) return;
    // Scaled from the picture to the tile grid, which may reach past its edges, and grown
    // by half a tile: a tile holding a pixel the quad covers has its centre at most half a
    // tile from the quad. A sixteenth more keeps the corners' rounding by the rasteriser,
    // in both grids, off that edge.
    FxDraw cover("main sprite tiles", cover_, tiles);
    Record(cover, frame, effect, library);
    cover.Set("fxSpriteScale", static_cast<float>(w_) / static_cast<float>(tiles.width() * kTileSide),
              static_cast<float>(h_) / static_cast<float>(tiles.height() * kTileSide))
        .Set("fxSpriteGrow", 2.0f * kCoverGrow / static_cast<float>(tiles.width()),
             2.0f * kCoverGrow / static_cast<float>(tiles.height()));
    DrawList(cover, effect, frame);
}

void SpritePass::DrawQuads(FxFrame& frame, FXBase& effect, const LibraryInputs& library, const FxTarget* tiles) {
    if (tiles) {
        // Only the tiles the finish reads need to start transparent.
        FxDraw clear("main sprite clear", clear_, picture_);
        FxDrawScope scope(clear.Texture(0, "tileTex", tiles->texture())
                              .Set("viewSize", static_cast<float>(w_), static_cast<float>(h_))
                              .SetInt("tileSize", kTileSide)
                              .Set("tileBits", 1.0f, 0.0f, 0.0f, 0.0f)
                              .SetInt("tileList", 1));
        scope.DrawQuadList(*frame.quad, tiles->width() * tiles->height());
    }
    FxDraw quads("main sprites", quads_, picture_);
    Record(quads, frame, effect, library);
    quads.clear = tiles == nullptr;
    quads.blendOver = true;
    quads.Set("fxSpriteScale", 1.0f, 1.0f).Set("fxSpriteGrow", 0.0f, 0.0f);
    DrawList(quads, effect, frame);
    frame.spriteTex = FxTextureRef{picture_.texture()};
}

void SpritePass::Release() {
    table_.Release();
    quads_.Release();
    cover_.Release();
    clear_.Release();
    tableTarget_.Release();
    picture_.Release();
    w_ = h_ = count_ = 0;
}

}  // namespace fx
