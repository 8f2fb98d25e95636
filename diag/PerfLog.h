// The per-user performance log: with FX_PERF set or a "perf_on" marker in a per-user
// folder, every instance appends its size, scale, frame rate and CPU and GPU cost to
// "perf.log" every 5 seconds. The switch is re-read every 3 seconds while the host runs.
#pragma once

#include "platform/GL.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/UserFolders.h"

namespace diag {

// Seconds of the monotonic clock.
double SteadySeconds();

// A folder that may hold the marker and the log, with both file names ready for the
// file calls (so checking the switch builds no strings).
struct PerfFolder {
    std::string folder;  // UTF-8, ends in a path separator
    platform::NativePath marker;
    platform::NativePath log;
};

// On/off and the chosen folder, shared by all instances of the process.
class PerfSwitch {
public:
    using CandidateSource = std::vector<std::string> (*)();

    explicit PerfSwitch(CandidateSource source = platform::DocumentsFolderCandidates) : source_(source) {}
    PerfSwitch(const PerfSwitch&) = delete;
    PerfSwitch& operator=(const PerfSwitch&) = delete;

    static PerfSwitch& Process();

    // Re-reads FX_PERF and the markers when 3 seconds have passed since the last look,
    // or at once when the next look lies implausibly far ahead (the clock went back).
    void Refresh(double now);

    bool enabled() const { return enabled_; }
    // The folder of the first marker found, else the first candidate when FX_PERF is
    // set; null when off or when there is no candidate.
    const PerfFolder* folder() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return chosen_;
    }
    // Built while empty; once it holds a folder it stays unchanged.
    const std::vector<PerfFolder>& Candidates();

private:
    mutable std::mutex mutex_;
    CandidateSource source_;
    std::vector<PerfFolder> candidates_;
    bool enabled_ = false;
    const PerfFolder* chosen_ = nullptr;
    double nextCheck_ = 0.0;
};

// One instance's log state: a window of CPU and GPU samples and a ring of four frames of
// timestamp queries that is read only once the driver has the results (never waits).
class PerfLog {
public:
    struct Sources {
        PerfSwitch* perfSwitch = nullptr;     // null: the process's
        double (*steadyNow)() = SteadySeconds;
        const char* name = nullptr;           // null: the registered plugin's name
    };
    static constexpr int kRingFrames = 4;
    static constexpr double kCheckSeconds = 3.0;
    static constexpr double kWindowSeconds = 5.0;

    PerfLog() = default;
    explicit PerfLog(const Sources& sources) : sources_(sources) {}

    // At the start of a frame, before any pass: evaluates the switch when due and, when
    // logging, reads finished GPU samples and stamps the frame's start.
    void FrameStart();
    // After the last pass: stamps the frame's end, takes the CPU sample and writes the
    // line when the window is over. `scale` is the frame's render scale.
    void FrameEnd(int width, int height, float scale);
    // GL de-initialisation: deletes the queries (the context is current).
    void Release();

    bool active() const { return active_; }
    bool generated() const { return generated_; }

private:
    PerfSwitch& Switch() const { return sources_.perfSwitch ? *sources_.perfSwitch : PerfSwitch::Process(); }
    void StartWindow(double now);
    void ReadFinishedSamples();
    void WriteLine(double now, int width, int height, float scale) const;

    Sources sources_;
    bool active_ = false;
    bool generated_ = false;
    GLuint startQueries_[kRingFrames] = {};
    GLuint endQueries_[kRingFrames] = {};
    bool pending_[kRingFrames] = {};
    int slot_ = 0;
    double nextCheck_ = 0.0;
    double nextWrite_ = 0.0;
    double windowStart_ = 0.0;
    double frameStart_ = 0.0;
    double cpuSum_ = 0.0, cpuMax_ = 0.0;
    double gpuSum_ = 0.0, gpuMax_ = 0.0;
    int cpuCount_ = 0;
    int gpuCount_ = 0;
    const PerfFolder* folder_ = nullptr;
};

}  // namespace diag
