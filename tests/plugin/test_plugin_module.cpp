// The built module, loaded with dlopen and driven through plugMain as a host would.
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/GLTest.h"
#include "support/PluginLibrary.h"

using vyrtest::PluginLibrary;

namespace {

// A function-local static, so the module is opened on first use and then shared by every test in
// the process. Anything the module keeps, such as its stored log callback or its initialised
// state, carries over from one test to the next.
const PluginLibrary& Plugin() {
    static PluginLibrary library(VYR_PLUGIN_PATH);
    return library;
}

class PluginModule : public ::testing::Test {
protected:
    // Each test stops at once if the module did not load, and the failure shows the loader's own
    // error text.
    void SetUp() override { ASSERT_TRUE(Plugin().loaded()) << Plugin().error(); }
};

TEST_F(PluginModule, ExportsOnlyTheTwoEntryPoints) {
    // nm -D --defined-only lists only the dynamic symbols the module defines, not the ones it
    // imports. The path is single-quoted so a build directory with spaces still forms one
    // argument.
    const std::string command = std::string("nm -D --defined-only '") + VYR_PLUGIN_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], kind[8], name[400];
        // Each nm line reads "address kind name". A line that does not give three fields is
        // skipped. Each width is one less than its buffer, which leaves room for the terminator.
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3) symbols.insert(name);
    }
    // pclose returns nm's exit status, so a missing or failing nm shows up here rather than as an
    // empty symbol set.
    ASSERT_EQ(pclose(pipe), 0) << "nm failed";
    // The comparison is between sets, so order does not matter. One extra exported symbol, or one
    // missing entry point, fails the test.
    EXPECT_EQ(symbols, (std::set<std::string>{"plugMain", "SetLogCallback"}));
}

TEST_F(PluginModule, InformationRecordHasTheExactBytes) {
    // Pointer-valued answers come back in the PointerValue member of the mixed return value.
    const auto* info = static_cast<const PluginInfoStruct*>(Plugin().Call(FF_GET_INFO).PointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_EQ(std::memcmp(info->PluginUniqueID, "VYRP", 4), 0);
    // The name field is a fixed 16 bytes. Comparing all 16 checks that the padding after "Vyr
    // Petla" is zeros, not just that the text matches.
    const char expectedName[16] = {'V', 'y', 'r', ' ', 'P', 'e', 't', 'l', 'a', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(info->PluginName, expectedName, 16), 0);
    EXPECT_EQ(info->PluginType, FF_EFFECT);

    const auto* extended =
        static_cast<const PluginExtendedInfoStruct*>(Plugin().Call(FF_GET_EXTENDED_INFO).PointerValue);
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->PluginMajorVersion, 1u);
    EXPECT_EQ(extended->PluginMinorVersion, 0u);
    // Both strings must be real, empty strings, not null pointers.
    ASSERT_NE(extended->Description, nullptr);
    EXPECT_STREQ(extended->Description, "");
    ASSERT_NE(extended->About, nullptr);
    EXPECT_STREQ(extended->About, "");
    EXPECT_EQ(extended->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(extended->FreeFrameExtendedDataBlock, nullptr);
}

TEST_F(PluginModule, UnhandledAndRetiredCodesFail) {
    // This covers retired codes, codes with no handler and values far past the defined range, such
    // as 0xFFFF. Each must give FF_FAIL.
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 25u, 26u, 27u, 28u, 29u, 30u, 52u, 100u, 0xFFFFu}) {
        EXPECT_EQ(Plugin().CallU(code), FF_FAIL) << "code " << code;
    }
}

TEST_F(PluginModule, InstanceCodesFailWithoutAnInstance) {
    SetParameterStruct set{};
    double time = 1.0;
    SetBeatinfoStruct beat{120.0f, 0.5f};
    // No instance is passed, so every instance-bound code must refuse rather than dereference
    // anything.
    for (uint32_t code : {7u, 9u, 16u, 19u, 21u, 22u, 40u, 49u}) {
        EXPECT_EQ(Plugin().CallU(code, 0), FF_FAIL) << "code " << code;
    }
    // Well-formed records do not help: without an instance, the pointer-taking calls fail too.
    EXPECT_EQ(Plugin().CallP(FF_SET_PARAMETER, &set), FF_FAIL);
    EXPECT_EQ(Plugin().CallP(FF_SET_TIME, &time), FF_FAIL);
    EXPECT_EQ(Plugin().CallP(FF_SET_BEATINFO, &beat), FF_FAIL);
}

