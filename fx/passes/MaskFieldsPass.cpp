/*
 * Builds the mask field group's targets at the field size and draws its first two stages.
 * Downsample writes the working input, reduced to the field, into downsampled_, and in the same
 * draw writes per-texel marks into marks_ through one multi-target writer. HorizontalBlur then
 * reads downsampled_ into intermediate_. Allocate must succeed before either; field_ is made here
 * but drawn elsewhere.
 */
#include "fx/passes/MaskFieldsPass.h"

#include "fx/ShaderText.h"

namespace fx {

bool MaskFieldsPass::Init() {
    const char* downsample = ShaderTextOrEmpty("fx/passes/mask_downsample.glsl");
    // Both downsample builds share one shader text and differ only by FX_FINITE_INPUT.
    return CompileTiled(downsample_, downsample, FieldTilesPass::SourceDefines()) &&
           CompileTiled(downsampleFinite_, downsample, FieldTilesPass::SourceDefines() + "#define FX_FINITE_INPUT\n") &&
           CompileTiled(blur_, ShaderTextOrEmpty("fx/passes/dual_blur.glsl"));
}

bool MaskFieldsPass::Allocate(FxSize field) {
    // The size is cleared first and set only after every target and the writer exist. A failure
    // part-way therefore leaves Ready false, and the next frame tries again.
    size_ = FxSize{};
    downsampleWriter_.Release();
    for (FxTarget* target : {&downsampled_, &intermediate_, &field_, &marks_}) {
        target->Release();
        if (!target->Allocate(field.width, field.height, target == &marks_ ? GL_RGBA8 : GL_RGBA16F)) return false;
    }
    const FxTarget* outputs[2] = {&downsampled_, &marks_};
    if (!downsampleWriter_.Attach(outputs, 2)) return false;
    size_ = field;
    return true;
}

void MaskFieldsPass::Downsample(FxFrame& frame, const FieldTilesPass::Sources& sources,
                                const FieldTilesPass* tiles) {
    const FxFrameParams& p = frame.params;
    // Without a motion texture, motionTex is bound to the physics texture so the sampler is never
    // empty, and hasMotion 0 tells the shader.
    const bool motion = sources.motion != 0;
    // The finite build skips the NaN and infinity guards, so it is chosen only when the frame
    // marks its working input as finite.
    FxProgram& program = frame.workingInputFinite ? downsampleFinite_ : downsample_;
    const FxDraw draw = FxDraw("mask downsample", program, downsampleWriter_)
                .Texture(0, "inputTexture", frame.workingInput)
                .Texture(1, "stabTex", sources.stabilised)
                .Texture(2, "physTex", sources.physics)
                .Texture(3, "compTex", sources.companion)
                .Texture(4, "motionTex", motion ? sources.motion : sources.physics)
                .Set("hasMotion", motion ? 1.0f : 0.0f)
                .Set("maxUV", frame.maxU, frame.maxV)
                .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                .Set("maskMode", p.maskMode)
                .Set("lumaKey", p.lumaKey);
    if (tiles)
        tiles->DrawDownsample(draw, *frame.quad);
    else
        DrawWhole(draw, *frame.quad);
}

void MaskFieldsPass::HorizontalBlur(FxFrame& frame, const TileGrid* tiles) {
    DrawTiledPass(FxDraw("horizontal blur", blur_, intermediate_)
                      .Texture(0, "src", downsampled_.texture())
                      .Set("dir", frame.fieldTexelX, 0.0f)
                      .Set("passIndex", 0.0f),
                  tiles, FieldTilesPass::kHorizontalBlur, *frame.quad);
}

void MaskFieldsPass::Release() {
    downsample_.Release();
    downsampleFinite_.Release();
    blur_.Release();
    downsampleWriter_.Release();
    downsampled_.Release();
    intermediate_.Release();
    field_.Release();
    marks_.Release();
    size_ = FxSize{};
}

}  // namespace fx
