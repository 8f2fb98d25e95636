// Pre pass: the effect's `fxPre` evaluated into a smaller target before the main pass,
// read there as `preTex`. Compiled only when the effect switched it on.
#pragma once

#include <string>

#include "fx/FxProgram.h"

namespace fx {

class PrePass {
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
