// The frame driver: checks the host's input, fills the frame record and runs the pass
// groups in their fixed order. The picture ends in the framebuffer bound on entry, with
// the entry viewport restored and no program in use.
#include <algorithm>
#include <cmath>
#include <limits>

#include "diag/PassTimer.h"
#include "fx/FXBase.h"
#include "fx/FxHostState.h"
#include "fx/passes/FrameSizes.h"

namespace fx {

const char* PassGroupName(int group) {
    static constexpr const char* kNames[kPassGroupCount] = {"stab", "fields", "hist",  "pre",
                                                            "state", "main",  "blit", "debris"};
    return group >= 0 && group < kPassGroupCount ? kNames[group] : "";
}

static_assert(kPassGroupCount == diag::PassTimer::kStageCount, "one timer stage per pass group");

float FXBase::RenderScale(int viewportWidth, int viewportHeight) const {
    const ffglqs::Param* option = FindParam("Render_Scale");
    return RenderScaleFor(option ? option->GetValue() : std::numeric_limits<float>::quiet_NaN(), viewportWidth,
                          viewportHeight);
}

FFResult FXBase::RenderFrame(ProcessOpenGLStruct* pGL) {
    // In the order of `PassGroup`. Plain function pointers: GCC's bounds sanitizer
    // misreads an indexed array of member-function pointers as out of bounds.
    using GroupRun = void (*)(FXBase&, FxFrame&);
    static constexpr GroupRun kGroups[kPassGroupCount] = {
        [](FXBase& b, FxFrame& f) { b.RunStabGroup(f); },  [](FXBase& b, FxFrame& f) { b.RunFieldsGroup(f); },
        [](FXBase& b, FxFrame& f) { b.RunHistGroup(f); },  [](FXBase& b, FxFrame& f) { b.RunPreGroup(f); },
        [](FXBase& b, FxFrame& f) { b.RunStateGroup(f); }, [](FXBase& b, FxFrame& f) { b.RunMainGroup(f); },
        [](FXBase& b, FxFrame& f) { b.RunBlitGroup(f); },  [](FXBase& b, FxFrame& f) { b.RunDebrisGroup(f); },
    };

    if (!BeginFrame(pGL)) return FF_FAIL;
    // The host's state is put at what the passes need, until return.
    const FxHostStateScope hostState;
    if (!EnsureFieldTargets(frame_.field.width, frame_.field.height)) return FF_FAIL;
    ReadFrameParams(frame_.params);

    // The live viewport decides the render scale and size.
    glGetIntegerv(GL_VIEWPORT, frame_.hostViewport);
    perfLog_.FrameStart();
    const int vw = frame_.hostViewport[2];
    const int vh = frame_.hostViewport[3];
    frame_.scale = RenderScale(vw, vh);
    frame_.render = RenderSizeFor(vw, vh, frame_.scale);
    frame_.bigOutput = genericInertia_ && static_cast<double>(frame_.render.width) *
                                                  static_cast<double>(frame_.render.height) >
                                              kBigOutputPixels;
    library_.Ensure();

    // Each group sets the viewports of its own draws; the host's comes back after it.
    for (int group = 0; group < kPassGroupCount; ++group) {
        MarkPassGroup(group);
        kGroups[group](*this, frame_);
        frame_.RestoreHostViewport();
    }
    MarkPassGroup(kPassGroupCount);
    perfLog_.FrameEnd(vw, vh, frame_.scale);
    return FF_SUCCESS;
}

void FXBase::MarkPassGroup(int group) {
    diag::PassTimer& timer = diag::PassTimer::Process();
    if (group < kPassGroupCount)
        timer.Mark(group);
    else
        timer.EndFrame();
}

// A record that cannot be drawn fails here, before the kit's clock moves and before any
// draw, so it leaves no GL error and no trace in the stabilisers, the spring or the trails:
// no texture, sizes that cannot describe it, nowhere to draw, or a feedback loop.
bool FXBase::AcceptFrame(const ProcessOpenGLStruct* pGL) {
    if (!Effect::AcceptFrame(pGL)) return false;
    const FFGLTextureStruct& input = *pGL->inputTextures[0];
    return HostInputUsable(input) && HostFramebufferComplete() && !HostInputIsDrawTarget(input.Handle);
}

bool FXBase::BeginFrame(const ProcessOpenGLStruct* pGL) {
    if (!Effect::AcceptFrame(pGL)) return false;
    const FFGLTextureStruct& input = *pGL->inputTextures[0];
    frame_.ClearOutputs();
    frame_.quad = &quad_;
    frame_.input = FxTextureRef{input.Handle};
    // Accepted sizes are at least 1 and within the texture's real size, so within GL's
    // limits; the clamps only keep a frame run without the check from overflowing.
    frame_.inputContent = FxSize{static_cast<int>(std::clamp<uint32_t>(input.Width, 1u, 1u << 30)),
                                 static_cast<int>(std::clamp<uint32_t>(input.Height, 1u, 1u << 30))};
    frame_.inputAllocated = FxSize{static_cast<int>(std::clamp<uint32_t>(input.HardwareWidth, 1u, 1u << 30)),
                                   static_cast<int>(std::clamp<uint32_t>(input.HardwareHeight, 1u, 1u << 30))};
    frame_.maxU = static_cast<float>(frame_.inputContent.width) / static_cast<float>(frame_.inputAllocated.width);
    frame_.maxV = static_cast<float>(frame_.inputContent.height) / static_cast<float>(frame_.inputAllocated.height);
    const FieldSize field = FieldSizeFor(viewport_.width, viewport_.height);
    frame_.field = FxSize{field.width, field.height};
    frame_.fieldTexelX = 1.0f / static_cast<float>(frame_.field.width);
    frame_.fieldTexelY = 1.0f / static_cast<float>(frame_.field.height);
    frame_.workingInput = frame_.input;
    frame_.dt = dt_;
    frame_.hostTime = hostTime_;
    // Before this frame's bar-clock update, which the main pass makes.
    frame_.beatClock = beatClock();
    return true;
}

void FXBase::ReadFrameParams(FxFrameParams& p) const {
    // The mask mode: `Mask_Source`, or the whole frame when `Scope` says "Full Frame".
    const ffglqs::Param* scope = FindParam("Scope");
    p.personScope = !scope || scope->GetValue() >= 0.5f;
    p.maskMode = p.personScope ? ParamOr("Mask_Source", 0.0f) : 2.0f;
    p.lumaKey = ParamOr("Luma_Key", 0.12f);
    if (!std::isfinite(p.lumaKey)) p.lumaKey = 0.12f;  // a host's NaN must not poison every field
    p.edgeSmooth = ParamOr("Edge_Smooth", 0.8f);
    p.revealActive = revealSwitch_ && ParamOr("Motion_Mode", 0.0f) > 0.5f && ParamOr("Motion", 1.0f) > 0.001f;
    p.motionSens = ParamOr("Motion_Sens", NAN);
    p.motionDecay = ParamOr("Motion_Decay", NAN);
    p.inertia = ParamOr("Inertia", 1.0f);
    p.debris = ParamOr("Debris", 0.35f);
    p.collide = ParamOr("Collide", 1.0f);
    p.ground = ParamOr("Ground", 1.0f);
    p.material = ParamOr("Material", 0.0f);
}

// ---- the pass groups ----

namespace {
// `Scope` "Full Frame": every field texel is masked, so the downsample writes everywhere.
bool WholeFrameMasked(float maskMode) {
    return !(std::isfinite(maskMode) && std::fabs(maskMode) < 1e6f && std::floor(maskMode + 0.5f) != 2.0f);
}
}  // namespace

void FXBase::RunStabGroup(FxFrame& frame) {
    // The stabilised picture is needed to steady a keyed person's edge, and by the
    // reveal history, which compares two of them. Either way the group finds the tiles
    // where the working input can hold anything, which the downsample reads.
    const FxFrameParams& p = frame.params;
    const bool reveal = p.revealActive;
    inputListed_ = false;
    const bool wholeFrame = WholeFrameMasked(p.maskMode);
    if (!((p.personScope && p.edgeSmooth > 0.001f) || reveal)) {
        inputStabiliserPass_.Deactivate();
        revealHistoryPass_.Deactivate();
        revealHistoryPass_.Publish(frame);
        if (!wholeFrame) inputListed_ = inputTilesPass_.Find(frame, frame.inputAllocated, InputTilesPass::State{});
        return;
    }
    if (inputStabiliserPass_.Activate()) revealHistoryPass_.warmup().Reset();
    revealHistoryPass_.SetActive(reveal);

    bool reallocated = false;
    const bool ready = inputStabiliserPass_.Ensure(frame, &reallocated);
    if (reallocated) revealHistoryPass_.ReleasePair();
    if (ready) {
        const bool revealRuns = reveal && !revealHistoryPass_.failed();
        InputTilesPass::State state;
        state.stabilised = inputStabiliserPass_.pair().Current().texture();
        state.reveal = revealRuns ? revealHistoryPass_.pair().Current().texture() : 0;
        state.revealing = revealRuns;
        state.everyTile = (inputStabiliserPass_.warmup().counter > 0 ? InputTilesPass::kInputStabiliser : 0) |
                          (revealRuns && revealHistoryPass_.DrawsWhole(p) ? InputTilesPass::kRevealHistory : 0);
        inputListed_ = inputTilesPass_.Find(frame, inputStabiliserPass_.size(), state);
        const TileGrid* tiles = inputListed_ ? &inputTilesPass_.tiles() : nullptr;
        inputStabiliserPass_.Run(frame, tiles);
        if (revealRuns) revealHistoryPass_.Run(frame, inputStabiliserPass_, tiles);
    } else if (!wholeFrame) {
        inputListed_ = inputTilesPass_.Find(frame, frame.inputAllocated, InputTilesPass::State{});
    }
    revealHistoryPass_.Publish(frame);
}

void FXBase::RunFieldsGroup(FxFrame& frame) {
    // Every pass draws only over the tiles where it can write anything but zeros
    // (FieldTilesPass.h); the downsample's are found from the input's (InputTilesPass.h).
    FieldTilesPass::Sources sources;
    sources.stabilised = fieldStabiliserPass_.pair().Current().texture();
    sources.physics = physicsPass_.Current().texture();
    sources.companion = physicsPass_.CurrentCompanion().texture();
    if (motionSwitch_) sources.motion = motionHistoryPass_.pair().Current().texture();
    FieldTilesPass::InputBoxes input;
    if (inputListed_) {
        input.boxes = inputTilesPass_.lists().texture();
        input.texels = inputTilesPass_.texels();
    }
    const TileGrid* tiles = &fieldTilesPass_.tiles();
    fieldTilesPass_.FindDownsample(frame, input, WholeFrameMasked(frame.params.maskMode));
    maskFieldsPass_.Downsample(frame, sources, &fieldTilesPass_);
    fieldTilesPass_.Find(frame, maskFieldsPass_.marks(),
                         MotionHistoryPass::RestsWhereStill(frame.params) ? 0 : FieldTilesPass::kMotionHistory);
    maskFieldsPass_.HorizontalBlur(frame, tiles);
    fieldStabiliserPass_.Run(frame, maskFieldsPass_, tiles);
    // The motion history is drawn only for a frame that reads it: the effect's, or one
    // with debris, which is born where the body moves.
    if (motionSwitch_) {
        const FxFrameParams& p = frame.params;
        const bool debrisWanted =
            DebrisMaterialRowFor(p.material, preferredDebrisMaterial_) >= 0 && p.debris > 0.001f;
        if (effectReadsMotion_ || debrisWanted)
            motionHistoryPass_.Run(frame, tiles);
        else
            motionHistoryPass_.Idle();
    }
    // The stabilisers and the motion history ran on the previous frame's step; the
    // physics runs on this one's.
    UpdateFrameStep();
    frame.dt = dt_;
    physicsPass_.Run(frame, tiles);
    if (genericInertia_) inertiaLowPass_.Run(frame);
    frame.RestoreHostViewport();
    AfterFields();
}

void FXBase::RunHistGroup(FxFrame& frame) {
    if (!echoHistoryPass_.enabled()) return;
    // An effect with a `Delay` parameter sets the capture interval live.
    const ffglqs::Param* delay = FindParam("Delay");
    const float interval = delay ? std::max(0.02f, delay->GetValue()) : echoHistoryPass_.settings().intervalSeconds;
    echoHistoryPass_.Run(frame, interval);
}

void FXBase::RunPreGroup(FxFrame& frame) {
    if (preSwitch_) prePass_.Run(frame, *this, library_);
}

void FXBase::RunStateGroup(FxFrame& frame) {
    if (stateSwitch_) statePass_.Run(frame, *this, library_);
}

void FXBase::RunMainGroup(FxFrame& frame) {
    frame.beatClock = UpdateBarClock();
    // Debris draws the effect together with its pieces, so the effect goes offscreen.
    if (debrisPass_.Ensure(frame, preferredDebrisMaterial_))
        frame.mainTarget = debrisPass_.target();
    else if (frame.scale < 0.999f && blitPass_.Ensure(frame))
        frame.mainTarget = blitPass_.target();
    mainPass_.Run(frame, *this, shader_, library_, spritePass_, UseMainVariant(frame), TiledFinishApplies(frame));
}

void FXBase::RunBlitGroup(FxFrame& frame) {
    // The debris render composites in place of the blit.
    if (!debrisPass_.active()) blitPass_.Run(frame);
}

void FXBase::RunDebrisGroup(FxFrame& frame) { debrisPass_.Run(frame, library_.blank()); }

}  // namespace fx
