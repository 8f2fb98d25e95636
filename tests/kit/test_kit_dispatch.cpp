// The kit and the dispatch, in process, with a small effect of the tests' own: instance
// life, hooks, parameter bookkeeping and the kit's fragment program on real GL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ffgl/FFGLAbi.h"
#include "ffgl/ffglqs/Plugin.h"
#include "support/GLTest.h"

// Declared here so the tests drive the kit's dispatch directly in this process, as a host would
// drive the exported entry point.
FFGL_EXPORT FFMixed FFGL_CALL plugMain(uint32_t functionCode, FFMixed input, FFInstanceID instanceID);

namespace {

// How often each hook of KitTestEffect ran. The tests compare these counts after instantiating,
// processing and releasing.
struct Counters {
    int constructed = 0, destroyed = 0, connects = 0, disconnects = 0, inits = 0, cleans = 0, renders = 0;
};
// Shared by every test in this file. Only the KitGL fixture resets it, and it does so after the
// prototype exists, so the counts it sees are instances only.
Counters gCounters;
// Read by the constructor, so it affects only instances made after it is set. KitGL clears it on
// both setup and teardown so that one test cannot leave later instances broken.
bool gBrokenShader = false;

// A small effect whose hooks count themselves and then defer to the kit. It has a ranged parameter
// at index 0, an option at index 1 and a text parameter at index 2, and the dispatch queries below
// address them by those indices.
class KitTestEffect : public ffglqs::Effect {
public:
    // The order of the AddParam calls fixes the parameter indices. Only parameter 0 gets a display
    // name; the others show their plain name.
    KitTestEffect() {
        ++gCounters.constructed;
        AddParam(ffglqs::ParamRange::Create("Gain", 0.5f, {0.0f, 2.0f}));
        AddParam(ffglqs::ParamOption::Create("Channel_Mode", {"Red", "Green", "Blue"}, 1));
        AddParam(ffglqs::ParamText::Create("Label", "hello"));
        SetParamDisplayName(0, "Gain Amount");
        // The broken body names an undeclared identifier, so compiling the fragment program fails.
        // The good body scales the input by the uniform Gain, which the kit declares from the
        // parameter's name.
        SetFragmentShader(gBrokenShader ? "void main() { fragColor = undefinedThing; }\n"
                                        : "void main() { fragColor = texture( inputTexture, i_uv ) * Gain; }\n");
    }
    ~KitTestEffect() override { ++gCounters.destroyed; }
    FFResult Connect() override {
        ++gCounters.connects;
        return FF_SUCCESS;
    }
    FFResult Disconnect() override {
        ++gCounters.disconnects;
        return FF_SUCCESS;
    }
    FFResult Init() override {
        ++gCounters.inits;
        return FF_SUCCESS;
    }
    void Clean() override { ++gCounters.cleans; }
    // Counts the frame, then lets the kit's Effect draw it; a refused record must not reach this
    // hook.
    FFResult Render(ProcessOpenGLStruct* pGL) override {
        ++gCounters.renders;
        return ffglqs::Effect::Render(pGL);
    }
};

// Registers the factory with the kit, so that plugMain can make KitTestEffect objects for the
// prototype and for instances.
const CFFGLPluginInfo gInfo(CreateInstance<KitTestEffect>, "KTST", "Kit Test", 2, 1, 1, 0, FF_EFFECT, "", "");

// Calls without an instance go to the plugin as a whole rather than to one instance.
FFMixed Call(uint32_t code, FFMixed input, FFInstanceID instance = nullptr) { return plugMain(code, input, instance); }
// The UIntValue of the result carries FF_SUCCESS or FF_FAIL for calls that return a status.
uint32_t CallP(uint32_t code, const void* p, FFInstanceID instance = nullptr) {
    return Call(code, FFMixedFromPointer(p), instance).UIntValue;
}
uint32_t CallU(uint32_t code, uint32_t v, FFInstanceID instance = nullptr) {
    return Call(code, FFMixedFromUInt(v), instance).UIntValue;
}

// An option parameter stores an element index. 1.4 stores 1. Anything past the last element,
// negative or not finite stores 0, and a default past the end (7 with one element) also becomes 0.
TEST(KitParams, OptionValuesAreIndicesAndOutOfRangeBecomesZero) {
    ffglqs::ParamOption option("Mode", {"A", "B", "C"}, 2);
    EXPECT_EQ(option.GetValue(), 2.0f);
    EXPECT_EQ(option.GetDefault(), 2.0f);
    ASSERT_EQ(option.GetElements().size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(option.GetElements()[i].value, static_cast<float>(i));
    struct Case {
        float sent, stored;
    } cases[] = {{1.0f, 1.0f}, {2.0f, 2.0f}, {1.4f, 1.0f}, {3.0f, 0.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}, {INFINITY, 0.0f}};
    for (const Case& c : cases) {
        option.SetValue(c.sent);
        EXPECT_EQ(option.GetValue(), c.stored) << "sent " << c.sent;
    }
    EXPECT_EQ(ffglqs::ParamOption("Bad", {"A"}, 7).GetDefault(), 0.0f);
}

// A ranged parameter is not clamped to its range: 3.5 stays 3.5 although the range ends at 1.
TEST(KitParams, RangedValuesAreUsedAsSent) {
    ffglqs::ParamRange range("Amount", 0.25f, {0.0f, 1.0f});
    range.SetValue(3.5f);
    EXPECT_EQ(range.GetValue(), 3.5f);
    EXPECT_EQ(range.GetType(), FF_TYPE_STANDARD);
}

// Lookup is exact and case-sensitive, with no prefix match and no trimming. A null name gives null
// instead of a crash.
TEST(KitParams, FindByNameIsExact) {
    KitTestEffect effect;
    EXPECT_EQ(effect.FindParamIndex("Gain"), 0);
    EXPECT_EQ(effect.FindParamIndex("Channel_Mode"), 1);
    EXPECT_EQ(effect.FindParamIndex("gain"), -1);
    EXPECT_EQ(effect.FindParamIndex("Gai"), -1);
    EXPECT_EQ(effect.FindParamIndex("Gain "), -1);
    EXPECT_EQ(effect.FindParam(nullptr), nullptr);
    EXPECT_EQ(effect.FindParam("Gain")->GetValue(), 0.5f);
}

// The header carries the kit's fixed uniforms, and a float uniform follows for each parameter in
// order, options included. The text parameter Label gets no uniform.
TEST(KitParams, FragmentSourceHasHeaderThenOneUniformPerParameter) {
    KitTestEffect effect;
    const std::string source = effect.BuildFragmentSource("BODY");
    EXPECT_EQ(source,
              "#version 410 core\nout vec4 fragColor;\nuniform vec2 resolution;\nuniform float time;\n"
              "uniform float deltaTime;\nuniform int frame;\nuniform float bpm;\nuniform float phase;\n"
              "in vec2 i_uv;\nuniform sampler2D inputTexture;\nuniform float Gain;\nuniform float Channel_Mode;\n"
              "BODY");
}

// No instance is passed; FF_INITIALISE_V2 makes the prototype that answers every query here.
TEST(KitDispatch, ParameterQueriesComeFromThePrototype) {
    ASSERT_EQ(CallU(FF_INITIALISE_V2, 0), FF_SUCCESS);
    EXPECT_EQ(CallU(FF_GET_NUM_PARAMETERS, 0), 3u);
    EXPECT_STREQ(static_cast<const char*>(Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(1)).PointerValue),
                 "Channel_Mode");
    EXPECT_EQ(FFMixedToFloat(Call(FF_GET_PARAMETER_DEFAULT, FFMixedFromUInt(0))), 0.5f);
    EXPECT_STREQ(static_cast<const char*>(Call(FF_GET_PARAMETER_DEFAULT, FFMixedFromUInt(2)).PointerValue), "hello");
    EXPECT_EQ(CallU(FF_GET_PARAMETER_TYPE, 0), FF_TYPE_STANDARD);
    EXPECT_EQ(CallU(FF_GET_PARAMETER_TYPE, 1), FF_TYPE_OPTION);
    EXPECT_EQ(CallU(FF_GET_PARAMETER_TYPE, 2), FF_TYPE_TEXT);
    EXPECT_EQ(CallU(FF_GET_NUM_PARAMETER_ELEMENTS, 1), 3u);
    // Parameter 1, element 2: the third option, "Blue".
    GetParameterElementNameStruct element{1, 2};
    EXPECT_STREQ(static_cast<const char*>(Call(FF_GET_PARAMETER_ELEMENT_NAME, FFMixedFromPointer(&element)).PointerValue),
                 "Blue");
    GetParameterElementValueStruct value{1, 2};
    EXPECT_EQ(FFMixedToFloat(Call(FF_GET_PARAMETER_ELEMENT_VALUE, FFMixedFromPointer(&value))), 2.0f);
    // Asks for the range of parameter 0, made with {0, 2}, so the maximum is 2.
    GetRangeStruct range{0, {}};
    EXPECT_EQ(CallP(FF_GET_RANGE, &range), FF_SUCCESS);
    EXPECT_EQ(range.range.max, 2.0f);

    // Display names are copied into the host's buffer, cut to fit with a terminator.
    char buffer[8];
    // Filled with 'x' so that a missing terminator would show as extra characters in the
    // comparison.
    std::memset(buffer, 'x', sizeof buffer);
    GetStringStruct display{0, {buffer, sizeof buffer}};
    EXPECT_EQ(CallP(FF_GET_PARAMETER_DISPLAY_NAME, &display), FF_SUCCESS);
    // Eight bytes hold seven characters and the terminator, so "Gain Amount" is cut to "Gain Am".
    EXPECT_STREQ(buffer, "Gain Am");
    char big[32];
    GetStringStruct plain{1, {big, sizeof big}};
    EXPECT_EQ(CallP(FF_GET_PARAMETER_DISPLAY_NAME, &plain), FF_SUCCESS);
    EXPECT_STREQ(big, "Channel_Mode");  // the kit shows the name until the effect sets another

    // A plugin that registered no thumbnail says so, and writes no size.
    GetThumbnailStruct thumbnail{7, 9, nullptr};
    EXPECT_EQ(CallP(FF_GET_THUMBNAIL, &thumbnail), FF_FAIL);
    EXPECT_EQ(thumbnail.width, 7u);
    EXPECT_EQ(thumbnail.height, 9u);
}

// An instance ID is the address of the CFFGLPlugin base, which is how ARefusedRecordIsNoFrame
// casts it back. Going through the base keeps the address the dispatch expects.
FFInstanceID AsInstance(KitTestEffect& effect) { return static_cast<CFFGLPlugin*>(&effect); }

// The instances are made directly, so this needs no GL context. Both pointers are held before
// comparing, so one shared buffer would make both show the same text.
TEST(KitDispatch, EachInstanceAnswersItsDisplayInABufferOfItsOwn) {
    // Two host threads asking two instances at once must not overwrite each other's text.
    KitTestEffect a, b;
    SetParameterStruct set{0, FFMixedFromFloat(2.0f)};
    ASSERT_EQ(CallP(FF_SET_PARAMETER, &set, AsInstance(b)), FF_SUCCESS);
    const char* shownA = static_cast<const char*>(Call(FF_GET_PARAMETER_DISPLAY, FFMixedFromUInt(0), AsInstance(a)).PointerValue);
    const char* shownB = static_cast<const char*>(Call(FF_GET_PARAMETER_DISPLAY, FFMixedFromUInt(0), AsInstance(b)).PointerValue);
    EXPECT_STREQ(shownA, "0.500000");
    EXPECT_STREQ(shownB, "2.000000");
}

// Good values go in first: time 3.5, tempo 128, phase 0.25. Every later refusal must leave these
// three unchanged.
TEST(KitDispatch, NonFiniteTimeAndBeatAreRefusedAndTheOldValuesStay) {
    KitTestEffect effect;
    double time = 3.5;
    ASSERT_EQ(CallP(FF_SET_TIME, &time, AsInstance(effect)), FF_SUCCESS);
    SetBeatinfoStruct beat{128.0f, 0.25f};
    ASSERT_EQ(CallP(FF_SET_BEATINFO, &beat, AsInstance(effect)), FF_SUCCESS);
    // Covers NaN and both infinities.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        time = bad;
        EXPECT_EQ(CallP(FF_SET_TIME, &time, AsInstance(effect)), FF_FAIL);
        // The bad value is tried as the tempo and as the phase separately, so that each field is
        // checked on its own.
        const SetBeatinfoStruct badBeats[] = {{static_cast<float>(bad), 0.5f}, {90.0f, static_cast<float>(bad)}};
        for (const SetBeatinfoStruct& b : badBeats) EXPECT_EQ(CallP(FF_SET_BEATINFO, &b, AsInstance(effect)), FF_FAIL);
        EXPECT_EQ(effect.GetHostTime(), 3.5);
        EXPECT_EQ(effect.GetBpm(), 128.0f);
        EXPECT_EQ(effect.GetBarPhase(), 0.25f);
    }
    // Large and negative finite values are times and tempos like any other.
    time = -1e12;
    EXPECT_EQ(CallP(FF_SET_TIME, &time, AsInstance(effect)), FF_SUCCESS);
    EXPECT_EQ(effect.GetHostTime(), -1e12);
}

