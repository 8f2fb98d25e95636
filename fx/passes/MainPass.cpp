#include "fx/passes/MainPass.h"

#include "fx/FXBase.h"
#include "fx/ShaderText.h"

namespace fx {

namespace {
// Where the finish tiles are bound in the main draw: a unit no library input uses.
constexpr GLuint kUnitFinishTiles = 13;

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

bool MainPass::InitTiles() { return CompileFinder(finishFind_, ShaderTextOrEmpty("fx/passes/finish_tiles.glsl")); }

bool MainPass::EnsureTiles(int w, int h) {
    // Beyond the largest picture the sprites are drawn for, every pixel is drawn, as the
    // effect is drawn there without its sprites.
    if (!(static_cast<double>(w) * h <= SpritePass::kMaxPixels)) return false;
    return finishGrid_.Ensure(FxSize{w, h}, GL_RGBA8);
}

void MainPass::FindTiles(const FxFrame& frame, int w, int h) {
    RunDraw(FxDraw("main finish tiles", finishFind_, finishGrid_.next())
                .Texture(0, "inputTexture", frame.workingInput)
                .Set("maxUV", frame.maxU, frame.maxV)
                .Set("viewSize", static_cast<float>(w), static_cast<float>(h)),
            *frame.quad);
}

FxProgram& MainPass::Build(FxProgram& kitProgram, bool variant, bool tiled) {
    const MainDefine define = variant && builds_[kVariantBuild][kRevealAsEffect].IsReady() ? kVariantBuild : kPlainBuild;
    // A frame that may be drawn over tiles shows no motion reveal: the builds without it.
    if (tiled && builds_[define][kNoReveal].IsReady()) return builds_[define][kNoReveal];
    return define == kPlainBuild ? kitProgram : builds_[define][kRevealAsEffect];
}

FxDraw MainPass::Record(const FxFrame& frame, const FXBase& effect, const LibraryInputs& library,
                        FxProgram& program, bool tiled, int w, int h) const {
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
    if (!effect.tiledFinishSwitch()) return draw;
    const bool offscreen = frame.mainTarget != nullptr;
    draw.Set("fxViewOrigin", offscreen ? 0.0f : static_cast<float>(frame.hostViewport[0]),
             offscreen ? 0.0f : static_cast<float>(frame.hostViewport[1]))
        .Set("viewSize", static_cast<float>(w), static_cast<float>(h))
        .SetInt("tileList", 1);
    if (tiled)
        draw.Texture(kUnitFinishTiles, "tileTex", finishGrid_.lists().texture())
            .SetInt("tileSize", kTileSide)
            .Set("tileBits", 1.0f, 0.0f, 0.0f, 0.0f);
    else
        draw.SetInt("tileSize", 0);
    return draw;
}

void MainPass::Run(FxFrame& frame, FXBase& effect, FxProgram& kitProgram, const LibraryInputs& library,
                   SpritePass& sprites, bool variant, bool tiles) {
    const int w = frame.mainTarget ? frame.mainTarget->width() : frame.hostViewport[2];
    const int h = frame.mainTarget ? frame.mainTarget->height() : frame.hostViewport[3];
    const bool tiledProgram = effect.tiledFinishSwitch();
    const bool unrevealed = tiles && !finishGrid_.drawsEveryTile();
    const bool tiled = tiledProgram && unrevealed && finishFind_.IsReady() && sprites.tilesReady() && EnsureTiles(w, h);
    const bool drawsSprites = sprites.ready() && sprites.DrawTable(frame, effect, library, w, h);
    // Next to the quads' own draw into the tiles: llvmpipe finishes a target's work when
    // the next draw goes elsewhere.
    if (tiled) {
        FindTiles(frame, w, h);
        if (drawsSprites) sprites.DrawCover(frame, effect, library, finishGrid_.next());
        finishGrid_.Found();
    }
    if (drawsSprites) sprites.DrawQuads(frame, effect, library, tiled ? &finishGrid_.lists() : nullptr);

    FxProgram& program = Build(kitProgram, variant, unrevealed);
    const FxDraw draw = Record(frame, effect, library, program, tiled, w, h);
    // The pixels no tile covers hold what the program would have written there.
    if (tiled && !frame.mainTarget) ClearViewport(frame.hostViewport);
    FxDrawScope scope(draw);
    if (&program != &kitProgram) {
        effect.SendClockUniforms(program);
        effect.SendParams(program);
    }
    if (effect.brandSwitch()) effect.BrandUniforms(program.GetGLID());
    effect.BeforeDraw();
    if (!tiledProgram)
        scope.Draw(*frame.quad);
    else
        scope.DrawQuadList(*frame.quad, tiled ? finishGrid_.lists().width() * finishGrid_.lists().height() : 1);
    effect.AfterDraw();
    if (effect.brandSwitch()) effect.BrandFinish();
}

void MainPass::Release() {
    for (auto& builds : builds_)
        for (FxProgram& build : builds) build.Release();
    finishFind_.Release();
    finishGrid_.Release();
}

}  // namespace fx