TEST_F(PluginModule, ParameterCountIsAnsweredBeforeInitialise) {
    // De-initialise drops the prototype; the next query makes a new one on demand.
    EXPECT_EQ(Plugin().CallU(FF_DEINITIALISE), FF_SUCCESS);
    const uint32_t count = Plugin().CallU(FF_GET_NUM_PARAMETERS);
    // Only a value other than FF_FAIL counts as an answer. The count must then stay the same once
    // the module is initialised again.
    EXPECT_NE(count, FF_FAIL);
    EXPECT_EQ(Plugin().CallU(FF_INITIALISE_V2), FF_SUCCESS);
    EXPECT_EQ(Plugin().CallU(FF_GET_NUM_PARAMETERS), count);
}

TEST_F(PluginModule, CapabilitiesAreAnsweredAsRegistered) {
    struct Case {
        uint32_t capability;
        uint32_t answer;
    } cases[] = {{FF_CAP_SET_TIME, 1}, {FF_CAP_MINIMUM_INPUT_FRAMES, 1}, {FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
                 {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0}, {0, 0}, {4, 0}, {15, 0}, {99, 0}};
    // The three registered capabilities answer 1. Top-left orientation answers 0, and so do
    // unknown codes such as 0, 4, 15 and 99.
    for (const Case& c : cases) EXPECT_EQ(Plugin().CallU(FF_GET_PLUGIN_CAPS, c.capability), c.answer) << c.capability;
}

TEST_F(PluginModule, QueriesOutsideTheParameterRange) {
    const uint32_t count = Plugin().CallU(FF_GET_NUM_PARAMETERS);
    // Valid indices run from 0 to count−1, so count is the first index out of range.
    EXPECT_EQ(Plugin().Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(count)).PointerValue, nullptr);
    EXPECT_EQ(Plugin().CallU(FF_GET_PARAMETER_DEFAULT, count), FF_FAIL);
    EXPECT_EQ(Plugin().CallU(FF_GET_PARAMETER_TYPE, count), FF_FAIL);
    // Range, visibility and group fail too, and leave the host's record alone.
    GetRangeStruct range{count, {5.0f, 6.0f}};
    EXPECT_EQ(Plugin().CallP(FF_GET_RANGE, &range), FF_FAIL);
    EXPECT_EQ(range.range.min, 5.0f);
    EXPECT_EQ(range.range.max, 6.0f);
    EXPECT_EQ(Plugin().CallU(FF_GET_PARAMETER_VISIBILITY, count), FF_FAIL);
    // The buffer is pre-filled with "x"; it must still read "x" after the failed call.
    char group[8] = {'x', 0};
    GetStringStruct request{count, {group, sizeof group}};
    EXPECT_EQ(Plugin().CallP(FF_GET_PARAMETER_GROUP, &request), FF_FAIL);
    EXPECT_STREQ(group, "x");
}

TEST_F(PluginModule, FixedAnswersForEveryParameter) {
    const uint32_t count = Plugin().CallU(FF_GET_NUM_PARAMETERS);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(Plugin().CallU(FF_GET_PARAMETER_USAGE, i), FF_USAGE_STANDARD);
        EXPECT_EQ(Plugin().CallU(FF_GET_PARAMETER_VISIBILITY, i), 1u);
        EXPECT_EQ(Plugin().CallU(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, i), 0u);
        EXPECT_EQ(Plugin().CallU(FF_GET_NUM_ELEMENT_SEPARATORS, i), 0u);
        GetSeparatorElementIndexStruct separator{i, 0};
        // Even with an in-range parameter index, the separator index query fails.
        EXPECT_EQ(Plugin().CallP(FF_GET_SEPARATORELEMENT_INDEX, &separator), FF_FAIL);
        GetFileParameterExtensionStruct extension{i, 0};
        EXPECT_EQ(Plugin().Call(FF_GET_FILE_PARAMETER_EXTENSION, FFMixedFromPointer(&extension)).PointerValue,
                  nullptr);
        // The buffer is pre-filled with "xxx", so success has to overwrite it with an empty,
        // terminated string.
        char group[8] = {'x', 'x', 'x', 0};
        GetStringStruct request{i, {group, sizeof group}};
        EXPECT_EQ(Plugin().CallP(FF_GET_PARAMETER_GROUP, &request), FF_SUCCESS);
        EXPECT_STREQ(group, "");
    }
    // No short name is offered, and thumbnail requests fail.
    EXPECT_EQ(Plugin().Call(FF_GET_PLUGIN_SHORT_NAME).PointerValue, nullptr);
    GetThumbnailStruct thumbnail{0, 0, nullptr};
    EXPECT_EQ(Plugin().CallP(FF_GET_THUMBNAIL, &thumbnail), FF_FAIL);
}

