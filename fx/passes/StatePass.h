// State passes: the effect's `fxState` run into a ping-pong pair one or more times per
// frame, each pass reading the previous result, so the effect keeps a memory of its own
// (`stateTex`: trails, growth, distance fields) with a time step of its own (`stateDt`).
// Compiled and run only when the effect switched it on.
#pragma once

#include <string>

#include "fx/FxProgram.h"
#include "fx/FxTarget.h"
#include "fx/passes/FxFrame.h"

namespace ffglqs {
class Plugin;
}

namespace fx {

class LibraryInputs;

// What an effect asks of the state passes (FXBase::EnableState).
struct StateSettings {
    float scale = 1.0f;       // state size relative to the viewport
    int passesPerFrame = 1;   // 0 keeps the (cleared) state bound but never draws it
};

class StatePass {
public:
    void Configure(const StateSettings& settings) { settings_ = settings; }
    const StateSettings& settings() const { return settings_; }

    // `vertexText` and `fragmentText` are built like the main program's.
    bool Init(const std::string& vertexText, const std::string& fragmentText) {
        return program_.Compile(vertexText, fragmentText);
    }
    // Steps the state and publishes `stateTex`, `stateDt`; skipped (the clock still
    // kept) when the pair cannot be had. `kit` sends its frame and parameter uniforms.
    void Run(FxFrame& frame, ffglqs::Plugin& kit, const LibraryInputs& library);
    void Release();

    FxSize size() const { return size_; }
    const FxTargetPair& pair() const { return pair_; }
    float stateDt() const { return stateDt_; }
    FxProgram& program() { return program_; }
    const FxProgram& program() const { return program_; }

private:
    StateSettings settings_;
    FxProgram program_;
    FxTargetPair pair_;
    FxSize size_;
    bool timed_ = false;  // lastTime_ holds a time
    double lastTime_ = 0.0;
    float stateDt_ = 1.0f / 60.0f;
};

}  // namespace fx
