#include "fx/passes/MainPass.h"

#include <algorithm>

#include "fx/FXBase.h"
#include "fx/ShaderText.h"
#include "fx/TileGrid.h"

namespace fx {

namespace {
// Where the finish tiles are bound in the main draw: a unit no library input uses.
constexpr GLuint kUnitFinishTiles = 13;
// How far the sprites' quads are grown in the finish tiles, in tiles.
constexpr float kCoverGrow = 0.5625f;

constexpr const char* kTransparentFragment =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4( 0.0 ); }\n";

constexpr const char* kSpriteCoverFragment =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4( 1.0 ); }\n";

// Transparent black over the host's viewport and nothing else, the scissor and its box
// put back as found.
void ClearViewport(const GLint viewport[4]) {
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegeri_v(GL_SCISSOR_BOX, 0, box);
    const GLboolean scissor = glIsEnabledi(GL_SCISSOR_TEST, 0);
    glScissorIndexed(0, viewport[0], viewport[1], viewport[2], viewport[3]);
    glEnablei(GL_SCISSOR_TEST, 0);
    const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, transparent);
    if (!scissor) glDisablei(GL_SCISSOR_TEST, 0);
    glScissorIndexed(0, box[0], box[1], box[2], box[3]);
}
}  // namespace

bool MainPass::InitSprites(const std::string& tableFragmentText, const char* tableVertexText,
                           const std::string& vertexText, const std::string& fragmentText, bool tiledFinish) {
    if (!spriteTableProgram_.Compile(tableVertexText, tableFragmentText) || !sprites_.Compile(vertexText, fragmentText))
        return false;
    return !tiledFinish || (spriteCover_.Compile(vertexText, kSpriteCoverFragment) &&
                            CompileTiled(spriteClear_, kTransparentFragment) &&
                            CompileFinder(finishFind_, ShaderTextOrEmpty("fx/passes/finish_tiles.glsl")));
}

bool MainPass::EnsureFinishTiles(int w, int h) {
    // Beyond the largest picture the sprites are drawn for, every pixel is drawn, as the
    // effect is drawn there without its sprites.
    if (!(static_cast<double>(w) * h <= kMaxSpritePixels)) return false;
    const FxSize tiles = TilesOver(FxSize{w, h});
    if (finishTiles_.size() == tiles) return true;
    finishTiles_.Release();
    return finishTiles_.Allocate(tiles.width, tiles.height, GL_RGBA8);
}

void MainPass::FindFinishTiles(const FxFrame& frame, int w, int h) {
    RunDraw(FxDraw("main finish tiles", finishFind_, finishTiles_)
                .Texture(0, "inputTexture", frame.workingInput)
                .Set("maxUV", frame.maxU, frame.maxV)
                .Set("viewSize", static_cast<float>(w), static_cast<float>(h)),
            *frame.quad);
}

