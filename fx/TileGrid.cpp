/*
 * Builds the tile helpers: define lines from C++ values, tiled passes compiled against the
 * tile-quad vertex stage, finders compiled with the tile prelude, and draws either whole or one
 * quad per listed tile. TileGrid keeps the pair of list targets, their size and the warm-up that
 * follows each allocation.
 */
#include "fx/TileGrid.h"

#include "fx/ShaderText.h"

namespace fx {

namespace {
// The unit the tile lists are bound to in a tiled draw; the tiled passes use 0 to 6.
constexpr GLuint kTileUnit = 7;
}  // namespace

// For example {{"FX_TILE_SIDE", 16}} gives "#define FX_TILE_SIDE 16\n"; an empty list gives an
// empty string.
std::string TileDefines(std::initializer_list<TileDefine> defines) {
    std::string text;
    for (const TileDefine& d : defines) text += std::string("#define ") + d.name + " " + std::to_string(d.value) + "\n";
    return text;
}

bool CompileTiled(FxProgram& program, const char* fragmentSource, const std::string& defines) {
    // With no defines the fragment text is used as given; otherwise the defines are placed ahead
    // of it, and the input reader is added after that in both cases.
    const std::string text = defines.empty() ? std::string(fragmentSource) : WithPrelude(fragmentSource, defines.c_str());
    return program.Compile(ShaderTextOrEmpty("fx/tile_quads.glsl"), WithInputRead(text.c_str()));
}

bool CompileFinder(FxProgram& program, const char* fragmentSource, const std::string& defines) {
    // The prelude order is FX_TILE_SIDE, the caller's defines, the box helpers, then the list
    // helpers.
    const std::string prelude = TileDefines({{"FX_TILE_SIDE", kTileSide}}) + defines +
                                ShaderTextOrEmpty("fx/tile_boxes.glsl") + ShaderTextOrEmpty("fx/tile_lists.glsl");
    return CompileFramework(program, WithPrelude(fragmentSource, prelude.c_str()).c_str());
}

void DrawWhole(FxDraw draw, const ffglex::FFGLScreenQuad& quad) {
    // DrawWhole sets the same uniforms as DrawListedTiles, with tileSize 0 and a single instance,
    // so one program compiled by CompileTiled can be drawn either way.
    draw.Set("viewSize", static_cast<float>(draw.viewport[2]), static_cast<float>(draw.viewport[3]))
        .SetInt("tileSize", 0);
    RunInstancedDraw(draw, quad, 1);
}

void DrawListedTiles(FxDraw draw, const FxTarget& lists, int bits, const ffglex::FFGLScreenQuad& quad) {
    draw.Texture(kTileUnit, "tileTex", lists.texture())
        .Set("viewSize", static_cast<float>(draw.viewport[2]), static_cast<float>(draw.viewport[3]))
        .SetInt("tileSize", kTileSide)
        .Set("tileBits", 0.0f, static_cast<float>(bits), 0.0f, 0.0f);
    // One instance per lists texel, that is per tile: a 100 × 60 field has 7 × 4 lists texels, so
    // 28 instances are drawn.
    RunInstancedDraw(draw, quad, lists.width() * lists.height());
}

bool TileGrid::Allocate(FxSize texels, GLenum format) {
    // The size is cleared and the old lists are released first, so a failure leaves the grid
    // invalid with an empty size.
    texels_ = FxSize{};
    lists_.Release();
    const FxSize tiles = TilesOver(texels);
    // Whole numbers below 2^24 are exact in a 32-bit float.
    if (texels.empty() || !lists_.Allocate(tiles.width, tiles.height, format, true)) {
        lists_.Release();
        return false;
    }
    texels_ = texels;
    // Resetting the warm-up makes EveryTile true for the next finds.
    warmup_.Reset();
    return true;
}

bool TileGrid::Ensure(FxSize texels, GLenum format) {
    // An unchanged size keeps the current lists and warm-up state; only a new size or missing
    // lists start over cold.
    if (texels == texels_ && lists_.valid()) return true;
    return Allocate(texels, format);
}

void TileGrid::Release() {
    lists_.Release();
    texels_ = FxSize{};
    // everyTile_ is left as it is, so the switch outlives a release.
    warmup_ = FxWarmup{};
}

}  // namespace fx
