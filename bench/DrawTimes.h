// The draws of a frame timed one by one: each between two glFinish, so a draw's span is
// its own work alone, not the work llvmpipe had queued before it.
#pragma once

#include <type_traits>

#include "fx/FxDraw.h"
#include "TrivialPass.h"

namespace vyrbench {

namespace draw_times {
// The draw observer is a plain function: what it reports to lives here while a frame runs.
inline void* gRecord = nullptr;
inline void (*gCall)(void* record, const char* draw, const Span& span) = nullptr;
inline Stopwatch gWatch;

inline void Observe(const char* draw, bool drawn) {
    glFinish();
    if (drawn)
        gCall(gRecord, draw, gWatch.Elapsed());
    else
        gWatch = Stopwatch();
}
}  // namespace draw_times

// Runs `frame()`, handing `record(drawName, span)` the time of each draw in it.
template <typename Frame, typename Record>
void TimeEachDraw(Frame&& frame, Record&& record) {
    using R = std::remove_reference_t<Record>;
    draw_times::gRecord = &record;
    draw_times::gCall = [](void* r, const char* draw, const Span& span) { (*static_cast<R*>(r))(draw, span); };
    fx::FxDrawObserver::Set(draw_times::Observe);
    frame();
    fx::FxDrawObserver::Set(nullptr);
    draw_times::gCall = nullptr;
    draw_times::gRecord = nullptr;
}

}  // namespace vyrbench
