// The animation clock the kit advances once per processed frame. Normally it follows
// the system clock from construction; with FX_DEMO_CLOCK set it follows the host's time,
// wrapped every 4096 s so single-precision `time` keeps its resolution.
#pragma once

#include <cstdint>

namespace ffglqs {

class FrameClock {
public:
    // The system clock as nanoseconds (real time, not monotonic). Tests replace it.
    using SystemClockFn = int64_t (*)();
    static void SetSystemClock(SystemClockFn clock);  // null restores the real clock
    static int64_t Now();

    // True when FX_DEMO_CLOCK is present in the environment; read once per process.
    static bool DemoClockEnabled();

    FrameClock();

    // Advances frame, time and deltaTime. hostTime is the host's last set-time value.
    void Update(double hostTime, bool demoClock);
    void Update(double hostTime) { Update(hostTime, DemoClockEnabled()); }

    float time() const { return time_; }
    float deltaTime() const { return deltaTime_; }
    int32_t frame() const { return frame_; }

private:
    int64_t start_;
    float time_ = 0.0f;
    float deltaTime_ = 0.0f;
    float previousTime_ = 0.0f;
    int32_t frame_ = 0;
};

}  // namespace ffglqs
