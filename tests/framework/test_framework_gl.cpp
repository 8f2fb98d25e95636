// The framework on real GL: programs and targets, their sharing and life cycle, the
// field group rules, the assembled variants and the blit path.
#include <gtest/gtest.h>

#include <memory>

#include "ffgl/ffglex/FFGLShader.h"
#include "fx/FxTarget.h"
#include "platform/HeadlessGL.h"
#include "platform/Platform.h"
#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/GLTest.h"

namespace {

using fx::FXBaseTestAccess;
using vyrtest::TestEffect;

// 64 × 36 is 16:9, so the field takes the bound's 480 width and a height of 480 × 36 / 64 = 270,
// which a later test checks.
constexpr int kW = 64, kH = 36;

class FrameworkGL : public vyrtest::GLTest {
protected:
    // When the GL base fixture skips, the test stops here with no input texture made.
    void SetUp() override {
        vyrtest::GLTest::SetUp();
        if (IsSkipped()) return;
        // An opaque disc of radius 10 px centred at (32, 18), on every test's shared input.
        input_ = vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, kW / 2.0f, kH / 2.0f, 10, 250, 200, 100));
    }
    void TearDown() override {
        // input_ stays 0 when SetUp returned early, so only a texture that was made is deleted.
        if (input_) glDeleteTextures(1, &input_);
        vyrtest::GLTest::TearDown();
    }
    GLuint input_ = 0;
};

TEST_F(FrameworkGL, TargetAllocationRefusesTwiceAndReleasesCleanly) {
    fx::FxTarget target;
    ASSERT_TRUE(target.Allocate(32, 16, GL_RGBA16F));
    const GLuint texture = target.texture();
    // A second Allocate on a valid target is refused and keeps the first texture and its 32 × 16
    // size; it does not replace it.
    EXPECT_FALSE(target.Allocate(8, 8, GL_RGBA8));
    EXPECT_EQ(target.texture(), texture);
    EXPECT_EQ(target.width(), 32);
    target.Release();
    EXPECT_FALSE(target.valid());
    // Release deletes the GL texture, not just the handle: the old name no longer names a texture.
    EXPECT_FALSE(glIsTexture(texture));
    target.Release();  // harmless
    // A zero width is refused and leaves the target invalid.
    EXPECT_FALSE(target.Allocate(0, 16, GL_RGBA8));
    EXPECT_FALSE(target.valid());
    EXPECT_NO_GL_ERROR();
}

// Shared targets are keyed by size: two acquisitions of 40 × 20 get one entry holding two
// references.
TEST_F(FrameworkGL, SharedTargetsAreCountedPerContextAndSize) {
    const size_t before = fx::FxSharedTarget::Count();
    fx::FxSharedTarget* a = nullptr;
    fx::FxSharedTarget* b = nullptr;
    ASSERT_TRUE(fx::FxSharedTarget::Acquire(a, 40, 20));
    ASSERT_TRUE(fx::FxSharedTarget::Acquire(b, 40, 20));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->references, 2);
    const GLuint texture = a->target.texture();
    // Drop clears the caller's pointer and drops one reference; the texture lives while b still
    // holds the entry.
    fx::FxSharedTarget::Drop(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_TRUE(glIsTexture(texture));  // still held by b
    // Acquiring a size the pointer already holds adds no reference: the count stays 1.
    ASSERT_TRUE(fx::FxSharedTarget::Acquire(b, 40, 20));  // same size: no change
    EXPECT_EQ(b->references, 1);
    ASSERT_TRUE(fx::FxSharedTarget::Acquire(a, 40, 20));
    // Acquiring another size moves b to a new entry and lets go of the old one, which a still
    // holds; the old texture goes only when a drops it.
    ASSERT_TRUE(fx::FxSharedTarget::Acquire(b, 30, 20));  // b moves; the old entry lives on for a
    EXPECT_NE(a, b);
    EXPECT_TRUE(glIsTexture(texture));
    fx::FxSharedTarget::Drop(a);
    EXPECT_FALSE(glIsTexture(texture));
    fx::FxSharedTarget::Drop(b);
    EXPECT_EQ(fx::FxSharedTarget::Count(), before);
    EXPECT_NO_GL_ERROR();
}

