// Inertia low-pass (group "fields", after the physics), for effects that let the
// framework shift them with the body: on big outputs the spring displacement is
// low-passed once per field texel into `inertiaField` instead of nine taps per output
// pixel in the main shader.
#pragma once

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FxFrame.h"

namespace fx {

class InertiaLowPass {
public:
    bool Init();
    // Part of the field group when the effect uses the framework's inertia.
    bool Allocate(FxSize field);
    // Runs on big outputs with `Inertia` above 0; publishes `inertiaField` on big outputs.
    void Run(FxFrame& frame);
    void Release();

    const FxTarget& target() const { return target_; }
    const FxProgram& program() const { return program_; }

private:
    FxProgram program_;
    FxTarget target_;  // RGBA16F at the field size
};

}  // namespace fx
