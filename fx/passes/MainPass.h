// Main pass: the effect's assembled program drawn over the output with every library
// input of the frame bound, straight into the host framebuffer or into the offscreen
// target the frame chose (`FxFrame::mainTarget`), with the effect hooks around the draw.
#pragma once

#include "fx/FxProgram.h"
#include "fx/passes/FxFrame.h"
#include "fx/passes/LibraryInputs.h"

namespace fx {

class FXBase;

class MainPass {
public:
    // The main program is the kit's, compiled and released by the kit.
    void Run(FxFrame& frame, FXBase& effect, FxProgram& program, const LibraryInputs& library);
};

}  // namespace fx