bool MainPass::DrawSprites(FxFrame& frame, FXBase& effect, const LibraryInputs& library, int w, int h, bool tiles) {
    if (!(static_cast<double>(w) * h <= kMaxSpritePixels)) return false;
    if (spriteTarget_.width() != w || spriteTarget_.height() != h) {
        spriteTarget_.Release();
        if (!spriteTarget_.Allocate(w, h, GL_RGBA32F)) return false;
    }
    // The table stage and the quads see the same textures, uniforms and size: the effect's
    // own uniforms, added by SpriteCount, go to both.
    FxDraw table("main sprite table", spriteTableProgram_, spriteTable_);
    library.AddTo(table, frame);
    table.Set("resolution", static_cast<float>(w), static_cast<float>(h));
    const int count = std::clamp(effect.SpriteCount(frame, w, h, table), 0, kMaxSprites);
    const int rows = (count + kSpriteTableWidth - 1) / kSpriteTableWidth;
    if (rows > spriteTable_.height()) {
        const int height = (rows + kSpriteTableRowBlock - 1) / kSpriteTableRowBlock * kSpriteTableRowBlock;
        spriteTable_.Release();
        if (!spriteTable_.Allocate(kSpriteTableWidth, height, GL_RGBA32F)) return false;
    }
    if (rows > 0) {
        table.framebuffer = spriteTable_.framebuffer();
        table.viewport[2] = kSpriteTableWidth;
        table.viewport[3] = rows;  // the rows in use, from the bottom
        FxDrawScope scope(table);
        spriteTableProgram_.SetInt("fxSpriteTableWidth", kSpriteTableWidth);
        effect.SendClockUniforms(spriteTableProgram_);
        effect.SendParams(spriteTableProgram_);
        scope.Draw(*frame.quad);
    }
    // Next to the quads' own draw into the tiles: llvmpipe finishes a target's work when
    // the next draw goes elsewhere.
    if (tiles) FindFinishTiles(frame, w, h);
    if (tiles && count > 0) {
        // Scaled from the picture to the tile grid, which may reach past its edges, and
        // grown by half a tile: a tile holding a pixel the quad covers has its centre at
        // most half a tile from the quad. A sixteenth more keeps the corners' rounding by
        // the rasteriser, in both grids, off that edge.
        FxDraw cover = table;
        cover.name = "main sprite tiles";
        cover.program = &spriteCover_;
        cover.framebuffer = finishTiles_.framebuffer();
        cover.viewport[2] = finishTiles_.width();
        cover.viewport[3] = finishTiles_.height();
        cover.Set("fxSpriteScale", static_cast<float>(w) / static_cast<float>(finishTiles_.width() * kTileSide),
                  static_cast<float>(h) / static_cast<float>(finishTiles_.height() * kTileSide))
            .Set("fxSpriteGrow", 2.0f * kCoverGrow / static_cast<float>(finishTiles_.width()),
                 2.0f * kCoverGrow / static_cast<float>(finishTiles_.height()));
        for (int i = 0; i < cover.textureCount; ++i)
            if (cover.textures[i].unit == kUnitSpriteTable) cover.textures[i].texture = spriteTable_.texture();
        FxDrawScope scope(cover);
        effect.SendClockUniforms(spriteCover_);
        effect.SendParams(spriteCover_);
        scope.DrawQuadList(*frame.quad, count);
    }
    if (tiles) {
        // Only the tiles the finish reads need to start transparent.
        FxDraw clear("main sprite clear", spriteClear_, spriteTarget_);
        FxDrawScope scope(clear.Texture(0, "tileTex", finishTiles_.texture())
                              .Set("viewSize", static_cast<float>(w), static_cast<float>(h))
                              .SetInt("tileSize", kTileSide)
                              .Set("tileBits", 1.0f, 0.0f, 0.0f, 0.0f)
                              .SetInt("tileList", 1));
        scope.DrawQuadList(*frame.quad, finishTiles_.width() * finishTiles_.height());
    }

    FxDraw quads = table;
    quads.name = "main sprites";
    quads.program = &sprites_;
    quads.framebuffer = spriteTarget_.framebuffer();
    quads.viewport[2] = w;
    quads.viewport[3] = h;
    quads.clear = !tiles;
    quads.blendOver = true;
    quads.Set("fxSpriteScale", 1.0f, 1.0f).Set("fxSpriteGrow", 0.0f, 0.0f);
    frame.spriteTable = FxTextureRef{spriteTable_.texture()};
    for (int i = 0; i < quads.textureCount; ++i)
        if (quads.textures[i].unit == kUnitSpriteTable) quads.textures[i].texture = spriteTable_.texture();
    {
        FxDrawScope scope(quads);
        effect.SendClockUniforms(sprites_);
        effect.SendParams(sprites_);
        if (count > 0) scope.DrawQuadList(*frame.quad, count);
    }
    frame.spriteTex = FxTextureRef{spriteTarget_.texture()};
    return tiles;
}

