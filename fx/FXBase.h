// The effect framework. A derived effect registers its own parameters, may switch on
// optional passes, and hands its GLSL to Setup; FXBase adds the common parameters,
// assembles the programs, owns every target and runs the whole frame pipeline.
#pragma once

#include <string>

#include "ffgl/ffglqs/Plugin.h"
#include "fx/FxProgram.h"
#include "fx/FxTarget.h"

namespace fx {

// Field textures are always this many texels across, whatever the output size.
constexpr int kFieldWidth = 480;

// A ping-pong pair: `current` names the member holding the latest result.
struct FxTargetPair {
    FxTarget member[2];
    int current = 0;

    FxTarget& Current() { return member[current]; }
    FxTarget& Other() { return member[1 - current]; }
    void Flip() { current = 1 - current; }
    void Release() {
        member[0].Release();
        member[1].Release();
        current = 0;
    }
};

struct FxSize {
    int width = 0;
    int height = 0;
    bool operator==(const FxSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const FxSize& o) const { return !(*this == o); }
};

// Warm-up rule of every temporal pass: set to 2 on (re)allocation or (re)activation;
// the pass runs warm only from the third frame on.
struct FxWarmup {
    int counter = 0;
    void Reset() { counter = 2; }
    float Warm() const { return counter < 1 ? 1.0f : 0.0f; }
    void Ran() {
        if (counter > 0) --counter;
    }
};

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    // ---- kit hooks ----
    FFResult Init() override { return InitPasses(); }
    FFResult Render(ProcessOpenGLStruct* pGL) override { return RenderFrame(pGL); }
    void Clean() override { ReleasePasses(); }

    FFResult InitPasses();
    void ReleasePasses();
    FFResult RenderFrame(ProcessOpenGLStruct* pGL);
    float RenderScale(int viewportWidth, int viewportHeight) const;

    // ---- effect hooks, in frame order ----
    virtual void AfterFields() {}
    virtual void BrandUniforms(GLuint /*program*/) {}
    virtual void BeforeDraw() {}
    virtual void AfterDraw() {}
    virtual void BrandFinish() {}

    // ---- setup results and switches (read by passes and tests) ----
    int preferredDebrisMaterial() const { return preferredDebrisMaterial_; }
    bool motionSwitch() const { return motionSwitch_; }
    bool revealSwitch() const { return revealSwitch_; }
    bool genericInertiaSwitch() const { return genericInertia_; }
    const std::string& preSource() const { return preSource_; }
    const std::string& stateSource() const { return stateSource_; }

    // Current value of a parameter, or `fallback` when the effect has no such parameter.
    float ParamOr(const char* name, float fallback) const;

    // Bar count + phase after this frame's bar-clock update (main pass).
    float beatClock() const { return barCount_ + barPhase_; }
    // Advances the bar count when the phase wrapped; returns the new beat clock.
    float UpdateBarClock();
    float frameStep() const { return dt_; }

protected:
    // The one call a derived constructor makes, after its own parameters and switches.
    void Setup(const std::string& source, bool make3D, int preferredDebrisMaterial, int effectKind);
    void EnablePre(float scale = 0.5f, double pixelBudget = 1036800.0, int fixedWidth = 0, int fixedHeight = 0);
    void EnableState(float scale = 1.0f, int passesPerFrame = 1);
    void EnableHistory(int frameCount, float scale = 0.5f, float intervalSeconds = 0.1f);
    void EnableBrand() { brand_ = true; }

    bool EnsureFieldTargets(int width, int height);

    // Frame step from the host time (clamped 1/240 .. 1/15, 1/60 when time stood still).
    void UpdateFrameStep();

private:
    void RegisterCommonParams(bool make3D, int effectKind);
    friend struct FXBaseTestAccess;

    // ---- pass groups (fx/passes) ----
    void RunMaskFields(GLuint workingInput, float maxU, float maxV, int fieldHeight, float maskMode,
                       float lumaKey);
    bool PrepareMainTarget(int renderWidth, int renderHeight, float scale, FxSharedTarget*& target);
    void RunMainPass(GLuint workingInput, float maxU, float maxV, int fieldHeight, FxSharedTarget* target,
                     const GLint hostViewport[4]);
    void RunBlit(FxSharedTarget* target, const GLint hostViewport[4]);
    bool EnsureBlankTexture();

    // ---- setup results ----
    int preferredDebrisMaterial_ = 0;
    bool motionSwitch_ = false;
    bool revealSwitch_ = false;
    bool genericInertia_ = false;

    // ---- feature switches ----
    bool brand_ = false;
    bool pre_ = false;
    float preScale_ = 0.5f;
    double prePixelBudget_ = 1036800.0;
    int preFixedWidth_ = 0;
    int preFixedHeight_ = 0;
    bool state_ = false;
    float stateScale_ = 1.0f;
    int statePassesPerFrame_ = 1;
    int historyFrames_ = 0;
    float historyScale_ = 0.5f;
    float historyInterval_ = 0.1f;

    // ---- assembled variant sources (the main text is the kit's fragment text) ----
    std::string preSource_;
    std::string stateSource_;

    // ---- programs ----
    FxProgram maskDownsampleProgram_;
    FxProgram dualBlurProgram_;
    FxProgram motionHistoryProgram_;
    FxProgram revealHistoryProgram_;
    FxProgram physicsProgram_;
    FxProgram inertiaLowPassProgram_;
    FxProgram inputStabiliserProgram_;
    FxProgram fieldStabiliserProgram_;
    FxProgram inputCopyProgram_;
    FxProgram blitProgram_;
    FxProgram preProgram_;
    FxProgram stateProgram_;
    FxProgram debrisSimulationProgram_;
    FxProgram debrisAtlasProgram_;
    FxProgram debrisRenderProgram_;

    // ---- targets ----
    FxTargetPair inputStabiliser_;
    FxTargetPair reveal_;
    FxTarget maskFieldTarget_;
    FxTarget blurIntermediate_;
    FxTargetPair fieldStabiliser_;
    FxTargetPair motion_;
    FxTargetPair physics_;
    FxTargetPair physicsCompanion_;
    FxTarget inertia_;
    FxTarget echo_[4];
    FxTarget preTarget_;
    FxTargetPair stateTargets_;
    FxSharedTarget* scaledOutput_ = nullptr;
    FxSharedTarget* debrisPicture_ = nullptr;
    // A 1×1 transparent texture bound to every library sampler the frame does not fill.
    GLuint blankTexture_ = 0;

    // ---- per-frame state ----
    double lastFrameTime_ = -1.0;
    float dt_ = 1.0f / 60.0f;
    FxSize fieldSize_;
    FxSize inputStabiliserSize_;
    FxSize scaledOutputSize_;
    FxSize echoSize_;
    FxSize preSize_;
    FxSize stateSize_;
    FxSize debrisSize_;
    bool stabiliserActiveLastFrame_ = false;
    bool revealActiveLastFrame_ = false;
    FxWarmup fieldStabiliserWarmup_;
    FxWarmup inputStabiliserWarmup_;
    FxWarmup revealWarmup_;
    FxWarmup motionWarmup_;
    FxWarmup physicsWarmup_;
    bool blitFailed_ = false;
    bool revealFailed_ = false;
    bool debrisFailed_ = false;
    int echoIndex_ = 0;
    double historyCaptureTime_ = -1.0;
    double stateLastTime_ = -1.0;
    bool bigOutput_ = false;

    // ---- bar clock ----
    float barCount_ = 0.0f;
    float previousPhase_ = 0.0f;
};

}  // namespace fx
