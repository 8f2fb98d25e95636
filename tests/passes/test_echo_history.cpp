// Echo history on real GL: an effect that shows its four echo frames side by side (red of
// the frame, its age, the frame count), fed solid frames numbered by their red byte.
#include <gtest/gtest.h>

#include <cmath>

#include "fx/passes/EchoHistoryPass.h"
#include "passes/MemoryEffectRun.h"
#include "support/FXBaseTestAccess.h"

namespace {

using fx::FXBaseTestAccess;
using vyrtest::EffectRun;

constexpr int kW = 64, kH = 36;
// A binary-exact frame step, so "interval passed" never sits on a rounding edge.
constexpr double kStep = 1.0 / 32.0;

// Quarter i of the output shows echo frame i: (red, age, echoCount, 1).
constexpr const char* kEchoQuarters =
    "void main() {\n"
    "    vec2 uv = i_uv / maxUV;\n"
    "    int i = min( int( uv.x * 4.0 ), 3 );\n"
    "    fragColor = vec4( echoAt( i, uv ).r, echoAge[i], float( echoCount ), 1.0 );\n"
    "}\n";

vyrtest::TestEffect::Options EchoEffect(int frames, const char* extraParam = nullptr) {
    vyrtest::TestEffect::Options options;
    options.source = kEchoQuarters;
    options.history.frameCount = frames;
    options.extraParam = extraParam;
    return options;
}

struct Echoes {
    int frame[4];
    float age[4];
    int count;
};

Echoes ReadEchoes(const EffectRun& run) {
    Echoes echoes{};
    for (int i = 0; i < 4; ++i) {
        const auto p = run.Pixel(run.host.width * (2 * i + 1) / 8, run.host.height / 2);
        echoes.frame[i] = static_cast<int>(std::lround(p[0] * 255.0f));
        echoes.age[i] = p[1];
        echoes.count = static_cast<int>(std::lround(p[2]));
    }
    return echoes;
}

void ExpectEchoes(const EffectRun& run, const Echoes& expected, const char* what) {
    const Echoes got = ReadEchoes(run);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got.frame[i], expected.frame[i]) << what << ": echoTex" << i;
        EXPECT_NEAR(got.age[i], expected.age[i], 1e-5) << what << ": echoAge[" << i << "]";
    }
    EXPECT_EQ(got.count, expected.count) << what;
}

class EchoHistory : public vyrtest::GLTest {};

TEST_F(EchoHistory, CapturesAtTheIntervalNewestFirstWithAges) {
    // Interval 0.1 s at 32 frames per second: a capture every fourth frame (0.125 s).
    // The first frame fills the whole ring.
    struct Checkpoint {
        int afterFrame;
        Echoes expected;
    };
    const double s = kStep;
    const Checkpoint fourFrames[] = {
        {0, {{0, 0, 0, 0}, {0, 0, 0, 0}, 4}},
        {3, {{0, 0, 0, 0}, {float(3 * s), float(3 * s), float(3 * s), float(3 * s)}, 4}},
        {4, {{4, 0, 0, 0}, {0, float(4 * s), float(4 * s), float(4 * s)}, 4}},
        {10, {{8, 4, 0, 0}, {float(2 * s), float(6 * s), float(10 * s), float(10 * s)}, 4}},
        {17, {{16, 12, 8, 4}, {float(1 * s), float(5 * s), float(9 * s), float(13 * s)}, 4}},
        {21, {{20, 16, 12, 8}, {float(1 * s), float(5 * s), float(9 * s), float(13 * s)}, 4}},
    };
    // Two frames kept: past the older one, the older one repeats.
    const Checkpoint twoFrames[] = {
        {10, {{8, 4, 4, 4}, {float(2 * s), float(6 * s), float(6 * s), float(6 * s)}, 2}},
    };
    struct Case {
        int frames;
        const Checkpoint* checkpoints;
        size_t checkpointCount;
    } cases[] = {{4, fourFrames, std::size(fourFrames)}, {2, twoFrames, std::size(twoFrames)}};

    for (const Case& c : cases) {
        EffectRun run(EchoEffect(c.frames), kW, kH);
        ASSERT_TRUE(run.ready);
        int frame = 0;
        for (size_t k = 0; k < c.checkpointCount; ++k) {
            const Checkpoint& checkpoint = c.checkpoints[k];
            for (; frame <= checkpoint.afterFrame; ++frame)
                ASSERT_EQ(run.SolidFrame(static_cast<uint8_t>(frame), frame * kStep), FF_SUCCESS);
            ExpectEchoes(run, checkpoint.expected,
                         (std::to_string(c.frames) + " frames, after frame " + std::to_string(checkpoint.afterFrame))
                             .c_str());
        }
        const fx::EchoHistoryPass& pass = FXBaseTestAccess::EchoHistory(run.effect);
        EXPECT_EQ(pass.size(), (fx::FxSize{32, 18}));  // half the viewport
        EXPECT_TRUE(pass.slot(c.frames - 1).valid());
        if (c.frames < 4) {
            EXPECT_FALSE(pass.slot(c.frames).valid()) << "only the frames asked for are allocated";
        }
    }
}

