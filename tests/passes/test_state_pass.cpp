// State passes on real GL: an effect whose state counts its own passes (r), records the
// step it saw (g) and the pass number within the frame (b); the main pass shows the state
// with its own `stateDt` in alpha.
#include <gtest/gtest.h>

#include <cmath>

#include "fx/passes/StatePass.h"
#include "passes/MemoryEffectRun.h"
#include "support/FXBaseTestAccess.h"

namespace {

using fx::FXBaseTestAccess;
using vyrtest::EffectRun;

constexpr int kW = 64, kH = 36;

// Each state pass adds 1 to r read from the previous result at p, so with N passes a frame r
// reaches N times the frames since the last clear; for example, 3 passes over two frames gives 6.
constexpr const char* kCounter =
    "vec4 fxState( vec2 p ) { return vec4( stateAt( p ).r + 1.0, stateDt, float( stateIter ), 1.0 ); }\n"
    "void main() { vec4 s = stateAt( i_uv / maxUV ); fragColor = vec4( s.rgb, stateDt ); }\n";

// The scale sizes the state target against the render: 0.5 turns 64 × 36 into 32 × 18.
vyrtest::TestEffect::Options CounterEffect(int passesPerFrame, float scale = 1.0f) {
    vyrtest::TestEffect::Options options;
    options.source = kCounter;
    options.state = true;
    options.stateSettings.passesPerFrame = passesPerFrame;
    options.stateSettings.scale = scale;
    return options;
}

class StatePasses : public vyrtest::GLTest {};

// The step comes from the time since the last frame, held between 1/240 and 1/15: 1 ms becomes
// 1/240 and 179 ms becomes 1/15. The first frame, a 2.3 s gap and time going back each clear the
// count and use the nominal 1/60.
TEST_F(StatePasses, PingPongCountsPassesWithItsOwnStep) {
    // Three passes a frame; each reads the previous pass's result.
    struct Step {
        const char* what;
        double time;
        float count;
        float dt;
    } steps[] = {
        {"first frame: cleared, nominal step", 0.0, 3, 1.0f / 60.0f},
        {"20 ms later", 0.020, 6, 0.020f},
        {"1 ms later: held at 1/240", 0.021, 9, 1.0f / 240.0f},
        {"179 ms later: held at 1/15", 0.200, 12, 1.0f / 15.0f},
        {"time stands still: 1/240", 0.200, 15, 1.0f / 240.0f},
        {"2.3 s gap: cleared again", 2.500, 3, 1.0f / 60.0f},
        {"time went back: cleared", 1.000, 3, 1.0f / 60.0f},
        {"on from there", 1.050, 6, 0.050f},
    };
    EffectRun run(CounterEffect(3), kW, kH);
    ASSERT_TRUE(run.ready);
    for (const Step& step : steps) {
        ASSERT_EQ(run.SolidFrame(128, step.time), FF_SUCCESS) << step.what;
        const auto p = run.Pixel(kW / 2, kH / 2);
        EXPECT_EQ(p[0], step.count) << step.what;
        // The state stores g at half-float precision, hence the relative tolerance; alpha comes
        // from the main pass's own stateDt and is compared exactly.
        EXPECT_NEAR(p[1], step.dt, step.dt * 1e-3) << step.what << " (step as the state pass saw it, half float)";
        // With three passes, stateIter runs 0, 1, 2, so b holds the last pass's 2.
        EXPECT_EQ(p[2], 2.0f) << step.what << " (the last pass of the frame wrote)";
        EXPECT_FLOAT_EQ(p[3], step.dt) << step.what << " (step the main pass saw)";
    }
}

// With zero passes the state is never drawn, so r stays at its cleared 0. The main pass still sees
// the 20 ms step in alpha.
TEST_F(StatePasses, PassCountSizeAndAZeroPassState) {
    struct Case {
        int passes;
        float scale;
        float countAfterTwoFrames;
        int w, h;
    } cases[] = {
        {1, 1.0f, 2, kW, kH},
        {4, 0.5f, 8, kW / 2, kH / 2},
        {0, 1.0f, 0, kW, kH},  // never drawn, still bound: the cleared state reads 0
    };
    for (const Case& c : cases) {
        EffectRun run(CounterEffect(c.passes, c.scale), kW, kH);
        ASSERT_TRUE(run.ready);
        ASSERT_EQ(run.SolidFrame(128, 0.0), FF_SUCCESS);
        ASSERT_EQ(run.SolidFrame(128, 0.02), FF_SUCCESS);
        const auto p = run.Pixel(kW / 2, kH / 2);
        EXPECT_EQ(p[0], c.countAfterTwoFrames) << c.passes << " passes";
        EXPECT_FLOAT_EQ(p[3], 0.02f) << c.passes << " passes";
        const fx::StatePass& pass = FXBaseTestAccess::State(run.effect);
        EXPECT_EQ(pass.size(), (fx::FxSize{c.w, c.h})) << c.passes << " passes";
        // The main pass read the member holding the newest result.
        EXPECT_EQ(FXBaseTestAccess::Frame(run.effect).stateTex.name, pass.pair().Current().texture());
    }
}

// After three frames the count is 3. Resizing the host to 40 × 40 makes the next frame count from
// 1 with the nominal 1/60 step, even though only 20 ms passed, as on a first frame.
TEST_F(StatePasses, ANewSizeStartsFromAClearedState) {
    EffectRun run(CounterEffect(1), kW, kH);
    ASSERT_TRUE(run.ready);
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(run.SolidFrame(128, frame * 0.02), FF_SUCCESS);
    EXPECT_EQ(run.Pixel(kW / 2, kH / 2)[0], 3.0f);
    run.ResizeHost(40, 40);
    ASSERT_EQ(run.SolidFrame(128, 0.06), FF_SUCCESS);
    const auto p = run.Pixel(20, 20);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[3], 1.0f / 60.0f);
    EXPECT_EQ(FXBaseTestAccess::State(run.effect).size(), (fx::FxSize{40, 40}));
}

}  // namespace
