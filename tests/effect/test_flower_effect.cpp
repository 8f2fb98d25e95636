// The flower look, as properties of real frames rendered on a keyed disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstdlib>

#include "shaders/FlowerTable.h"
#include "shaders/Petla.h"
#include "shaders/PetlaSource.h"
#include "support/EffectHarness.h"
#include "support/GLTest.h"
#include "support/Performer.h"

namespace {

// Shader time follows the host time, so equal host times give equal pictures.
const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);

constexpr int kW = 192, kH = 108;
constexpr float kDiscX = kW * 0.5f, kDiscY = kH * 0.5f, kDiscR = kH * 0.3f;
constexpr uint8_t kDiscColour[3] = {40, 120, 200};

using Params = std::vector<std::pair<const char*, float>>;

class FlowerEffect : public vyrtest::GLTest {
protected:
    void SetUp() override {
        vyrtest::GLTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(kDemoClock, 0);
        pixels_ = vyrtest::DiscPixels(kW, kH, kDiscX, kDiscY, kDiscR, kDiscColour[0], kDiscColour[1], kDiscColour[2]);
        input_ = vyrtest::MakeTexture(kW, kH, pixels_);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        glDeleteTextures(1, &input_);
        EXPECT_NO_GL_ERROR();
        vyrtest::GLTest::TearDown();
    }

    // One frame of a fresh instance with the given parameters, into a float target so
    // that nothing the shader writes is clamped away.
    template <typename Effect = Petla>
    std::vector<float> Render(const Params& params, double time = 1.0) {
        Effect petla;
        EXPECT_TRUE(vyrtest::InitEffect(petla, kW, kH));
        // Values that are not finite are refused at the boundary and the default stays.
        for (const auto& [name, value] : params)
            EXPECT_EQ(vyrtest::SetParam(petla, name, value), std::isfinite(value)) << name;
        vyrtest::TestTarget host(kW, kH, GL_RGBA32F);
        host.Clear(0.3f, 0.3f, 0.3f, 1.0f);
        EXPECT_EQ(vyrtest::ProcessFrame(petla, host, input_, kW, kH, kW, kH, time), FF_SUCCESS);
        std::vector<float> out = host.ReadFloat();
        petla.DeInitGL();
        return out;
    }

    static float DistanceOutsideDisc(int x, int y) {
        return std::hypot(x + 0.5f - kDiscX, y + 0.5f - kDiscY) - kDiscR;
    }

    std::vector<uint8_t> pixels_;
    GLuint input_ = 0;
};

std::vector<uint8_t> ToBytes(const std::vector<float>& f) {
    std::vector<uint8_t> b(f.size());
    for (size_t i = 0; i < f.size(); ++i) b[i] = static_cast<uint8_t>(std::lround(std::fmin(std::fmax(f[i], 0.f), 1.f) * 255));
    return b;
}

TEST_F(FlowerEffect, WithoutFlowersTintOrVolumeThePerformerComesThrough) {
    const std::vector<float> out = Render({{"Density", 0.0f}, {"Body_Tint", 0.0f}, {"Volume_3D", 0.0f}});
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], pixels_[i] / 255.0f, 1.5f / 255.0f) << "pixel " << i / 4 << " channel " << i % 4;
}

TEST_F(FlowerEffect, BodyTintOneRecoloursByThePaletteGradient) {
    // The disc's straight colour has one luma; full tint maps it through the Garden row:
    // grad4(L, petal 3 × 0.15, petal 3 × 0.85, petal 1, petal 4 toward white by 0.3).
    const float c1[3] = {0xff / 255.f, 0x6a / 255.f, 0x13 / 255.f};
    const float c3[3] = {0xc2 / 255.f, 0x1e / 255.f, 0x56 / 255.f};
    const float luma = (0.299f * kDiscColour[0] + 0.587f * kDiscColour[1] + 0.114f * kDiscColour[2]) / 255.0f;
    const float t = luma * 3.0f;  // between the second and third stops
    ASSERT_GT(t, 1.0f);
    ASSERT_LT(t, 2.0f);
    const std::vector<float> out = Render({{"Density", 0.0f}, {"Body_Tint", 1.0f}, {"Palette", 0.0f}});
    const size_t centre = (static_cast<size_t>(kDiscY) * kW + static_cast<size_t>(kDiscX)) * 4;
    for (int c = 0; c < 3; ++c) {
        const float expected = c3[c] * 0.85f + (c1[c] - c3[c] * 0.85f) * (t - 1.0f);
        EXPECT_NEAR(out[centre + c], expected, 2e-3) << "channel " << c;
    }
    EXPECT_FLOAT_EQ(out[centre + 3], 1.0f);
}

