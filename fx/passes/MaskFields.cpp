// Mask fields: the working input reduced to 480 × fh (coverage, luma) and blurred at two
// radii. Until the field stabiliser exists the vertically blurred target is `maskField`.
#include "fx/FXBase.h"

namespace fx {

void FXBase::RunMaskFields(GLuint workingInput, float maxU, float maxV, int fieldHeight, float maskMode,
                           float lumaKey) {    const float texelX = 1.0f / static_cast<float>(kFieldWidth);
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