TEST_F(EchoHistory, DelayParameterSetsTheInterval) {
    // An effect with a `Delay` parameter: 0.2 s captures every seventh frame (0.219 s);
    // 0 is raised to 0.02 s, so every frame is captured.
    struct Case {
        float delay;
        int afterFrame;
        Echoes expected;
    } cases[] = {
        {0.2f, 15, {{14, 7, 0, 0}, {float(1 * kStep), float(8 * kStep), float(15 * kStep), float(15 * kStep)}, 4}},
        {0.0f, 5, {{5, 4, 3, 2}, {0.0f, float(kStep), float(2 * kStep), float(3 * kStep)}, 4}},
    };
    for (const Case& c : cases) {
        EffectRun run(EchoEffect(4, "Delay"), kW, kH);
        ASSERT_TRUE(run.ready);
        ASSERT_TRUE(vyrtest::SetParam(run.effect, "Delay", c.delay));
        for (int frame = 0; frame <= c.afterFrame; ++frame)
            ASSERT_EQ(run.SolidFrame(static_cast<uint8_t>(frame), frame * kStep), FF_SUCCESS);
        ExpectEchoes(run, c.expected, ("Delay " + std::to_string(c.delay)).c_str());
    }
}

TEST_F(EchoHistory, GapsTimeReversalAndResizesRefillTheRing) {
    // After a warm ring, each of these makes the next frame fill every slot with itself.
    struct Case {
        const char* what;
        double time;  // of the frame after frame 10 (at 10 steps)
        int hostWidth, hostHeight;
    } cases[] = {
        {"host paused for 2 s", 10 * kStep + 2.0, kW, kH},
        {"host time went back", 0.1, kW, kH},
        {"viewport changed", 11 * kStep, 48, 48},
    };
    for (const Case& c : cases) {
        EffectRun run(EchoEffect(4), kW, kH);
        ASSERT_TRUE(run.ready);
        for (int frame = 0; frame <= 10; ++frame)
            ASSERT_EQ(run.SolidFrame(static_cast<uint8_t>(frame), frame * kStep), FF_SUCCESS);
        if (c.hostWidth != kW || c.hostHeight != kH) run.ResizeHost(c.hostWidth, c.hostHeight);
        ASSERT_EQ(run.SolidFrame(99, c.time), FF_SUCCESS);
        ExpectEchoes(run, Echoes{{99, 99, 99, 99}, {0, 0, 0, 0}, 4}, c.what);
        EXPECT_EQ(FXBaseTestAccess::EchoHistory(run.effect).size(),
                  (fx::FxSize{c.hostWidth / 2, c.hostHeight / 2}))
            << c.what;
    }
}

TEST_F(EchoHistory, CapturesOnlyTheVisiblePartOfAPaddedInput) {
    // Content 8 × 8 (red 200) in a 16 × 16 allocation whose padding is red 50: an echo
    // frame is the content alone, stretched over the whole frame.
    std::vector<uint8_t> pixels(16 * 16 * 4, 255);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) pixels[(y * 16 + x) * 4] = x < 8 && y < 8 ? 200 : 50;
    const GLuint input = vyrtest::MakeTexture(16, 16, pixels);
    EffectRun run(EchoEffect(4), kW, kH);
    ASSERT_TRUE(run.ready);
    ASSERT_EQ(run.Frame(input, 8, 8, 0.0, 16, 16), FF_SUCCESS);
    // Three quarters of the way across and up: inside the content with maxUV, deep in
    // the padding without it. The top right corner: the content's edge, with no padding
    // blended in.
    EXPECT_NEAR(run.Pixel(kW * 3 / 4, kH * 3 / 4)[0], 200.0f / 255.0f, 1e-5);
    EXPECT_NEAR(run.Pixel(kW - 1, kH - 1)[0], 200.0f / 255.0f, 1e-5);
    glDeleteTextures(1, &input);
}

}  // namespace
