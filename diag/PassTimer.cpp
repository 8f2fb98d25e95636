// The process's pass timer: one time-elapsed query per pass group, read back at the end
// of the same frame.
#include "diag/PassTimer.h"

#include "platform/Platform.h"
#include "platform/UserFolders.h"

namespace diag {

namespace {
// Read while the library loads: setting the variable later changes nothing.
PassTimer gProcessTimer(platform::EnvironmentHas("FX_PASS_TIMES"));
}  // namespace

// The static built while the library loads, before any frame is drawn.
PassTimer& PassTimer::Process() { return gProcessTimer; }

bool PassTimer::InOwnContext() const { return platform::CurrentGLContextKey() == context_; }

// Out-of-range stages are ignored. Queries, one per stage plus the frame end, are made on the
// first mark, and the timer is bound to the context current at that moment.
void PassTimer::MarkEnabled(int stage) {
    if (stage < 0 || stage >= kStageCount) return;
    if (!generated_) {
        glGenQueries(kStageCount + 1, queries_);
        generated_ = true;
        context_ = platform::CurrentGLContextKey();
    } else if (!InOwnContext()) {
        return;
    }
    glQueryCounter(queries_[stage], GL_TIMESTAMP);
    // The stage that was open ends at this new stamp.
    if (open_ >= 0) until_[open_] = stage;
    pending_[stage] = true;
    open_ = stage;
}

void PassTimer::EndFrameEnabled() {
    if (generated_ && !InOwnContext()) return;
    if (open_ >= 0) {
        glQueryCounter(queries_[kFrameEnd], GL_TIMESTAMP);
        until_[open_] = kFrameEnd;
        open_ = -1;
    }
    GLuint64 stamps[kStageCount + 1] = {};
    bool read[kStageCount + 1] = {};
    // Each stamp is read at most once, because one stage's end stamp is often the next stage's
    // begin stamp.
    auto stamp = [&](int index) {
        if (!read[index]) {
            glGetQueryObjectui64v(queries_[index], GL_QUERY_RESULT, &stamps[index]);  // waits for the GPU
            read[index] = true;
        }
        return stamps[index];
    };
    for (int k = 0; k < kStageCount; ++k) {
        if (!pending_[k]) continue;
        const GLuint64 begin = stamp(k), end = stamp(until_[k]);
        // Nanoseconds to milliseconds; a non-increasing pair adds nothing.
        if (end > begin) accumulated_[k] += static_cast<double>(end - begin) / 1000000.0;
        pending_[k] = false;
    }
    ++frames_;
    if (frames_ % kReportFrames != 0) return;
    double average[kStageCount];
    for (int k = 0; k < kStageCount; ++k) {
        // Divided by 30 frames, including frames in which the stage had no mark.
        average[k] = accumulated_[k] / kReportFrames;
        accumulated_[k] = 0.0;
    }
    std::FILE* out = report_ ? report_ : stderr;
    std::fprintf(out, "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 average[0], average[1], average[2], average[3], average[4], average[5], average[6], average[7]);
    std::fflush(out);
}

}  // namespace diag
