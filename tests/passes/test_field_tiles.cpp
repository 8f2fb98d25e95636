// The field group drawn only over the tiles where its passes can write anything: every
// target equal, bit for bit, to an instance that draws every tile, frame after frame,
// while a performer walks out of the picture and after it has gone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/GLTest.h"

namespace {

using fx::FieldTilesPass;
using fx::FXBaseTestAccess;

// An effect that reads the motion history, so that it runs every frame.
vyrtest::TestEffect::Options ReadsMotion() {
    vyrtest::TestEffect::Options options;
    options.source =
        "void main() { vec2 uv = i_uv / maxUV; fragColor = srcPM( uv ) * ( 1.0 - 0.5 * texture( motionField, uv ).r ); }\n";
    return options;
}

// A disc at (cx, cy) of radius r, opaque, and around it a ring of colour without alpha
// (an additive glow), which only the motion history sees.
std::vector<uint8_t> DiscWithGlow(int w, int h, float cx, float cy, float r) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            if (d < r) {
                const uint8_t shade = static_cast<uint8_t>(120 + (x * 7 + y * 3) % 100);
                p[0] = shade, p[1] = 90, p[2] = 60, p[3] = 255;
            } else if (d < r + 6.0f) {
                p[0] = p[1] = p[2] = 40;
            }
        }
    return pixels;
}

// Every target of the field group, named, with what it holds now.
std::vector<std::pair<std::string, std::vector<float>>> FieldTargets(fx::FXBase& effect) {
    std::vector<std::pair<std::string, std::vector<float>>> targets;
    auto add = [&](const std::string& name, const fx::FxTarget& target) {
        targets.emplace_back(name, vyrtest::ReadTarget(target));
    };
    add("mask field", FXBaseTestAccess::MaskFields(effect).field());
    add("blur intermediate", FXBaseTestAccess::MaskFields(effect).intermediate());
    const fx::PhysicsPass& physics = FXBaseTestAccess::Physics(effect);
    add("physics signal", physics.signal());
    for (int i = 0; i < 2; ++i) {
        const std::string member = " " + std::to_string(i);
        add("field stabiliser" + member, FXBaseTestAccess::FieldStabiliser(effect).pair().member[i]);
        add("motion history" + member, FXBaseTestAccess::MotionHistory(effect).pair().member[i]);
        add("physics" + member, physics.physics(i));
        add("companion" + member, physics.companion(i));
    }
    return targets;
}

class FieldTiles : public vyrtest::GLTest {};

TEST_F(FieldTiles, APerformerWhoWalksOutLeavesTheTargetsOfAnInstanceThatDrawsEveryTile) {
    constexpr int kW = 160, kH = 90, kWalk = 14, kAfter = 10;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> params;
    } cases[] = {
        {"steadied alpha", {}},
        {"luma key on the raw input", {{"Mask_Source", 1.0f}, {"Edge_Smooth", 0.0f}}},
        {"motion reveal", {{"Motion_Mode", 1.0f}}},
        {"Full Frame: the whole field is masked", {{"Scope", 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vyrtest::TestEffect tiled(ReadsMotion()), every(ReadsMotion());
        ASSERT_TRUE(vyrtest::InitEffect(tiled, kW, kH));
        ASSERT_TRUE(vyrtest::InitEffect(every, kW, kH));
        FXBaseTestAccess::FieldTiles(every).DrawEveryTile(true);
        for (const auto& [name, value] : c.params) {
            ASSERT_TRUE(vyrtest::SetParam(tiled, name, value)) << name;
            ASSERT_TRUE(vyrtest::SetParam(every, name, value)) << name;
        }
        vyrtest::TestTarget hostTiled(kW, kH), hostEvery(kW, kH);
        // "Full Frame" masks every texel: nothing may be skipped.
        const bool fullFrame = std::string(c.what).rfind("Full Frame", 0) == 0;
        bool skippedWhileThere = false, skippedAfter = false;
        for (int frame = 0; frame < kWalk + kAfter; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            // In from the right, out at the left; then an empty picture.
            const float cx = frame < kWalk ? 110.0f - 11.0f * frame : -100.0f;
            const GLuint input = vyrtest::MakeTexture(kW, kH, DiscWithGlow(kW, kH, cx, 40.0f, 16.0f));
            const double time = 1.0 + frame / 60.0;
            ASSERT_EQ(vyrtest::ProcessFrame(tiled, hostTiled, input, kW, kH, 0, 0, time), FF_SUCCESS);
            ASSERT_EQ(vyrtest::ProcessFrame(every, hostEvery, input, kW, kH, 0, 0, time), FF_SUCCESS);
            glDeleteTextures(1, &input);

            const auto got = FieldTargets(tiled), want = FieldTargets(every);
            for (size_t t = 0; t < want.size(); ++t) {
                const std::vector<float>& a = got[t].second;
                const std::vector<float>& b = want[t].second;
                ASSERT_EQ(a.size(), b.size()) << want[t].first;
                for (size_t i = 0; i < b.size(); ++i)
                    ASSERT_EQ(a[i], b[i]) << want[t].first << ": texel " << i / 4 << " channel " << i % 4;
            }
            ASSERT_EQ(hostTiled.ReadBytes(), hostEvery.ReadBytes()) << "the picture";

            // The comparison means something only where tiles were skipped.
            const std::vector<float> lists = vyrtest::ReadTarget(FXBaseTestAccess::FieldTiles(tiled).lists());
            bool skipped = false;
            for (size_t i = 0; i < lists.size(); i += 4)
                skipped = skipped || (static_cast<int>(lists[i + 1]) & FieldTilesPass::kPhysics) == 0;
            if (frame >= 2 && frame < kWalk / 2) skippedWhileThere = skippedWhileThere || skipped;
            if (frame == kWalk + kAfter - 1) skippedAfter = skipped;
        }
        EXPECT_EQ(skippedWhileThere, !fullFrame) << "the physics skipped tiles away from the performer";
        EXPECT_EQ(skippedAfter, !fullFrame) << "the physics skipped tiles after the performer left";
        tiled.DeInitGL();
        every.DeInitGL();
    }
    EXPECT_NO_GL_ERROR();
}

}  // namespace
