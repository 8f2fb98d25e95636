// The frame driver: checks the host's input, works out the frame's sizes and runs the
// pass groups in their fixed order ("stab", "fields", "hist", "pre", "state", "main",
// "blit", "debris"). The picture ends in the framebuffer bound on entry, with the entry
// viewport restored and no program in use.
#include <cmath>
#include <limits>

#include "fx/FXBase.h"
#include "fx/passes/FrameSizes.h"

extern const char kGlsl_blit[];

namespace fx {

float FXBase::RenderScale(int viewportWidth, int viewportHeight) const {
    const ffglqs::Param* option = FindParam("Render_Scale");
    return RenderScaleFor(option ? option->GetValue() : std::numeric_limits<float>::quiet_NaN(), viewportWidth,
                          viewportHeight);
}

FFResult FXBase::RenderFrame(ProcessOpenGLStruct* pGL) {
    // 1-2. Input.
    if (!pGL || pGL->numInputTextures < 1 || !pGL->inputTextures || !pGL->inputTextures[0]) return FF_FAIL;
    const FFGLTextureStruct& input = *pGL->inputTextures[0];
    const uint32_t hardwareWidth = std::max<uint32_t>(input.HardwareWidth, 1u);
    const uint32_t hardwareHeight = std::max<uint32_t>(input.HardwareHeight, 1u);
    const float maxU = static_cast<float>(input.Width) / static_cast<float>(hardwareWidth);
    const float maxV = static_cast<float>(input.Height) / static_cast<float>(hardwareHeight);

    // 3. Field size from the host's viewport record.
    const int fieldHeight = FieldHeightFor(viewport_.width, viewport_.height);
    if (!EnsureFieldTargets(kFieldWidth, fieldHeight)) return FF_FAIL;

    // 4. What the mask pass needs: the mode (Mask_Source, or the whole frame when Scope
    // says "Full Frame") and the luma key.
    const ffglqs::Param* scope = FindParam("Scope");
    const bool personScope = !scope || scope->GetValue() >= 0.5f;
    const float maskMode = personScope ? ParamOr("Mask_Source", 0.0f) : 2.0f;
    float lumaKey = ParamOr("Luma_Key", 0.12f);
    if (!std::isfinite(lumaKey)) lumaKey = 0.12f;  // a host's NaN must not poison every field

    // 5. Live viewport, render scale and render size.
    GLint hostViewport[4];
    glGetIntegerv(GL_VIEWPORT, hostViewport);
    const int vw = hostViewport[2];
    const int vh = hostViewport[3];
    const float scale = RenderScale(vw, vh);
    const RenderSize render = RenderSizeFor(vw, vh, scale);
    bigOutput_ = genericInertia_ &&
                 static_cast<double>(render.width) * static_cast<double>(render.height) > kBigOutputPixels;

    // 6. Group "stab": decide the input stabiliser and the reveal history.
    const float edgeSmooth = ParamOr("Edge_Smooth", 0.8f);
    const bool revealActive =
        revealSwitch_ && ParamOr("Motion_Mode", 0.0f) > 0.5f && ParamOr("Motion", 1.0f) > 0.001f;
    GLuint workingInput = input.Handle;
    if ((personScope && edgeSmooth > 0.001f) || revealActive) {
        if (!stabiliserActiveLastFrame_) {
            inputStabiliserWarmup_.Reset();
            revealWarmup_.Reset();
        }
        if (revealActive && !revealActiveLastFrame_) revealWarmup_.Reset();
        stabiliserActiveLastFrame_ = true;
        revealActiveLastFrame_ = revealActive;
    } else {
        stabiliserActiveLastFrame_ = false;
        revealActiveLastFrame_ = false;
    }

    // 7. Group "fields".
    RunMaskFields(workingInput, maxU, maxV, fieldHeight, maskMode, lumaKey);
    UpdateFrameStep();

    // 8. Back to the host viewport for everything that follows.
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    AfterFields();

    // 9-11. Groups "hist", "pre" and "state" have no passes in this effect's build yet.

    // 12. Group "main".
    FxSharedTarget* mainTarget = nullptr;
    if (scale < 0.999f && PrepareMainTarget(render.width, render.height, scale, scaledOutput_))
        mainTarget = scaledOutput_;
    RunMainPass(workingInput, maxU, maxV, fieldHeight, mainTarget, hostViewport);

    // 13. Group "blit".
    if (mainTarget) RunBlit(mainTarget, hostViewport);

    // 14. Group "debris": no debris resources in this build.

    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    return FF_SUCCESS;
}

bool FXBase::PrepareMainTarget(int renderWidth, int renderHeight, float /*scale*/, FxSharedTarget*& target) {
    if (blitFailed_) return false;
    if (!blitProgram_.IsReady() && !CompileFramework(blitProgram_, kGlsl_blit)) {
        blitFailed_ = true;  // latched until the next GL initialisation
        return false;
    }
    if (!FxSharedTarget::Acquire(target, renderWidth, renderHeight)) {
        scaledOutputSize_ = FxSize{};
        return false;
    }
    scaledOutputSize_ = FxSize{renderWidth, renderHeight};
    return true;
}

}  // namespace fx
