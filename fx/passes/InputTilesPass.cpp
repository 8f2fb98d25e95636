#include "fx/passes/InputTilesPass.h"

#include "fx/ShaderText.h"

namespace fx {

bool InputTilesPass::Init() {
    return CompileFramework(find_, WithTileBoxes(ShaderTextOrEmpty("fx/passes/input_tiles.glsl")).c_str()) &&
           CompileFramework(list_, WithTileBoxes(ShaderTextOrEmpty("fx/passes/input_tile_lists.glsl")).c_str());
}

bool InputTilesPass::Ensure(FxSize texels) {
    if (texels == texels_ && boxes_.valid() && lists_.valid()) return true;
    texels_ = FxSize{};
    boxes_.Release();
    lists_.Release();
    const int columns = (texels.width + kTile - 1) / kTile, rows = (texels.height + kTile - 1) / kTile;
    // Whole numbers below 2^24 are exact in a 32-bit float.
    if (!boxes_.Allocate(columns, rows, GL_RGBA32F) || !lists_.Allocate(columns, rows, GL_RGBA32F, true)) {
        boxes_.Release();
        lists_.Release();
        return false;
    }
    texels_ = texels;
    // New lists know nothing of where the passes drew before.
    everyTileFrames_ = 2;
    return true;
}

bool InputTilesPass::Find(const FxFrame& frame, FxSize texels, const State& state) {
    if (texels.empty() || !Ensure(texels)) return false;
    const bool stabilising = state.stabilised != 0;
    const int every = everyTile_ || everyTileFrames_ > 0 ? kEveryPass : state.everyTile;
    if (everyTileFrames_ > 0) --everyTileFrames_;
    const bool revealing = stabilising && state.revealing;
    const int stateRead = (stabilising ? kInputStabiliser : 0) | (revealing && state.reveal ? kRevealHistory : 0);
    const GLuint last = lists_.Current().texture();
    RunDraw(FxDraw("input tiles", find_, boxes_)
                .Texture(0, "inputTexture", frame.input)
                .Texture(1, "prevTex", stabilising ? state.stabilised : last)
                .Texture(2, "histTex", state.reveal ? state.reveal : last)
                .Texture(3, "lastTex", last)
                .Set("gridTexels", static_cast<float>(texels.width), static_cast<float>(texels.height))
                .SetInt("tileSize", kTile)
                .Set("stabilising", stabilising ? 1.0f : 0.0f)
                .Set("stateRead", static_cast<float>(stateRead))
                .Set("everyTile", static_cast<float>(every)),
            *frame.quad);
    RunDraw(FxDraw("input tile lists", list_, lists_.Other())
                .Texture(0, "boxTex", boxes_.texture())
                .Texture(1, "lastTex", last)
                .Set("gridTexels", static_cast<float>(texels.width), static_cast<float>(texels.height))
                .SetInt("tileSize", kTile)
                .Set("stabilising", stabilising ? 1.0f : 0.0f)
                .Set("revealing", revealing ? 1.0f : 0.0f)
                .Set("everyTile", static_cast<float>(every)),
            *frame.quad);
    lists_.Flip();
    return true;
}

void InputTilesPass::Draw(FxDraw draw, Pass pass, const ffglex::FFGLScreenQuad& quad) const {
    DrawListedTiles(draw, lists_.Current(), kTile, pass, quad);
}

void InputTilesPass::Release() {
    find_.Release();
    list_.Release();
    boxes_.Release();
    lists_.Release();
    texels_ = FxSize{};
    everyTileFrames_ = 0;
}

}  // namespace fx
