// Functions of the common shader library pinned on real GL: each probe draws one value
// per pixel into a float target that the test reads back.
#include <gtest/gtest.h>

#include <cmath>

#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "ffgl/ffglqs/Plugin.h"
#include "fx/ShaderAssembly.h"
#include "support/GLTest.h"


namespace {

// The library as the main program sees it: kit header, the parameter uniforms it reads,
// the guarded helpers, then library and probe after the safe-math rewrite.
std::string ProbeSource(const std::string& probeMain) {
    // The library reads these uniforms, so they are declared first. Next come the guarded helpers
    // and the input reader. The safe-math rewrite is applied only to the library text and the
    // probe, not to the helpers.
    return std::string(
               "#version 410 core\nout vec4 fragColor;\nuniform vec2 resolution;\nuniform float time;\n"
               "uniform float deltaTime;\nuniform int frame;\nuniform float bpm;\nuniform float phase;\n"
               "in vec2 i_uv;\nuniform sampler2D inputTexture;\nuniform float Scope;\nuniform float Mask_Source;\n"
               "uniform float Luma_Key;\nuniform float Inertia;\nuniform vec4 args;\n") +
           fx::SafeMathHelpersText() + fx::InputReadText() + fx::SafeMathRewrite(std::string(fx::CommonLibraryText()) + probeMain);
}

class ShaderLibrary : public vyrtest::GLTest {
protected:
    void SetUp() override {
        vyrtest::GLTest::SetUp();
        if (IsSkipped()) return;
        // Every probe draws with this one full-screen quad.
        ASSERT_TRUE(quad_.Initialise());
    }
    void TearDown() override {
        if (IsSkipped()) return;
        quad_.Release();
        program_.Release();
        // A GL error left by any probe fails the test at teardown.
        EXPECT_NO_GL_ERROR();
        vyrtest::GLTest::TearDown();
    }

    // Draws the probe over a w × h float target and returns its pixels.
    std::vector<float> Probe(const std::string& probeMain, float a0, float a1, float a2, float a3, int w = 1,
                             int h = 1, GLuint maskField = 0) {
        // The program is recompiled for each probe, since the probe text differs from call to
        // call.
        EXPECT_TRUE(program_.Compile(ffglqs::Plugin::VertexSource(), ProbeSource(probeMain)));
        // The float target keeps values outside [0,1] and NaN exactly as the shader wrote them.
        vyrtest::TestTarget target(w, h, GL_RGBA32F);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, w, h);
        glUseProgram(program_.GetGLID());
        program_.Set("args", a0, a1, a2, a3);
        program_.Set("maxUV", 1.0f, 1.0f);
        program_.Set("resolution", static_cast<float>(w), static_cast<float>(h));
        // A texel of 1/8 matches the 8×8 field textures the tests pass in.
        program_.Set("fieldTexel", 1.0f / 8.0f, 1.0f / 8.0f);
        program_.Set("Scope", 1.0f);
        glActiveTexture(GL_TEXTURE1);
        // The mask field goes on unit 1, and unit 0 is made active again so later binds land where
        // the quad samples.
        glBindTexture(GL_TEXTURE_2D, maskField);
        glActiveTexture(GL_TEXTURE0);
        program_.SetInt("maskField", 1);
        quad_.Draw();
        // Unit 1 is cleared so the field texture does not stay bound after the probe.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The result is w·h RGBA pixels, four floats each, in order.
        return target.ReadFloat();
    }

    ffglex::FFGLShader program_;
    ffglex::FFGLScreenQuad quad_;
};

TEST_F(ShaderLibrary, SafePMGuardsEveryOutput) {
    const std::string probe = "void main() { fragColor = safePM( args ); }\n";
    struct Case {
        float in[4];
        float out[4];
    } cases[] = {
        {{2.0f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{NAN, 0.2f, 0.2f, 1.0f}, {0, 0, 0, 0}},
        {{0.2f, 0.2f, 0.2f, INFINITY}, {0, 0, 0, 0}},
        {{0.2f, -INFINITY, 0.2f, 0.5f}, {0, 0, 0, 0}},
        {{-0.5f, 0.3f, 0.9f, 0.6f}, {0.0f, 0.3f, 0.6f, 0.6f}},
        {{0.25f, 0.5f, 0.75f, 1.5f}, {0.25f, 0.5f, 0.75f, 1.0f}},
    };
    // NaN or infinity in any channel zeroes all four. Otherwise alpha is clamped to [0,1] and
    // colour to [0, alpha]. For example, (−0.5, 0.3, 0.9, 0.6) becomes (0, 0.3, 0.6, 0.6).
    for (const Case& c : cases) {
        const std::vector<float> out = Probe(probe, c.in[0], c.in[1], c.in[2], c.in[3]);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], c.out[i]) << c.in[0] << "," << c.in[1] << " ch " << i;
    }
}

