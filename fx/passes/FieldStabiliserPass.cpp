/*
 * Steadies the mask field over time in a pair of RGBA16F targets. Each frame the vertical blur
 * writes both the mask field and the steadied value through a two-output writer into the
 * non-current pair member, reading the current one as the last output. Over tiles where the blur
 * is not drawn, the stabiliser alone fills that member. The pair then flips, and its current
 * member is published as maskField.
 */
#include "fx/passes/FieldStabiliserPass.h"

#include <string>

#include "fx/ShaderText.h"
#include "fx/passes/FieldTilesPass.h"
#include "fx/passes/InputStabiliserPass.h"
#include "fx/passes/MaskFieldsPass.h"

namespace fx {

bool FieldStabiliserPass::Init() {
    const std::string steady = ShaderTextOrEmpty("fx/passes/field_steady.glsl");
    // The field_steady.glsl text goes in as the prelude of both programs; the blur variant gets
    // FX_STEADY ahead of it.
    return CompileTiled(program_, ShaderTextOrEmpty("fx/passes/field_stabiliser.glsl"), steady) &&
           CompileTiled(blurred_, ShaderTextOrEmpty("fx/passes/dual_blur.glsl"), "#define FX_STEADY\n" + steady);
}

bool FieldStabiliserPass::Allocate(FxSize field, const MaskFieldsPass& mask) {
    warmup_.Reset();
    // The writers hold pair members as outputs, so they are released before the pair is
    // reallocated and attached again afterwards.
    for (FxMultiTarget& writer : writers_) writer.Release();
    if (!pair_.Allocate(field.width, field.height, GL_RGBA16F, false)) return false;
    for (int k = 0; k < 2; ++k) {
        const FxTarget* outputs[2] = {&mask.field(), &pair_.member[k]};
        if (!writers_[k].Attach(outputs, 2)) return false;
    }
    return true;
}

void FieldStabiliserPass::Run(FxFrame& frame, const MaskFieldsPass& mask, const TileGrid* tiles) {
    const float edgeSmooth = frame.params.edgeSmooth;
    // An edgeSmooth of 0.001 or below gives amin 1.
    const float amin = edgeSmooth > 0.001f ? static_cast<float>(StabiliserAmin(edgeSmooth, frame.dt)) : 1.0f;
    const float warm = warmup_.Warm();
    // With current 0, this writes the mask field and member 1 while reading member 0 as prevTex.
    DrawTiledPass(FxDraw("vertical blur", blurred_, writers_[1 - pair_.current])
                      .Texture(0, "src", mask.intermediate().texture())
                      .Texture(1, "prevTex", pair_.Current().texture())
                      .Set("dir", 0.0f, frame.fieldTexelY)
                      .Set("passIndex", 1.0f)
                      .Set("amin", amin)
                      .Set("warm", warm),
                  tiles, FieldTilesPass::kVerticalBlur, *frame.quad);
    // Where the vertical blur is not drawn the field holds its rest value (zeros).
    if (tiles)
        tiles->Draw(FxDraw("field stabiliser", program_, pair_.Other())
                        .Texture(0, "curTex", mask.field().texture())
                        .Texture(1, "prevTex", pair_.Current().texture())
                        .Set("amin", amin)
                        .Set("warm", warm),
                    FieldTilesPass::kFieldStabiliserAlone, *frame.quad);
    // The flip comes after both draws, so the member just written becomes current: it is published
    // now and read as prevTex next frame.
    pair_.Flip();
    warmup_.Ran();
    frame.maskField = FxTextureRef{pair_.Current().texture()};
}

void FieldStabiliserPass::Release() {
    program_.Release();
    blurred_.Release();
    for (FxMultiTarget& writer : writers_) writer.Release();
    pair_.Release();
    warmup_ = FxWarmup{};
}

}  // namespace fx