TEST_F(FlowerEffect, FarFromThePersonTheOutputIsTransparent) {
    const std::vector<float> out = Render({{"Edge_Spill", 1.0f}});
    int checked = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The wide blur reaches 21 field texels (≈ 9 px here); past it nothing may show.
            if (DistanceOutsideDisc(x, y) < 40.0f) continue;
            const float* p = &out[(static_cast<size_t>(y) * kW + x) * 4];
            ASSERT_EQ(p[0] + p[1] + p[2] + p[3], 0.0f) << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 1000);
}

TEST_F(FlowerEffect, EdgeSpillDecidesWhetherFlowersGrowOutsideThePerson) {
    // Small flowers: a flower centred inside reaches at most its reach times its largest
    // radius (of a layer-0 cell) past the outline; spilled flowers add coverage outside it.
    const float flowerSize = 0.03f;
    const float reachPx =
        static_cast<float>(flowers::kReach * flowers::kLargestRadius) * flowers::LayerCell(0, flowerSize) * kH;
    auto outside = [&](const std::vector<float>& out, float beyond) {
        int count = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (DistanceOutsideDisc(x, y) > beyond && out[(static_cast<size_t>(y) * kW + x) * 4 + 3] > 0.0f) ++count;
        return count;
    };
    const std::vector<float> kept = Render({{"Edge_Spill", 0.0f}, {"Flower_Size", flowerSize}, {"Density", 1.0f}});
    const std::vector<float> spilled = Render({{"Edge_Spill", 1.0f}, {"Flower_Size", flowerSize}, {"Density", 1.0f}});
    EXPECT_EQ(outside(kept, reachPx + 1.5f), 0);
    EXPECT_GT(outside(spilled, 1.0f), outside(kept, 1.0f));
}

// The flower shader with every `from` replaced by `to`, for variants that tests compare
// with the real effect; `from` must be there.
std::string PetlaSourceWith(const std::string& from, const std::string& to) {
    std::string source = fx::PetlaSource();
    size_t at = source.find(from);
    EXPECT_NE(at, std::string::npos) << "\"" << from << "\" is not in the flower shader";
    for (; at != std::string::npos; at = source.find(from, at + to.size())) source.replace(at, from.size(), to);
    return source;
}

// The flower effect without its far-pixel skip: every pixel lays the tinted body under
// whatever flowers the quads left there, even where there is neither.
class PetlaSkippingNoPixel : public Petla {
public:
    PetlaSkippingNoPixel() : Petla(PetlaSourceWith("if (body < FAR_LEVEL && flowers == vec4(0.0)) {", "if (false) {")) {}
};

// Skipping the pixels far from the person must change nothing: however large the flowers,
// none is cut off where the skipped pixels begin.
TEST_F(FlowerEffect, SkippingFarPixelsCutsNoFlowerOff) {
    for (float flowerSize : {0.03f, 0.06f, 0.12f, 0.25f}) {
        // Fully open flowers, every cell filled, all allowed to spill over the outline.
        const Params params = {
            {"Flower_Size", flowerSize}, {"Density", 1.0f}, {"Edge_Spill", 1.0f}, {"Petla_Speed", 0.0f}};
        const std::vector<float> out = Render(params);
        const std::vector<float> whole = Render<PetlaSkippingNoPixel>(params);
        const std::string name = "flowers_far_" + std::to_string(std::lround(flowerSize * 100));
        vyrtest::DumpPicture(name, kW, kH, ToBytes(out));
        vyrtest::DumpPicture(name + "_whole", kW, kH, ToBytes(whole));
        int differing = 0, coveredOutside = 0;
        for (size_t i = 0; i < out.size(); ++i) differing += out[i] != whole[i];
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (DistanceOutsideDisc(x, y) > 10.0f && whole[(static_cast<size_t>(y) * kW + x) * 4 + 3] > 0.5f)
                    ++coveredOutside;
        EXPECT_EQ(differing, 0) << "Flower_Size " << flowerSize;
        // The large flowers really do reach well outside the disc, where a cut would be.
        if (flowerSize >= 0.12f) {
            EXPECT_GT(coveredOutside, 20) << "Flower_Size " << flowerSize;
        }
    }
}

