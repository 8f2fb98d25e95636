/*
 * Runs the debris effect each frame from the `Material` and `Debris` options. Ensure picks a
 * material row and compiles the programs for that row's shape. It also holds the shared picture at
 * render size, builds the piece state once and sizes the tile lists to the host viewport. Run then
 * calls Step, which reads state set `current_`, writes the other set, cuts newborn pieces into the
 * atlas and flips `current_`. Composite follows and draws picture and pieces from the set just
 * written. Release frees the GL objects but keeps the clock, the counter and `current_`.
 */
#include "debris/DebrisPass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fx/ShaderText.h"

namespace fx {

namespace {

// 12 × 32 = 384 texels wide and 8 × 32 = 256 high: 96 cells, one per piece, so cell count and
// kDebrisPieces must stay equal.
constexpr int kAtlasWidth = kAtlasColumns * kAtlasCell;
constexpr int kAtlasHeight = kAtlasRows * kAtlasCell;

// A host may send NaN for any parameter; the pieces must not carry it from frame to frame.
float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// A tile is drawn when it lists any piece: all 24 bits of every channel.
constexpr float kAllPieces = 16777215.0f;

// Width over height, with 1.7778 when the picture has no rows so nothing divides by zero; a 1920 ×
// 1080 picture gives the same 1.7778.
float PictureAspect(const FxTarget& picture) {
    return picture.height() >= 1 ? static_cast<float>(picture.width()) / static_cast<float>(picture.height())
                                 : 1.7778f;
}

// The shape's number and the shapes' names, set before the programs that list and draw
// the pieces: each is built once per shape.
std::string ShapePrelude(int shape) {
    // The defines come first so the shapes text and the program after it both see FX_DEBRIS_SHAPE.
    return TileDefines({{"FX_DEBRIS_SHAPE", shape}}) + ShaderTextOrEmpty("debris/debris_shapes.glsl");
}

}  // namespace

// ---- preparation ----

bool DebrisPass::Ensure(const FxFrame& frame, int effectDefaultRow) {
    // Cleared before any test so every early return leaves Run doing nothing this frame.
    active_ = false;
    // Row -1 ("None") or a `Debris` of 0.001 or less, or NaN, both fail here before anything is
    // compiled or allocated.
    const int row = DebrisMaterialRowFor(frame.params.material, effectDefaultRow);
    if (row < 0 || !(frame.params.debris > 0.001f)) return false;
    // The latch is checked only after the option tests, so it matters only for frames that want
    // debris.
    if (failed_) return false;
    // Keeps the index inside the per-shape program arrays whatever a row's mShape holds.
    const int shape = std::clamp(DebrisMaterialRow(row).mShape, 0, kDebrisShapes - 1);
    if (!EnsurePrograms(shape)) return false;
    // If the shared picture cannot be taken at the render size, the recorded size is emptied and
    // debris skips the frame.
    if (!FxSharedTarget::Acquire(picture_, frame.render.width, frame.render.height)) {
        size_ = FxSize{};
        return false;
    }
    size_ = FxSize{frame.render.width, frame.render.height};
    // A new output size takes a new picture only: the pieces keep flying.
    if (!EnsureState()) return false;
    // Tiles follow the host viewport's width and height, not the render size, because the render
    // writes into the host framebuffer.
    if (!EnsureTileLists(frame.hostViewport[2], frame.hostViewport[3])) return false;
    // Row and shape are recorded only after every step succeeded, so Composite always uses a shape
    // whose programs are ready.
    row_ = row;
    shape_ = shape;
    active_ = true;
    return true;
}

// The shared programs (update, atlas, picture) are built once; render, tiles and sheet are built
// per shape. Each `||` compiles a program only when it is not ready, and the `&&` chain stops at
// the first failure.
bool DebrisPass::EnsurePrograms(int shape) {
    FxProgram& render = render_[shape];
    FxProgram& tiles = tiles_[shape];
    FxProgram& sheet = sheetProgram_[shape];
    if (update_.IsReady() && atlasProgram_.IsReady() && render.IsReady() && tiles.IsReady() && sheet.IsReady() &&
        pictureOnly_.IsReady())
        return true;
    const std::string prelude = ShapePrelude(shape);
    // The listed render is drawn as one quad per tile; the reference walks every piece
    // over the full-screen quad and takes the shape as a uniform.
    const bool renderMade =
        render.IsReady() ||
        (referenceRender_ ? CompileFramework(render, referenceRender_)
                          : render.Compile(ShaderTextOrEmpty("fx/tile_quads.glsl"),
                                           WithInputRead(WithPrelude(ShaderTextOrEmpty("debris/debris_render.glsl"),
                                                                     prelude.c_str())
                                                             .c_str())));
    if (renderMade &&
        (tiles.IsReady() ||
         CompileFramework(tiles, WithPrelude(ShaderTextOrEmpty("debris/debris_tiles.glsl"), prelude.c_str()).c_str())) &&
        (sheet.IsReady() ||
         CompileFramework(sheet, WithPrelude(ShaderTextOrEmpty("debris/debris_sheet.glsl"), prelude.c_str()).c_str())) &&
        (update_.IsReady() || CompileFramework(update_, ShaderTextOrEmpty("debris/debris_update.glsl"))) &&
        (atlasProgram_.IsReady() ||
         atlasProgram_.Compile(ShaderTextOrEmpty("debris/debris_cell_quads.glsl"),
                               WithInputRead(ShaderTextOrEmpty("debris/debris_atlas.glsl")))) &&
        (pictureOnly_.IsReady() || CompileFramework(pictureOnly_, ShaderTextOrEmpty("debris/debris_picture.glsl"))))
        return true;
    // A failure releases every shape's programs, not only this shape's, and latches failed_. Only
    // Release clears that latch, so compilation is not retried every frame.
    update_.Release();
    atlasProgram_.Release();
    for (FxProgram& program : tiles_) program.Release();
    for (FxProgram& program : sheetProgram_) program.Release();
    for (FxProgram& program : render_) program.Release();
    pictureOnly_.Release();
    failed_ = true;
    return false;
}

// Built once; stateReady_ is set only when every allocation and attach succeeded. The state does
// not depend on the output size, so a resize keeps the pieces.
bool DebrisPass::EnsureState() {
    if (stateReady_) return true;
    bool made = true;
    for (auto& set : state_)
        for (FxTarget& texture : set) {
            texture.Release();
            // After one failed Allocate, `made &&` skips the later allocations, but Release and
            // Clear still run on each texture.
            made = made && texture.Allocate(kDebrisPieces, 1, GL_RGBA32F);
            // Clearing the state makes every piece start dead.
            texture.Clear();
        }
    atlas_.Release();
    made = made && atlas_.Allocate(kAtlasWidth, kAtlasHeight, GL_RGBA8);
    atlas_.Clear();
    for (FxTarget& sheet : sheet_) {
        sheet.Release();
        made = made && sheet.Allocate(kDebrisPieces, 1, GL_RGBA32F);
    }
    if (made) {
        const FxTarget* outputs[2] = {&sheet_[0], &sheet_[1]};
        made = sheetWriter_.Attach(outputs, 2);
    }
    // writers_[set] binds state_[set][0..3] as outputs 0..3, the order the update writes s0 to s3.
    for (int set = 0; set < 2 && made; ++set) {
        const FxTarget* outputs[kDebrisStateTextures];
        for (int k = 0; k < kDebrisStateTextures; ++k) outputs[k] = &state_[set][k];
        made = writers_[set].Attach(outputs, kDebrisStateTextures);
    }
    // Everything is released on failure and no latch is set, so the next Ensure tries the whole
    // state again.
    if (!made) {
        for (FxMultiTarget& writer : writers_) writer.Release();
        for (auto& set : state_)
            for (FxTarget& texture : set) texture.Release();
        atlas_.Release();
        sheetWriter_.Release();
        for (FxTarget& sheet : sheet_) sheet.Release();
        return false;
    }
    stateReady_ = true;
    return true;
}

bool DebrisPass::EnsureTileLists(int viewportWidth, int viewportHeight) {
    // Each side is raised to at least 1, so a zero or negative viewport still gets a tile grid.
    const FxSize tiles = TilesOver(FxSize{std::max(viewportWidth, 1), std::max(viewportHeight, 1)});
    // A new texture is made only when the tile count changes; a viewport change that keeps the
    // same grid reuses it.
    if (tileLists_.valid() && tileLists_.size() == tiles) return true;
    tileLists_.Release();
    // Every texel is written before the render reads it, so no clear is needed.
    return tileLists_.Allocate(tiles.width, tiles.height, GL_RGBA32F);
}

// ---- the frame ----

void DebrisPass::Run(FxFrame& frame, FxTextureRef blank) {
    // The picture may be the very target the blit enlarges (shared targets are keyed by
    // size), so only this frame's preparation says whether the main pass drew for debris.
    if (!active_ || frame.mainTarget != &picture_->target) return;
    // Step runs first because Composite reads `current_` after the flip, which is the state and
    // atlas written this frame.
    Step(frame, blank);
    Composite(frame);
}

void DebrisPass::Step(FxFrame& frame, FxTextureRef blank) {
    const FxTarget& picture = picture_->target;
    const float aspect = PictureAspect(picture);
    // The clock wraps to stay below 4096 s rather than grow without bound.
    ptime_ = std::fmod(ptime_ + frame.dt, 4096.0f);
    ++counter_;
    // The seed is never zero and repeats every 9973 frames; counter 2 gives 2 × 0.61803 + 1 =
    // 2.23606.
    const float seed = static_cast<float>(counter_ % 9973u) * 0.61803f + 1.0f;
    const DebrisMaterial& m = DebrisMaterialRow(row_);
    const FxFrameParams& p = frame.params;

    // `blank` fills any field the frame did not publish, so every sampler the update reads has a
    // texture.
    const FxTextureRef field = frame.maskField ? frame.maskField : blank;
    const FxTextureRef phys = frame.physField ? frame.physField : blank;
    // Without a motion history every outline counts as moving; the body's speed still decides.
    const bool useMotion = static_cast<bool>(frame.motionField);
    // The other set: 0 becomes 1 and 1 becomes 0, so the update never reads the textures it
    // writes.
    const int next = 1 - current_;

    // One full-quad draw writes all four textures of the next set. A NaN inertia, collide or
    // ground falls back to 1. A material with mCollide 0 (Light) turns collisions off whatever
    // `Collide` says. Without motion, motionTex is bound to the field only to keep the unit
    // filled; useMotion tells the shader to ignore it.
    RunDraw(FxDraw("debris update", update_, writers_[next])
                .Texture(0, "fxTex", picture.texture())
                .Texture(1, "s0Tex", state_[current_][0].texture())
                .Texture(2, "s1Tex", state_[current_][1].texture())
                .Texture(3, "s2Tex", state_[current_][2].texture())
                .Texture(4, "physTex", phys)
                .Texture(5, "fieldTex", field)
                .Texture(6, "motionTex", useMotion ? frame.motionField : field)
                .Texture(7, "s3Tex", state_[current_][3].texture())
                .Set("useMotion", useMotion ? 1.0f : 0.0f)
                .Set("dt", frame.dt)
                .Set("amount", p.debris)
                .Set("inertia", FiniteOr(p.inertia, 1.0f))
                .Set("seed", seed)
                .Set("aspect", aspect)
                .Set("mG", m.mG)
                .Set("mTau", m.mTau)
                .Set("mInherit", m.mInherit)
                .Set("mPop", m.mPop)
                .Set("mSpin", m.mSpin)
                .Set("mLife", m.mLife)
                .Set("mSizeMin", m.mSizeMin)
                .Set("mSizeMax", m.mSizeMax)
                .Set("mSpawn", m.mSpawn)
                .Set("mDrip", m.mDrip)
                .Set("mTurb", m.mTurb)
                .Set("mSizeBy", m.mSizeBy)
                .Set("mRest", m.mRest)
                .Set("mFric", m.mFric)
                .Set("mCollide", FiniteOr(p.collide, 1.0f) * m.mCollide)
                .Set("mFloor", FiniteOr(p.ground, 1.0f)),
            *frame.quad);

    // One instance per piece, 96 in all, reading the freshly written next set. The picture is
    // sampled here, so newborn pieces take this frame's picture.
    RunInstancedDraw(FxDraw("debris atlas", atlasProgram_, atlas_)
                         .Texture(0, "fxTex", picture.texture())
                         .Texture(1, "s0Tex", state_[next][0].texture())
                         .Texture(2, "s2Tex", state_[next][2].texture())
                         .Set("aspect", aspect),
                     *frame.quad, kDebrisPieces);
    // The flip comes after both draws, because the atlas draw reads `next` by index.
    current_ = next;
}

void DebrisPass::Composite(const FxFrame& frame) {
    const FxTarget& picture = picture_->target;
    const float aspect = PictureAspect(picture);
    const DebrisMaterial& m = DebrisMaterialRow(row_);
    // The host viewport as x, y, width, height; the tile grid's origin and size come from it.
    const GLint* viewport = frame.hostViewport;
    const float viewW = static_cast<float>(viewport[2]), viewH = static_cast<float>(viewport[3]);
    // Once per piece what the render would otherwise work out at every pixel.
    RunDraw(FxDraw("debris sheet", sheetProgram_[shape_], sheetWriter_)
                .Texture(0, "atlasTex", atlas_.texture())
                .Texture(1, "s1Tex", state_[current_][1].texture())
                .Texture(2, "s2Tex", state_[current_][2].texture())
                .Texture(3, "s3Tex", state_[current_][3].texture())
                .Set("mLife", m.mLife)
                .Set("mFlutA", m.mFlutA)
                .Set("mFlutW", m.mFlutW),
            *frame.quad);
    // Built once and used by both the reference path and the listed path; it draws into the host
    // viewport.
    FxDraw render("debris render", render_[shape_], viewport);
    render.Texture(0, "fxTex", picture.texture())
        .Texture(1, "atlasTex", atlas_.texture())
        .Texture(2, "s0Tex", state_[current_][0].texture())
        .Texture(3, "s1Tex", state_[current_][1].texture())
        .Texture(4, "s2Tex", state_[current_][2].texture())
        .Texture(5, "s3Tex", state_[current_][3].texture())
        .Texture(6, "tileTex", tileLists_.texture())
        .Texture(7, "turnTex", sheet_[0].texture())
        .Texture(8, "centreTex", sheet_[1].texture())
        .Set("tileOrigin", static_cast<float>(viewport[0]), static_cast<float>(viewport[1]))
        .Set("viewSize", viewW, viewH)
        .SetInt("tileSize", kTileSide)
        .Set("tileBits", kAllPieces, kAllPieces, kAllPieces, kAllPieces)
        .Set("aspect", aspect)
        .Set("ptime", ptime_)
        .Set("mLife", m.mLife)
        .Set("lastDt", frame.dt)
        .Set("mStretch", m.mStretch)
        .Set("mExpand", m.mExpand)
        .Set("mTwinkle", m.mTwinkle)
        .Set("mAdditive", m.mAdditive)
        .Set("mQuant", m.mQuant)
        .Set("mFlutA", m.mFlutA)
        .Set("mFlutW", m.mFlutW)
        .SetInt("mShape", m.mShape);
    // The reference render covers the whole quad and walks every piece, so the tile lists and the
    // picture-only draw are skipped.
    if (referenceRender_) {
        RunDraw(render, *frame.quad);
        return;
    }
    // Writes one texel per tile listing the pieces that reach it; the instanced render below reads
    // these lists.
    RunDraw(FxDraw("debris tiles", tiles_[shape_], tileLists_)
                .Texture(0, "s0Tex", state_[current_][0].texture())
                .Texture(1, "s1Tex", state_[current_][1].texture())
                .Texture(2, "s2Tex", state_[current_][2].texture())
                .Texture(3, "s3Tex", state_[current_][3].texture())
                .Set("aspect", aspect)
                .Set("lastDt", frame.dt)
                .Set("mLife", m.mLife)
                .Set("mStretch", m.mStretch)
                .Set("mExpand", m.mExpand)
                .Set("mTwinkle", m.mTwinkle)
                .Set("mQuant", m.mQuant)
                .Set("mFlutA", m.mFlutA)
                .Set("mFlutW", m.mFlutW)
                .Set("viewSize", viewW, viewH)
                .SetInt("tileSize", kTileSide),
            *frame.quad);
    // The picture everywhere, in one full-screen draw (on llvmpipe cheaper than a quad
    // for each tile without pieces); then the piece walk over the tiles that list pieces.
    RunDraw(FxDraw("debris picture", pictureOnly_, viewport)
                .Texture(0, "fxTex", picture.texture())
                .Set("tileOrigin", static_cast<float>(viewport[0]), static_cast<float>(viewport[1]))
                .Set("viewSize", viewW, viewH),
            *frame.quad);
    // One instance per tile of the list texture, each drawing that tile's quad.
    RunInstancedDraw(render, *frame.quad, tileLists_.width() * tileLists_.height());
}

// ---- clean-up ----

void DebrisPass::Release() {
    update_.Release();
    atlasProgram_.Release();
    for (FxProgram& program : render_) program.Release();
    for (FxProgram& program : tiles_) program.Release();
    for (FxProgram& program : sheetProgram_) program.Release();
    pictureOnly_.Release();
    tileLists_.Release();
    sheetWriter_.Release();
    for (FxTarget& sheet : sheet_) sheet.Release();
    for (FxMultiTarget& writer : writers_) writer.Release();
    for (auto& set : state_)
        for (FxTarget& texture : set) texture.Release();
    atlas_.Release();
    // The next Ensure rebuilds the piece state, so the pieces start dead again.
    stateReady_ = false;
    active_ = false;
    // Gives back the shared picture; the next Ensure takes one again at the render size.
    FxSharedTarget::Drop(picture_);
    size_ = FxSize{};
    // Clearing the latch is the only way to retry a failed compilation.
    failed_ = false;
}

}  // namespace fx