// Two rounds of initialise, one frame and release: each round compiles the same programs and, once
// the host is destroyed, leaves as many GL names as before it.
TEST_F(FrameworkGL, InitialisationCompilesTheFixedSetAgainAfterRelease) {
    Petla petla;
    const vyrtest::GLNameCensus before = vyrtest::GLNameCensus::Take();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(vyrtest::InitEffect(petla, kW, kH));
        // The list is compared in order, so the order of programs is checked too; Petla's own
        // sprite and finish programs follow the framework's.
        EXPECT_EQ(FXBaseTestAccess::ReadyPrograms(petla),
                  (std::vector<std::string>{"mask downsample", "dual blur", "field tiles", "field tile lists",
                                            "downsample tiles", "motion history", "physics", "input stabiliser",
                                            "input tiles", "input tile lists", "field stabiliser", "sprite table",
                                            "sprites", "sprite tiles", "sprite clear", "finish tiles"}));
        vyrtest::TestTarget host(kW, kH);
        ASSERT_EQ(vyrtest::ProcessFrame(petla, host, input_, kW, kH), FF_SUCCESS);
        EXPECT_EQ(FXBaseTestAccess::FieldSize(petla).height, 270);  // 480 × 36 / 64
        // The physics starts cold in both rounds: release resets its warmup, so the counter reads
        // 1 after one frame each time.
        EXPECT_EQ(FXBaseTestAccess::Physics(petla).warmup().counter, 1);  // a cold start each time
        // The host is destroyed before the census so that its own framebuffer and texture do not
        // count.
        host.Destroy();
        petla.DeInitGL();
        EXPECT_TRUE(FXBaseTestAccess::ReadyPrograms(petla).empty());
        EXPECT_EQ(FXBaseTestAccess::FieldSize(petla).width, 0);
        EXPECT_EQ(vyrtest::GLNameCensus::Take(), before) << "round " << round;
    }
    petla.DeInitGL();  // a second release is harmless
    EXPECT_NO_GL_ERROR();
}

// A test effect with pre and state switched on gets "state", "pre" and "inertia low-pass",
// programs Petla's list above lacks, and none of Petla's sprite or finish programs.
TEST_F(FrameworkGL, VariantProgramsCompileOnlyWhenSwitchedOn) {
    TestEffect::Options options;
    options.pre = options.state = true;
    // Both entries return values far outside the half-float range, so each component shows whether
    // it was clamped.
    options.source = "vec4 fxPre( vec2 p ) { return vec4( 1e6, -1e6, 0.5, 1.0 ); }\n"
                     "vec4 fxState( vec2 p ) { return vec4( -1.0, 2.0, 1e6, 0.25 ); }\n"
                     "void main() { fragColor = srcPM( i_uv ); }\n";
    TestEffect effect(options);
    ASSERT_TRUE(vyrtest::InitEffect(effect, kW, kH));
    EXPECT_EQ(FXBaseTestAccess::ReadyPrograms(effect),
              (std::vector<std::string>{"mask downsample", "dual blur", "field tiles", "field tile lists",
                                        "downsample tiles", "motion history", "state", "pre", "physics",
                                        "input stabiliser", "input tiles", "input tile lists", "field stabiliser",
                                        "inertia low-pass"}));

    // The entries clamp into the half-float range: pre to ±65000, state to 0..65000.
    struct Case {
        // Pre clamps symmetrically: 1e6 becomes 65000, −1e6 becomes −65000. State clamps to
        // 0..65000: −1 becomes 0, 1e6 becomes 65000, 2 and 0.25 pass unchanged.
        fx::FxProgram* program;
        float expected[4];
    } cases[] = {{&FXBaseTestAccess::Pre(effect).program(), {65000.0f, -65000.0f, 0.5f, 1.0f}},
                 {&FXBaseTestAccess::State(effect).program(), {0.0f, 2.0f, 65000.0f, 0.25f}}};
    for (const Case& c : cases) {
        fx::FxTarget target;
        ASSERT_TRUE(target.Allocate(4, 4, GL_RGBA32F));
        // A 32-bit float target, so the target itself does not clamp; the values read are those
        // the programs wrote.
        fx::RunDraw(fx::FxDraw("variant", *c.program, target).Set("maxUV", 1.0f, 1.0f), FXBaseTestAccess::Quad(effect));
        float pixel[4];
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
        // The programs write one constant colour, so any single pixel serves.
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_FLOAT, pixel);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(pixel[i], c.expected[i]) << i;
        target.Release();
    }
    effect.DeInitGL();
    EXPECT_NO_GL_ERROR();
}

