// GPU time of each pass group, averaged over 30 frames and printed to standard error.
// A developer's instrument: on only when FX_PASS_TIMES is in the environment when the
// library loads; off, every call is one flag test.
#pragma once

#include <GL/glew.h>

#include <cstdio>

namespace diag {

// The frame's pass groups in the order the frame driver runs them.
enum PassStage : int {
    kStageStab = 0,
    kStageFields,
    kStageHist,
    kStagePre,
    kStageState,
    kStageMain,
    kStageBlit,
    kStageDebris,
    kStageCount
};

class PassTimer {
public:
    static constexpr int kReportFrames = 30;
    static const char* const kStageLabels[kStageCount];

    // `report` null means standard error.
    explicit PassTimer(bool enabled, std::FILE* report = nullptr) : enabled_(enabled), report_(report) {}
    PassTimer(const PassTimer&) = delete;
    PassTimer& operator=(const PassTimer&) = delete;

    // The one timer of the process, shared by every instance.
    static PassTimer& Process();

    // Ends the running stage's interval and starts stage `stage`'s. A stage without work
    // in a frame still gets its mark and measures close to zero.
    void Mark(int stage) {
        if (enabled_) MarkEnabled(stage);
    }
    // Ends the last interval, reads this frame's times (waiting for the GPU) and writes
    // the averages every 30th frame.
    void EndFrame() {
        if (enabled_) EndFrameEnabled();
    }

    bool enabled() const { return enabled_; }
    bool generated() const { return generated_; }
    long long frames() const { return frames_; }

private:
    void MarkEnabled(int stage);
    void EndFrameEnabled();
    // Query objects belong to the context that made them: the timer works in that one
    // context, and frames rendered in any other are neither timed nor counted.
    bool InOwnContext() const;

    const bool enabled_;
    std::FILE* report_;
    bool generated_ = false;
    void* context_ = nullptr;
    GLuint queries_[kStageCount] = {};
    bool pending_[kStageCount] = {};
    int open_ = -1;
    double accumulated_[kStageCount] = {};
    long long frames_ = 0;  // end-of-frame steps since load
};

}  // namespace diag