// The effect that always draws with its full build, the volume shading in.
class PetlaAlwaysShading : public Petla {
public:
    bool UseMainVariant(const fx::FxFrame& /*frame*/) const override { return false; }
};

// While Volume_3D is off the effect draws with a build that leaves the volume shading out;
// its picture is the full build's.
TEST_F(FlowerEffect, TheBuildWithoutVolumeShadingDrawsTheSamePicture) {
    for (float volume : {0.0f, 0.001f}) {
        const Params params = {{"Volume_3D", volume}, {"Density", 1.0f}, {"Edge_Spill", 1.0f}};
        const std::vector<float> out = Render(params), expected = Render<PetlaAlwaysShading>(params);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], expected[i], 1e-4f) << "Volume_3D " << volume << " pixel " << i / 4 << " channel " << i % 4;
    }
    EXPECT_NE(Render({{"Volume_3D", 0.002f}}), Render({}));  // just above, the shading shows
}

// A host that resized its output without telling the plugin: the instance's viewport
// record says another size than it draws into. The flowers follow the live viewport, as
// the passes before them do, and come out nearly as for a host that kept its record up
// to date (the field passes take their size from the record, hence "nearly"); they do
// not vanish, nor move off the performer.
TEST_F(FlowerEffect, AViewportRecordThatLagsBehindKeepsTheFlowers) {
    const std::vector<float> expected = Render({});
    Petla petla;
    ASSERT_TRUE(vyrtest::InitEffect(petla, kW / 2, kH / 3));
    vyrtest::TestTarget host(kW, kH, GL_RGBA32F);
    host.Clear(0.3f, 0.3f, 0.3f, 1.0f);
    ASSERT_EQ(vyrtest::ProcessFrame(petla, host, input_, kW, kH, kW, kH, 1.0), FF_SUCCESS);
    const std::vector<float> out = host.ReadFloat();
    petla.DeInitGL();
    int differing = 0;
    for (size_t i = 0; i < out.size(); ++i) differing += std::abs(out[i] - expected[i]) > 2.0f / 255.0f;
    EXPECT_LT(differing, static_cast<int>(out.size() / 50)) << "of " << out.size() << " channels";
}

TEST_F(FlowerEffect, StoppedLifeCycleAndSpinGiveAStillPicture) {
    const Params still = {{"Petla_Speed", 0.0f}, {"Spin", 0.0f}};
    EXPECT_EQ(Render(still, 1.0), Render(still, 7.5));
    const Params growing = {{"Petla_Speed", 0.4f}, {"Spin", 0.0f}};
    EXPECT_NE(Render(growing, 1.0), Render(growing, 7.5));
    const Params spinning = {{"Petla_Speed", 0.0f}, {"Spin", 3.0f}};
    EXPECT_NE(Render(spinning, 1.0), Render(spinning, 7.5));
}

TEST_F(FlowerEffect, EqualTimeGivesEqualPictures) {
    const std::vector<float> first = Render({}, 2.0);
    EXPECT_EQ(Render({}, 2.0), first);
    vyrtest::DumpPicture("flowers_disc", kW, kH, ToBytes(first));
    // And the flowers really are there: coverage beyond the tinted body alone.
    const std::vector<float> bare = Render({{"Density", 0.0f}}, 2.0);
    EXPECT_NE(first, bare);
}