TEST_F(FrameworkGL, GenericInertiaAtZeroLeavesTheCoordinateAlone) {
    // An effect that does not ride the body gets the framework's displacement; with
    // Inertia at 0 (or at rest) it must read the input exactly where it is.
    TestEffect::Options options;
    // Any displacement of fxUV from i_uv is scaled by 1000 around 0.5, so even a 0.0001 UV shift
    // moves the channel to 0.6 and fails the exact comparison.
    options.source = "void main() { fragColor = vec4( fxUV - i_uv, 0.0, 1.0 ) * 1000.0 + vec4( 0.5 ); }\n";
    TestEffect effect(options);
    // The effect must use the framework's displacement for this test to reach it.
    ASSERT_TRUE(effect.genericInertiaSwitch());
    ASSERT_TRUE(vyrtest::InitEffect(effect, kW, kH));
    // The input disc never moves, so with Inertia at 1 the body is at rest and the coordinate must
    // still be untouched.
    for (float inertia : {0.0f, 1.0f}) {
        ASSERT_TRUE(vyrtest::SetParam(effect, "Inertia", inertia));
        vyrtest::TestTarget host(kW, kH, GL_RGBA32F);
        ASSERT_EQ(vyrtest::ProcessFrame(effect, host, input_, kW, kH), FF_SUCCESS);
        const std::vector<float> out = host.ReadFloat();
        for (size_t i = 0; i < out.size(); i += 4) {
            ASSERT_FLOAT_EQ(out[i], 0.5f) << "inertia " << inertia;
            ASSERT_FLOAT_EQ(out[i + 1], 0.5f) << "inertia " << inertia;
        }
    }
    effect.DeInitGL();
}

TEST_F(FrameworkGL, InstancesInOneContextShareProgramsAndScaledOutput) {
    Petla first, second;
    const size_t programsBefore = ffglex::FFGLShader::SharedProgramCount();
    const size_t targetsBefore = fx::FxSharedTarget::Count();
    ASSERT_TRUE(vyrtest::InitEffect(first, kW, kH));
    const size_t programsAfterFirst = ffglex::FFGLShader::SharedProgramCount();
    ASSERT_TRUE(vyrtest::InitEffect(second, kW, kH));
    // The second instance compiles nothing new: it reuses the programs the first one registered in
    // this context.
    EXPECT_EQ(ffglex::FFGLShader::SharedProgramCount(), programsAfterFirst);
    EXPECT_EQ(FXBaseTestAccess::MainProgram(first).GetGLID(), FXBaseTestAccess::MainProgram(second).GetGLID());

    vyrtest::TestTarget host(kW, kH);
    for (Petla* petla : {&first, &second}) {
        // Option 3 is the 50% render scale.
        ASSERT_TRUE(vyrtest::SetParam(*petla, "Render_Scale", 3.0f));  // 50%
        ASSERT_EQ(vyrtest::ProcessFrame(*petla, host, input_, kW, kH), FF_SUCCESS);
    }
    ASSERT_NE(FXBaseTestAccess::ScaledOutput(first), nullptr);
    EXPECT_EQ(FXBaseTestAccess::ScaledOutput(first), FXBaseTestAccess::ScaledOutput(second));
    // The two instances share a single scaled output target, so only one shared target is added in
    // all.
    EXPECT_EQ(fx::FxSharedTarget::Count(), targetsBefore + 1);
    const GLuint sharedTexture = FXBaseTestAccess::ScaledOutput(second)->target.texture();
    const GLuint mainProgram = FXBaseTestAccess::MainProgram(second).GetGLID();

    // Releasing one instance keeps the shared texture and program alive for the other, which still
    // draws a frame; only the last release deletes them and returns both counts.
    first.DeInitGL();
    EXPECT_TRUE(glIsTexture(sharedTexture));
    EXPECT_TRUE(glIsProgram(mainProgram));
    ASSERT_EQ(vyrtest::ProcessFrame(second, host, input_, kW, kH), FF_SUCCESS);
    second.DeInitGL();
    EXPECT_FALSE(glIsTexture(sharedTexture));
    EXPECT_FALSE(glIsProgram(mainProgram));
    EXPECT_EQ(fx::FxSharedTarget::Count(), targetsBefore);
    EXPECT_EQ(ffglex::FFGLShader::SharedProgramCount(), programsBefore);
    EXPECT_NO_GL_ERROR();
}

