// Preset files: written and read back, the bank's folder and its damaged files, and the glide.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ffgl/FFGLAbi.h"
#include "hostlib/Errors.h"
#include "hostlib/Keys.h"
#include "live/Presets.h"

namespace vyr::live {
namespace {

using host::ParamInfo;

// Five parameters with index equal to position: 0 ranges over 0.02..0.4, 1 is an integer 0..10, 2
// is an option whose label "Deep Sea" holds a space, 3 is text and 4 is a switch.
std::vector<ParamInfo> Params() {
    std::vector<ParamInfo> params(5);
    params[0].name = "Flower_Size";
    params[0].displayName = "Flower Size";
    params[0].min = 0.02f;
    params[0].max = 0.4f;
    params[1].name = params[1].displayName = "Count";
    params[1].type = FF_TYPE_INTEGER;
    params[1].max = 10.0f;
    params[2].name = params[2].displayName = "Palette";
    params[2].type = FF_TYPE_OPTION;
    params[2].labels = {"Garden", "Deep Sea", "Neon"};
    params[2].elementValues = {0.0f, 1.0f, 2.0f};
    params[2].max = 2.0f;
    params[3].name = params[3].displayName = "Title";
    params[3].type = FF_TYPE_TEXT;
    params[4].name = params[4].displayName = "Trails";
    params[4].type = FF_TYPE_BOOLEAN;
    for (uint32_t i = 0; i < params.size(); ++i) params[i].index = i;
    return params;
}

// Makes a fresh temporary folder and removes it with everything in it on destruction, so files the
// tests write don't outlive them.
class TempFolder {
public:
    TempFolder() {
        path_ = (std::filesystem::temp_directory_path() / "vyr-presets-XXXXXX").string();
        // mkdtemp fills in the name in place, and on failure the path is left empty.
        if (!::mkdtemp(path_.data())) path_.clear();
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// 0.123456789f checks that the written text keeps enough digits for an exact float round trip. The
// option is written as its quoted label, the switch as on, and the text parameter is left out.
TEST(PresetFile, ValuesComeBackExactlyAndReadAsKeyframes) {
    const std::vector<ParamInfo> params = Params();
    const std::vector<float> values = {0.123456789f, 7.0f, 1.0f, 0.0f, 1.0f};
    const std::string text = FormatPreset(params, values);
    EXPECT_NE(text.find("0 Palette \"Deep Sea\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0 Trails on\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Title"), std::string::npos) << "text parameters are not kept:\n" << text;
    const Preset preset = ParsePreset(text, "preset-1.txt", params);
    ASSERT_EQ(preset.size(), 4u);
    // Exact equality, not EXPECT_NEAR, because the format must not lose precision; the four values
    // are the five minus Title.
    for (const PresetValue& value : preset) EXPECT_EQ(value.value, values[value.index]) << params[value.index].name;
    // The same text is a keys file: every track holds its value from time 0 on.
    for (const host::KeyTrack& track : host::ParseKeys(text, "preset-1.txt", params))
        EXPECT_EQ(track.ValueAt(5.0), values[track.index]);
}

// Store writes preset 1 through the bank. Presets 2..4 are written by hand at the bank's own
// paths, and 5 is never written.
TEST(PresetFile, DamagedFilesAreNamedWithTheirLineAndTheOthersLoad) {
    TempFolder folder;
    const std::vector<ParamInfo> params = Params();
    PresetBank bank(folder.path(), params);
    bank.Store(1, {0.2f, 3.0f, 2.0f, 0.0f, 0.0f});
    std::ofstream(bank.PathOf(2)) << "# by hand\n0 Count 4\n0 Flower_Size 9\n";  // out of range
    std::ofstream(bank.PathOf(3)) << "0 Count 5\n0 Count low:0..10\n";           // follows the sound
    std::ofstream(bank.PathOf(4)) << "0 Count 6\n";
    ::fflush(stderr);
    testing::internal::CaptureStderr();
    // A second bank reading the same folder sees only the files, not what the first bank holds in
    // memory.
    PresetBank loaded(folder.path(), params);
    loaded.Load();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("vyr-live: preset 2 not loaded: " + bank.PathOf(2) + ":3: parameter Flower Size=9 is out of range"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("vyr-live: preset 3 not loaded: " + bank.PathOf(3) + ":2: a preset holds values"),
              std::string::npos)
        << said;
    // Exactly two lines, one per damaged file: preset 4's good file and the missing preset 5
    // produce no message.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_TRUE(loaded.Has(1));
    EXPECT_FALSE(loaded.Has(2));
    EXPECT_FALSE(loaded.Has(3));
    EXPECT_TRUE(loaded.Has(4));
    EXPECT_FALSE(loaded.Has(5));
    ASSERT_EQ(loaded.Get(4).size(), 1u);
    EXPECT_EQ(loaded.Get(4)[0].value, 6.0f);
    // Preset 1 was stored with five values but holds four, because the text parameter is not kept.
    EXPECT_EQ(loaded.Get(1).size(), 4u);
}

TEST(PresetFile, FolderFollowsXdgConfigHomeAndIsMadeOnStore) {
    TempFolder folder;
    // The variable is saved and restored at the end, so later tests in the same process see the
    // environment as before.
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string before = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    // The default folder is "vyr-petla/presets" under XDG_CONFIG_HOME.
    EXPECT_EQ(DefaultPresetFolder(), folder.path() + "/vyr-petla/presets");
    const std::vector<ParamInfo> params = Params();
    // An empty folder argument makes the bank use the default folder, and Store creates the
    // missing directories.
    PresetBank bank("", params);
    bank.Store(9, {0.1f, 0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/vyr-petla/presets/preset-9.txt"));
    ::setenv("XDG_CONFIG_HOME", "relative/not/allowed", 1);
    // A relative XDG_CONFIG_HOME is not used as the folder's start.
    EXPECT_EQ(DefaultPresetFolder().rfind("relative", 0), std::string::npos);
    if (saved) ::setenv("XDG_CONFIG_HOME", before.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

// The glide starts at time 10 and lasts 2. At 10.5 (a quarter), size is 0.1 + 0.25 * 0.2 = 0.15.
// At 10.99 (0.495 of the way), count is 9 * 0.495 = 4.455, which is held at 4. Palette and Trails
// stay at their old values until the halfway point at 11.
TEST(Morph, NumbersGlideOptionsAndSwitchesChangeHalfway) {
    const std::vector<ParamInfo> params = Params();
    const std::vector<float> from = {0.1f, 0.0f, 0.0f, 0.0f, 0.0f};
    const Preset to = {{0, 0.3f}, {1, 9.0f}, {2, 2.0f}, {4, 1.0f}};
    Morph morph(params, from, to, 10.0, 2.0);
    struct Case {
        double at;
        float size, count, palette, trails;
    } cases[] = {
        {10.0, 0.1f, 0.0f, 0.0f, 0.0f},
        {10.5, 0.15f, 2.0f, 0.0f, 0.0f},  // 2.25 counted in whole steps
        {10.99, 0.199f, 4.0f, 0.0f, 0.0f},
        {11.0, 0.2f, 5.0f, 2.0f, 1.0f},  // halfway: 4.5 rounds up
        {12.0, 0.3f, 9.0f, 2.0f, 1.0f},
    };
    std::vector<float> values = from;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // The glide stays active through each Apply up to and including the one at its end time,
        // and only then reports inactive.
        EXPECT_TRUE(morph.active());
        morph.Apply(c.at, values);
        EXPECT_NEAR(values[0], c.size, 1e-6);
        EXPECT_EQ(values[1], c.count);
        EXPECT_EQ(values[2], c.palette);
        EXPECT_EQ(values[4], c.trails);
    }
    EXPECT_FALSE(morph.active()) << "the glide ends on the preset";

    // A parameter played by hand leaves the glide; no length is a jump.
    Morph dropped(params, from, to, 0.0, 1.0);
    dropped.Drop(0);
    values = from;
    values[0] = 0.33f;
    dropped.Apply(0.5, values);
    EXPECT_EQ(values[0], 0.33f);
    // With length 0, the first Apply sets every target at once and ends the glide.
    Morph jump(params, from, to, 0.0, 0.0);
    jump.Apply(0.0, values);
    EXPECT_EQ(values[1], 9.0f);
    EXPECT_FALSE(jump.active());
}

TEST(Morph, LengthsInBeatsOrSeconds) {
    struct Case {
        const char* text;
        double secondsAt120;
    } cases[] = {{"4", 2.0}, {"0.5", 0.25}, {"2s", 2.0}, {"0", 0.0}};
    // A bare number counts beats, and at 120 BPM a beat lasts 0.5 s: "4" is 2 s and "0.5" is 0.25
    // s. A trailing "s" means seconds, and "0" is allowed.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseMorphLength(c.text).Seconds(120.0), c.secondsAt120) << c.text;
    // Refused: empty text, a lone "s", a negative length, a word, a space before "s", the huge
    // "1e9" and "nan".
    for (const char* bad : {"", "s", "-1", "four", "2 s", "1e9", "nan"}) {
        EXPECT_THROW(ParseMorphLength(bad), host::ToolError) << bad;
    }
}

}  // namespace
}  // namespace vyr::live