// Runs only with a headless GL context; without one, GLTest marks the test skipped and SetUp
// returns early.
class KitGL : public vyrtest::GLTest {
protected:
    void SetUp() override {
        vyrtest::GLTest::SetUp();
        if (IsSkipped()) return;
        gBrokenShader = false;
        // The prototype exists before counting starts, so the counters see instances only.
        ASSERT_EQ(CallU(FF_INITIALISE_V2, 0), FF_SUCCESS);
        gCounters = Counters{};
    }
    // Clears the flag before the base teardown, so that a test which failed midway still restores
    // the good shader.
    void TearDown() override {
        gBrokenShader = false;
        vyrtest::GLTest::TearDown();
    }
};

TEST_F(KitGL, UnconnectedInstanceIsConnectedOnceAndProcessesFrames) {
    constexpr int kW = 8, kH = 4;
    vyrtest::TestTarget host(kW, kH);
    std::vector<uint8_t> pixels(kW * kH * 4, 0);
    // Every pixel is red 100 with alpha 200, and green and blue are 0.
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 100, pixels[i + 3] = 200;
    GLuint input = vyrtest::MakeTexture(kW, kH, pixels);
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glViewport(0, 0, kW, kH);

    FFGLViewportStruct viewport{0, 0, kW, kH};
    // Failure comes back as FF_FAIL in the same field as the pointer, so both null and FF_FAIL are
    // ruled out.
    FFInstanceID instance = Call(FF_INSTANTIATE_GL, FFMixedFromPointer(&viewport)).PointerValue;
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(reinterpret_cast<uintptr_t>(instance), uintptr_t{FF_FAIL});
    // Init ran once, at instantiation. Connect has not run yet; it waits for the first frame.
    EXPECT_EQ(gCounters.inits, 1);

    // Defaults came from the prototype; the instance's own values are independent.
    SetParameterStruct set{};
    set.ParameterNumber = 0;
    set.NewParameterValue = FFMixedFromFloat(2.0f);
    EXPECT_EQ(CallP(FF_SET_PARAMETER, &set, instance), FF_SUCCESS);
    EXPECT_EQ(FFMixedToFloat(Call(FF_GET_PARAMETER, FFMixedFromUInt(0), instance)), 2.0f);
    // The prototype's default is still 0.5 after the instance changed its own value.
    EXPECT_EQ(FFMixedToFloat(Call(FF_GET_PARAMETER_DEFAULT, FFMixedFromUInt(0))), 0.5f);
    EXPECT_STREQ(static_cast<const char*>(Call(FF_GET_PARAMETER_DISPLAY, FFMixedFromUInt(0), instance).PointerValue),
                 "2.000000");
    // A text parameter has no display string.
    EXPECT_EQ(CallU(FF_GET_PARAMETER_DISPLAY, 2, instance), FF_FAIL);  // text parameter
    // Past the last parameter get and set fail; a value that is not finite is refused
    // and the old one stays.
    EXPECT_EQ(CallU(FF_GET_PARAMETER, 9, instance), FF_FAIL);
    set.NewParameterValue = FFMixedFromFloat(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(CallP(FF_SET_PARAMETER, &set, instance), FF_FAIL);
    EXPECT_EQ(FFMixedToFloat(Call(FF_GET_PARAMETER, FFMixedFromUInt(0), instance)), 2.0f);
    set.ParameterNumber = 9;
    set.NewParameterValue = FFMixedFromFloat(1.0f);
    EXPECT_EQ(CallP(FF_SET_PARAMETER, &set, instance), FF_FAIL);
    SetParameterStruct text{};
    text.ParameterNumber = 2;
    // A text value is passed as a pointer to its characters, and reading it back returns the new
    // text.
    text.NewParameterValue = FFMixedFromPointer("world");
    EXPECT_EQ(CallP(FF_SET_PARAMETER, &text, instance), FF_SUCCESS);
    EXPECT_STREQ(static_cast<const char*>(Call(FF_GET_PARAMETER, FFMixedFromUInt(2), instance).PointerValue), "world");

    // The fields are the content size, then the allocated size, then the texture name; here the
    // content fills the whole allocation.
    FFGLTextureStruct record{kW, kH, kW, kH, input};
    FFGLTextureStruct* records[1] = {&record};
    ProcessOpenGLStruct process{1, records, host.framebuffer};
    // Three frames, but the connect count below stays at 1.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(CallP(FF_PROCESS_OPENGL, &process, instance), FF_SUCCESS);
    EXPECT_EQ(gCounters.connects, 1);
    EXPECT_EQ(gCounters.renders, 3);
    EXPECT_NO_GL_ERROR();

    // Gain 2 doubles the premultiplied input: red 100 -> 200, alpha 200 -> 255 (clamped).
    const std::vector<uint8_t> out = host.ReadBytes();
    // Red is 100 × 2 = 200. Alpha is 200 × 2 = 400, which the 8-bit target clamps to 255.
    EXPECT_NEAR(out[0], 200, 1);
    EXPECT_EQ(out[3], 255);

    // Releasing runs Disconnect and Clean once each and destroys the instance, which brings
    // destroyed level with constructed.
    EXPECT_EQ(CallU(FF_DEINSTANTIATE_GL, 0, instance), FF_SUCCESS);
    EXPECT_EQ(gCounters.disconnects, 1);
    EXPECT_EQ(gCounters.cleans, 1);
    EXPECT_EQ(gCounters.destroyed, gCounters.constructed);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &input);
}

