// Mask fields: the working input reduced to 480 × fh (coverage, luma) and blurred at two
// radii. Until the field stabiliser exists the vertically blurred target is `maskField`.
#include <cmath>

#include "fx/FXBase.h"

namespace fx {

void FXBase::RunMaskFields(GLuint workingInput, float maxU, float maxV, int fieldHeight) {
    // Mask mode: Mask_Source, or the whole frame when Scope says "Full Frame".
    float maskMode = ParamOr("Mask_Source", 0.0f);
    const ffglqs::Param* scope = FindParam("Scope");
    if (scope && scope->GetValue() < 0.5f) maskMode = 2.0f;
    float lumaKey = ParamOr("Luma_Key", 0.12f);
    if (!std::isfinite(lumaKey)) lumaKey = 0.12f;  // a host's NaN must not poison every field
    const float texelX = 1.0f / static_cast<float>(kFieldWidth);
    const float texelY = 1.0f / static_cast<float>(fieldHeight);

    {
        FxPass pass(maskDownsampleProgram_, maskFieldTarget_);
        pass.Texture(0, "inputTexture", workingInput)
            .Set("maxUV", maxU, maxV)
            .Set("fieldTexel", texelX, texelY)
            .Set("maskMode", maskMode)
            .Set("lumaKey", lumaKey);
        pass.Draw(quad_);
    }
    {
        FxPass pass(dualBlurProgram_, blurIntermediate_);
        pass.Texture(0, "src", maskFieldTarget_.texture()).Set("dir", texelX, 0.0f).Set("passIndex", 0.0f);
        pass.Draw(quad_);
    }
    {
        FxPass pass(dualBlurProgram_, maskFieldTarget_);
        pass.Texture(0, "src", blurIntermediate_.texture()).Set("dir", 0.0f, texelY).Set("passIndex", 1.0f);
        pass.Draw(quad_);
    }
}

}  // namespace fx
