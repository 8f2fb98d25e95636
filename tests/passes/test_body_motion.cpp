// The body in motion on real GL: the input and field stabilisers, the field and reveal
// motion histories and the body physics, driven frame by frame through a framework
// effect and read back from their targets. Numbers are the ones the passes promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "fx/passes/InputStabiliserPass.h"
#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/GLTest.h"

namespace {

using fx::FXBaseTestAccess;

// Reads one texel of a target as floats.
std::array<float, 4> TexelAt(const fx::FxTarget& target, int x, int y) {
    std::array<float, 4> texel{};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, texel.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return texel;
}

std::vector<uint8_t> Uniform(int w, int h, uint8_t grey, uint8_t alpha) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint8_t c = static_cast<uint8_t>(std::lround(grey * alpha / 255.0));
        pixels[i] = pixels[i + 1] = pixels[i + 2] = c;
        pixels[i + 3] = alpha;
    }
    return pixels;
}

void Upload(GLuint texture, int w, int h, const std::vector<uint8_t>& pixels) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A framework effect with a host target and one input texture of its size, fed frame by
// frame at a fixed rate.
class Rig {
public:
    Rig(fx::FXBase& effect, int w, int h, double fps = 60.0) : effect_(effect), w_(w), h_(h), fps_(fps) {
        EXPECT_TRUE(vyrtest::InitEffect(effect, w, h));
        input_ = vyrtest::MakeTexture(w, h, Uniform(w, h, 0, 0));
        host_.Create(w, h);
    }
    ~Rig() {
        effect_.DeInitGL();
        glDeleteTextures(1, &input_);
    }
    void Frame(const std::vector<uint8_t>& pixels) {
        Upload(input_, w_, h_, pixels);
        ASSERT_EQ(vyrtest::ProcessFrame(effect_, host_, input_, w_, h_, w_, h_, frame_++ / fps_), FF_SUCCESS);
    }
    fx::FXBase& effect() { return effect_; }
    vyrtest::TestTarget& host() { return host_; }

private:
    fx::FXBase& effect_;
    int w_, h_;
    double fps_;
    GLuint input_ = 0;
    vyrtest::TestTarget host_;
    int frame_ = 0;
};

class BodyMotion : public vyrtest::GLTest {};

// A framework effect whose picture reads the motion history, so that it is drawn every
// frame (the history runs only for frames that read it).
vyrtest::TestEffect::Options ReadingMotion() {
    vyrtest::TestEffect::Options options;
    options.source = "void main() { fragColor = srcPM( i_uv / maxUV ) * ( 1.0 - 0.5 * motionAt( i_uv / maxUV ).r ); }\n";
    return options;
}

