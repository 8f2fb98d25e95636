#include "fx/passes/StatePass.h"

#include <algorithm>

#include "ffgl/ffglqs/Plugin.h"
#include "fx/passes/FrameSizes.h"
#include "fx/passes/LibraryInputs.h"

namespace fx {

namespace {
// A longer gap (the effect was not rendered) starts the state again from transparent.
constexpr double kResetAfterSeconds = 1.0;
constexpr float kNominalStep = 1.0f / 60.0f;
constexpr double kMinStep = 1.0 / 240.0;
constexpr double kMaxStep = 1.0 / 15.0;
}  // namespace

void StatePass::Run(FxFrame& frame, ffglqs::Plugin& kit, const LibraryInputs& library) {
    if (!program_.IsReady()) return;
    const int vw = frame.hostViewport[2];
    const int vh = frame.hostViewport[3];
    const FxSize size = ViewportMemorySize(vw, vh, settings_.scale);
    bool allocated = false;
    if (size != size_ || !pair_.member[0].valid()) {
        size_ = FxSize{};
        if (pair_.Allocate(size.width, size.height, GL_RGBA16F, false)) {
            size_ = size;
            allocated = true;
        }
    }

    // The state's own step: the gap since the last state frame, clamped; a new pair, a
    // first frame, time going backwards or a long gap start from a cleared state.
    const double now = frame.hostTime;
    const double since = now - lastTime_;
    const bool reset = allocated || !timed_ || !(since >= 0.0 && since <= kResetAfterSeconds);
    stateDt_ = reset ? kNominalStep : static_cast<float>(std::clamp(since, kMinStep, kMaxStep));
    lastTime_ = now;
    timed_ = true;
    if (size_.empty()) return;
    if (reset) {
        pair_.member[0].Clear();
        pair_.member[1].Clear();
    }

    frame.stateSize = size_;
    frame.stateDt = stateDt_;
    for (int i = 0; i < settings_.passesPerFrame; ++i) {
        frame.stateTex = FxTextureRef{pair_.Current().texture()};
        FxDraw draw("state", program_, pair_.Other());
        library.AddTo(draw, frame);
        draw.Set("resolution", static_cast<float>(vw), static_cast<float>(vh)).SetInt("stateIter", i);
        {
            FxDrawScope scope(draw);
            kit.SendClockUniforms(program_);
            kit.SendParams(program_);
            scope.Draw(*frame.quad);
        }
        pair_.Flip();
    }
    frame.stateTex = FxTextureRef{pair_.Current().texture()};
}

void StatePass::Release() {
    program_.Release();
    pair_.Release();
    size_ = FxSize{};
    timed_ = false;
    lastTime_ = 0.0;
    stateDt_ = kNominalStep;
}

}  // namespace fx
