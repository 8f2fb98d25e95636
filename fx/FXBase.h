// The effect framework. A derived effect registers its own parameters, may switch on
// optional passes, and hands its GLSL to Setup; FXBase adds the common parameters,
// assembles the programs and runs the frame: one member per pass (fx/passes/), composed
// by the frame driver into the fixed order of pass groups.
#pragma once

#include <string>

#include "debris/DebrisPass.h"
#include "diag/PerfLog.h"
#include "ffgl/ffglqs/Plugin.h"
#include "fx/passes/BlitPass.h"
#include "fx/passes/EchoHistoryPass.h"
#include "fx/passes/FieldStabiliserPass.h"
#include "fx/passes/FxFrame.h"
#include "fx/passes/InertiaLowPass.h"
#include "fx/passes/InputStabiliserPass.h"
#include "fx/passes/InputTilesPass.h"
#include "fx/passes/LibraryInputs.h"
#include "fx/passes/MainPass.h"
#include "fx/passes/MaskFieldsPass.h"
#include "fx/passes/MotionHistoryPass.h"
#include "fx/passes/PhysicsPass.h"
#include "fx/passes/PrePass.h"
#include "fx/passes/RevealHistoryPass.h"
#include "fx/passes/SpritePass.h"
#include "fx/passes/StatePass.h"

namespace fx {

struct ShaderSwitches;

// The pass groups of a frame, in their fixed order; the names are the timing report's.
enum PassGroup : int {
    kGroupStab,
    kGroupFields,
    kGroupHist,
    kGroupPre,
    kGroupState,
    kGroupMain,
    kGroupBlit,
    kGroupDebris,
    kPassGroupCount
};
const char* PassGroupName(int group);

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    // ---- kit hooks ----
    FFResult Init() override { return InitPasses(); }
    bool AcceptFrame(const ProcessOpenGLStruct* pGL) override;
    FFResult Render(ProcessOpenGLStruct* pGL) override { return RenderFrame(pGL); }
    void Clean() override { ReleasePasses(); }

    FFResult InitPasses();
    void ReleasePasses();
    // Runs a frame the kit has accepted (AcceptFrame).
    FFResult RenderFrame(ProcessOpenGLStruct* pGL);
    float RenderScale(int viewportWidth, int viewportHeight) const;

    // ---- effect hooks, in frame order ----
    virtual void AfterFields() {}
    virtual void BrandUniforms(GLuint /*program*/) {}
    virtual void BeforeDraw() {}
    virtual void AfterDraw() {}
    virtual void BrandFinish() {}
    // Whether this frame's main pass draws with the variant (EnableMainVariant) rather
    // than the full program; asked once the frame's pre pass and main target are settled.
    // A build may leave out what a frame does not need: llvmpipe runs every line of a
    // program for every pixel, whatever its branches decide.
    virtual bool UseMainVariant(const FxFrame& /*frame*/) const { return false; }
    // How many sprites (EnableSprites) to draw this frame, for a main draw of w × h; the
    // effect may add uniforms of its own to the sprites' draw record. Asked once the main
    // target is settled.
    virtual int SpriteCount(const FxFrame& /*frame*/, int /*w*/, int /*h*/, FxDraw& /*draw*/) const { return 0; }

    // ---- setup results and switches (read by passes and tests) ----
    int preferredDebrisMaterial() const { return preferredDebrisMaterial_; }
    bool motionSwitch() const { return motionSwitch_; }
    bool revealSwitch() const { return revealSwitch_; }
    bool genericInertiaSwitch() const { return genericInertia_; }
    bool brandSwitch() const { return brand_; }
    bool tiledFinishSwitch() const { return tiledFinish_; }
    // Whether this frame's main program may be drawn over tiles (EnableTiledFinish): only
    // where nothing outside the effect's promise writes elsewhere (the wrapper's generic
    // inertia, 3D look and motion reveal, the brand) and the mask is not the whole frame.
    bool TiledFinishApplies(const FxFrame& frame) const;
    const std::string& preSource() const { return preSource_; }
    const std::string& stateSource() const { return stateSource_; }
    const std::string& mainVariantSource() const { return mainSources_[kVariantBuild][kRevealAsEffect]; }
    const std::string& spriteTableSource() const { return spriteTableSource_; }
    const std::string& spriteVertexSource() const { return spriteVertexSource_; }
    const std::string& spriteFragmentSource() const { return spriteFragmentSource_; }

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
    // The memory services. Pre and state before Setup (it assembles their programs),
    // the history before GL initialisation (which compiles its input copy).
    void EnablePre(const PreSettings& settings = PreSettings{});
    void EnableState(const StateSettings& settings = StateSettings{});
    void EnableHistory(const HistorySettings& settings = HistorySettings{});
    void EnableBrand() { brand_ = true; }
    // A second build of the main program from the same source with `define` set to 1
    // (before Setup): an effect whose usual frames need only part of its code has that
    // part compiled on its own, and picks it per frame (UseMainVariant). Compiled at GL
    // initialisation with the rest; when it fails to compile, the full program draws.
    void EnableMainVariant(const std::string& define) { mainVariantDefine_ = define; }
    // Sprites (before Setup): quads the main pass draws instanced before the effect's own
    // program, one over the other, into a picture the effect reads as `spriteTex`. For
    // effects made of many small shapes, drawn where they are rather than searched for by
    // every pixel. The effect's source then defines, under FX_SPRITE_TABLE,
    // fxSpriteTable(int index) returning what the quad of sprite `index` needs, worked out
    // once per sprite by a fragment stage that reads the library's textures as the
    // effect's own program does; under FX_SPRITE_VERTEX,
    // fxSpriteVertex(int instance, ivec2 corner) returning a corner's clip position (it
    // reads its texel with `spriteTableAt`); and under FX_SPRITE_FRAGMENT, fxSprite(vec2 uv)
    // returning a premultiplied colour. The two quad stages pass what they share through
    // varyings the source declares under their defines. SpriteCount says how many sprites
    // a frame draws.
    void EnableSprites() { spriteSwitch_ = true; }
    // Its main program drawn only where it can write anything (before Setup; with
    // sprites): the effect promises that its program writes transparent black at every
    // pixel where no sprite was drawn (spriteAt is zero) and its mask (maskAt) is below a
    // level above zero. It places its sprites' corners with fxSpriteClip(uv, corner), so
    // the main pass can draw the same quads into its tile grid (MainPass.h).
    void EnableTiledFinish() { tiledFinish_ = true; }

