// Pre pass: the effect's `fxPre` evaluated once per frame into a smaller target before
// the main pass, which reads it as `preTex` (smooth, expensive parts of an effect).
// Compiled and run only when the effect switched it on.
#pragma once

#include <string>

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FrameSizes.h"
#include "fx/passes/FxFrame.h"

namespace ffglqs {
class Plugin;
}

namespace fx {

class LibraryInputs;

// What an effect asks of the pre pass (FXBase::EnablePre).
struct PreSettings {
    float scale = 0.5f;               // relative to the render size, raised as PreSizeFor says
    double pixelBudget = 1036800.0;   // most pixels of the target; below 4096 counts as 4096
    int fixedWidth = 0;               // above 0: exactly fixedWidth × fixedHeight, full float
    int fixedHeight = 0;
};

// The pre target's size for a render size. Never under 720 rows when the render is
// taller than that, and the full render size at 720 rows or fewer; then held to the
// pixel budget. A fixed size wins over all of it.
FxSize PreSizeFor(const RenderSize& render, const PreSettings& settings);
// Half float, or full float for a fixed-size target (lookup tables, per-cell data).
GLenum PreFormatFor(const PreSettings& settings);

class PrePass {
public:
    void Configure(const PreSettings& settings) { settings_ = settings; }
    const PreSettings& settings() const { return settings_; }

    // `vertexText` and `fragmentText` are built like the main program's.
    bool Init(const std::string& vertexText, const std::string& fragmentText) {
        return program_.Compile(vertexText, fragmentText);
    }
    // Draws `fxPre` into the pre target and publishes `preTex`; skipped when the target
    // cannot be had. `kit` sends its frame and parameter uniforms, as to the main program.
    void Run(FxFrame& frame, ffglqs::Plugin& kit, const LibraryInputs& library);
    void Release();

    FxSize size() const { return size_; }
    const FxTarget& target() const { return target_; }
    FxProgram& program() { return program_; }
    const FxProgram& program() const { return program_; }

private:
    PreSettings settings_;
    FxProgram program_;
    FxTarget target_;
    FxSize size_;
};

}  // namespace fx
