// Frame clock, bar clock, frame step and the size rules of a frame: exact CPU maths.
#include <gtest/gtest.h>

#include <cmath>

#include "ffgl/FrameClock.h"
#include "fx/passes/FrameSizes.h"
#include "shaders/Petla.h"
#include "support/FXBaseTestAccess.h"

namespace {

using ffglqs::FrameClock;

int64_t gNow = 0;
int64_t FakeClock() { return gNow; }

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = 1'700'000'000'000'000'000;
        FrameClock::SetSystemClock(&FakeClock);
    }
    void TearDown() override { FrameClock::SetSystemClock(nullptr); }
};

TEST_F(ClockTest, NormalModeFollowsTheSystemClockUnclamped) {
    FrameClock clock;
    gNow += 500'000'000;  // 0.5 s after construction
    clock.Update(123.0, false);
    EXPECT_EQ(clock.frame(), 1);
    EXPECT_FLOAT_EQ(clock.time(), 0.5f);
    EXPECT_FLOAT_EQ(clock.deltaTime(), 0.5f);  // first frame: delta equals time
    gNow += 16'000'000;
    clock.Update(123.0, false);  // host time paused: the clock still moves
    EXPECT_FLOAT_EQ(clock.time(), 0.516f);
    EXPECT_NEAR(clock.deltaTime(), 0.016f, 1e-6f);
    gNow -= 1'000'000'000;  // the user set the clock back
    clock.Update(123.0, false);
    EXPECT_LT(clock.deltaTime(), 0.0f);
    EXPECT_EQ(clock.frame(), 3);
}

TEST_F(ClockTest, DemoModeFollowsTheHostTimeWrappedAndClamped) {
    struct Step {
        double hostTime;
        float time, delta;
    } steps[] = {
        {0.1, 0.1f, 0.1f},           // first frame: min(t, 0.25)
        {0.1, 0.1f, 0.0f},           // paused
        {10.1, 10.1f, 0.25f},        // jump forward
        {5.0, 5.0f, 0.0f},           // jump back
        {4095.9, 4095.9f, 0.25f},    // far forward
        {4096.05, 0.05f, 0.0f},      // wraps to near 0 and reads as a step back
        {4096.1, 0.1f, 0.05f},       //
        {-1.0, -1.0f, 0.0f},         // a negative host time keeps its sign
        {NAN, NAN, 0.0f},            // nonsense from a host gives no step
    };
    FrameClock clock;
    int frame = 0;
    for (const Step& s : steps) {
        clock.Update(s.hostTime, true);
        SCOPED_TRACE(s.hostTime);
        EXPECT_EQ(clock.frame(), ++frame);
        if (std::isnan(s.time))
            EXPECT_TRUE(std::isnan(clock.time()));
        else
            EXPECT_NEAR(clock.time(), s.time, 1e-3f);
        EXPECT_NEAR(clock.deltaTime(), s.delta, 1e-3f);
    }
    clock.Update(2.0, true);  // recovers after NaN: a forward step from NaN counts as none
    EXPECT_NEAR(clock.time(), 2.0f, 1e-6f);
}

TEST(BarClock, AdvancesOnlyOnARealWrap) {
    struct Step {
        float phase, beatClock;
    } steps[] = {{0.0f, 0.0f}, {0.6f, 0.6f}, {0.2f, 0.2f}, {0.98f, 0.98f}, {0.02f, 1.02f},
                 {0.9f, 1.9f}, {0.1f, 2.1f}, {0.3f, 2.3f}, {0.2f, 2.2f}};
    Petla petla;
    EXPECT_FLOAT_EQ(petla.GetBpm(), 120.0f);
    EXPECT_FLOAT_EQ(petla.UpdateBarClock(), 0.0f);  // no beat info ever: stays 0
    for (const Step& s : steps) {
        petla.SetBeatInfo(128.0f, s.phase);
        EXPECT_NEAR(petla.UpdateBarClock(), s.beatClock, 1e-5f) << s.phase;
    }
}