    // The main program's vertex stage: the tile quads for a tiled finish. Its fragment
    // stage then takes its coordinate from the pixel's position and never reads `i_uv`,
    // which the tile quads do not write.
    const char* MainVertexSource() const override;

    bool EnsureFieldTargets(int width, int height);

    // Frame step from the host time (clamped 1/240 .. 1/15, 1/60 when time stood still).
    void UpdateFrameStep();

private:
    void RegisterCommonParams(bool make3D, int effectKind);
    // Every build of the main program this effect has (MainPass.h).
    void AssembleMainBuilds(const std::string& source, const ShaderSwitches& switches);
    friend struct FXBaseTestAccess;

    // ---- the frame (fx/passes/FrameDriver.cpp) ----
    // Fills the frame record from the host's input record; false without an input texture.
    bool BeginFrame(const ProcessOpenGLStruct* pGL);
    void ReadFrameParams(FxFrameParams& params) const;
    // One per pass group, in the order of `PassGroup`.
    void RunStabGroup(FxFrame& frame);
    void RunFieldsGroup(FxFrame& frame);
    void RunHistGroup(FxFrame& frame);
    void RunPreGroup(FxFrame& frame);
    void RunStateGroup(FxFrame& frame);
    void RunMainGroup(FxFrame& frame);
    void RunBlitGroup(FxFrame& frame);
    void RunDebrisGroup(FxFrame& frame);
    // Where the pass timer marks the start of a group (kPassGroupCount: the frame's end).
    void MarkPassGroup(int group);

    // ---- setup results ----
    int preferredDebrisMaterial_ = 0;
    bool motionSwitch_ = false;
    bool revealSwitch_ = false;
    bool genericInertia_ = false;
    bool effectReadsMotion_ = false;  // the effect's source reads `motionField`

    // ---- feature switches ----
    bool brand_ = false;
    bool preSwitch_ = false;    // settings in prePass_
    bool stateSwitch_ = false;  // settings in statePass_; the history's in echoHistoryPass_
    bool spriteSwitch_ = false;
    bool tiledFinish_ = false;
    bool make3D_ = false;

    // ---- assembled stage sources ----
    std::string preSource_;
    std::string stateSource_;
    std::string mainVariantDefine_;
    // The main program's builds (MainPass.h) that exist for this effect; the plain one
    // with the reveal as the effect has it is the kit's fragment text.
    std::string mainSources_[kMainDefines][kMainReveals];
    std::string spriteTableSource_;
    std::string spriteVertexSource_;
    std::string spriteFragmentSource_;

    // ---- the passes, in frame order ----
    InputTilesPass inputTilesPass_;
    InputStabiliserPass inputStabiliserPass_;
    RevealHistoryPass revealHistoryPass_;
    MaskFieldsPass maskFieldsPass_;
    FieldTilesPass fieldTilesPass_;
    FieldStabiliserPass fieldStabiliserPass_;
    MotionHistoryPass motionHistoryPass_;
    PhysicsPass physicsPass_;
    InertiaLowPass inertiaLowPass_;
    EchoHistoryPass echoHistoryPass_;
    PrePass prePass_;
    StatePass statePass_;
    SpritePass spritePass_;
    MainPass mainPass_;
    BlitPass blitPass_;
    DebrisPass debrisPass_;
    LibraryInputs library_;
    diag::PerfLog perfLog_;

    // ---- per-frame state ----
    FxFrame frame_;
    bool inputListed_ = false;  // this frame's input tiles were found (inputTilesPass_)
    double lastFrameTime_ = -1.0;
    float dt_ = 1.0f / 60.0f;

    // ---- bar clock ----
    float barCount_ = 0.0f;
    float previousPhase_ = 0.0f;
};

}  // namespace fx