TEST_F(ShaderLibrary, Grad4HitsItsStops) {
    const std::string probe =
        "void main() { fragColor = vec4( grad4( args.x, vec3( 0.1 ), vec3( 0.4 ), vec3( 0.7 ), vec3( 0.9, 0.8, 0.6 ) ), 1.0 ); }\n";
    struct Case {
        float t;
        float r, b;
    } cases[] = {{0.0f, 0.1f, 0.1f}, {1.0f / 3.0f, 0.4f, 0.4f}, {2.0f / 3.0f, 0.7f, 0.7f}, {1.0f, 0.9f, 0.6f},
                 {5.0f, 0.9f, 0.6f}, {-2.0f, 0.1f, 0.1f},        {0.5f, 0.55f, 0.55f}};
    for (const Case& c : cases) {
        const std::vector<float> out = Probe(probe, c.t, 0, 0, 0);
        EXPECT_NEAR(out[0], c.r, 1e-5) << "t " << c.t;
        EXPECT_NEAR(out[2], c.b, 1e-5) << "t " << c.t;
    }
}

TEST_F(ShaderLibrary, NoisesAndHashesStayInTheirRanges) {
    const std::string probe =
        "void main() {\n"
        "  vec2 p = gl_FragCoord.xy * args.x + args.yz;\n"
        "  fragColor = vec4( fbm2( p ), hash32( p ).y, 0.5 + 0.5 * snoise( vec3( p, args.w ) ), fbm3( vec3( p, 1.7 ) ) );\n"
        "}\n";
    // lo starts at 1 and hi at 0, so the first pixel sets both bounds for each channel.
    float lo[4] = {1, 1, 1, 1}, hi[4] = {0, 0, 0, 0};
    for (float scale : {0.37f, 3.1f, 41.0f}) {
        const std::vector<float> out = Probe(probe, scale, -50.0f, 123.0f, 0.3f, 48, 48);
        for (size_t i = 0; i < out.size(); ++i) {
            // Pixels are RGBA, so i % 4 picks the channel: fbm2, the hash, the remapped snoise,
            // then fbm3.
            lo[i % 4] = std::min(lo[i % 4], out[i]);
            hi[i % 4] = std::max(hi[i % 4], out[i]);
        }
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(lo[i], 0.0f) << "channel " << i;
        EXPECT_LE(hi[i], 1.0f) << "channel " << i;
        // Each channel must span more than 0.3 across the three scales, so a constant output
        // fails.
        EXPECT_GT(hi[i] - lo[i], 0.3f) << "channel " << i << " barely varies";
    }
}

TEST_F(ShaderLibrary, VolumeOnAFullFrameFieldKeepsTheColour) {
    // Every field channel 1: no gradients, so diffuse 1, no rim, no highlight, no occlusion.
    std::vector<float> ones(8 * 8 * 4, 1.0f);
    GLuint field = vyrtest::MakeFloatTexture(8, 8, ones);
    const std::string probe =
        "void main() { fragColor = vec4( vol3D( args.rgb, i_uv, 1.0 ), 1.0 ); }\n";
    // A 4×4 target samples the 8×8 field, so every pixel reads a value of 1.
    const std::vector<float> out = Probe(probe, 0.8f, 0.3f, 0.1f, 0.0f, 4, 4, field);
    for (size_t i = 0; i < out.size(); i += 4) {
        EXPECT_NEAR(out[i], 0.8f, 1e-5);
        EXPECT_NEAR(out[i + 1], 0.3f, 1e-5);
        EXPECT_NEAR(out[i + 2], 0.1f, 1e-5);
    }
    glDeleteTextures(1, &field);
}

TEST_F(ShaderLibrary, MaskAtHonoursScopeAndSource) {
    const std::string probe =
        "void main() { fragColor = vec4( maskAt( vec2( 0.5 ) ) ); }\n";
    struct Case {
        float scope, source;
        float mask;
    } cases[] = {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 1.0f}};
    // A transparent input: only the scope or the source can make it count as person.
    GLuint transparent = vyrtest::MakeTexture(1, 1, {0, 0, 0, 0});
    for (const Case& c : cases) {
        EXPECT_TRUE(program_.Compile(ffglqs::Plugin::VertexSource(), ProbeSource(probe)));
        vyrtest::TestTarget target(1, 1, GL_RGBA32F);
        glBindTexture(GL_TEXTURE_2D, transparent);  // after the target, which leaves unit 0 empty
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, 1, 1);
        glUseProgram(program_.GetGLID());
        program_.Set("Scope", c.scope);
        program_.Set("Mask_Source", c.source);
        // The luma key is fixed at 0.12 in every case, so only scope and source vary.
        program_.Set("Luma_Key", 0.12f);
        program_.Set("maxUV", 1.0f, 1.0f);
        quad_.Draw();
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Every channel holds the same mask, so the red channel is enough to check.
        EXPECT_FLOAT_EQ(target.ReadFloat()[0], c.mask) << c.scope << " " << c.source;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &transparent);
}

}  // namespace
