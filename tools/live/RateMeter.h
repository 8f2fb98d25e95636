// How often something happens, over the last whole second: the window's and the input's frame
// rates on the status line.
#pragma once

#include <chrono>
#include <cstdint>

namespace vyr::live {

// Counts events and tells their rate over the last whole second.
class RateMeter {
public:
    using Clock = std::chrono::steady_clock;
    void Count(int64_t total, Clock::time_point now) {
        if (windowStart_ == Clock::time_point()) {
            windowStart_ = now;
            startCount_ = total;
            return;
        }
        const double seconds = std::chrono::duration<double>(now - windowStart_).count();
        if (seconds >= 1.0) {
            rate_ = (total - startCount_) / seconds;
            windowStart_ = now;
            startCount_ = total;
        }
    }
    double rate() const { return rate_; }

private:
    Clock::time_point windowStart_{};
    int64_t startCount_ = 0;
    double rate_ = 0.0;
};

}  // namespace vyr::live
