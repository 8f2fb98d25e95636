// Reaches the parts of the debris pass that tests and benchmarks steer directly.
#pragma once

#include "debris/DebrisPass.h"

namespace fx {

struct DebrisTestAccess {
    static void SetClock(DebrisPass& pass, float ptime) { pass.ptime_ = ptime; }
    static void Composite(DebrisPass& pass, const FxFrame& frame) { pass.Composite(frame); }
    static void SetRow(DebrisPass& pass, int row) { pass.row_ = row; }
    static void SetFailed(DebrisPass& pass) { pass.failed_ = true; }
    // Renders with `source`, a render that walks every piece, in place of the listed one
    // (null: the pass's own). Takes effect at the next compile: call before the first
    // frame, or after Release.
    static void UseReferenceRender(DebrisPass& pass, const char* source) { pass.referenceRender_ = source; }
};

}  // namespace fx
