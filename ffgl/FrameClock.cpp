/*
 * Advances the frame clock from one of two sources: the system clock measured since construction,
 * or in demo mode the host's time, wrapped and clamped. The clock source is one process-wide
 * function pointer.
 */
#include "ffgl/FrameClock.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace ffglqs {

namespace {

int64_t RealSystemClock() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Shared by every FrameClock, so a test clock set here affects all of them.
FrameClock::SystemClockFn gClock = &RealSystemClock;

constexpr double kDemoWrapSeconds = 4096.0;
constexpr float kDemoMaxStep = 0.25f;

}  // namespace

void FrameClock::SetSystemClock(SystemClockFn clock) { gClock = clock ? clock : &RealSystemClock; }

int64_t FrameClock::Now() { return gClock(); }

bool FrameClock::DemoClockEnabled() {
    // The static is initialised once, so setting the variable later in the process has no effect.
    static const bool enabled = std::getenv("FX_DEMO_CLOCK") != nullptr;
    return enabled;
}

FrameClock::FrameClock() : start_(Now()) {}

void FrameClock::Update(double hostTime, bool demoClock) {
    ++frame_;
    if (demoClock) {
        // The host time is wrapped before the float conversion; for example, 4100.5 s becomes 4.5
        // s.
        const float t = static_cast<float>(std::fmod(hostTime, kDemoWrapSeconds));
        // The step is clamped to [0, 0.25]. At a wrap, t drops from about 4095.9 to near 0, which
        // gives a negative d and therefore 0.
        float d = t - previousTime_;
        if (d > kDemoMaxStep)
            d = kDemoMaxStep;
        else if (!(d > 0.0f))  // also catches NaN
            d = 0.0f;
        time_ = t;
        deltaTime_ = d;
        previousTime_ = t;
    } else {
        // Nanoseconds divided by 1e6 then 1e3 give seconds since construction.
        const float t = static_cast<float>(Now() - start_) / 1000000.0f / 1000.0f;
        deltaTime_ = t - previousTime_;
        time_ = t;
        previousTime_ = t;
    }
}

}  // namespace ffglqs
