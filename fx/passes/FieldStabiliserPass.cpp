#include "fx/passes/FieldStabiliserPass.h"

#include "fx/ShaderText.h"
#include "fx/passes/FieldTilesPass.h"
#include "fx/passes/InputStabiliserPass.h"

namespace fx {

bool FieldStabiliserPass::Init() {
    return CompileTiled(program_, ShaderTextOrEmpty("fx/passes/field_stabiliser.glsl"));
}

bool FieldStabiliserPass::Allocate(FxSize field) {
    warmup_.Reset();
    return pair_.Allocate(field.width, field.height, GL_RGBA16F, false);
}

void FieldStabiliserPass::Run(FxFrame& frame, const FxTarget& field, const TileGrid* tiles) {
    const float edgeSmooth = frame.params.edgeSmooth;
    const float amin = edgeSmooth > 0.001f ? static_cast<float>(StabiliserAmin(edgeSmooth, frame.dt)) : 1.0f;
    DrawTiledPass(FxDraw("field stabiliser", program_, pair_.Other())
                      .Texture(0, "curTex", field.texture())
                      .Texture(1, "prevTex", pair_.Current().texture())
                      .Set("amin", amin)
                      .Set("warm", warmup_.Warm()),
                  tiles, FieldTilesPass::kFieldStabiliser, *frame.quad);
    pair_.Flip();
    warmup_.Ran();
    frame.maskField = FxTextureRef{pair_.Current().texture()};
}

void FieldStabiliserPass::Release() {
    program_.Release();
    pair_.Release();
    warmup_ = FxWarmup{};
}

}  // namespace fx
