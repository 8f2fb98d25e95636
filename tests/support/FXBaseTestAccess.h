// Test-only access to FXBase internals (targets, programs, size records), declared a
// friend by FXBase so tests can read back fields and check resource rules.
#pragma once

#include "fx/FXBase.h"

namespace fx {

struct FXBaseTestAccess {
    static FxTarget& MaskFieldTarget(FXBase& b) { return b.maskFieldTarget_; }
    static FxTarget& BlurIntermediate(FXBase& b) { return b.blurIntermediate_; }
    static FxTargetPair& Motion(FXBase& b) { return b.motion_; }
    static FxTargetPair& Physics(FXBase& b) { return b.physics_; }
    static FxTargetPair& PhysicsCompanion(FXBase& b) { return b.physicsCompanion_; }
    static FxTargetPair& FieldStabiliser(FXBase& b) { return b.fieldStabiliser_; }
    static FxTarget& Inertia(FXBase& b) { return b.inertia_; }
    static FxSize FieldSize(const FXBase& b) { return b.fieldSize_; }
    static FxSharedTarget* ScaledOutput(const FXBase& b) { return b.scaledOutput_; }
    static FxProgram& PreProgram(FXBase& b) { return b.preProgram_; }
    static FxProgram& StateProgram(FXBase& b) { return b.stateProgram_; }
    static FxProgram& MainProgram(FXBase& b) { return b.shader_; }
    static const ffglex::FFGLScreenQuad& Quad(FXBase& b) { return b.quad_; }
    static double LastFrameTime(const FXBase& b) { return b.lastFrameTime_; }
    static void UpdateFrameStep(FXBase& b) { b.UpdateFrameStep(); }
    static int WarmupPhysics(const FXBase& b) { return b.physicsWarmup_.counter; }
    static int WarmupMotion(const FXBase& b) { return b.motionWarmup_.counter; }
    static int WarmupFieldStabiliser(const FXBase& b) { return b.fieldStabiliserWarmup_.counter; }
    static int WarmupInputStabiliser(const FXBase& b) { return b.inputStabiliserWarmup_.counter; }
    static bool EnsureFieldTargets(FXBase& b, int w, int h) { return b.EnsureFieldTargets(w, h); }
    // The main pass alone, straight into the bound framebuffer (for benchmarks); the
    // fields must have been made by an earlier frame.
    static void RunMainPassOnly(FXBase& b, GLuint input, int fieldHeight) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glUseProgram(b.shader_.GetGLID());
        b.SendClockUniforms(b.shader_);
        b.shader_.Set("resolution", static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
        b.SendParams(b.shader_);
        b.RunMainPass(input, 1.0f, 1.0f, fieldHeight, nullptr, viewport);
        glUseProgram(0);
    }

    // Names of the framework programs that are compiled right now, in InitPasses order.
    static std::vector<std::string> ReadyPrograms(FXBase& b) {
        std::vector<std::string> ready;
        const std::pair<const char*, FxProgram*> programs[] = {
            {"mask downsample", &b.maskDownsampleProgram_}, {"dual blur", &b.dualBlurProgram_},
            {"motion history", &b.motionHistoryProgram_},   {"state", &b.stateProgram_},
            {"pre", &b.preProgram_},                         {"input copy", &b.inputCopyProgram_},
            {"physics", &b.physicsProgram_},                 {"input stabiliser", &b.inputStabiliserProgram_},
            {"field stabiliser", &b.fieldStabiliserProgram_}, {"inertia low-pass", &b.inertiaLowPassProgram_},
            {"reveal history", &b.revealHistoryProgram_},   {"blit", &b.blitProgram_},
        };
        for (const auto& [name, program] : programs)
            if (program->IsReady()) ready.emplace_back(name);
        return ready;
    }
};

}  // namespace fx