// The guides in both packages list the controls from packaging/doc/controls.txt: every
// control in the plugin's order, with the default the plugin gives it.
TEST_F(PluginModule, PackagedGuideGivesEachControlItsDefault) {
    std::ifstream file(std::string(VYR_SOURCE_DIR) + "/packaging/doc/controls.txt");
    ASSERT_TRUE(file.good());
    struct Listed {
        std::string name, value;
    };
    std::vector<Listed> listed;
    std::string line;
    while (std::getline(file, line)) {
        const size_t open = line.find('['), close = line.find(']');
        // A control line starts with exactly two spaces (the third character is not a space) and
        // holds "[...]". For example, "  Speed   [0.5]" gives the name "Speed" and the value
        // "0.5". All other lines are ignored.
        if (line.rfind("  ", 0) != 0 || line[2] == ' ' || open == std::string::npos || close < open) continue;
        std::string name = line.substr(2, open - 2);
        // This trims the padding between the name and the bracket.
        name.erase(name.find_last_not_of(' ') + 1);
        listed.push_back({name, line.substr(open + 1, close - open - 1)});
    }
    const uint32_t count = Plugin().CallU(FF_GET_NUM_PARAMETERS);
    // The counts must match exactly, so guide line i can be paired with parameter i.
    ASSERT_EQ(listed.size(), count);
    for (uint32_t i = 0; i < count; ++i) {
        char display[64] = {};
        GetStringStruct displayRequest{i, {display, sizeof display}};
        ASSERT_EQ(Plugin().CallP(FF_GET_PARAMETER_DISPLAY_NAME, &displayRequest), FF_SUCCESS);
        // The display name is attached to every failure reported below it.
        SCOPED_TRACE(display);
        EXPECT_EQ(listed[i].name, display);
        const float value = FFMixedToFloat(Plugin().Call(FF_GET_PARAMETER_DEFAULT, FFMixedFromUInt(i)));
        if (Plugin().CallU(FF_GET_PARAMETER_TYPE, i) == FF_TYPE_OPTION) {
            // For an option parameter, the default is an element index. A default of 2.0 selects
            // element 2, and that element's label must match the guide's bracket text.
            GetParameterElementNameStruct element{i, static_cast<uint32_t>(value)};
            const auto* label = static_cast<const char*>(
                Plugin().Call(FF_GET_PARAMETER_ELEMENT_NAME, FFMixedFromPointer(&element)).PointerValue);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(listed[i].value, label);
        } else {
            // Plain parameters compare the guide's number to the default within a few units in the
            // last place.
            EXPECT_FLOAT_EQ(std::stof(listed[i].value), value);
        }
    }
}

TEST_F(PluginModule, LogCallbackIsStoredWithoutBeingCalled) {
    ASSERT_NE(Plugin().logCallbackSetter(), nullptr);
    // The counter is static so the lambda needs no capture and converts to a plain function
    // pointer.
    static int calls = 0;
    Plugin().logCallbackSetter()([](const char*) { ++calls; });
    EXPECT_EQ(Plugin().CallU(FF_INITIALISE_V2), FF_SUCCESS);
    EXPECT_EQ(calls, 0);
    // The callback is cleared because the module is shared, and later tests must not call into
    // this lambda.
    Plugin().logCallbackSetter()(nullptr);
}

// ---- instances on real GL ----

class PluginModuleGL : public vyrtest::GLTest {
protected:
    void SetUp() override {
        vyrtest::GLTest::SetUp();
        // Without a headless context the base class skips the test, and nothing here may touch GL.
        if (IsSkipped()) return;
        ASSERT_TRUE(Plugin().loaded()) << Plugin().error();
        ASSERT_EQ(Plugin().CallU(FF_INITIALISE_V2), FF_SUCCESS);
    }
};

TEST_F(PluginModuleGL, InstanceLifeLeavesGLAsItFoundIt) {
    constexpr int kW = 64, kH = 36;
    vyrtest::TestTarget host(kW, kH);
    std::vector<uint8_t> pixels(kW * kH * 4);
    // The input is one opaque colour, (200, 100, 50, 255), in every pixel.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 200, pixels[i + 1] = 100, pixels[i + 2] = 50, pixels[i + 3] = 255;
    }
    GLuint input = vyrtest::MakeTexture(kW, kH, pixels);

    // The host's framebuffer and viewport are set before instantiation, just as a host would leave
    // them.
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glViewport(0, 0, kW, kH);
    FFInstanceID instance = Plugin().Instantiate(kW, kH);
    ASSERT_NE(instance, nullptr);
    // There is exactly one input: slot 0 is in use and slot 1 fails.
    EXPECT_EQ(Plugin().CallU(FF_GET_IN_PUT_STATUS, 0, instance), FF_INPUT_INUSE);
    EXPECT_EQ(Plugin().CallU(FF_GET_IN_PUT_STATUS, 1, instance), FF_FAIL);
    // Enabling top-left orientation fails, which matches the capability query that answers 0.
    EXPECT_EQ(Plugin().CallU(FF_ENABLE_PLUGIN_CAP, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, instance), FF_FAIL);

    // The snapshot is taken after instantiation. Each processed frame must then restore the GL
    // state to it exactly.
    const vyrtest::GLStateSnapshot before = vyrtest::GLStateSnapshot::Capture();
    for (int frame = 0; frame < 3; ++frame) {
        // Time steps by 1/60 per frame, and the beat phase goes 0, 0.25, 0.5.
        double time = frame / 60.0;
        ASSERT_EQ(Plugin().CallP(FF_SET_TIME, &time, instance), FF_SUCCESS);
        SetBeatinfoStruct beat{120.0f, 0.25f * frame};
        ASSERT_EQ(Plugin().CallP(FF_SET_BEATINFO, &beat, instance), FF_SUCCESS);
        // Never connected by the host: processing connects it.
        ASSERT_EQ(Plugin().Process(instance, input, kW, kH, kW, kH, host.framebuffer), FF_SUCCESS);
        EXPECT_EQ(vyrtest::GLStateSnapshot::Capture(), before);
        EXPECT_NO_GL_ERROR();
    }
    EXPECT_EQ(Plugin().CallU(FF_DEINSTANTIATE_GL, 0, instance), FF_SUCCESS);
    EXPECT_NO_GL_ERROR();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &input);
}

