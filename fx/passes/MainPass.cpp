// Main pass: the effect's assembled program drawn over the output with every field of
// the frame bound, straight into the host framebuffer or into the shared render-size
// target that the blit then enlarges.
#include <optional>

#include "fx/FXBase.h"

namespace fx {

namespace {

// Fixed texture units of the main, pre and state programs.
enum MainUnit : GLuint {
    kUnitInput = 0,
    kUnitMaskField = 1,
    kUnitMotionField = 3,
    kUnitPreTex = 4,
    kUnitPhysField = 5,
    kUnitRevealField = 6,
    kUnitStateTex = 8,
    kUnitEchoTex0 = 9,
    kUnitInertiaField = 15,
};

constexpr const char* kEchoSamplers[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};

}  // namespace

bool FXBase::EnsureBlankTexture() {
    if (blankTexture_) return true;
    glGenTextures(1, &blankTexture_);
    if (!blankTexture_) return false;
    const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glBindTexture(GL_TEXTURE_2D, blankTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 1, 1, 0, GL_RGBA, GL_FLOAT, transparent);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void FXBase::RunMainPass(GLuint workingInput, float maxU, float maxV, int fieldHeight, FxSharedTarget* target,
                         const GLint hostViewport[4]) {
    EnsureBlankTexture();
    // Every sampler the shader library declares gets a texture, produced or blank.
    const GLuint blank = blankTexture_;
    const GLuint maskField = maskFieldTarget_.texture();
    const GLuint motionField = motionSwitch_ && motion_.Current().valid() ? motion_.Current().texture() : blank;
    const GLuint physField = physics_.Current().valid() ? physics_.Current().texture() : blank;
    const GLuint revealField = revealSwitch_ && reveal_.Current().valid() ? reveal_.Current().texture() : blank;
    const GLuint preTex = pre_ && preSize_.width > 0 ? preTarget_.texture() : blank;
    const GLuint stateTex = state_ && stateSize_.width > 0 ? stateTargets_.Current().texture() : blank;
    const GLuint inertiaField = genericInertia_ && bigOutput_ && inertia_.valid() ? inertia_.texture() : blank;

    std::optional<FxPass> pass;
    if (target) {
        pass.emplace(shader_, target->target);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        pass->Set("resolution", static_cast<float>(target->width), static_cast<float>(target->height));
    } else {
        pass.emplace(shader_, hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    }

    pass->Texture(kUnitInput, "inputTexture", workingInput)
        .Set("maxUV", maxU, maxV)
        .Set("fieldTexel", 1.0f / static_cast<float>(kFieldWidth), 1.0f / static_cast<float>(fieldHeight))
        .Texture(kUnitMaskField, "maskField", maskField)
        .Set("beatClock", UpdateBarClock())
        .Texture(kUnitMotionField, "motionField", motionField)
        .Texture(kUnitPreTex, "preTex", preTex)
        .Texture(kUnitPhysField, "physField", physField)
        .Texture(kUnitRevealField, "revealField", revealField)
        .Texture(kUnitStateTex, "stateTex", stateTex)
        .Texture(kUnitInertiaField, "inertiaField", inertiaField);
    for (GLuint i = 0; i < 4; ++i) {
        const bool live = static_cast<int>(i) < historyFrames_ && echoSize_.width > 0 && echo_[i].valid();
        pass->Texture(kUnitEchoTex0 + i, kEchoSamplers[i], live ? echo_[i].texture() : blank);
    }
    shader_.Set("echoAge", 0.0f, 0.0f, 0.0f, 0.0f);
    shader_.SetInt("echoCount", 0);
    shader_.Set("stateTexel", stateSize_.width > 0 ? 1.0f / stateSize_.width : 0.0f,
                stateSize_.height > 0 ? 1.0f / stateSize_.height : 0.0f);
    shader_.Set("stateDt", dt_);
    shader_.Set("preTexel", preSize_.width > 0 ? 1.0f / preSize_.width : 0.0f,
                preSize_.height > 0 ? 1.0f / preSize_.height : 0.0f);
    if (genericInertia_) shader_.Set("fxInertiaPre", bigOutput_ ? 1.0f : 0.0f);

    if (brand_) BrandUniforms(shader_.GetGLID());
    BeforeDraw();
    pass->Draw(quad_);
    AfterDraw();
    if (brand_) BrandFinish();
}

void FXBase::RunBlit(FxSharedTarget* target, const GLint hostViewport[4]) {
    FxPass pass(blitProgram_, hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    pass.Texture(0, "src", target->target.texture());
    pass.Draw(quad_);
}

}  // namespace fx
