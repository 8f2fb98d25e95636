#include "fx/passes/MaskFieldsPass.h"

#include "fx/ShaderText.h"

namespace fx {

bool MaskFieldsPass::Init() {
    return CompileFramework(downsample_, ShaderTextOrEmpty("fx/passes/mask_downsample.glsl")) &&
           CompileFramework(blur_, ShaderTextOrEmpty("fx/passes/dual_blur.glsl"));
}

bool MaskFieldsPass::Allocate(FxSize field) {
    size_ = FxSize{};
    for (FxTarget* target : {&field_, &intermediate_}) {
        target->Release();
        if (!target->Allocate(field.width, field.height, GL_RGBA16F)) return false;
    }
    size_ = field;
    return true;
}

void MaskFieldsPass::Run(FxFrame& frame) {
    const FxFrameParams& p = frame.params;
    RunDraw(FxDraw("mask downsample", downsample_, field_)
                .Texture(0, "inputTexture", frame.workingInput)
                .Set("maxUV", frame.maxU, frame.maxV)
                .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                .Set("maskMode", p.maskMode)
                .Set("lumaKey", p.lumaKey),
            *frame.quad);
    RunDraw(FxDraw("horizontal blur", blur_, intermediate_)
                .Texture(0, "src", field_.texture())
                .Set("dir", frame.fieldTexelX, 0.0f)
                .Set("passIndex", 0.0f),
            *frame.quad);
    RunDraw(FxDraw("vertical blur", blur_, field_)
                .Texture(0, "src", intermediate_.texture())
                .Set("dir", 0.0f, frame.fieldTexelY)
                .Set("passIndex", 1.0f),
            *frame.quad);
    frame.maskField = FxTextureRef{field_.texture()};
}

void MaskFieldsPass::Release() {
    downsample_.Release();
    blur_.Release();
    field_.Release();
    intermediate_.Release();
    size_ = FxSize{};
}

}  // namespace fx
