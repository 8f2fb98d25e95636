// Progress on a terminal (a bar with frames per second and time left), nothing otherwise; the
// summary line is printed by the caller.
#pragma once

#include <chrono>
#include <cstdint>

namespace vyr::render {

class Progress {
public:
    // `total` <= 0 when the length is unknown. Draws only when `enabled` and stderr is a terminal.
    Progress(int64_t total, bool enabled);
    void Update(int64_t done);
    void Finish();  // clears the bar
    double Seconds() const;  // since construction

private:
    int64_t total_;
    bool draw_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace vyr::render
