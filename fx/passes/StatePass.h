// State pass: the effect's `fxState` run into a ping-pong pair, its own memory between
// frames, read as `stateTex`. Compiled only when the effect switched it on.
#pragma once

#include <string>

#include "fx/FxProgram.h"

namespace fx {

class StatePass {
public:
    // `vertexText` and `fragmentText` are built like the main program's.
    bool Init(const std::string& vertexText, const std::string& fragmentText) {
        return program_.Compile(vertexText, fragmentText);
    }
    void Release() { program_.Release(); }

    FxProgram& program() { return program_; }

private:
    FxProgram program_;
};

}  // namespace fx