TEST_F(FrameworkGL, TwoContextsNeverShare) {
    Petla first;
    ASSERT_TRUE(vyrtest::InitEffect(first, kW, kH));
    const size_t programs = ffglex::FFGLShader::SharedProgramCount();
    vyr::HeadlessGL other;
    // Creating a second headless context makes it current, so the next instance registers under
    // another context key.
    ASSERT_TRUE(other.Create(4, 1)) << other.error();
    // The contexts are told apart by the current context key; the assertion proves the second
    // instance initialises outside the shared test context.
    EXPECT_NE(platform::CurrentGLContextKey(), vyrtest::SharedTestContext());
    {
        Petla second;
        ASSERT_TRUE(vyrtest::InitEffect(second, kW, kH));
        // main and its build without the volume shading, both also without the motion
        // reveal, the flowers' table and quads, the finish's three tile programs, and the
        // sixteen fixed framework programs again (the physics' quiet tiles, the downsample
        // of a finite input and the vertical blur that steadies its output among them)
        EXPECT_EQ(ffglex::FFGLShader::SharedProgramCount(), programs + 25);
        second.DeInitGL();
    }
    other.Destroy();
    // The shared test context is made current again; the count is back to the first instance's
    // programs only.
    ASSERT_TRUE(vyrtest::EnsureHeadlessGL());
    EXPECT_EQ(ffglex::FFGLShader::SharedProgramCount(), programs);
    first.DeInitGL();
    EXPECT_NO_GL_ERROR();
}

TEST_F(FrameworkGL, FieldHeightChangeReallocatesTheGroup) {
    Petla petla;
    // Field targets of 480 × 270 first, then a change of height only, to 360.
    ASSERT_TRUE(vyrtest::InitEffect(petla, 1920, 1080));
    ASSERT_TRUE(FXBaseTestAccess::EnsureFieldTargets(petla, 480, 270));
    // A frame time of 10 s is recorded; without the reset below, 10.5 s would give a clamped step
    // rather than the default.
    petla.SetTime(10.0);
    FXBaseTestAccess::UpdateFrameStep(petla);
    const GLuint oldMask = FXBaseTestAccess::MaskFieldTarget(petla).texture();

    // An odd viewport, to show that reallocating the field targets restores the host's viewport.
    glViewport(3, 4, 50, 60);
    ASSERT_TRUE(FXBaseTestAccess::EnsureFieldTargets(petla, 480, 360));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{3, 4, 50, 60}));
    EXPECT_NE(FXBaseTestAccess::MaskFieldTarget(petla).texture(), oldMask);
    EXPECT_EQ(FXBaseTestAccess::MaskFieldTarget(petla).height(), 360);
    EXPECT_EQ(FXBaseTestAccess::MaskFields(petla).intermediate().height(), 360);
    // Reallocation forgets the last frame time, so the next step falls back to 1/60 s.
    EXPECT_LT(FXBaseTestAccess::LastFrameTime(petla), 0.0);
    petla.SetTime(10.5);
    FXBaseTestAccess::UpdateFrameStep(petla);
    EXPECT_FLOAT_EQ(petla.frameStep(), 1.0f / 60);
    petla.DeInitGL();
    EXPECT_NO_GL_ERROR();
}

TEST_F(FrameworkGL, HalfScaleDrawsOffscreenAndBlitsTheWholeViewport) {
    // Full frame, no flowers, no tint: the effect reproduces its input, so the blit's
    // result must cover the viewport like the input does.
    Petla petla;
    ASSERT_TRUE(vyrtest::InitEffect(petla, kW, kH));
    // Full frame scope, no flowers and no tint make the output equal the input; option 3 halves
    // the render size to 32 × 18.
    for (auto [name, value] : {std::pair{"Scope", 0.0f}, {"Density", 0.0f}, {"Body_Tint", 0.0f},
                               {"Render_Scale", 3.0f}})
        ASSERT_TRUE(vyrtest::SetParam(petla, name, value));
    std::vector<uint8_t> opaque(kW * kH * 4, 0);
    // Opaque input of 60, 180, 0, 255.
    for (size_t i = 0; i < opaque.size(); i += 4) opaque[i] = 60, opaque[i + 1] = 180, opaque[i + 3] = 255;
    GLuint input = vyrtest::MakeTexture(kW, kH, opaque);

    vyrtest::TestTarget host(kW, kH);
    // Magenta: any host pixel the blit misses keeps it and fails the colour check below.
    host.Clear(1, 0, 1, 1);
    // The host framebuffer and viewport are bound before capture, matching the state set up before
    // the direct call below.
    const vyrtest::GLStateSnapshot before = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
        glViewport(0, 0, kW, kH);
        return vyrtest::GLStateSnapshot::Capture();
    }();
    ASSERT_EQ(vyrtest::ProcessFrame(petla, host, input, kW, kH), FF_SUCCESS);
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glViewport(0, 0, kW, kH);
    // Width, height, hardware width, hardware height and texture handle, the input fully used.
    FFGLTextureStruct record{kW, kH, kW, kH, input};
    FFGLTextureStruct* records[1] = {&record};
    ProcessOpenGLStruct process{1, records, host.framebuffer};
    // A second frame through the FFGL entry point itself, with the host's framebuffer given as the
    // target; the GL state after it must equal the snapshot.
    ASSERT_EQ(petla.ProcessOpenGL(&process), FF_SUCCESS);
    EXPECT_EQ(vyrtest::GLStateSnapshot::Capture(), before);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const fx::FxSharedTarget* scaled = FXBaseTestAccess::ScaledOutput(petla);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->width, 32);
    EXPECT_EQ(scaled->height, 18);
    const std::vector<uint8_t> out = host.ReadBytes();
    for (size_t i = 0; i < out.size(); i += 4) {
        // A tolerance of 2 allows for 8-bit rounding through the half-size texture; alpha must
        // stay exactly opaque.
        ASSERT_NEAR(out[i], 60, 2) << "pixel " << i / 4;
        ASSERT_NEAR(out[i + 1], 180, 2) << "pixel " << i / 4;
        ASSERT_NEAR(out[i + 2], 0, 2) << "pixel " << i / 4;
        ASSERT_EQ(out[i + 3], 255) << "pixel " << i / 4;
    }
    petla.DeInitGL();
    glDeleteTextures(1, &input);
    EXPECT_NO_GL_ERROR();
}

