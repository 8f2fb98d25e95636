// Echo history: up to four past frames of the working input, captured at a set interval
// into a ring of small 8-bit targets and handed to the main pass newest first as
// `echoTex0`..`echoTex3` with their ages. Compiled and run only when switched on.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FxFrame.h"

namespace fx {

// What an effect asks of the echo history (FXBase::EnableHistory).
struct HistorySettings {
    int frameCount = 4;            // past frames kept, at most 4; 0 switches the history off
    float scale = 0.5f;            // size of a past frame relative to the viewport
    float intervalSeconds = 0.1f;  // time between captures; an effect's `Delay` parameter overrides it
};

class EchoHistoryPass {
public:
    static constexpr int kMaxFrames = 4;

    // Before GL initialisation; the frame count is held to 0..4.
    void Configure(const HistorySettings& settings);
    const HistorySettings& settings() const { return settings_; }
    bool enabled() const { return settings_.frameCount > 0; }

    // Compiles the input copy when the history is on; true when there is nothing to do.
    bool Init();
    // Captures when the interval has passed (or the ring must be refilled) and publishes
    // the ring into the frame. `intervalSeconds` is this frame's capture interval.
    void Run(FxFrame& frame, float intervalSeconds);
    void Release();

    FxSize size() const { return size_; }
    const FxTarget& slot(int index) const { return slots_[index]; }
    int ringIndex() const { return ringIndex_; }
    const FxProgram& program() const { return copy_; }

private:
    // Releases the ring and allocates `frameCount` slots; false (all released) on failure.
    bool Allocate(FxSize size);
    void Capture(const FxFrame& frame, int slot, double now);
    void Publish(FxFrame& frame, double now) const;

    HistorySettings settings_{0};  // off until an effect switches it on
    FxProgram copy_;
    FxTarget slots_[kMaxFrames];
    double slotTime_[kMaxFrames] = {0.0, 0.0, 0.0, 0.0};
    int ringIndex_ = 0;  // the slot the next capture writes
    FxSize size_;
    bool captured_ = false;  // lastCapture_ holds a time
    double lastCapture_ = 0.0;
};

}  // namespace fx