TEST(StabiliserWeight, FollowsEdgeSmoothAndTheFrameRate) {
    struct Case {
        float edgeSmooth, dt;
        double amin;
    } cases[] = {{0.8f, 1.0f / 60, 0.28}, {0.8f, 1.0f / 30, 0.4816}, {1.0f, 1.0f / 60, 0.1}, {0.0f, 1.0f / 60, 1.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(fx::StabiliserAmin(c.edgeSmooth, c.dt), c.amin, 1e-6) << c.edgeSmooth << " at " << c.dt;
}

TEST_F(BodyMotion, InputStabiliserSteadiesSmallAlphaStepsAndTakesLargeOnesAtOnce) {
    constexpr int kW = 16, kH = 16;
    vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
    Rig rig(effect, kW, kH);
    auto alphaOut = [&] {
        return TexelAt(FXBaseTestAccess::InputStabiliser(effect).pair().Current(), 8, 8)[3] * 255.0f;
    };
    // The first two frames pass through, whatever changes.
    rig.Frame(Uniform(kW, kH, 255, 100));
    EXPECT_NEAR(alphaOut(), 100.0f, 0.5f);
    rig.Frame(Uniform(kW, kH, 255, 153));
    EXPECT_NEAR(alphaOut(), 153.0f, 0.5f);
    rig.Frame(Uniform(kW, kH, 255, 153));
    EXPECT_NEAR(alphaOut(), 153.0f, 0.5f);
    // A step of 0.05 closes 28 % of the gap at 60 frames per second.
    rig.Frame(Uniform(kW, kH, 255, 166));
    EXPECT_NEAR(alphaOut(), 153.0f + 0.28f * 13.0f, 1.0f);
    // Turning transparent, and turning opaque, happen in the same frame.
    rig.Frame(Uniform(kW, kH, 255, 0));
    EXPECT_NEAR(alphaOut(), 0.0f, 0.5f);
    rig.Frame(Uniform(kW, kH, 255, 255));
    EXPECT_NEAR(alphaOut(), 255.0f, 0.5f);
}

TEST_F(BodyMotion, WithoutSmoothingTheRevealStillGetsTheInputUnchanged) {
    constexpr int kW = 16, kH = 16;
    vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
    Rig rig(effect, kW, kH);
    ASSERT_TRUE(vyrtest::SetParam(effect, "Edge_Smooth", 0.0f));
    ASSERT_TRUE(vyrtest::SetParam(effect, "Motion_Mode", 1.0f));
    std::vector<uint8_t> pixels(kW * kH * 4);
    for (int frame = 0; frame < 5; ++frame) {
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const uint8_t a = static_cast<uint8_t>((i * 37 + frame * 91) % 256);
            pixels[i] = static_cast<uint8_t>(a * ((i / 4 + frame) % 3) / 2);
            pixels[i + 1] = static_cast<uint8_t>(a / 2);
            pixels[i + 2] = 0;
            pixels[i + 3] = a;
        }
        rig.Frame(pixels);
    }
    const fx::FxTarget& out = FXBaseTestAccess::InputStabiliser(effect).pair().Current();
    std::vector<uint8_t> got(kW * kH * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, out.framebuffer());
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (size_t i = 0; i < got.size(); ++i) {
        // Below alpha 0.02 the colour is the previous frame's, scaled by that tiny alpha.
        const int alpha = pixels[i - i % 4 + 3];
        ASSERT_NEAR(got[i], pixels[i], alpha > 5 ? 1 : alpha + 1) << "byte " << i;
    }
}

TEST_F(BodyMotion, FieldStabiliserCopiesTheFieldWithoutSmoothing) {
    constexpr int kW = 64, kH = 36;
    vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
    Rig rig(effect, kW, kH);
    ASSERT_TRUE(vyrtest::SetParam(effect, "Edge_Smooth", 0.0f));
    for (int frame = 0; frame < 4; ++frame)
        rig.Frame(vyrtest::DiscPixels(kW, kH, 20.0f + frame * 8, 18, 10, 200, 150, 100));
    const fx::FxTarget& field = FXBaseTestAccess::MaskFields(effect).field();
    const fx::FxTarget& stable = FXBaseTestAccess::FieldStabiliser(effect).pair().Current();
    for (int x : {100, 200, 300, 400})
        for (int y : {50, 135, 200}) {
            const auto a = TexelAt(field, x, y), b = TexelAt(stable, x, y);
            for (int c = 0; c < 4; ++c) ASSERT_FLOAT_EQ(a[c], b[c]) << x << "," << y << " channel " << c;
        }
}

TEST_F(BodyMotion, FieldMotionThresholdsAndDecay) {
    // A whole-frame luma step of 0.1 is below the threshold at Motion_Sens 0 (0.14) and
    // far above it at 1 (0.012). A still picture then fades by Motion_Decay per 1/60 s.
    constexpr int kW = 32, kH = 18;
    struct Case {
        float sens;
        double fps;
        float raw;
        float keep;
    } cases[] = {{0.0f, 60.0, 0.0f, 0.92f}, {1.0f, 60.0, 1.0f, 0.92f}, {1.0f, 30.0, 1.0f, 0.8464f}};
    for (const Case& c : cases) {
        vyrtest::TestEffect effect{ReadingMotion()};
        Rig rig(effect, kW, kH, c.fps);
        ASSERT_TRUE(vyrtest::SetParam(effect, "Motion_Sens", c.sens));
        ASSERT_TRUE(vyrtest::SetParam(effect, "Scope", 0.0f));  // whole frame: no stabiliser
        for (int i = 0; i < 4; ++i) rig.Frame(Uniform(kW, kH, 100, 255));
        rig.Frame(Uniform(kW, kH, 126, 255));  // luma + 0.102
        const fx::MotionHistoryPass& motion = FXBaseTestAccess::MotionHistory(effect);
        auto texel = TexelAt(motion.pair().Current(), 240, 135);
        EXPECT_NEAR(texel[1], c.raw, 1e-3) << "sens " << c.sens;
        EXPECT_NEAR(texel[2], 126.0f / 255.0f, 1e-3);
        if (c.raw == 0.0f) continue;
        float previous = texel[0];
        for (int i = 0; i < 3; ++i) {
            rig.Frame(Uniform(kW, kH, 126, 255));
            texel = TexelAt(motion.pair().Current(), 240, 135);
            EXPECT_EQ(texel[1], 0.0f);
            EXPECT_NEAR(texel[0] / previous, c.keep, 2e-3) << "at " << c.fps << " fps";
            previous = texel[0];
        }
    }
}

TEST_F(BodyMotion, AFieldSizeChangeReportsNoMotionForTwoFrames) {
    constexpr int kW = 32, kH = 18;
    vyrtest::TestEffect effect{ReadingMotion()};
    Rig rig(effect, kW, kH);
    ASSERT_TRUE(vyrtest::SetParam(effect, "Scope", 0.0f));
    ASSERT_TRUE(vyrtest::SetParam(effect, "Motion_Sens", 1.0f));
    for (int i = 0; i < 4; ++i) rig.Frame(Uniform(kW, kH, (i % 2) ? 40 : 200, 255));
    FFGLViewportStruct taller{0, 0, 32, 24};
    effect.SetViewport(taller);
    const fx::MotionHistoryPass& motion = FXBaseTestAccess::MotionHistory(effect);
    for (int i = 0; i < 3; ++i) {
        rig.Frame(Uniform(kW, kH, (i % 2) ? 40 : 200, 255));
        ASSERT_EQ(motion.pair().Current().height(), 360);
        const float raw = TexelAt(motion.pair().Current(), 240, 180)[1];
        if (i < 2)
            EXPECT_EQ(raw, 0.0f) << "cold frame " << i;
        else
            EXPECT_GT(raw, 0.9f) << "first warm frame";
    }
}

// Without a reader (an effect that ignores it, debris off) the history is not drawn;
// when a reader comes back it starts cold, cleared: no trail from before the pause, and
// two frames without motion whatever changes.
TEST_F(BodyMotion, TheFieldMotionRunsOnlyForFramesThatReadIt) {
    constexpr int kW = 32, kH = 18;
    vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
    Rig rig(effect, kW, kH);
    ASSERT_TRUE(vyrtest::SetParam(effect, "Scope", 0.0f));
    ASSERT_TRUE(vyrtest::SetParam(effect, "Motion_Sens", 1.0f));
    ASSERT_TRUE(vyrtest::SetParam(effect, "Material", 10.0f));  // "Sand Dust": debris on
    const fx::MotionHistoryPass& motion = FXBaseTestAccess::MotionHistory(effect);
    auto flicker = [&](int i) { rig.Frame(Uniform(kW, kH, (i % 2) ? 40 : 200, 255)); };
    auto centre = [&] { return TexelAt(motion.pair().Current(), 240, 135); };
    for (int i = 0; i < 4; ++i) flicker(i);
    ASSERT_GT(centre()[0], 0.9f) << "debris on: the flicker leaves a trail";

    ASSERT_TRUE(vyrtest::SetParam(effect, "Debris", 0.0f));
    const int current = motion.pair().current;
    for (int i = 0; i < 3; ++i) {
        flicker(i);
        EXPECT_FALSE(FXBaseTestAccess::Frame(effect).motionField) << "nothing reads it: not published";
    }
    EXPECT_EQ(motion.pair().current, current) << "and not drawn";

    ASSERT_TRUE(vyrtest::SetParam(effect, "Debris", 0.35f));
    for (int i = 0; i < 3; ++i) {
        flicker(i);
        EXPECT_EQ(FXBaseTestAccess::Frame(effect).motionField.name, motion.pair().Current().texture());
        const auto texel = centre();
        if (i < 2) {
            EXPECT_EQ(texel[1], 0.0f) << "cold frame " << i;
            EXPECT_EQ(texel[0], 0.0f) << "no trail from before the pause, frame " << i;
        } else {
            EXPECT_GT(texel[1], 0.9f) << "first warm frame";
        }
    }
}

TEST_F(BodyMotion, RevealCountsChangedNeighbourhoods) {
    // An opaque grey picture; then a bright patch of 1 × 1, 2 × 2 or 3 × 3 samples.
    constexpr int kW = 24, kH = 24;
    struct Case {
        int size;
        float raw;
    } cases[] = {{1, 0.0f}, {2, 0.648f}, {3, 1.0f}};
    for (const Case& c : cases) {
        vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
        Rig rig(effect, kW, kH);
        ASSERT_TRUE(vyrtest::SetParam(effect, "Motion_Mode", 1.0f));
        ASSERT_TRUE(vyrtest::SetParam(effect, "Edge_Smooth", 0.0f));
        for (int i = 0; i < 4; ++i) rig.Frame(Uniform(kW, kH, 60, 255));
        std::vector<uint8_t> patch = Uniform(kW, kH, 60, 255);
        for (int y = 10; y < 10 + c.size; ++y)
            for (int x = 10; x < 10 + c.size; ++x) std::fill_n(&patch[(y * kW + x) * 4], 3, 250);
        rig.Frame(patch);
        const fx::FxTarget& reveal = FXBaseTestAccess::RevealHistory(effect).pair().Current();
        const int centre = 10 + (c.size - 1) / 2;
        EXPECT_NEAR(TexelAt(reveal, centre, centre)[1], c.raw, 1.0f / 255) << c.size << " × " << c.size;
        EXPECT_EQ(TexelAt(reveal, 2, 2)[1], 0.0f);
        EXPECT_EQ(FXBaseTestAccess::Frame(effect).revealField.name, reveal.texture());
    }
}

// Mean velocity and displacement over the body's middle row, frame by frame, for a disc
// whose centre follows `centreX`.
struct PhysicsSample {
    float velocityX, displacementX;
};

std::vector<PhysicsSample> RunDisc(float inertia, int frames, const std::function<float(int)>& centreX) {
    constexpr int kW = 96, kH = 54;
    constexpr float kRadius = 14.0f;
    vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
    Rig rig(effect, kW, kH);
    EXPECT_TRUE(vyrtest::SetParam(effect, "Inertia", inertia));
    std::vector<PhysicsSample> samples;
    std::vector<float> row(480 * 4);
    for (int i = 0; i < frames; ++i) {
        rig.Frame(vyrtest::DiscPixels(kW, kH, centreX(i), 27, kRadius, 220, 180, 140));
        const fx::PhysicsPass& physics = FXBaseTestAccess::Physics(effect);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, physics.Current().framebuffer());
        glReadPixels(0, 135, 480, 1, GL_RGBA, GL_FLOAT, row.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        const int from = static_cast<int>((centreX(i) - kRadius) / kW * 480);
        const int to = static_cast<int>((centreX(i) + kRadius) / kW * 480);
        PhysicsSample sample{0.0f, 0.0f};
        for (int x = std::max(from, 0); x < std::min(to, 480); ++x) {
            sample.velocityX += row[x * 4] / static_cast<float>(to - from);
            sample.displacementX += row[x * 4 + 2] / static_cast<float>(to - from);
        }
        samples.push_back(sample);
        if (std::getenv("VYR_TEST_TRACE"))
            std::printf("frame %d v %.4f D %.5f\n", i, sample.velocityX, sample.displacementX);
    }
    return samples;
}

TEST_F(BodyMotion, ABodyThatJumpsRightPullsTheSpringLeftThenItOvershoots) {
    constexpr int kJump = 6;
    const auto samples = RunDisc(1.0f, 60, [](int i) { return i < kJump ? 40.0f : 46.0f; });
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(samples[i].velocityX, 0.0f) << "cold frame " << i;
        EXPECT_EQ(samples[i].displacementX, 0.0f) << "cold frame " << i;
    }
    float lowest = 0.0f, highestAfter = 0.0f, largest = 0.0f;
    int lowestAt = kJump;
    for (int i = kJump; i < kJump + 6; ++i)
        if (samples[i].displacementX < lowest) lowest = samples[i].displacementX, lowestAt = i;
    for (int i = lowestAt; i < 60; ++i) highestAfter = std::max(highestAfter, samples[i].displacementX);
    for (const PhysicsSample& s : samples) largest = std::max(largest, std::fabs(s.displacementX));
    EXPECT_GT(samples[kJump].velocityX, 0.0f) << "the jump is seen as motion to the right";
    EXPECT_LT(lowest, -1e-4f) << "the spring is pulled left";
    EXPECT_GE(lowest, -0.08f);
    EXPECT_GT(highestAfter, -lowest) << "then overshoots back";
    // At rest again it rings down.
    EXPECT_LT(std::fabs(samples.back().displacementX), largest * 0.1f);
}