TEST_F(PluginModuleGL, ProcessWithoutInputTextureFails) {
    vyrtest::TestTarget host(32, 32);
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glViewport(0, 0, 32, 32);
    FFInstanceID instance = Plugin().Instantiate(32, 32);
    ASSERT_NE(instance, nullptr);
    // There are three malformed calls: zero inputs, one input slot holding a null record, and no
    // record at all.
    ProcessOpenGLStruct noInputs{0, nullptr, host.framebuffer};
    EXPECT_EQ(Plugin().CallP(FF_PROCESS_OPENGL, &noInputs, instance), FF_FAIL);
    FFGLTextureStruct* nullRecord[1] = {nullptr};
    ProcessOpenGLStruct nullInput{1, nullRecord, host.framebuffer};
    EXPECT_EQ(Plugin().CallP(FF_PROCESS_OPENGL, &nullInput, instance), FF_FAIL);
    EXPECT_EQ(Plugin().CallP(FF_PROCESS_OPENGL, nullptr, instance), FF_FAIL);
    EXPECT_EQ(Plugin().CallU(FF_DEINSTANTIATE_GL, 0, instance), FF_SUCCESS);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(PluginModuleGL, InstantiateWithoutViewportFails) {
    EXPECT_EQ(Plugin().CallP(FF_INSTANTIATE_GL, nullptr), FF_FAIL);
}

// ---- GL entry points ----

TEST(PluginEntryPoints, AFailedFirstLoadFailsEveryLaterInstantiation) {
    std::string whyNot;
    // The test is skipped, not failed, on machines with no headless OpenGL 4.1 core context.
    if (!vyrtest::EnsureHeadlessGL(&whyNot)) GTEST_SKIP() << "no headless OpenGL 4.1 core context: " << whyNot;
    // A private copy of the module, so its once-per-process loader state is fresh whatever
    // this process ran before.
    const std::string copy = ::testing::TempDir() + "VyrPetla_entry_points.so";
    {
        // The inner scope closes both streams, so the copy is complete on disk before it is
        // loaded.
        std::ifstream in(VYR_PLUGIN_PATH, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    PluginLibrary fresh(copy.c_str());
    // Removing the file after loading leaves the mapped module usable, under POSIX unlink
    // semantics.
    std::remove(copy.c_str());
    ASSERT_TRUE(fresh.loaded()) << fresh.error();
    ASSERT_EQ(fresh.CallU(FF_INITIALISE_V2), FF_SUCCESS);

    // No current context: there is nothing to load the entry points from.
    ASSERT_TRUE(eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    // With no context current, this first instantiation fails. Per the test, the loader state it
    // records makes this module fail later too.
    EXPECT_EQ(fresh.Instantiate(64, 36), nullptr);

    // A context made current later does not bring that module back; the normally loaded
    // one instantiates in it.
    ASSERT_TRUE(vyrtest::EnsureHeadlessGL());
    // The same copy still fails once a context is current again. The shared module, in contrast,
    // instantiates in this context.
    EXPECT_EQ(fresh.Instantiate(64, 36), nullptr);
    FFInstanceID instance = Plugin().Instantiate(64, 36);
    EXPECT_NE(instance, nullptr);
    if (instance) {
        EXPECT_EQ(Plugin().CallU(FF_DEINSTANTIATE_GL, 0, instance), FF_SUCCESS);
    }
    // De-initialising the private copy still succeeds after its instantiations failed.
    EXPECT_EQ(fresh.CallU(FF_DEINITIALISE), FF_SUCCESS);
}

}  // namespace
