// Debris through the framework's frame: the effect still drawn when debris is off or
// broken, a moving performer throwing pieces, and steady frames that make no GL objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "DebrisRig.h"
#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"

namespace {

using fx::FXBaseTestAccess;

// Sets the variable during static initialisation, before any test in this file runs; the int only
// keeps setenv's result.
const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);

class DebrisFrames : public vyrtest::GLTest {};

constexpr int kW = 96, kH = 54;

// A performer: a disc that swings from side to side, one position per frame.
GLuint PerformerAt(int frame) {
    // The centre swings between 24 and 72 pixels: frame 0 gives 48, frame 5 gives 48 +
    // 24·sin(1.75) ≈ 71.6.
    const float cx = kW * (0.5f + 0.25f * std::sin(frame * 0.35f));
    return vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, cx, kH * 0.45f, kH * 0.3f, 200, 150, 120));
}

TEST_F(DebrisFrames, WithoutDebrisTheEffectDrawsAsBefore) {
    // Pass-through effect: the output is the input wherever debris does not draw.
    GLuint input = vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, 48, 27, 15, 90, 160, 220));
    const std::vector<uint8_t> expected = vyrtest::DiscPixels(kW, kH, 48, 27, 15, 90, 160, 220);
    // Each case names a different way for debris to draw nothing; only the last lets the pass
    // prepare its picture.
    struct Case {
        const char* what;
        float material, amount;
        bool latchFailure;
        bool picture;  // the main pass drew into the debris picture
    } cases[] = {
        {"None", 0, 1, false, false},
        {"no amount", 1, 0.001f, false, false},
        {"broken programs", 1, 1, true, false},
        {"debris on, nothing born", 1, 1, false, true},
    };
    // Each case gets a fresh effect, so a failure latched in one case cannot reach the next.
    for (const Case& c : cases) {
        vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
        ASSERT_TRUE(vyrtest::InitEffect(effect, kW, kH));
        ASSERT_TRUE(vyrtest::SetParam(effect, "Material", c.material));
        ASSERT_TRUE(vyrtest::SetParam(effect, "Debris", c.amount));
        fx::DebrisPass& debris = FXBaseTestAccess::Debris(effect);
        if (c.latchFailure) fx::DebrisTestAccess::SetFailed(debris);
        vyrtest::TestTarget host(kW, kH);
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_EQ(vyrtest::ProcessFrame(effect, host, input, kW, kH, kW, kH, frame / 60.0), FF_SUCCESS);
        // The picture exists only when debris is on with an amount and working programs, the last
        // case alone.
        EXPECT_EQ(debris.target() != nullptr, c.picture) << c.what;
        EXPECT_EQ(debris.ready(), c.picture) << c.what;
        // In every case the host must equal the input pixels, showing the effect still drew even
        // when debris was off or failed.
        EXPECT_EQ(host.ReadBytes(), expected) << c.what;
        effect.DeInitGL();
        // DeInitGL releases the picture and clears the failure latch.
        EXPECT_EQ(debris.target(), nullptr);
        EXPECT_FALSE(debris.failed()) << "the latch lasts until GL release";
    }
    glDeleteTextures(1, &input);
}

TEST_F(DebrisFrames, SwitchingDebrisOffAtReducedScaleGoesBackToTheBlit) {
    // At 50 % the blit's target and the debris picture are one shared target.
    GLuint input = vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, 48, 27, 15, 90, 160, 220));
    std::vector<uint8_t> pictures[2];
    // Run 0 never turns debris on; run 1 runs two frames with Auto first, then switches to None
    // for the frame that is compared.
    for (int withDebrisFirst = 0; withDebrisFirst < 2; ++withDebrisFirst) {
        vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
        ASSERT_TRUE(vyrtest::InitEffect(effect, kW, kH));
        ASSERT_TRUE(vyrtest::SetParam(effect, "Render_Scale", 3.0f));
        ASSERT_TRUE(vyrtest::SetParam(effect, "Debris", 1.0f));
        vyrtest::TestTarget host(kW, kH);
        const fx::DebrisPass& debris = FXBaseTestAccess::Debris(effect);
        if (withDebrisFirst) {
            ASSERT_TRUE(vyrtest::SetParam(effect, "Material", vyrtest::kAuto));
            for (int frame = 0; frame < 2; ++frame)
                ASSERT_EQ(vyrtest::ProcessFrame(effect, host, input, kW, kH, kW, kH, frame / 60.0), FF_SUCCESS);
            ASSERT_EQ(debris.frameCounter(), 2u);
        }
        ASSERT_TRUE(vyrtest::SetParam(effect, "Material", vyrtest::kNone));
        host.Clear(0, 0, 0, 0);
        ASSERT_EQ(vyrtest::ProcessFrame(effect, host, input, kW, kH, kW, kH, 1.0), FF_SUCCESS);
        // The counter staying at 2 shows the pass did not step on the Material None frame.
        EXPECT_EQ(debris.frameCounter(), withDebrisFirst ? 2u : 0u) << "debris ran with Material None";
        if (withDebrisFirst) {
            // At this scale the debris picture and the blit target are the same object, so turning
            // debris off has to hand the target back to the blit.
            EXPECT_EQ(debris.target(), FXBaseTestAccess::Blit(effect).target());
        }
        pictures[withDebrisFirst] = host.ReadBytes();
        effect.DeInitGL();
    }
    // Both runs must produce the same picture, so earlier debris frames leave nothing behind once
    // debris is off.
    EXPECT_EQ(pictures[0], pictures[1]);
    glDeleteTextures(1, &input);
}