// Records the order in which the driver calls the effect hooks.
class HookRecorder : public fx::FXBase {
public:
    // The brand is switched on before Setup, so the assembled fragment source carries FX_BRAND 1.
    explicit HookRecorder(bool brand) {
        if (brand) EnableBrand();
        Setup("void main() { fragColor = srcPM( i_uv / maxUV ); }\n", false, 0, 0);
    }
    void AfterFields() override { calls.push_back("AfterFields"); }
    // Records whether the program passed in is the one bound when the hook runs.
    void BrandUniforms(GLuint program) override {
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        calls.push_back(static_cast<GLuint>(current) == program ? "BrandUniforms(main bound)" : "BrandUniforms(?)");
    }
    void BeforeDraw() override { calls.push_back("BeforeDraw"); }
    void AfterDraw() override { calls.push_back("AfterDraw"); }
    void BrandFinish() override { calls.push_back("BrandFinish"); }
    std::vector<std::string> calls;
};

TEST_F(FrameworkGL, HooksRunInFrameOrder) {
    for (bool brand : {false, true}) {
        HookRecorder effect(brand);
        ASSERT_TRUE(vyrtest::InitEffect(effect, kW, kH));
        vyrtest::TestTarget host(kW, kH);
        ASSERT_EQ(vyrtest::ProcessFrame(effect, host, input_, kW, kH), FF_SUCCESS);
        // Without the brand only three hooks run; with it, BrandUniforms comes between AfterFields
        // and BeforeDraw with the main program bound, and BrandFinish comes last.
        const std::vector<std::string> expected =
            brand ? std::vector<std::string>{"AfterFields", "BrandUniforms(main bound)", "BeforeDraw", "AfterDraw",
                                             "BrandFinish"}
                  : std::vector<std::string>{"AfterFields", "BeforeDraw", "AfterDraw"};
        EXPECT_EQ(effect.calls, expected);
        EXPECT_NE(effect.GetFragmentText().find(brand ? "#define FX_BRAND 1" : "#define FX_BRAND 0"),
                  std::string::npos);
        effect.DeInitGL();
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(FrameworkGL, SteadyFramesCreateNoGLObjects) {
    Petla petla;
    ASSERT_TRUE(vyrtest::InitEffect(petla, kW, kH));
    // Option 2 is the 75% scale, so the frames also use the shared scaled target and the blit.
    ASSERT_TRUE(vyrtest::SetParam(petla, "Render_Scale", 2.0f));
    vyrtest::TestTarget host(kW, kH);
    // Three frames at 1/60 s apart warm up every target and program before the census.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(vyrtest::ProcessFrame(petla, host, input_, kW, kH, kW, kH, i / 60.0), FF_SUCCESS);
    const vyrtest::GLNameCensus warm = vyrtest::GLNameCensus::Take();
    for (int i = 3; i < 8; ++i) ASSERT_EQ(vyrtest::ProcessFrame(petla, host, input_, kW, kH, kW, kH, i / 60.0), FF_SUCCESS);
    // Five more frames must allocate no GL name at all: the census equals the warm one.
    EXPECT_EQ(vyrtest::GLNameCensus::Take(), warm);
    petla.DeInitGL();
    EXPECT_NO_GL_ERROR();
}

}  // namespace