TEST_F(KitGL, ARefusedRecordIsNoFrame) {
    constexpr int kW = 8, kH = 4;
    vyrtest::TestTarget host(kW, kH);
    GLuint input = vyrtest::MakeTexture(kW, kH, std::vector<uint8_t>(kW * kH * 4, 255));
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glViewport(0, 0, kW, kH);
    FFGLViewportStruct viewport{0, 0, kW, kH};
    FFInstanceID instance = Call(FF_INSTANTIATE_GL, FFMixedFromPointer(&viewport)).PointerValue;
    ASSERT_NE(instance, nullptr);
    // Read through the instance itself, so the test can watch its frame count directly.
    const ffglqs::FrameClock& clock = static_cast<KitTestEffect*>(static_cast<CFFGLPlugin*>(instance))->GetClock();

    FFGLTextureStruct record{kW, kH, kW, kH, input};
    FFGLTextureStruct* records[1] = {&record};
    ProcessOpenGLStruct good{1, records, host.framebuffer};
    ASSERT_EQ(CallP(FF_PROCESS_OPENGL, &good, instance), FF_SUCCESS);
    // No input texture: the clock does not move and nothing is drawn.
    FFGLTextureStruct* none[1] = {nullptr};
    // Zero inputs, a null record array and a null record: each must be refused before Render runs.
    const ProcessOpenGLStruct bad[] = {{0, records, host.framebuffer}, {1, nullptr, host.framebuffer},
                                       {1, none, host.framebuffer}};
    for (const ProcessOpenGLStruct& b : bad) EXPECT_EQ(CallP(FF_PROCESS_OPENGL, &b, instance), FF_FAIL);
    // Only the first good frame counted; the refused calls moved neither the clock nor the render
    // count.
    EXPECT_EQ(clock.frame(), 1);
    EXPECT_EQ(gCounters.renders, 1);
    ASSERT_EQ(CallP(FF_PROCESS_OPENGL, &good, instance), FF_SUCCESS);
    EXPECT_EQ(clock.frame(), 2);
    EXPECT_NO_GL_ERROR();

    EXPECT_EQ(CallU(FF_DEINSTANTIATE_GL, 0, instance), FF_SUCCESS);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &input);
}

