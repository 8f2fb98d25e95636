// The performance log's switch, its per-instance sampling and the line it appends.
#include "diag/PerfLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ffgl/FFGLPlugin.h"

namespace diag {

double SteadySeconds() {
    using namespace std::chrono;
    // A monotonic clock in seconds, so wall-clock changes do not disturb the windows.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- process-wide switch ----

PerfSwitch& PerfSwitch::Process() {
    // A function-local static, constructed on first call and shared by every instance.
    static PerfSwitch processSwitch;
    return processSwitch;
}

const std::vector<PerfFolder>& PerfSwitch::Candidates() {
    // Built from `source_` on first use. Names are appended straight onto each folder, so a folder
    // must end with its separator. An empty result is asked for again on the next call.
    if (candidates_.empty() && source_) {
        for (const std::string& folder : source_()) {
            PerfFolder candidate;
            candidate.folder = folder;
            candidate.marker = platform::ToNativePath(folder + "perf_on");
            candidate.log = platform::ToNativePath(folder + "perf.log");
            candidates_.push_back(std::move(candidate));
        }
    }
    return candidates_;
}

void PerfSwitch::Refresh(double now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Skips while the next check is due within 10 s. A nextCheck_ more than 10 s ahead of `now`
    // forces an immediate check.
    if (now < nextCheck_ && nextCheck_ - now <= 10.0) return;
    nextCheck_ = now + PerfLog::kCheckSeconds;
    enabled_ = platform::EnvironmentHas("FX_PERF");
    chosen_ = nullptr;
    const std::vector<PerfFolder>& candidates = Candidates();
    // The first folder holding the marker enables logging and receives the log.
    for (const PerfFolder& candidate : candidates) {
        if (platform::PathExists(candidate.marker)) {
            enabled_ = true;
            chosen_ = &candidate;
            break;
        }
    }
    // Enabled by FX_PERF alone, the log goes to the first candidate folder.
    if (enabled_ && !chosen_ && !candidates.empty()) chosen_ = &candidates.front();
}

// ---- per instance ----

void PerfLog::StartWindow(double now) {
    nextWrite_ = now + kWindowSeconds;
    windowStart_ = now;
    cpuSum_ = cpuMax_ = gpuSum_ = gpuMax_ = 0.0;
    cpuCount_ = gpuCount_ = 0;
}

void PerfLog::FrameStart() {
    const double now = sources_.steadyNow();
    // Between checks an inactive instance returns at once, so logging costs one comparison per
    // frame.
    if (now < nextCheck_) {
        if (!active_) return;
    } else {
        nextCheck_ = now + kCheckSeconds;
        PerfSwitch& perfSwitch = Switch();
        perfSwitch.Refresh(now);
        folder_ = perfSwitch.folder();
        if (!perfSwitch.enabled()) {
            active_ = false;
            return;
        }
        // Turning on starts a fresh window and drops frames still in the ring.
        if (!active_) {
            StartWindow(now);
            // Frames still in the ring were drawn before logging stopped: they belong to
            // no window of this run.
            std::fill(pending_, pending_ + kRingFrames, false);
            active_ = true;
        }
    }

    frameStart_ = now;
    // Queries are made in whichever context is current on the first active frame.
    if (!generated_) {
        glGenQueries(kRingFrames, startQueries_);
        glGenQueries(kRingFrames, endQueries_);
        generated_ = true;
        std::fill(pending_, pending_ + kRingFrames, false);
        slot_ = 0;
    }
    ReadFinishedSamples();
    // A slot still pending means the GPU is a whole ring behind; no start stamp is written, and
    // FrameEnd skips that frame's GPU sample.
    if (!pending_[slot_]) glQueryCounter(startQueries_[slot_], GL_TIMESTAMP);
}

void PerfLog::ReadFinishedSamples() {
    for (int i = 0; i < kRingFrames; ++i) {
        if (!pending_[i]) continue;
        GLint available = 0;
        // Only the end query's availability is tested before both stamps are read.
        glGetQueryObjectiv(endQueries_[i], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) continue;
        GLuint64 start = 0, end = 0;
        glGetQueryObjectui64v(startQueries_[i], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(endQueries_[i], GL_QUERY_RESULT, &end);
        pending_[i] = false;
        if (start < end) {
            const double sample = static_cast<double>(end - start) / 1000000.0;
            ++gpuCount_;
            gpuSum_ += sample;
            gpuMax_ = std::max(gpuMax_, sample);
        }
    }
}

void PerfLog::FrameEnd(int width, int height, float scale) {
    if (!active_) return;
    const double now = sources_.steadyNow();
    // The slot advances only when an end stamp was written, so each slot holds a start/end pair.
    if (generated_ && !pending_[slot_]) {
        glQueryCounter(endQueries_[slot_], GL_TIMESTAMP);
        pending_[slot_] = true;
        slot_ = (slot_ + 1) % kRingFrames;
    }
    // CPU time covers only the work between FrameStart and FrameEnd, in milliseconds.
    const double cpuSample = (now - frameStart_) * 1000.0;
    ++cpuCount_;
    cpuSum_ += cpuSample;
    cpuMax_ = std::max(cpuMax_, cpuSample);
    // When the window has elapsed, one line is written and a new window starts from now.
    if (now < nextWrite_) return;
    WriteLine(now, width, height, scale);
    StartWindow(now);
}

void PerfLog::WriteLine(double now, int width, int height, float scale) const {
    // With no folder chosen there is nowhere to write, so the line is dropped.
    if (!folder_) return;
    // The date stays empty if the local time cannot be computed.
    char date[32] = "";
    const std::time_t wall = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    if (localtime_s(&local, &wall) == 0) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
#else
    if (localtime_r(&wall, &local)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
#endif
    // The information record's name field is 16 bytes with no terminator required.
    char name[17] = "";
    if (sources_.name) {
        std::strncpy(name, sources_.name, 16);
    } else if (const CFFGLPluginInfo* info = GetRegisteredPluginInfo()) {
        std::memcpy(name, info->GetPluginInfo()->PluginName, 16);
    }
    // Frames over window seconds, with the span floored at 0.001 s; 60 frames over 2 s gives 30
    // fps.
    const double fps = cpuCount_ / std::max(now - windowStart_, 0.001);
    // -1 marks a window in which no GPU sample finished.
    const double gpuMean = gpuCount_ > 0 ? gpuSum_ / gpuCount_ : -1.0;
    const double cpuMean = cpuSum_ / std::max(cpuCount_, 1);
    char line[512];
    const int length = std::snprintf(
        line, sizeof line,
        "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n", date,
        name, width, height, static_cast<double>(scale) * 100.0, fps, gpuMean, gpuMax_, cpuMean, cpuMax_);
    // A negative length means formatting failed; a truncated line is cut to the buffer less its
    // terminator below.
    if (length <= 0) return;
    std::FILE* file = platform::OpenForAppend(folder_->log);
    if (!file) return;  // no folder, no permission: the line is lost, silently
    std::fwrite(line, 1, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1), file);
    std::fclose(file);
}

void PerfLog::Release() {
    if (!generated_) return;
    // Handles are zeroed and pending flags cleared so no deleted query is read; the next active
    // FrameStart makes new ones.
    glDeleteQueries(kRingFrames, startQueries_);
    glDeleteQueries(kRingFrames, endQueries_);
    std::fill(startQueries_, startQueries_ + kRingFrames, 0u);
    std::fill(endQueries_, endQueries_ + kRingFrames, 0u);
    generated_ = false;
    std::fill(pending_, pending_ + kRingFrames, false);
}

}  // namespace diag
