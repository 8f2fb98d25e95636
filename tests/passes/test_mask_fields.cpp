// Mask fields read back numerically after real frames: coverage, the two blur radii,
// luminance, the three mask modes and the input's content area.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "fx/FxDraw.h"
#include "fx/ShaderText.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/GLTest.h"

namespace {

using fx::FXBaseTestAccess;

struct Field {
    int width = 0, height = 0;
    std::vector<float> texels;
    const float* at(int x, int y) const { return &texels[(static_cast<size_t>(y) * width + x) * 4]; }
};

class MaskFields : public vyrtest::GLTest {
protected:
    // Renders one frame of `input` (content w × h, allocation hw × hh) through a plain
    // framework effect with a host viewport of vw × vh, then reads the mask field.
    Field Run(GLuint input, int w, int h, int hw, int hh, int vw, int vh,
              std::initializer_list<std::pair<const char*, float>> params = {}) {
        vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
        EXPECT_TRUE(vyrtest::InitEffect(effect, vw, vh));
        // The mask pass on the host's own texels: no stabilised (8-bit, bilinear) copy between.
        EXPECT_TRUE(vyrtest::SetParam(effect, "Edge_Smooth", 0.0f));
        for (const auto& [name, value] : params) EXPECT_TRUE(vyrtest::SetParam(effect, name, value)) << name;
        vyrtest::TestTarget host(vw, vh);
        EXPECT_EQ(vyrtest::ProcessFrame(effect, host, input, w, h, hw, hh), FF_SUCCESS);
        Field field;
        const fx::FxTarget& target = FXBaseTestAccess::MaskFieldTarget(effect);
        field.width = target.width();
        field.height = target.height();
        field.texels.resize(static_cast<size_t>(field.width) * field.height * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
        glReadPixels(0, 0, field.width, field.height, GL_RGBA, GL_FLOAT, field.texels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        effect.DeInitGL();
        EXPECT_NO_GL_ERROR();
        return field;
    }
};

GLuint UniformFloatTexture(int w, int h, float r, float g, float b, float a) {
    std::vector<float> texels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < texels.size(); i += 4) texels[i] = r, texels[i + 1] = g, texels[i + 2] = b, texels[i + 3] = a;
    return vyrtest::MakeFloatTexture(w, h, texels);
}

TEST_F(MaskFields, OneTexelLineGivesTheKernelCentreWeights) {
    // A one-texel vertical line of mask 1 in a 480-wide input read with nearest
    // filtering lands in exactly one field column.
    constexpr int kW = 480, kH = 64;
    std::vector<uint8_t> pixels(kW * kH * 4, 0);
    for (int y = 0; y < kH; ++y) std::fill_n(&pixels[(y * kW + 240) * 4], 4, 255);
    GLuint input = vyrtest::MakeTexture(kW, kH, pixels);
    glBindTexture(GL_TEXTURE_2D, input);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);

