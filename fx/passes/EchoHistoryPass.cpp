#include "fx/passes/EchoHistoryPass.h"

#include <algorithm>

#include "fx/ShaderText.h"
#include "fx/passes/FrameSizes.h"

namespace fx {

namespace {
// A gap longer than this (a paused host, a hidden layer) refills the whole ring, so no
// stale frame from before the gap shows up as a recent echo.
constexpr double kRefillAfterSeconds = 1.5;
}  // namespace

void EchoHistoryPass::Configure(const HistorySettings& settings) {
    settings_ = settings;
    settings_.frameCount = std::clamp(settings.frameCount, 0, kMaxFrames);
}

bool EchoHistoryPass::Init() {
    if (!enabled()) return true;
    return CompileFramework(copy_, ShaderTextOrEmpty("fx/passes/echo_capture.glsl"));
}

bool EchoHistoryPass::Allocate(FxSize size) {
    for (FxTarget& slot : slots_) slot.Release();
    ringIndex_ = 0;
    size_ = FxSize{};
    for (int i = 0; i < settings_.frameCount; ++i) {
        if (!slots_[i].Allocate(size.width, size.height, GL_RGBA8)) {
            // Holding part of a ring the main pass will not read helps nobody.
            for (FxTarget& slot : slots_) slot.Release();
            return false;
        }
    }
    size_ = size;
    return true;
}

void EchoHistoryPass::Run(FxFrame& frame, float intervalSeconds) {
    // The program is made at GL initialisation; an effect that switched the history on
    // later gets nothing rather than a draw without a program.
    if (!enabled() || !copy_.IsReady()) return;
    const int count = settings_.frameCount;
    const FxSize size = ViewportMemorySize(frame.hostViewport[2], frame.hostViewport[3], settings_.scale);

    bool fill = false;
    if (size != size_ || !slots_[0].valid()) {
        Allocate(size);
        fill = true;
    }
    const double now = frame.hostTime;
    double elapsed = 0.0;
    if (!captured_) {
        fill = true;
    } else {
        elapsed = now - lastCapture_;
        // Time going backwards, a long gap, or a time that is not a number.
        if (!(elapsed >= 0.0 && elapsed <= kRefillAfterSeconds)) fill = true;
    }
    if (size_.empty()) return;

    if (fill) {
        for (int i = 0; i < count; ++i) Capture(frame, i, now);
        ringIndex_ = 0;
    } else if (elapsed >= intervalSeconds) {
        Capture(frame, ringIndex_, now);
        ringIndex_ = (ringIndex_ + 1) % count;
    }
    if (fill || elapsed >= intervalSeconds) {
        lastCapture_ = now;
        captured_ = true;
    }
    Publish(frame, now);
}

void EchoHistoryPass::Capture(const FxFrame& frame, int slot, double now) {
    RunDraw(FxDraw("echo capture", copy_, slots_[slot])
                .Texture(0, "inputTexture", frame.workingInput)
                .Set("maxUV", frame.maxU, frame.maxV),
            *frame.quad);
    slotTime_[slot] = now;
}

void EchoHistoryPass::Publish(FxFrame& frame, double now) const {
    // Newest first: the slot written last sits just before the ring index. Past the
    // oldest frame the oldest repeats.
    const int count = settings_.frameCount;
    for (int i = 0; i < kMaxFrames; ++i) {
        const int slot = ((ringIndex_ - 1 - std::min(i, count - 1)) % count + count) % count;
        frame.echoTex[i] = FxTextureRef{slots_[slot].texture()};
        frame.echoAge[i] = static_cast<float>(std::max(0.0, now - slotTime_[slot]));
    }
    frame.echoCount = count;
}

void EchoHistoryPass::Release() {
    copy_.Release();
    for (FxTarget& slot : slots_) slot.Release();
    for (double& time : slotTime_) time = 0.0;
    ringIndex_ = 0;
    size_ = FxSize{};
    captured_ = false;
    lastCapture_ = 0.0;
}

}  // namespace fx