void MainPass::Run(FxFrame& frame, FXBase& effect, FxProgram& kitProgram, const LibraryInputs& library,
                   bool useVariant, bool tiles) {
    const int w = frame.mainTarget ? frame.mainTarget->width() : frame.hostViewport[2];
    const int h = frame.mainTarget ? frame.mainTarget->height() : frame.hostViewport[3];
    const bool tiledProgram = effect.tiledFinishSwitch();
    const bool tiled = tiledProgram && tiles && !everyFinishTile_ && finishFind_.IsReady() && spriteCover_.IsReady() &&
                       spriteClear_.IsReady() && EnsureFinishTiles(w, h);
    const bool found = sprites_.IsReady() && DrawSprites(frame, effect, library, w, h, tiled);
    if (tiled && !found) FindFinishTiles(frame, w, h);

    // A frame that may be drawn over tiles shows no motion reveal: the builds without it.
    const bool quiet = tiles && !everyFinishTile_ && quiet_.IsReady();
    FxProgram* chosen = &kitProgram;
    if (useVariant && variant_.IsReady())
        chosen = quiet && quietVariant_.IsReady() ? &quietVariant_ : &variant_;
    else if (quiet)
        chosen = &quiet_;
    FxProgram& program = *chosen;
    const bool ownProgram = chosen != &kitProgram;  // sent the clock and parameters here
    FxDraw draw = frame.mainTarget ? FxDraw("main", program, *frame.mainTarget)
                                   : FxDraw("main", program, frame.hostViewport);
    // Offscreen: transparent first. The effect sees the size it draws at: the target's,
    // or the viewport it draws into, which the passes before it were sized from too (the
    // host's viewport record can lag behind it: a host that resized without telling the
    // plugin).
    draw.clear = frame.mainTarget != nullptr;
    draw.Set("resolution", static_cast<float>(w), static_cast<float>(h));
    library.AddTo(draw, frame);
    if (effect.genericInertiaSwitch()) draw.Set("fxInertiaPre", frame.bigOutput ? 1.0f : 0.0f);
    if (tiledProgram) {
        const bool offscreen = frame.mainTarget != nullptr;
        draw.Set("fxViewOrigin", offscreen ? 0.0f : static_cast<float>(frame.hostViewport[0]),
                 offscreen ? 0.0f : static_cast<float>(frame.hostViewport[1]))
            .Set("viewSize", static_cast<float>(w), static_cast<float>(h))
            .SetInt("tileList", 1);
        if (tiled)
            draw.Texture(kUnitFinishTiles, "tileTex", finishTiles_.texture())
                .SetInt("tileSize", kTileSide)
                .Set("tileBits", 1.0f, 0.0f, 0.0f, 0.0f);
        else
            draw.SetInt("tileSize", 0);
        // The pixels no tile covers hold what the program would have written there.
        if (tiled && !offscreen) ClearViewport(frame.hostViewport);
    }

    FxDrawScope scope(draw);
    if (ownProgram) {
        effect.SendClockUniforms(program);
        effect.SendParams(program);
    }
    if (effect.brandSwitch()) effect.BrandUniforms(program.GetGLID());
    effect.BeforeDraw();
    if (!tiledProgram)
        scope.Draw(*frame.quad);
    else
        scope.DrawQuadList(*frame.quad, tiled ? finishTiles_.width() * finishTiles_.height() : 1);
    effect.AfterDraw();
    if (effect.brandSwitch()) effect.BrandFinish();
}

void MainPass::Release() {
    variant_.Release();
    quiet_.Release();
    quietVariant_.Release();
    spriteTableProgram_.Release();
    sprites_.Release();
    spriteTable_.Release();
    spriteTarget_.Release();
    finishFind_.Release();
    spriteCover_.Release();
    spriteClear_.Release();
    finishTiles_.Release();
}

}  // namespace fx
