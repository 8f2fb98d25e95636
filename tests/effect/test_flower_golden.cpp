// The flower picture on a keyed, moving figure, compared with stored golden images at a
// few settings. The goldens fix which flowers appear, their stacking and their look, so
// work on the shader's speed cannot change the picture unnoticed.
//
// To write new goldens after an intended change of the picture:
//   VYR_GOLDEN_WRITE=1 ./test_effect --gtest_filter='FlowerGolden*'
// which writes tests/effect/golden/*.png in the source tree; look at them before committing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/GLTest.h"
#include "support/Performer.h"

namespace {

const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);

constexpr int kW = 192, kH = 108;
// A few frames of the moving figure, so the body's spring has pulled the flowers off
// their resting places by the last one.
constexpr double kFrameTimes[] = {0.80, 0.85, 0.90, 0.95, 1.00};
// Largest difference allowed per channel: one step of eight bits.
constexpr int kTolerance = 1;

struct GoldenCase {
    const char* name;
    std::vector<std::pair<const char*, float>> params;
};

const GoldenCase kCases[] = {
    {"defaults", {}},
    {"large_flowers", {{"Flower_Size", 0.25f}, {"Density", 1.0f}}},
    {"medium_flowers_spill", {{"Flower_Size", 0.12f}, {"Edge_Spill", 1.0f}, {"Palette", 1.0f}}},
    {"half_render_scale", {{"Render_Scale", 3.0f}, {"Flower_Size", 0.08f}}},
    {"small_dense_neon", {{"Flower_Size", 0.02f}, {"Density", 1.0f}, {"Edge_Spill", 1.0f}, {"Palette", 5.0f}}},
    {"volume_detail_spin",
     {{"Volume_3D", 1.0f}, {"Petal_Detail", 1.0f}, {"Palette", 2.0f}, {"Body_Tint", 1.0f}, {"Spin", 3.0f}}},
};

std::string GoldenPath(const std::string& name) {
    return std::string(VYR_SOURCE_DIR) + "/tests/effect/golden/" + name + ".png";
}

class FlowerGolden : public vyrtest::GLTest, public ::testing::WithParamInterface<GoldenCase> {
protected:
    std::vector<uint8_t> Render(const GoldenCase& golden) {
        Petla petla;
        EXPECT_TRUE(vyrtest::InitEffect(petla, kW, kH));
        for (const auto& [name, value] : golden.params) EXPECT_TRUE(vyrtest::SetParam(petla, name, value)) << name;
        vyrtest::TestTarget host(kW, kH);
        GLuint input = 0;
        for (double time : kFrameTimes) {
            glDeleteTextures(1, &input);
            input = vyrtest::MakeTexture(kW, kH, vyrtest::PerformerPixels(kW, kH, time));
            host.Clear(0.0f, 0.0f, 0.0f, 0.0f);
            EXPECT_EQ(vyrtest::ProcessFrame(petla, host, input, kW, kH, kW, kH, time), FF_SUCCESS);
        }
        std::vector<uint8_t> out = host.ReadBytes();
        petla.DeInitGL();
        glDeleteTextures(1, &input);
        EXPECT_NO_GL_ERROR();
        return out;
    }
};

TEST_P(FlowerGolden, MatchesTheStoredPicture) {
    ASSERT_EQ(kDemoClock, 0);
    const GoldenCase& golden = GetParam();
    const std::vector<uint8_t> out = Render(golden);
    vyrtest::DumpPicture("golden_" + std::string(golden.name), kW, kH, out);
    if (std::getenv("VYR_GOLDEN_WRITE")) {
        ASSERT_TRUE(vyrtest::WritePng(GoldenPath(golden.name), kW, kH, out)) << GoldenPath(golden.name);
        GTEST_SKIP() << "wrote " << GoldenPath(golden.name);
    }
    int width = 0, height = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(vyrtest::ReadPng(GoldenPath(golden.name), width, height, expected)) << GoldenPath(golden.name);
    ASSERT_EQ(width, kW);
    ASSERT_EQ(height, kH);

    int worst = 0, differing = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const int d = std::abs(static_cast<int>(out[i]) - static_cast<int>(expected[i]));
        if (d > 0) ++differing;
        if (d > worst) worst = d, worstAt = i;
    }
    // Within tolerance a changed picture still shows in the log: a change meant as a pure
    // reordering of the work must leave every channel as it was.
    if (differing > 0)
        std::printf("%s: %d channels differ, by at most %d\n", golden.name, differing, worst);
    if (worst > kTolerance) vyrtest::DumpPicture(std::string("golden_") + golden.name, kW, kH, out);
    EXPECT_LE(worst, kTolerance) << "pixel " << (worstAt / 4) % kW << "," << (worstAt / 4) / kW << " channel "
                                 << worstAt % 4 << "; " << differing << " channels differ";
    // The figure and its flowers are really there: a picture that is mostly empty would
    // make every comparison pass.
    int covered = 0;
    for (size_t i = 3; i < out.size(); i += 4) covered += out[i] > 0;
    EXPECT_GT(covered, kW * kH / 10);
}

INSTANTIATE_TEST_SUITE_P(Settings, FlowerGolden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