TEST(FrameStep, ClampsTheHostTimeDifference) {
    struct Step {
        double hostTime;
        float dt;
    } steps[] = {{5.0, 1.0f / 60}, {5.0, 1.0f / 60},  {5.001, 1.0f / 240}, {5.021, 0.02f},
                 {8.0, 1.0f / 15}, {7.0, 1.0f / 60},  {NAN, 1.0f / 60},    {1.0, 1.0f / 60},
                 {1.05, 0.05f}};
    Petla petla;
    EXPECT_FLOAT_EQ(petla.frameStep(), 1.0f / 60);
    for (const Step& s : steps) {
        petla.SetTime(s.hostTime);
        fx::FXBaseTestAccess::UpdateFrameStep(petla);
        EXPECT_NEAR(petla.frameStep(), s.dt, 1e-6f) << s.hostTime;
    }
}

TEST(RenderScale, AutoCapsThePixelCountAndOptionsAreFixed) {
    struct Case {
        float option;
        int vw, vh;
        float scale;
        int rw, rh;
    } cases[] = {
        {0, 1920, 1080, 1.0f, 1920, 1080},   {0, 3840, 2160, 1.0f, 3840, 2160},
        {0, 5120, 2880, 0.75f, 3840, 2160},  {0, 4096, 2400, 0.918559f, 3762, 2205},
        {0, 7680, 4320, 0.5f, 3840, 2160},   {1, 7680, 4320, 1.0f, 7680, 4320},
        {2, 1920, 1080, 0.75f, 1440, 810},   {3, 1920, 1080, 0.5f, 960, 540},
        {2.4f, 1920, 1080, 0.75f, 1440, 810}, {NAN, 1920, 1080, 1.0f, 1920, 1080},
        {0, 10, 8, 1.0f, 16, 16},            {3, 20, 12, 0.5f, 16, 16},
        {0, 0, 0, 1.0f, 16, 16},             {7, 5120, 2880, 0.75f, 3840, 2160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << c.vw << "x" << c.vh);
        const float scale = fx::RenderScaleFor(c.option, c.vw, c.vh);
        EXPECT_NEAR(scale, c.scale, 1e-5f);
        const fx::RenderSize size = fx::RenderSizeFor(c.vw, c.vh, scale);
        EXPECT_EQ(size.width, c.rw);
        EXPECT_EQ(size.height, c.rh);
    }
    // Just above the 0.92 threshold "Auto" stays at full size.
    EXPECT_EQ(fx::RenderScaleFor(0, 3840, 2551), 1.0f);  // 9,795,840 pixels
    EXPECT_LT(fx::RenderScaleFor(0, 3840, 2553), 1.0f);  // 9,803,520 pixels
}

TEST(RenderScale, BigOutputThreshold) {
    EXPECT_GT(2560.0 * 1600.0, fx::kBigOutputPixels);
    EXPECT_LT(2560.0 * 1440.0, fx::kBigOutputPixels);
}

TEST(FieldSize, FollowsTheHostAspectWithinTheBound) {
    struct Case {
        uint32_t w, h;
        int fw, fh;
    } cases[] = {
        {1920, 1080, 480, 270}, {1080, 1920, 480, 853}, {640, 480, 480, 360}, {480, 10, 480, 16},
        {0, 0, 480, 480},       {100, 0, 480, 16},      {540, 1080, 480, 960},
        // Taller than 1:2: the height stays at the bound and the width narrows.
        {32, 1080, 28, 960},    {128, 1080, 114, 960},  {1, 100, 16, 960},     {1, 8192, 16, 960},
        {16384, 16384, 480, 480}, {16384, 1, 480, 16},  {1, 16384, 16, 960},   {69905, 1, 480, 16},
        {1, 0xFFFFFFFFu, 16, 960}, {0xFFFFFFFFu, 0xFFFFFFFFu, 480, 480},
    };
    for (const Case& c : cases) {
        const fx::FieldSize size = fx::FieldSizeFor(c.w, c.h);
        EXPECT_EQ(size.width, c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.fh) << c.w << "x" << c.h;
    }
}

}  // namespace
