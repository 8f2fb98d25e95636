// The flower look, as properties of real frames rendered on a keyed disc.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/GLTest.h"

namespace {

// Shader time follows the host time, so equal host times give equal pictures.
const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);

constexpr int kW = 192, kH = 108;

class FlowerEffect : public vyrtest::GLTest {
protected:
    void SetUp() override {
        vyrtest::GLTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(kDemoClock, 0);
        input_ = vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, kW * 0.5f, kH * 0.5f, kH * 0.3f, 40, 120, 200));
        ASSERT_TRUE(vyrtest::InitEffect(petla_, kW, kH));
    }
    void TearDown() override {
        if (IsSkipped()) return;
        petla_.DeInitGL();
        glDeleteTextures(1, &input_);
        EXPECT_NO_GL_ERROR();
    }
    std::vector<float> Render(double time = 1.0, GLenum format = GL_RGBA32F) {
        vyrtest::TestTarget host(kW, kH, format);
        host.Clear(0.3f, 0.3f, 0.3f, 1.0f);
        EXPECT_EQ(vyrtest::ProcessFrame(petla_, host, input_, kW, kH, kW, kH, time), FF_SUCCESS);
        return host.ReadFloat();
    }
    Petla petla_;
    GLuint input_ = 0;
};

TEST_F(FlowerEffect, DumpLook) {
    vyrtest::TestTarget host(kW, kH);
    ASSERT_EQ(vyrtest::ProcessFrame(petla_, host, input_, kW, kH, kW, kH, 2.0), FF_SUCCESS);
    vyrtest::DumpPicture("flowers_disc", kW, kH, host.ReadBytes());
}

}  // namespace
