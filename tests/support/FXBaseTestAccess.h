// Test-only access to FXBase internals (its pass units, the frame record, clocks),
// declared a friend by FXBase so tests can read back fields and check resource rules.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fx/FXBase.h"

namespace fx {

// Every member is static and takes the effect as an argument, forwarding to a private field or
// method of FXBase; the references returned point into that effect and stay valid only as long as
// it does.
struct FXBaseTestAccess {
    static InputTilesPass& InputTiles(FXBase& b) { return b.inputTilesPass_; }
    static InputStabiliserPass& InputStabiliser(FXBase& b) { return b.inputStabiliserPass_; }
    static RevealHistoryPass& RevealHistory(FXBase& b) { return b.revealHistoryPass_; }
    static MaskFieldsPass& MaskFields(FXBase& b) { return b.maskFieldsPass_; }
    static FieldTilesPass& FieldTiles(FXBase& b) { return b.fieldTilesPass_; }
    static FieldStabiliserPass& FieldStabiliser(FXBase& b) { return b.fieldStabiliserPass_; }
    static MotionHistoryPass& MotionHistory(FXBase& b) { return b.motionHistoryPass_; }
    static PhysicsPass& Physics(FXBase& b) { return b.physicsPass_; }
    static InertiaLowPass& Inertia(FXBase& b) { return b.inertiaLowPass_; }
    static BlitPass& Blit(FXBase& b) { return b.blitPass_; }
    static DebrisPass& Debris(FXBase& b) { return b.debrisPass_; }
    static PrePass& Pre(FXBase& b) { return b.prePass_; }
    static StatePass& State(FXBase& b) { return b.statePass_; }
    static EchoHistoryPass& EchoHistory(FXBase& b) { return b.echoHistoryPass_; }
    static const FxFrame& Frame(const FXBase& b) { return b.frame_; }
    static MainPass& Main(FXBase& b) { return b.mainPass_; }
    static SpritePass& Sprites(FXBase& b) { return b.spritePass_; }

    // These reach one level deeper, into a pass's own target, size or scaled output.
    static const FxTarget& MaskFieldTarget(FXBase& b) { return b.maskFieldsPass_.field(); }
    static FxSize FieldSize(const FXBase& b) { return b.maskFieldsPass_.size(); }
    static const FxSharedTarget* ScaledOutput(const FXBase& b) { return b.blitPass_.scaledOutput(); }
    static FxProgram& MainProgram(FXBase& b) { return b.shader_; }
    static const ffglex::FFGLScreenQuad& Quad(FXBase& b) { return b.quad_; }
    static double LastFrameTime(const FXBase& b) { return b.lastFrameTime_; }
    // Called directly, outside any frame; EnsureFieldTargets passes back the effect's own result.
    static void UpdateFrameStep(FXBase& b) { b.UpdateFrameStep(); }
    static bool EnsureFieldTargets(FXBase& b, int w, int h) { return b.EnsureFieldTargets(w, h); }
    static void SetPerfLogSources(FXBase& b, const diag::PerfLog::Sources& sources) {
        // Replaces the effect's perf log with a new one built from the given sources.
        b.perfLog_ = diag::PerfLog(sources);
    }

    // The main pass alone, straight into the bound framebuffer (for benchmarks); the
    // fields must have been made by an earlier frame, whose record is reused.
    static void RunMainPassOnly(FXBase& b) {
        // The main program is bound first, since every uniform set below goes to the current
        // program.
        glUseProgram(b.shader_.GetGLID());
        b.SendClockUniforms(b.shader_);
        FxFrame& frame = b.frame_;
        // Resolution is the width and height of the host viewport stored by the earlier frame.
        b.shader_.Set("resolution", static_cast<float>(frame.hostViewport[2]),
                      static_cast<float>(frame.hostViewport[3]));
        b.SendParams(b.shader_);
        // Clearing mainTarget changes the reused record itself, and the change remains after the
        // call; the variant and tiled-finish choices are then judged from that same record.
        frame.mainTarget = nullptr;
        b.mainPass_.Run(frame, b, b.shader_, b.library_, b.spritePass_, b.UseMainVariant(frame),
                        b.TiledFinishApplies(frame));
        // Leaves no program bound afterwards.
        glUseProgram(0);
    }

    // The debris group alone, into the bound framebuffer (for benchmarks): the last frame
    // must have run debris, so its record and picture are reused.
    static void RunDebrisGroupOnly(FXBase& b) { b.RunDebrisGroup(b.frame_); }

    // Names of the framework programs that are compiled right now, in InitPasses order.
    static std::vector<std::string> ReadyPrograms(FXBase& b) {
        std::vector<std::string> ready;
        // Pairs of a display name and a program owned by one of the passes; the table's order is
        // the result's order.
        const std::pair<const char*, const FxProgram*> programs[] = {
            {"mask downsample", &b.maskFieldsPass_.downsampleProgram()},
            {"dual blur", &b.maskFieldsPass_.blurProgram()},
            {"field tiles", &b.fieldTilesPass_.findProgram()},
            {"field tile lists", &b.fieldTilesPass_.listProgram()},
            {"downsample tiles", &b.fieldTilesPass_.downsampleProgram()},
            {"motion history", &b.motionHistoryPass_.program()},
            {"state", &b.statePass_.program()},
            {"pre", &b.prePass_.program()},
            {"input copy", &b.echoHistoryPass_.program()},
            {"physics", &b.physicsPass_.program()},
            {"input stabiliser", &b.inputStabiliserPass_.program()},
            {"input tiles", &b.inputTilesPass_.findProgram()},
            {"input tile lists", &b.inputTilesPass_.listProgram()},
            {"field stabiliser", &b.fieldStabiliserPass_.program()},
            {"inertia low-pass", &b.inertiaLowPass_.program()},
            {"sprite table", &b.spritePass_.tableProgram()},
            {"sprites", &b.spritePass_.program()},
            {"sprite tiles", &b.spritePass_.coverProgram()},
            {"sprite clear", &b.spritePass_.clearProgram()},
            {"finish tiles", &b.mainPass_.finishTileProgram()},
            {"reveal history", &b.revealHistoryPass_.program()},
            {"blit", &b.blitPass_.program()},
            {"debris update", &b.debrisPass_.updateProgram()},
            {"debris atlas", &b.debrisPass_.atlasProgram()},
            {"debris render", &b.debrisPass_.renderProgram()},
        };
        // Only programs whose IsReady is true are listed, so the result is empty when none are
        // compiled.
        for (const auto& [name, program] : programs)
            if (program->IsReady()) ready.emplace_back(name);
        return ready;
    }
};

}  // namespace fx
