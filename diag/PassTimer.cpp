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

const char* const PassTimer::kStageLabels[kStageCount] = {"stab", "fields", "hist", "pre",
                                                           "state", "main", "blit", "debris"};

PassTimer& PassTimer::Process() { return gProcessTimer; }

bool PassTimer::InOwnContext() const { return platform::CurrentGLContextKey() == context_; }

void PassTimer::MarkEnabled(int stage) {
    if (stage < 0 || stage >= kStageCount) return;
    if (!generated_) {
        glGenQueries(kStageCount, queries_);
        generated_ = true;
        context_ = platform::CurrentGLContextKey();
    } else if (!InOwnContext()) {
        return;
    }
    if (open_ >= 0) glEndQuery(GL_TIME_ELAPSED);
    glBeginQuery(GL_TIME_ELAPSED, queries_[stage]);
    pending_[stage] = true;
    open_ = stage;
}

void PassTimer::EndFrameEnabled() {
    if (generated_ && !InOwnContext()) return;
    if (open_ >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        open_ = -1;
    }
    for (int k = 0; k < kStageCount; ++k) {
        if (!pending_[k]) continue;
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(queries_[k], GL_QUERY_RESULT, &nanoseconds);  // waits for the GPU
        accumulated_[k] += static_cast<double>(nanoseconds) / 1000000.0;
        pending_[k] = false;
    }
    ++frames_;
    if (frames_ % kReportFrames != 0) return;
    double average[kStageCount];
    for (int k = 0; k < kStageCount; ++k) {
        average[k] = accumulated_[k] / kReportFrames;
        accumulated_[k] = 0.0;
    }
    std::FILE* out = report_ ? report_ : stderr;
    std::fprintf(out, "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 average[0], average[1], average[2], average[3], average[4], average[5], average[6], average[7]);
    std::fflush(out);
}

}  // namespace diag
