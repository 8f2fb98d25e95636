#include "fx/FXBase.h"

#include <algorithm>
#include <cmath>

#include "fx/ShaderAssembly.h"
#include "fx/ShaderText.h"

namespace fx {

FXBase::FXBase() {
    SetMinInputs(1);
    SetMaxInputs(1);
    SetTopLeftTextureOrientationSupport(false);
}

// CPU side only: GL de-initialisation has released every GL object before an instance
// is deleted, and the prototype never had any.
FXBase::~FXBase() = default;

// ---- setup ----

void FXBase::Setup(const std::string& source, bool make3D, int preferredDebrisMaterial, int effectKind) {
    preferredDebrisMaterial_ = std::clamp(preferredDebrisMaterial, 0, 9);
    RegisterCommonParams(make3D, effectKind);

    ShaderSwitches switches;
    switches.genericInertia = WantsGenericInertia(source);
    switches.make3D = make3D;
    switches.motionReveal = revealSwitch_;
    switches.brand = brand_;
    switches.tiledMain = tiledFinish_;
    make3D_ = make3D;
    genericInertia_ = switches.genericInertia;
    effectReadsMotion_ = ReadsMotionField(source);
    AssembleMainBuilds(source, switches);
    SetFragmentShader(mainSources_[kPlainBuild][kRevealAsEffect]);
    if (preSwitch_) preSource_ = AssemblePreText(source);
    if (stateSwitch_) stateSource_ = AssembleStateText(source);
    if (spriteSwitch_) {
        spriteTableSource_ = AssembleSpriteTableText(source);
        spriteVertexSource_ = AssembleSpriteVertexText(source);
        spriteFragmentSource_ = AssembleSpriteFragmentText(source);
    }
}

void FXBase::AssembleMainBuilds(const std::string& source, const ShaderSwitches& switches) {
    for (int define = 0; define < kMainDefines; ++define) {
        if (define == kVariantBuild && mainVariantDefine_.empty()) continue;
        const std::string text = define == kVariantBuild ? "#define " + mainVariantDefine_ + " 1\n" + source : source;
        for (int reveal = 0; reveal < kMainReveals; ++reveal) {
            // A frame drawn over tiles never shows the motion reveal, whose code llvmpipe
            // would run for every pixel all the same: builds without it draw those frames.
            if (reveal == kNoReveal && !(tiledFinish_ && switches.motionReveal)) continue;
            ShaderSwitches build = switches;
            build.motionReveal = switches.motionReveal && reveal == kRevealAsEffect;
            mainSources_[define][reveal] = AssembleMainText(text, build);
        }
    }
}

void FXBase::RegisterCommonParams(bool make3D, int effectKind) {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;

    // An effect that registered its own "Motion_Sens" handles motion itself.
    if (FindParamIndex("Motion_Sens") < 0) {
        AddParam(ParamOption::Create("Motion_Mode", {"No Motion", "Motion"}, 0));
        AddParam(ParamRange::Create("Motion", 1.0f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
        motionSwitch_ = true;
        revealSwitch_ = true;
    }
    if (make3D) AddParam(ParamRange::Create("Studio_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Debris", 0.35f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Collide", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Ground", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Material",
                                 {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
                                  "Light", "Sparks", "Sand Dust", "Digital"},
                                 0));
    AddParam(ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
    AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, effectKind == 2 ? 0 : 1));
    AddParam(ParamOption::Create("Mask_Source", {"Alpha (VyrAlpha)", "Luma Key"}, effectKind == 1 ? 1 : 0));
    AddParam(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

    for (uint32_t i = 0; i < GetNumParams(); ++i) {
        std::string display = GetParam(i)->GetName();
        std::replace(display.begin(), display.end(), '_', ' ');
        SetParamDisplayName(i, std::move(display));
    }
}

void FXBase::EnablePre(const PreSettings& settings) {
    preSwitch_ = true;
    prePass_.Configure(settings);
}

void FXBase::EnableState(const StateSettings& settings) {
    stateSwitch_ = true;
    statePass_.Configure(settings);
}

void FXBase::EnableHistory(const HistorySettings& settings) { echoHistoryPass_.Configure(settings); }

float FXBase::ParamOr(const char* name, float fallback) const {
    const ffglqs::Param* param = FindParam(name);
    return param ? param->GetValue() : fallback;
}

// ---- GL initialisation and clean-up ----

FFResult FXBase::InitPasses() {
    if (!maskFieldsPass_.Init() || !fieldTilesPass_.Init()) return FF_FAIL;
    if (motionSwitch_ && !motionHistoryPass_.Init()) return FF_FAIL;
    if (stateSwitch_ && !statePass_.Init(VertexSource(), BuildFragmentSource(stateSource_))) return FF_FAIL;
    if (preSwitch_ && !prePass_.Init(VertexSource(), BuildFragmentSource(preSource_))) return FF_FAIL;
    if (!echoHistoryPass_.Init()) return FF_FAIL;
    if (!physicsPass_.Init()) return FF_FAIL;
    if (!inputStabiliserPass_.Init() || !inputTilesPass_.Init()) return FF_FAIL;
    if (!fieldStabiliserPass_.Init()) return FF_FAIL;
    if (genericInertia_ && !inertiaLowPass_.Init()) return FF_FAIL;
    if (spriteSwitch_ && !spritePass_.Init(BuildFragmentSource(spriteTableSource_), VertexSource(),
                                           BuildVertexSource(spriteVertexSource_),
                                           BuildFragmentSource(spriteFragmentSource_), tiledFinish_))
        return FF_FAIL;
    if (tiledFinish_ && !mainPass_.InitTiles()) return FF_FAIL;
    // The kit compiles the plain build; without the others the effect still draws
    // everything with it.
    for (int define = 0; define < kMainDefines; ++define)
        for (int reveal = 0; reveal < kMainReveals; ++reveal)
            if (!mainSources_[define][reveal].empty() && !(define == kPlainBuild && reveal == kRevealAsEffect))
                mainPass_.InitBuild(static_cast<MainDefine>(define), static_cast<MainReveal>(reveal),
                                    MainVertexSource(), BuildFragmentSource(mainSources_[define][reveal]));
    return FF_SUCCESS;
}

const char* FXBase::MainVertexSource() const {
    return tiledFinish_ ? ShaderTextOrEmpty("fx/tile_quads.glsl") : Plugin::VertexSource();
}

bool FXBase::TiledFinishApplies(const FxFrame& frame) const {
    if (!tiledFinish_ || genericInertia_ || make3D_ || brand_) return false;
    const FxFrameParams& p = frame.params;
    if (!p.personScope || p.revealActive) return false;
    // maskAt reads the whole frame where Mask_Source rounds to 2; a value the shader's
    // int() cannot be trusted with counts as that too.
    const float source = p.maskMode;
    return std::isfinite(source) && std::abs(source) < 1.0e6f && !(source >= 1.5f && source < 2.5f);
}

void FXBase::ReleasePasses() {
    inputTilesPass_.Release();
    inputStabiliserPass_.Release();
    revealHistoryPass_.Release();
    maskFieldsPass_.Release();
    fieldTilesPass_.Release();
    fieldStabiliserPass_.Release();
    motionHistoryPass_.Release();
    physicsPass_.Release();
    inertiaLowPass_.Release();
    echoHistoryPass_.Release();
    prePass_.Release();
    statePass_.Release();
    spritePass_.Release();
    mainPass_.Release();
    blitPass_.Release();
    debrisPass_.Release();
    library_.Release();
    perfLog_.Release();
    frame_ = FxFrame{};
    inputListed_ = false;
}

// ---- field targets ----

bool FXBase::EnsureFieldTargets(int width, int height) {
    const FxSize size{width, height};
    if (maskFieldsPass_.Ready(size)) return true;
    // The whole group is made again: mask, blur, field stabiliser, motion, physics and
    // the inertia target. A failure part-way leaves the size record empty, so the next
    // frame makes all of them again, not only the ones the fast check looks at.
    const bool made = maskFieldsPass_.Allocate(size) && fieldTilesPass_.Allocate(size) &&
                      fieldStabiliserPass_.Allocate(size, maskFieldsPass_) &&
                      (!motionSwitch_ || motionHistoryPass_.Allocate(size)) && physicsPass_.Allocate(size) &&
                      (!genericInertia_ || inertiaLowPass_.Allocate(size));
    if (!made) {
        maskFieldsPass_.ForgetSize();
        return false;
    }
    // New field targets start every temporal field pass cold, and the frame step of
    // this frame is the nominal one.
    lastFrameTime_ = -1.0;
    return true;
}

// ---- clocks ----

float FXBase::UpdateBarClock() {
    if (barPhase_ < previousPhase_ - 0.5f) barCount_ += 1.0f;
    previousPhase_ = barPhase_;
    return barCount_ + barPhase_;
}

void FXBase::UpdateFrameStep() {
    const double now = hostTime_;
    const double last = lastFrameTime_;
    // Written so that a NaN host time also falls back to the nominal step.
    if (!(last >= 0.0) || !(now > last)) {
        dt_ = 1.0f / 60.0f;
    } else {
        const double d = now - last;
        if (d < 1.0 / 240.0)
            dt_ = 1.0f / 240.0f;
        else if (d > 1.0 / 15.0)
            dt_ = 1.0f / 15.0f;
        else
            dt_ = static_cast<float>(d);
    }
    lastFrameTime_ = now;
}

}  // namespace fx