TEST_F(FlowerEffect, OutputIsValidPremultipliedColourWhateverTheHostSends) {
    const char* names[] = {"Palette",      "Flower_Size", "Density", "Petla_Speed", "Spin",     "Edge_Spill",
                           "Body_Tint",    "Petal_Detail", "Volume_3D", "Inertia",  "Luma_Key", "Scope",
                           "Mask_Source",  "Motion_Mode", "Motion"};
    const float values[] = {NAN, INFINITY, -INFINITY, -5.0f, 1e9f};
    for (const char* name : names)
        for (float value : values) {
            Params params = {{name, value}};
            if (std::string(name) != "Volume_3D") params.push_back({"Volume_3D", 1.0f});  // exercise the shading too
            const std::vector<float> out = Render(params);
            for (size_t i = 0; i < out.size(); i += 4) {
                const float* p = &out[i];
                ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]))
                    << name << "=" << value << " pixel " << i / 4;
                ASSERT_GE(p[3], 0.0f) << name << "=" << value;
                ASSERT_LE(p[3], 1.0f) << name << "=" << value;
                for (int c = 0; c < 3; ++c) {
                    ASSERT_GE(p[c], 0.0f) << name << "=" << value;
                    ASSERT_LE(p[c], p[3]) << name << "=" << value << " pixel " << i / 4;
                }
            }
        }
}

}  // namespace

namespace {

// A picture sixteen times as wide as it is tall, at the smallest Flower_Size: a long row of
// small flowers' quads. Flowers grow over the performer, at the size asked, whole, and
// nowhere far from it.
class WideFlowerPicture : public vyrtest::GLTest {
protected:
    static constexpr int w = 1536, h = 96;

    template <typename Effect = Petla>
    std::vector<uint8_t> Render(GLuint input, float density) {
        Effect petla;
        EXPECT_TRUE(vyrtest::InitEffect(petla, w, h));
        EXPECT_TRUE(vyrtest::SetParam(petla, "Flower_Size", 0.015f));
        EXPECT_TRUE(vyrtest::SetParam(petla, "Density", density));
        EXPECT_TRUE(vyrtest::SetParam(petla, "Edge_Spill", 1.0f));
        vyrtest::TestTarget host(w, h);
        host.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(vyrtest::ProcessFrame(petla, host, input, w, h, w, h, 1.0), FF_SUCCESS);
        std::vector<uint8_t> out = host.ReadBytes();
        petla.DeInitGL();
        return out;
    }
};

TEST_F(WideFlowerPicture, AStripOfSmallFlowersGrowsThemOverTheDiscOnly) {
    ASSERT_EQ(kDemoClock, 0);
    const std::vector<uint8_t> pixels = vyrtest::DiscPixels(w, h, w * 0.5f, h * 0.5f, h * 0.4f, 40, 120, 200);
    const GLuint input = vyrtest::MakeTexture(w, h, pixels);
    const std::vector<uint8_t> flowers = Render(input, 1.0f), bare = Render(input, 0.0f);
    EXPECT_EQ(flowers, Render<PetlaSkippingNoPixel>(input, 1.0f));
    vyrtest::DumpPicture("flowers_wide", w, h, flowers);
    // Flowers change the picture over the disc and spill past its outline; nothing
    // appears far from it.
    int changedInside = 0, spilled = 0, far = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 4;
            const float outside = std::hypot(x + 0.5f - w * 0.5f, y + 0.5f - h * 0.5f) - h * 0.4f;
            const bool changed = std::abs(flowers[i] - bare[i]) > 8 || std::abs(flowers[i + 3] - bare[i + 3]) > 8;
            if (outside < -2.0f) changedInside += changed;
            if (outside > 2.0f && flowers[i + 3] > 128) ++spilled;
            if (outside > h) far += flowers[i + 3] != 0;
        }
    EXPECT_GT(changedInside, 500);
    EXPECT_GT(spilled, 10);
    EXPECT_EQ(far, 0);
    glDeleteTextures(1, &input);
    EXPECT_NO_GL_ERROR();
}

}  // namespace