TEST_F(BodyMotion, WithoutInertiaTheSpringIsNotDriven) {
    const auto samples = RunDisc(0.0f, 30, [](int i) { return 30.0f + 1.5f * i; });
    for (const PhysicsSample& s : samples) EXPECT_EQ(s.displacementX, 0.0f);
    EXPECT_GT(samples.back().velocityX, 0.0f);
}

TEST_F(BodyMotion, AnEmptyFieldLetsEveryVelocityDecay) {
    // Move, then take the performer away: the velocity left in the field decays to zero.
    constexpr int kW = 96, kH = 54;
    vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
    Rig rig(effect, kW, kH);
    for (int i = 0; i < 12; ++i) rig.Frame(vyrtest::DiscPixels(kW, kH, 30.0f + 2.0f * i, 27, 14, 220, 180, 140));
    for (int i = 0; i < 90; ++i) rig.Frame(Uniform(kW, kH, 0, 0));
    const auto texel = TexelAt(FXBaseTestAccess::Physics(effect).Current(), 240, 135);
    for (int c = 0; c < 4; ++c) EXPECT_LT(std::fabs(texel[c]), 1e-3f) << "channel " << c;
}

// Horizontal centre of the output's coverage.
float CoverageCentre(const vyrtest::TestTarget& host) {
    const std::vector<uint8_t> out = host.ReadBytes();
    double sum = 0.0, weighted = 0.0;
    for (int y = 0; y < host.height; ++y)
        for (int x = 0; x < host.width; ++x) {
            const double a = out[(static_cast<size_t>(y) * host.width + x) * 4 + 3];
            sum += a;
            weighted += a * x;
        }
    return sum > 0 ? static_cast<float>(weighted / sum) : 0.0f;
}

