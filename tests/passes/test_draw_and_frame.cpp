// The draw routine, the frame record and the target owners on real GL: what a draw
// binds and restores, error reports, clearing without touching host state, `maxUV`
// from the host's record, and move-only targets.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "fx/FxDraw.h"
#include "fx/ShaderText.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/GLTest.h"

namespace {

using fx::FXBaseTestAccess;

// Fragment shader for the draw test: a weighted sum of two textures plus an optional 0.125 offset.
// It uses every kind of record entry: two textures, a vec2 uniform and an int uniform.
constexpr const char* kTwoTextureSum =
    "#version 410 core\n"
    "in vec2 uv;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D a;\n"
    "uniform sampler2D b;\n"
    "uniform vec2 scale;\n"
    "uniform int offsetOn;\n"
    "void main() { fragColor = texture( a, uv ) * scale.x + texture( b, uv ) * scale.y + "
    "(offsetOn == 1 ? vec4( 0.125 ) : vec4( 0.0 )); }\n";

// Fixture for the draw-routine tests; each test releases the GL objects it creates before
// returning.
class DrawRoutine : public vyrtest::GLTest {};

TEST_F(DrawRoutine, BindsTheRecordAndLeavesTheBaseline) {
    fx::FxProgram program;
    ASSERT_TRUE(fx::CompileFramework(program, kTwoTextureSum));
    ffglex::FFGLScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    // Both inputs are 1 × 1, so every fragment samples the same texel and every pixel of the
    // target expects the same colour.
    GLuint a = vyrtest::MakeFloatTexture(1, 1, {0.25f, 0.5f, 0.0f, 1.0f});
    GLuint b = vyrtest::MakeFloatTexture(1, 1, {0.5f, 0.0f, 0.25f, 0.0f});
    fx::FxTarget target;
    // A float format is needed because the expected sums go above 1, and an 8-bit target would
    // clamp them.
    ASSERT_TRUE(target.Allocate(4, 2, GL_RGBA32F));

    // A host framebuffer of its own, an odd viewport and clear colour: all must survive.
    vyrtest::TestTarget host(8, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glViewport(1, 2, 3, 4);
    glClearColor(0.3f, 0.2f, 0.1f, 0.9f);
    // The snapshot is taken after the host's framebuffer, viewport and clear colour are set, so
    // the comparison checks that the draw restores exactly these.
    const vyrtest::GLStateSnapshot before = vyrtest::GLStateSnapshot::Capture();

    fx::FxDraw draw("sum", program, target);
    draw.clear = true;
    // Units 3 and 9 are not adjacent. The second texture goes through the FxTextureRef overload,
    // so both ways of naming a texture are exercised in one draw.
    draw.Texture(3, "a", a).Texture(9, "b", fx::FxTextureRef{b}).Set("scale", 2.0f, 1.0f).SetInt("offsetOn", 1);
    fx::RunDraw(draw, quad);

    vyrtest::GLStateSnapshot after = vyrtest::GLStateSnapshot::Capture();
    // The routine sets the viewport of its draw; the pass group puts the host's back.
    std::copy(before.viewport, before.viewport + 4, after.viewport);
    EXPECT_EQ(after, before);
    EXPECT_EQ(fx::FxDrawChecks::Failures(), 0);

    float pixel[4];
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    // Texel (3, 1) is the far corner of the 4 × 2 target, so the check shows the whole target was
    // covered, not just its origin.
    glReadPixels(3, 1, 1, 1, GL_RGBA, GL_FLOAT, pixel);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Worked values with scale (2, 1) and offsetOn 1: red 0.25·2 + 0.5 + 0.125 = 1.125, green
    // 0.5·2 + 0 + 0.125 = 1.125, blue 0 + 0.25 + 0.125 = 0.375, alpha 1·2 + 0 + 0.125 = 2.125.
    const float expected[4] = {0.25f * 2 + 0.5f + 0.125f, 0.5f * 2 + 0.125f, 0.25f + 0.125f, 2.0f + 0.125f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(pixel[i], expected[i]) << i;

    target.Release();
    glDeleteTextures(1, &a);
    glDeleteTextures(1, &b);
    quad.Release();
    program.Release();
    // Puts the clear colour back to zero, because this test changed it at the host level.
    glClearColor(0, 0, 0, 0);
}

TEST_F(DrawRoutine, ReportsTheDrawThatLeftAnError) {
    fx::FxProgram program;
    ASSERT_TRUE(fx::CompileFramework(program, kTwoTextureSum));
    ffglex::FFGLScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    fx::FxTarget target;
    ASSERT_TRUE(target.Allocate(2, 2, GL_RGBA8));
    // Unit 200 is past every implementation's limit: binding there is GL_INVALID_ENUM.
    fx::RunDraw(fx::FxDraw("bad unit", program, target).Texture(200, "a", 0), quad);
    // One failing draw should give exactly one failure, recorded under that draw's name.
    EXPECT_EQ(fx::FxDrawChecks::Failures(), 1);
    EXPECT_STREQ(fx::FxDrawChecks::FirstFailedDraw(), "bad unit");
    EXPECT_EQ(fx::FxDrawChecks::FirstError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_NO_GL_ERROR();  // consumed, so the next draw is judged on its own
    // The failure counters persist across draws, so they are reset here to let later draws and
    // tests start from zero.
    fx::FxDrawChecks::Reset();
    target.Release();
    quad.Release();
    program.Release();
}

TEST_F(DrawRoutine, ARecordPastItsCapacityIsRefusedNotDrawnWithoutTheRest) {
    // Every entry but the last sets the colour red, the last green: a record that dropped
    // what did not fit would draw red without a word.
    constexpr const char* kColour =
        "#version 410 core\n"
        "in vec2 uv;\n"
        "out vec4 fragColor;\n"
        "uniform sampler2D unused;\n"
        "uniform vec4 colour;\n"
        "void main() { fragColor = colour; }\n";
    fx::FxProgram program;
    ASSERT_TRUE(fx::CompileFramework(program, kColour));
    ffglex::FFGLScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    struct Case {
        const char* what;
        int textures, uniforms;
        bool drawn;
    };
    // Each capacity is tested at its limit and one entry past it. The texture cases add two
    // uniforms, so the draw still contains a red entry followed by the green one.
    const Case cases[] = {
        {"uniforms at capacity", 0, fx::FxDraw::kMaxUniforms, true},
        {"one uniform past capacity", 0, fx::FxDraw::kMaxUniforms + 1, false},
        {"textures at capacity", fx::FxDraw::kMaxTextures, 2, true},
        {"one texture past capacity", fx::FxDraw::kMaxTextures + 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::FxTarget target;
        ASSERT_TRUE(target.Allocate(2, 2, GL_RGBA8));
        fx::FxDraw draw("crowded", program, target);
        // Every texture entry points at the same sampler name with texture 0, on units 0, 1, 2 and
        // so on. The entries only fill the record; they do not change the colour.
        for (int i = 0; i < c.textures; ++i) draw.Texture(static_cast<GLuint>(i), "unused", 0u);
        // This loop writes uniforms − 1 red entries, and the line below adds the green one, for
        // c.uniforms entries in total. For example, kMaxUniforms + 1 gives kMaxUniforms reds
        // followed by one green.
        for (int i = 0; i + 1 < c.uniforms; ++i) draw.Set("colour", 1.0f, 0.0f, 0.0f, 1.0f);
        draw.Set("colour", 0.0f, 1.0f, 0.0f, 1.0f);
        // The target is first cleared to blue, so a refused draw leaves blue behind. That is
        // different from both red (entries dropped) and green (drawn).
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        fx::RunDraw(draw, quad);

        const std::vector<float> texels = vyrtest::ReadTarget(target);
        // A drawn record gives green (0, 1, 0, 1) and a refused one leaves blue (0, 0, 1, 1). Red
        // never matches either expected value.
        const float expected[4] = {0.0f, c.drawn ? 1.0f : 0.0f, c.drawn ? 0.0f : 1.0f, 1.0f};
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(texels[static_cast<size_t>(i)], expected[i]) << i;
        EXPECT_EQ(fx::FxDrawChecks::Failures(), c.drawn ? 0 : 1);
        if (!c.drawn) {
            EXPECT_STREQ(fx::FxDrawChecks::FirstFailedDraw(), "crowded");
            // The failure is flagged as an overflow, which tells it apart from a GL error like the
            // one in the previous test.
            EXPECT_TRUE(fx::FxDrawChecks::FirstOverflowed());
        }
        EXPECT_NO_GL_ERROR();
        fx::FxDrawChecks::Reset();
        target.Release();
    }
    quad.Release();
    program.Release();
}

// The type traits are checked at compile time. Only the GL part below needs a context, so only
// that part is skipped when none is available.
TEST(Targets, AreMoveOnlyAndHandTheirNamesOver) {
    static_assert(!std::is_copy_constructible_v<fx::FxTarget>);
    static_assert(!std::is_copy_assignable_v<fx::FxTarget>);
    static_assert(std::is_nothrow_move_constructible_v<fx::FxTarget>);
    static_assert(!std::is_copy_constructible_v<fx::FxTargetPair>);
    if (!vyrtest::EnsureHeadlessGL()) GTEST_SKIP() << "no headless GL";
    fx::FxTarget first;
    ASSERT_TRUE(first.Allocate(4, 4, GL_RGBA8));
    const GLuint texture = first.texture();
    fx::FxTarget second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.texture(), texture);
    first.Release();  // owns nothing: must not delete the moved texture
    EXPECT_TRUE(glIsTexture(texture));
    fx::FxTarget third;
    ASSERT_TRUE(third.Allocate(2, 2, GL_RGBA8));
    const GLuint replaced = third.texture();
    // Move assignment must delete the texture `third` held before and take over `second`'s
    // texture.
    third = std::move(second);
    EXPECT_FALSE(glIsTexture(replaced)) << "the target moved onto releases what it held";
    EXPECT_EQ(third.texture(), texture);
    third.Release();
    // The last owner's Release deletes the texture, so it was neither leaked nor deleted twice
    // along the way.
    EXPECT_FALSE(glIsTexture(texture));
}

// Texts are looked up by their full path. A bare file name, an unknown path or null gives nullptr,
// while ShaderTextOrEmpty gives an empty string instead.
TEST(ShaderTexts, AreNamedByTheirPath) {
    for (const char* path : {"fx/passes/blit.glsl", "fx/passes/mask_downsample.glsl", "fx/main_wrapper.glsl",
                             "shaders/petla.glsl", "shaders/common_library.glsl"}) {
        const char* text = fx::ShaderText(path);
        ASSERT_NE(text, nullptr) << path;
        // The length check only shows that real text is stored, not just an empty entry.
        EXPECT_GT(std::strlen(text), 10u) << path;
    }
    EXPECT_EQ(fx::ShaderText("blit.glsl"), nullptr);
    EXPECT_EQ(fx::ShaderText("fx/passes/missing.glsl"), nullptr);
    EXPECT_EQ(fx::ShaderText(nullptr), nullptr);
    EXPECT_STREQ(fx::ShaderTextOrEmpty("nothing"), "");
}

class FrameRecord : public vyrtest::GLTest {};

// maxU and maxV are the content size divided by the hardware size in the host's record. For
// example, 32 / 64 = 0.5 and 18 / 32 = 0.5625, and each axis is computed on its own.
TEST_F(FrameRecord, MaxUVFromTheHostsRecord) {
    constexpr int kW = 32, kH = 18;
    vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
    ASSERT_TRUE(vyrtest::InitEffect(effect, kW, kH));
    GLuint input = vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, 16, 9, 6, 200, 100, 50), 64, 32);
    vyrtest::TestTarget host(kW, kH);
    struct Case {
        uint32_t hw, hh;
        float maxU, maxV;
    } cases[] = {
        {64, 32, 0.5f, 18.0f / 32.0f},  // padded
        {32, 18, 1.0f, 1.0f},           // exact
        {64, 18, 0.5f, 1.0f},           // padded along one side only
        {32, 32, 1.0f, 18.0f / 32.0f},
    };
    for (const Case& c : cases) {
        // The record gives the content size 32 × 18 together with this case's hardware size and
        // the input texture.
        FFGLTextureStruct record{kW, kH, c.hw, c.hh, input};
        FFGLTextureStruct* records[1] = {&record};
        ProcessOpenGLStruct process{1, records, host.framebuffer};
        // The host framebuffer and viewport are set again before each frame, because they were
        // unbound after the previous case.
        glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
        glViewport(0, 0, kW, kH);
        ASSERT_EQ(effect.ProcessOpenGL(&process), FF_SUCCESS);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_FLOAT_EQ(FXBaseTestAccess::Frame(effect).maxU, c.maxU) << c.hw << "x" << c.hh;
        EXPECT_FLOAT_EQ(FXBaseTestAccess::Frame(effect).maxV, c.maxV) << c.hw << "x" << c.hh;
    }
    effect.DeInitGL();
    glDeleteTextures(1, &input);
    EXPECT_NO_GL_ERROR();
}

TEST_F(FrameRecord, OffscreenFramesLeaveTheHostsClearColour) {
    constexpr int kW = 32, kH = 18;
    vyrtest::TestEffect effect{vyrtest::TestEffect::Options{}};
    ASSERT_TRUE(vyrtest::InitEffect(effect, kW, kH));
    ASSERT_TRUE(vyrtest::SetParam(effect, "Render_Scale", 3.0f));  // 50 %: main pass offscreen, cleared
    GLuint input = vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, 16, 9, 6, 200, 100, 50));
    vyrtest::TestTarget host(kW, kH);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    // The harness compares the whole state, clear colour included, around the frame.
    ASSERT_EQ(vyrtest::ProcessFrame(effect, host, input, kW, kH), FF_SUCCESS);
    // A non-null scaled output shows the frame really took the offscreen path that clears its own
    // target.
    ASSERT_NE(FXBaseTestAccess::ScaledOutput(effect), nullptr);
    GLfloat colour[4];
    // Reads the clear colour directly, on top of the harness's whole-state check, to confirm that
    // the offscreen clear restored the host's value.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    glClearColor(0, 0, 0, 0);
    effect.DeInitGL();
    glDeleteTextures(1, &input);
}

}  // namespace