TEST_F(KitGL, FailedInitialisationLeavesNothingBehind) {
    // A prototype made with the good shader answers the queries; the instance is broken.
    gBrokenShader = true;
    // Counts shared GL programs before the attempt, to show afterwards that the failed instance
    // kept none.
    const size_t programsBefore = ffglex::FFGLShader::SharedProgramCount();
    // Captures standard output, because the kit prints the compiler's log there.
    testing::internal::CaptureStdout();
    FFGLViewportStruct viewport{0, 0, 16, 16};
    const FFMixed result = Call(FF_INSTANTIATE_GL, FFMixedFromPointer(&viewport));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.UIntValue, FF_FAIL);
    EXPECT_NE(log.find("Fragment Shader error: "), std::string::npos) << log;
    // The object built for the failed instance was destroyed, not leaked.
    EXPECT_EQ(gCounters.constructed, gCounters.destroyed);
    EXPECT_EQ(gCounters.cleans, 2);  // once inside the kit, once by the dispatch: harmless
    EXPECT_EQ(ffglex::FFGLShader::SharedProgramCount(), programsBefore);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KitGL, PaddedInputIsReadInsideItsContentArea) {
    // Content 4x4 in an 8x8 allocation: the padding is red, the content green.
    constexpr int kW = 4, kH = 4;
    std::vector<uint8_t> content(kW * kH * 4, 0);
    // The content is opaque green.
    for (size_t i = 0; i < content.size(); i += 4) content[i + 1] = 255, content[i + 3] = 255;
    GLuint input = vyrtest::MakeTexture(kW, kH, content, 8, 8);
    {
        // Fill the padding with red so that reading it would show.
        std::vector<uint8_t> red(8 * 8 * 4, 0);
        for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
        glBindTexture(GL_TEXTURE_2D, input);
        // The whole 8×8 allocation is painted red first, and the green content is written over its
        // corner after. Reversing these two steps would hide the content.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, content.data());
        // Nearest filtering: any texel outside the content would show unblended.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    vyrtest::TestTarget host(16, 16);
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glViewport(0, 0, 16, 16);
    FFGLViewportStruct viewport{0, 0, 16, 16};
    FFInstanceID instance = Call(FF_INSTANTIATE_GL, FFMixedFromPointer(&viewport)).PointerValue;
    ASSERT_NE(instance, nullptr);
    SetParameterStruct set{};
    // ParameterNumber stays 0, so this sets Gain to 1 and the output should repeat the input
    // unchanged.
    set.NewParameterValue = FFMixedFromFloat(1.0f);
    ASSERT_EQ(CallP(FF_SET_PARAMETER, &set, instance), FF_SUCCESS);
    // The content is 4×4 in an 8×8 allocation, so the plugin must scale its coordinates to half
    // the texture.
    FFGLTextureStruct record{kW, kH, 8, 8, input};
    FFGLTextureStruct* records[1] = {&record};
    ProcessOpenGLStruct process{1, records, host.framebuffer};
    ASSERT_EQ(CallP(FF_PROCESS_OPENGL, &process, instance), FF_SUCCESS);
    const std::vector<uint8_t> out = host.ReadBytes();
    int redPixels = 0;
    // Counts pixels with red above 8, which leaves room for rounding. Any sample taken from the
    // padding would show up as red.
    for (size_t i = 0; i < out.size(); i += 4) redPixels += out[i] > 8;
    EXPECT_EQ(redPixels, 0);
    EXPECT_EQ(CallU(FF_DEINSTANTIATE_GL, 0, instance), FF_SUCCESS);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &input);
}

}  // namespace