TEST_F(BodyMotion, FlowersLagBehindAMovingBodyAndSettleWhenItStops) {
    // The flower effect on a disc that starts sliding right, then stands still. The
    // flowers do not move by themselves (no growth, no spin), so the only difference
    // between Inertia 2 and 0 is the spring: it holds the flowers back as the body
    // sets off, and has rung down a second after the body stopped.
    constexpr int kW = 120, kH = 68;
    constexpr int kStart = 8, kStop = 24, kFrames = 90;
    auto lags = [&](float inertia) {
        Petla petla;
        Rig rig(petla, kW, kH);
        EXPECT_TRUE(vyrtest::SetParam(petla, "Inertia", inertia));
        EXPECT_TRUE(vyrtest::SetParam(petla, "Petla_Speed", 0.0f));
        EXPECT_TRUE(vyrtest::SetParam(petla, "Spin", 0.0f));
        std::vector<float> lag;
        float disc = 45.0f;
        for (int i = 0; i < kFrames; ++i) {
            if (i >= kStart && i < kStop) disc += 0.5f;
            rig.Frame(vyrtest::DiscPixels(kW, kH, disc, 34, 16, 220, 180, 140));
            lag.push_back(disc - CoverageCentre(rig.host()));
        }
        return lag;
    };
    const std::vector<float> still = lags(0.0f), springy = lags(2.0f);
    auto meanDifference = [&](int from, int to, bool magnitude) {
        double sum = 0.0;
        for (int i = from; i < to; ++i) {
            const double d = springy[i] - still[i];
            sum += magnitude ? std::fabs(d) : d;
        }
        return sum / (to - from);
    };
    for (int i = 0; i < kStart; ++i) EXPECT_EQ(springy[i], still[i]) << "no motion yet, frame " << i;
    EXPECT_GT(meanDifference(kStart + 1, kStart + 9, false), 0.2) << "flowers trail the body setting off";
    EXPECT_LT(meanDifference(kFrames - 10, kFrames, true), 0.15) << "and settle once it stands still";
}

}  // namespace
