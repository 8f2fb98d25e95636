// GPU time of each pass group, averaged over 30 frames and printed to standard error.
// A developer's instrument: on only when FX_PASS_TIMES is in the environment when the
// library loads; off, every call is one flag test.
#pragma once

#include "platform/GL.h"

#include <cstdio>

namespace diag {

class PassTimer {
public:
    // Stages are the frame's pass groups, by index in the order the driver runs them.
    static constexpr int kStageCount = 8;
    static constexpr int kReportFrames = 30;

    // `report` null means standard error.
    explicit PassTimer(bool enabled, std::FILE* report = nullptr) : enabled_(enabled), report_(report) {}
    PassTimer(const PassTimer&) = delete;
    PassTimer& operator=(const PassTimer&) = delete;

    // The one timer of the process, shared by every instance.
    static PassTimer& Process();

    // Ends the running stage's interval and starts stage `stage`'s. A stage without work
    // in a frame still gets its mark and measures close to zero; work without a mark of
    // its own counts in the interval open when it runs.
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

    // One timestamp per stage, taken at its mark, and one at the end of the frame: a
    // stage's time runs from its stamp to the next one. (Timestamps rather than
    // time-elapsed queries: those cannot run while a host times its own frame with one,
    // and some drivers, Mesa's llvmpipe among them, report an interval that spans a
    // flush as the absolute clock.)
    static constexpr int kFrameEnd = kStageCount;

    const bool enabled_;
    std::FILE* report_;
    bool generated_ = false;
    void* context_ = nullptr;
    GLuint queries_[kStageCount + 1] = {};
    bool pending_[kStageCount] = {};
    int until_[kStageCount] = {};  // the stamp that ends the stage's interval
    int open_ = -1;
    double accumulated_[kStageCount] = {};
    long long frames_ = 0;  // end-of-frame steps since load
};

}  // namespace diag
