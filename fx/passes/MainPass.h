// Main pass: the effect's assembled program drawn over the output with every library
// input of the frame bound, straight into the host framebuffer or into the offscreen
// target the frame chose (`FxFrame::mainTarget`), with the effect hooks around the draw.
// An effect may have a second build of its program (its variant, FXBase::EnableMainVariant)
// that it picks frame by frame.
#pragma once

#include <string>

#include "fx/FxProgram.h"
#include "fx/passes/FxFrame.h"
#include "fx/passes/LibraryInputs.h"

namespace fx {

class FXBase;

class MainPass {
public:
    // The variant, built like the kit's program; compiled once at GL initialisation.
    bool InitVariant(const std::string& vertexText, const std::string& fragmentText) {
        return variant_.Compile(vertexText, fragmentText);
    }
    // `kitProgram` is the kit's, compiled and released by the kit, which has sent it the
    // clock and parameter uniforms; the variant, when `useVariant` and compiled, is sent
    // them here.
    void Run(FxFrame& frame, FXBase& effect, FxProgram& kitProgram, const LibraryInputs& library, bool useVariant);
    void Release() { variant_.Release(); }

    const FxProgram& variant() const { return variant_; }

private:
    FxProgram variant_;
};

}  // namespace fx