// Renders `frames` frames of the swinging performer through the flower effect; returns the last picture.
std::vector<uint8_t> RenderPerformer(float debris, int frames, bool* fieldsPublished = nullptr) {
    Petla petla;
    EXPECT_TRUE(vyrtest::InitEffect(petla, kW, kH));
    EXPECT_TRUE(vyrtest::SetParam(petla, "Material", vyrtest::kSandDust));
    EXPECT_TRUE(vyrtest::SetParam(petla, "Debris", debris));
    vyrtest::TestTarget host(kW, kH);
    for (int frame = 0; frame < frames; ++frame) {
        GLuint input = PerformerAt(frame);
        // Each frame gets a new performer position, and time advances 1/30 per frame from 1.0.
        EXPECT_EQ(vyrtest::ProcessFrame(petla, host, input, kW, kH, kW, kH, 1.0 + frame / 30.0), FF_SUCCESS);
        glDeleteTextures(1, &input);
    }
    const fx::FxFrame& record = FXBaseTestAccess::Frame(petla);
    // True only when both the motion and the physics fields are set in the frame record after the
    // last frame.
    if (fieldsPublished) *fieldsPublished = record.motionField && record.physField;
    std::vector<uint8_t> out = host.ReadBytes();
    petla.DeInitGL();
    return out;
}

TEST_F(DebrisFrames, AMovingPerformerThrowsPiecesBeyondTheFlowers) {
    bool published = false;
    const std::vector<uint8_t> with = RenderPerformer(1.0f, 24, &published);
    if (!published)
        GTEST_SKIP() << "the frame publishes no motionField/physField yet: pieces are born only where the "
                        "motion history and the body velocity say the body moves";
    const std::vector<uint8_t> without = RenderPerformer(0.0f, 24);
    vyrtest::DumpPicture("debris_performer_on", kW, kH, with);
    vyrtest::DumpPicture("debris_performer_off", kW, kH, without);
    int thrown = 0;
    // Visits only alpha bytes, counting pixels that are opaque with debris on but almost clear
    // with it off.
    for (size_t i = 3; i < with.size(); i += 4) thrown += with[i] > 128 && without[i] < 8;
    EXPECT_GT(thrown, 4) << "opaque pixels that only debris can have drawn";
}

TEST_F(DebrisFrames, SteadyFramesMakeNoGLObjects) {
    Petla petla;
    ASSERT_TRUE(vyrtest::InitEffect(petla, kW, kH));
    ASSERT_TRUE(vyrtest::SetParam(petla, "Material", vyrtest::kAuto));
    ASSERT_TRUE(vyrtest::SetParam(petla, "Debris", 1.0f));
    vyrtest::TestTarget host(kW, kH);
    GLuint inputs[2] = {PerformerAt(0), PerformerAt(5)};
    // Three warm-up frames with alternating inputs prepare the pass before the census, so any
    // first-time objects are made before the count.
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(vyrtest::ProcessFrame(petla, host, inputs[frame % 2], kW, kH, kW, kH, frame / 60.0), FF_SUCCESS);
    ASSERT_TRUE(FXBaseTestAccess::Debris(petla).ready());
    const vyrtest::GLNameCensus before = vyrtest::GLNameCensus::Take();
    for (int frame = 3; frame < 303; ++frame)
        vyrtest::ProcessFrame(petla, host, inputs[frame % 2], kW, kH, kW, kH, frame / 60.0);
    // Three hundred steady frames must leave the set of GL names exactly as it was.
    EXPECT_EQ(vyrtest::GLNameCensus::Take(), before);
    // 3 warm-up frames plus 300 counted ones, showing debris stepped on every frame.
    EXPECT_EQ(FXBaseTestAccess::Debris(petla).frameCounter(), 303u);
    petla.DeInitGL();
    glDeleteTextures(2, inputs);
}

}  // namespace