    const Field field = Run(input, kW, kH, kW, kH, kW, kH);
    ASSERT_EQ(field.width, 480);
    ASSERT_EQ(field.height, 64);
    // llvmpipe's bilinear weights are not exact at texel centres: allow a few thousandths.
    const float* line = field.at(240, 32);
    EXPECT_NEAR(line[0], 1.0f, 0.003);
    EXPECT_NEAR(line[1], 0.204, 0.001);  // centre weight over the nine small-kernel weights
    EXPECT_NEAR(line[2], 0.106, 0.001);  // and over the fifteen large-kernel weights
    EXPECT_NEAR(line[3], 1.0, 0.001);    // white, opaque
    EXPECT_NEAR(field.at(241, 32)[0], 0.0f, 0.003);
    EXPECT_NEAR(field.at(241, 32)[1], 0.204 * 0.8825, 0.001);
    EXPECT_NEAR(field.at(243, 32)[2], 0.106 * 0.9692, 0.001);  // taps every third texel: the line is tap i = -1
    EXPECT_NEAR(field.at(242, 32)[2], 0.0, 0.003);              // and falls between the taps here
    EXPECT_NEAR(field.at(100, 32)[1], 0.0f, 1e-4);
    glDeleteTextures(1, &input);
}

TEST_F(MaskFields, LumaKeyModeFollowsStraightLuminance) {
    struct Case {
        float grey, alpha, mask;
    } cases[] = {{0.08f, 1.0f, 0.0f}, {0.12f, 1.0f, 0.5f}, {0.16f, 1.0f, 1.0f},
                 {0.5f, 1.0f, 1.0f},  {0.0f, 0.0f, 0.0f},  {0.06f, 0.5f, 0.5f}};  // 0.06 premultiplied = 0.12 straight
    for (const Case& c : cases) {
        GLuint input = UniformFloatTexture(32, 18, c.grey, c.grey, c.grey, c.alpha);
        const Field field = Run(input, 32, 18, 32, 18, 64, 36, {{"Mask_Source", 1.0f}, {"Luma_Key", 0.12f}});
        EXPECT_NEAR(field.at(200, 100)[0], c.mask, 1e-3) << "grey " << c.grey << " alpha " << c.alpha;
        glDeleteTextures(1, &input);
    }
}

TEST_F(MaskFields, ModesOnOpaqueTransparentAndFullFrameInputs) {
    struct Case {
        const char* what;
        float r, g, b, a;           // premultiplied input
        float scope, maskSource;    // parameters
        float mask, luma;           // expected field r (= g = b) and a
    } cases[] = {
        {"opaque alpha", 0.2f, 0.4f, 0.6f, 1.0f, 1, 0, 1.0f, 0.299f * 0.2f + 0.587f * 0.4f + 0.114f * 0.6f},
        {"transparent alpha", 0.0f, 0.0f, 0.0f, 0.0f, 1, 0, 0.0f, 0.0f},
        {"half alpha", 0.25f, 0.25f, 0.25f, 0.5f, 1, 0, 0.5f, 0.25f},
        {"full frame ignores alpha", 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 1.0f, 0.0f},
        {"full frame over luma key", 0.01f, 0.01f, 0.01f, 1.0f, 0, 1, 1.0f, 0.01f},
    };
    for (const Case& c : cases) {
        GLuint input = UniformFloatTexture(16, 16, c.r, c.g, c.b, c.a);
        const Field field = Run(input, 16, 16, 16, 16, 48, 27, {{"Scope", c.scope}, {"Mask_Source", c.maskSource}});
        for (int y : {0, field.height / 2, field.height - 1})
            for (int x : {0, 240, 479}) {
                const float* t = field.at(x, y);
                EXPECT_NEAR(t[0], c.mask, 1e-3) << c.what;
                EXPECT_NEAR(t[1], c.mask, 1e-3) << c.what;
                EXPECT_NEAR(t[2], c.mask, 1e-3) << c.what;
                EXPECT_NEAR(t[3], c.luma, 1e-3) << c.what;
            }
        glDeleteTextures(1, &input);
    }
}

TEST_F(MaskFields, OnlyTheContentAreaOfAPaddedInputIsRead) {
    // Content 100 × 60 opaque in a 128 × 64 allocation whose padding is transparent.
    std::vector<uint8_t> content(100 * 60 * 4, 255);
    GLuint input = vyrtest::MakeTexture(100, 60, content, 128, 64);
    const Field field = Run(input, 100, 60, 128, 64, 100, 60);
    ASSERT_EQ(field.height, 288);
    // The field is finer than the input, so the last few field texels on each axis lie
    // within half an input texel of the content edge, where bilinear filtering blends in
    // some of the padding. Everywhere else the field sees only content.
    float lowest = 1.0f;
    for (int y = 0; y < 283; ++y)
        for (int x = 0; x < 475; ++x) lowest = std::min(lowest, field.at(x, y)[0]);
    EXPECT_NEAR(lowest, 1.0f, 0.003);
    EXPECT_GT(field.at(field.width - 1, field.height / 2)[0], 0.5f);
    EXPECT_GT(field.at(field.width / 2, field.height - 1)[0], 0.5f);
    glDeleteTextures(1, &input);
}

// The vertical blur steadies its own output in the same draw, before the field target
// has stored it: it rounds it to half floats as the target does (fxStoredHalf), so the
// stabiliser sees the values it would read back from the field, bit for bit (the physics
// differences the steadied field, and a step there moves flowers). Exact ties, both sides
// of the smallest normal half, the subnormal halves, and values of every size a field holds.
TEST_F(MaskFields, TheSteadiedBlurIsRoundedAsTheFieldTargetStoresIt) {
    constexpr int kW = 64, kH = 16;
    std::vector<float> values;
    for (float v : {0.0f, 1.0f, -1.0f, 0.5f, 65504.0f, 1000.3f}) values.push_back(v);
    for (int e = -26; e <= 4; ++e)
        for (float k : {1.0f, 1.0f + 0x1p-11f, 1.0f + 3 * 0x1p-11f, 1.0f + 0x1p-12f, 1.5f + 0x1p-11f, 1.999f})
            for (float sign : {1.0f, -1.0f}) values.push_back(sign * k * std::ldexp(1.0f, e));
    std::mt19937 random(41);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    while (values.size() < static_cast<size_t>(kW * kH * 4))
        values.push_back(unit(random) * std::ldexp(1.0f, static_cast<int>(random() % 30) - 26));
    const GLuint texture = vyrtest::MakeFloatTexture(kW, kH, values);

    const std::string source = std::string("#version 410 core\n") + fx::ShaderTextOrEmpty("fx/passes/field_steady.glsl") +
                               "out vec4 fragColor;\n"
                               "uniform sampler2D values;\n"
                               "uniform float rounded;\n"
                               "void main() {\n"
                               "  vec4 v = texelFetch( values, ivec2( gl_FragCoord.xy ), 0 );\n"
                               "  fragColor = rounded > 0.5 ? fxStoredHalf( v ) : v;\n"
                               "}\n";
    fx::FxProgram program;
    ASSERT_TRUE(fx::CompileFramework(program, source.c_str()));
    ffglex::FFGLScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    fx::FxTarget stored, rounded;
    ASSERT_TRUE(stored.Allocate(kW, kH, GL_RGBA16F));
    ASSERT_TRUE(rounded.Allocate(kW, kH, GL_RGBA32F));
    fx::RunDraw(fx::FxDraw("stored", program, stored).Texture(0, "values", texture).Set("rounded", 0.0f), quad);
    fx::RunDraw(fx::FxDraw("rounded", program, rounded).Texture(0, "values", texture).Set("rounded", 1.0f), quad);
    const std::vector<float> want = vyrtest::ReadTarget(stored), got = vyrtest::ReadTarget(rounded);
    ASSERT_EQ(got.size(), values.size());
    int differing = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0 && ++differing <= 5)
            ADD_FAILURE() << values[i] << " rounds to " << got[i] << ", the half-float target stores " << want[i];
    EXPECT_EQ(differing, 0);
    stored.Release();
    rounded.Release();
    program.Release();
    quad.Release();
    glDeleteTextures(1, &texture);
}

}  // namespace
