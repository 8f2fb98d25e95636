#include "fx/passes/MainPass.h"

#include <algorithm>

#include "fx/FXBase.h"

namespace fx {

bool MainPass::InitSprites(const std::string& tableFragmentText, const char* tableVertexText,
                           const std::string& vertexText, const std::string& fragmentText) {
    return spriteTableProgram_.Compile(tableVertexText, tableFragmentText) && sprites_.Compile(vertexText, fragmentText);
}

void MainPass::DrawSprites(FxFrame& frame, FXBase& effect, const LibraryInputs& library, int w, int h) {
    if (!(static_cast<double>(w) * h <= kMaxSpritePixels)) return;
    if (spriteTarget_.width() != w || spriteTarget_.height() != h) {
        spriteTarget_.Release();
        if (!spriteTarget_.Allocate(w, h, GL_RGBA32F)) return;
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
        if (!spriteTable_.Allocate(kSpriteTableWidth, height, GL_RGBA32F)) return;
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

    FxDraw quads = table;
    quads.name = "main sprites";
    quads.program = &sprites_;
    quads.framebuffer = spriteTarget_.framebuffer();
    quads.viewport[2] = w;
    quads.viewport[3] = h;
    quads.clear = true;
    quads.blendOver = true;
    frame.spriteTable = FxTextureRef{spriteTable_.texture()};
    for (int i = 0; i < quads.textureCount; ++i)
        if (quads.textures[i].unit == kUnitSpriteTable) quads.textures[i].texture = spriteTable_.texture();
    {
        FxDrawScope scope(quads);
        effect.SendClockUniforms(sprites_);
        effect.SendParams(sprites_);
        if (count > 0) scope.DrawInstanced(*frame.quad, count);
    }
    frame.spriteTex = FxTextureRef{spriteTarget_.texture()};
}

void MainPass::Run(FxFrame& frame, FXBase& effect, FxProgram& kitProgram, const LibraryInputs& library,
                   bool useVariant) {
    const int w = frame.mainTarget ? frame.mainTarget->width() : frame.hostViewport[2];
    const int h = frame.mainTarget ? frame.mainTarget->height() : frame.hostViewport[3];
    if (sprites_.IsReady()) DrawSprites(frame, effect, library, w, h);

    const bool variant = useVariant && variant_.IsReady();
    FxProgram& program = variant ? variant_ : kitProgram;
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

    FxDrawScope scope(draw);
    if (variant) {
        effect.SendClockUniforms(variant_);
        effect.SendParams(variant_);
    }
    if (effect.brandSwitch()) effect.BrandUniforms(program.GetGLID());
    effect.BeforeDraw();
    scope.Draw(*frame.quad);
    effect.AfterDraw();
    if (effect.brandSwitch()) effect.BrandFinish();
}

void MainPass::Release() {
    variant_.Release();
    spriteTableProgram_.Release();
    sprites_.Release();
    spriteTable_.Release();
    spriteTarget_.Release();
}

}  // namespace fx
