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

bool FieldTilesPass::Init() {
    return CompileFramework(find_, ShaderTextOrEmpty("fx/passes/field_tiles.glsl")) &&
           CompileFramework(list_, ShaderTextOrEmpty("fx/passes/field_tile_lists.glsl"));
}

bool FieldTilesPass::Allocate(FxSize field) {
    field_ = FxSize{};
    flags_.Release();
    const int columns = (field.width + kTile - 1) / kTile, rows = (field.height + kTile - 1) / kTile;
    // Whole numbers below 2^24 are exact in a 32-bit float.
    if (!flags_.Allocate(columns, rows, GL_RGBA32F) || !lists_.Allocate(columns, rows, GL_RGBA32F, true)) {
        flags_.Release();
        lists_.Release();
        return false;
    }
    field_ = field;
    everyTileFrames_ = 2;
    return true;
}

void FieldTilesPass::Find(const FxFrame& frame, const FxTarget& marks) {
    const float every = everyTile_ || everyTileFrames_ > 0 ? static_cast<float>(kEveryPass) : 0.0f;
    if (everyTileFrames_ > 0) --everyTileFrames_;
    RunDraw(FxDraw("field tiles", find_, flags_)
                .Texture(0, "markTex", marks.texture())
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
    const FxTarget& lists = lists_.Current();
    draw.Texture(kTileUnit, "tileTex", lists.texture())
        .Set("viewSize", static_cast<float>(draw.viewport[2]), static_cast<float>(draw.viewport[3]))
        .SetInt("tileSize", kTile)
        .Set("tileBits", 0.0f, static_cast<float>(pass), 0.0f, 0.0f);
    RunInstancedDraw(draw, quad, lists.width() * lists.height());
}

void FieldTilesPass::Release() {
    find_.Release();
    list_.Release();
    flags_.Release();
    lists_.Release();
    field_ = FxSize{};
    everyTileFrames_ = 0;
}

}  // namespace fx
