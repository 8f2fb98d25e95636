#include "fx/passes/FieldTilesPass.h"

#include "fx/ShaderText.h"

namespace fx {

namespace {
// The unit the tile lists are bound to in a tiled draw; the field passes use 0 to 3.
constexpr GLuint kTileUnit = 7;
}  // namespace

bool CompileTiled(FxProgram& program, const char* fragmentSource) {
    return program.Compile(ShaderTextOrEmpty("fx/tile_quads.glsl"), WithInputRead(fragmentSource));
}

void DrawWhole(FxDraw draw, const ffglex::FFGLScreenQuad& quad) {
    draw.Set("viewSize", static_cast<float>(draw.viewport[2]), static_cast<float>(draw.viewport[3]))
        .SetInt("tileSize", 0);
    RunInstancedDraw(draw, quad, 1);
}

void DrawListedTiles(FxDraw draw, const FxTarget& lists, int tileSize, int bits, const ffglex::FFGLScreenQuad& quad) {
    draw.Texture(kTileUnit, "tileTex", lists.texture())
        .Set("viewSize", static_cast<float>(draw.viewport[2]), static_cast<float>(draw.viewport[3]))
        .SetInt("tileSize", tileSize)
        .Set("tileBits", 0.0f, static_cast<float>(bits), 0.0f, 0.0f);
    RunInstancedDraw(draw, quad, lists.width() * lists.height());
}

std::string WithTileBoxes(const char* fragmentSource) {
    return WithPrelude(fragmentSource, ShaderTextOrEmpty("fx/passes/tile_boxes.glsl"));
}

bool FieldTilesPass::Init() {
    return CompileFramework(find_, ShaderTextOrEmpty("fx/passes/field_tiles.glsl")) &&
           CompileFramework(list_, ShaderTextOrEmpty("fx/passes/field_tile_lists.glsl")) &&
           CompileFramework(downsample_,
                            WithTileBoxes(ShaderTextOrEmpty("fx/passes/field_downsample_tiles.glsl")).c_str());
}

bool FieldTilesPass::Allocate(FxSize field) {
    field_ = FxSize{};
    flags_.Release();
    const int columns = (field.width + kTile - 1) / kTile, rows = (field.height + kTile - 1) / kTile;
    // Whole numbers below 2^24 are exact in a 32-bit float.
    if (!flags_.Allocate(columns, rows, GL_RGBA32F) || !lists_.Allocate(columns, rows, GL_RGBA32F, true) ||
        !downsampleLists_.Allocate(columns, rows, GL_RGBA32F, true)) {
        flags_.Release();
        lists_.Release();
        downsampleLists_.Release();
        return false;
    }
    field_ = field;
    everyTileFrames_ = 2;
    return true;
}

void FieldTilesPass::FindDownsample(const FxFrame& frame, const InputBoxes& input, bool wholeInput) {
    const bool every = everyTile_ || everyTileFrames_ > 0;
    // The passes that write the state the downsample marks.
    constexpr int kStatePasses = kFieldStabiliser | kMotionHistory | kPhysics;
    const bool boxes = input.boxes != 0 && !input.texels.empty();
    RunDraw(FxDraw("downsample tiles", downsample_, downsampleLists_.Other())
                .Texture(0, "boxTex", boxes ? input.boxes : lists_.Current().texture())
                .Texture(1, "fieldLists", lists_.Current().texture())
                .Texture(2, "lastTex", downsampleLists_.Current().texture())
                .Texture(3, "workingInput", frame.workingInput)
                .Set("inputTexels", static_cast<float>(input.texels.width), static_cast<float>(input.texels.height))
                .SetInt("inputTileSize", kTile)
                .Set("maxUV", frame.maxU, frame.maxV)
                .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                .SetInt("tileSize", kTile)
                .Set("wholeInput", wholeInput || !boxes ? 1.0f : 0.0f)
                .Set("stateBits", static_cast<float>(kStatePasses))
                .Set("everyTile", every ? 1.0f : 0.0f),
            *frame.quad);
    downsampleLists_.Flip();
    // Every tile listed: one quad over the whole field draws the same texels for less.
    downsampleWhole_ = every || wholeInput || !boxes;
}

void FieldTilesPass::DrawDownsample(FxDraw draw, const ffglex::FFGLScreenQuad& quad) const {
    if (downsampleWhole_)
        DrawWhole(draw, quad);
    else
        DrawListedTiles(draw, downsampleLists_.Current(), kTile, 1, quad);
}

void FieldTilesPass::Find(const FxFrame& frame, const FxTarget& marks, int everyPasses) {
    const float every = static_cast<float>(everyTile_ || everyTileFrames_ > 0 ? kEveryPass : everyPasses);
    if (everyTileFrames_ > 0) --everyTileFrames_;
    RunDraw(FxDraw("field tiles", find_, flags_)
                .Texture(0, "markTex", marks.texture())
                .Texture(1, "downsampleTex", downsampleLists_.Current().texture())
                .SetInt("tileSize", kTile),
            *frame.quad);
    RunDraw(FxDraw("field tile lists", list_, lists_.Other())
                .Texture(0, "flagTex", flags_.texture())
                .Texture(1, "lastTex", lists_.Current().texture())
                .Set("everyTile", every),
            *frame.quad);
    lists_.Flip();
}

void FieldTilesPass::Draw(FxDraw draw, Pass pass, const ffglex::FFGLScreenQuad& quad) const {
    DrawListedTiles(draw, lists_.Current(), kTile, pass, quad);
}

void FieldTilesPass::Release() {
    find_.Release();
    list_.Release();
    downsample_.Release();
    flags_.Release();
    lists_.Release();
    downsampleLists_.Release();
    field_ = FxSize{};
    everyTileFrames_ = 0;
    downsampleWhole_ = false;
}

}  // namespace fx
