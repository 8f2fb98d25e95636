/*
 * Finds on the GPU which tiles the stabiliser and reveal-history passes must draw this frame. A
 * first draw writes one box texel per tile into boxes_. A second draw turns those boxes into the
 * grid's next lists, which grid_.Found() then makes current. Both draws read the grid's previous
 * lists, so each frame's result carries over to the next. Init must succeed before Find, which
 * allocates the boxes and the grid on first use or when the size changes.
 */
#include "fx/passes/InputTilesPass.h"

#include "fx/ShaderText.h"
#include "fx/passes/InputStabiliserPass.h"
#include "fx/passes/RevealHistoryPass.h"

namespace fx {

bool InputTilesPass::Init() {
    const std::string defines = TileDefines({{"FX_PASS_INPUT_STABILISER", kInputStabiliser},
                                             {"FX_PASS_REVEAL_HISTORY", kRevealHistory},
                                             {"FX_STABILISER_REACH", InputStabiliserPass::kReach},
                                             {"FX_REVEAL_REACH", RevealHistoryPass::kReach},
                                             {"FX_TRAIL_REACH", RevealHistoryPass::kTrailReach}});
    return CompileFinder(find_, ShaderTextOrEmpty("fx/passes/input_tiles.glsl"), defines) &&
           CompileFinder(list_, ShaderTextOrEmpty("fx/passes/input_tile_lists.glsl"), defines);
}

bool InputTilesPass::Ensure(FxSize texels) {
    // Both targets are reused only when the grid already has this texel size and both are valid.
    // Otherwise both are rebuilt, and a failure releases both so neither is left half-made.
    if (texels == grid_.texels() && boxes_.valid() && grid_.valid()) return true;
    boxes_.Release();
    const FxSize tiles = TilesOver(texels);
    // Whole numbers below 2^24 are exact in a 32-bit float.
    if (!boxes_.Allocate(tiles.width, tiles.height, GL_RGBA32F) || !grid_.Allocate(texels)) {
        boxes_.Release();
        grid_.Release();
        return false;
    }
    return true;
}

bool InputTilesPass::Find(const FxFrame& frame, FxSize texels, const State& state) {
    if (texels.empty() || !Ensure(texels)) return false;
    const bool stabilising = state.stabilised != 0;
    const int every = grid_.EveryTileBits(kEveryPass, state.everyTile);
    const bool revealing = stabilising && state.revealing;
    // Bit mask of the passes whose own last output the finder reads: 1 when stabilising, plus 2
    // when the reveal also runs and has an output. With both, it is 3.
    const int stateRead = (stabilising ? kInputStabiliser : 0) | (revealing && state.reveal ? kRevealHistory : 0);
    // The grid's current lists, read by both draws. They are also bound to prevTex and histTex
    // when those passes have no output, so every sampler has a texture.
    const GLuint last = grid_.lists().texture();
    RunDraw(FxDraw("input tiles", find_, boxes_)
                .Texture(0, "inputTexture", frame.input)
                .Texture(1, "prevTex", stabilising ? state.stabilised : last)
                .Texture(2, "histTex", state.reveal ? state.reveal : last)
                .Texture(3, "lastTex", last)
                .Set("gridTexels", static_cast<float>(texels.width), static_cast<float>(texels.height))
                .Set("stabilising", stabilising ? 1.0f : 0.0f)
                .Set("stateRead", static_cast<float>(stateRead))
                .Set("everyTile", static_cast<float>(every)),
            *frame.quad);
    RunDraw(FxDraw("input tile lists", list_, grid_.next())
                .Texture(0, "boxTex", boxes_.texture())
                .Texture(1, "lastTex", last)
                .Set("gridTexels", static_cast<float>(texels.width), static_cast<float>(texels.height))
                .Set("stabilising", stabilising ? 1.0f : 0.0f)
                .Set("revealing", revealing ? 1.0f : 0.0f)
                .Set("everyTile", static_cast<float>(every)),
            *frame.quad);
    // Only after both draws, since the lists draw still read the previous lists through `last`.
    grid_.Found();
    return true;
}

void InputTilesPass::Release() {
    find_.Release();
    list_.Release();
    boxes_.Release();
    grid_.Release();
}

}  // namespace fx
