// The live tool's logic without a window: playing parameters with keys and controllers, the
// key script, the command line and the newest-picture hand-over.
#include <gtest/gtest.h>

#include <SDL.h>

#include <thread>

#include "ffgl/FFGLAbi.h"
#include "hostlib/Errors.h"
#include "live/Controls.h"
#include "live/LiveOptions.h"
#include "live/Mailbox.h"
#include "live/Window.h"

namespace vyr::live {
namespace {

using host::ToolError;

// A small plugin's worth of parameters of every kind the panel treats differently.
std::vector<ParamInfo> Params() {
    std::vector<ParamInfo> params(5);
    params[0].name = params[0].displayName = "Amount";  // 0..2 standard
    params[0].max = 2.0f;
    params[1].name = params[1].displayName = "Count";
    params[1].type = FF_TYPE_INTEGER;
    params[1].max = 10.0f;
    params[2].name = params[2].displayName = "Palette";
    params[2].type = FF_TYPE_OPTION;
    params[2].labels = {"Garden", "Candy", "Neon"};
    params[2].elementValues = {0.0f, 1.0f, 2.0f};
    params[2].max = 2.0f;
    params[3].name = params[3].displayName = "Title";
    params[3].type = FF_TYPE_TEXT;
    params[4].name = params[4].displayName = "Trails";
    params[4].type = FF_TYPE_BOOLEAN;
    for (uint32_t i = 0; i < params.size(); ++i) params[i].index = i;
    return params;
}

TEST(LivePanel, KeysStepEachKindOfParameterAndStopOrWrapAtTheEnds) {
    struct Case {
        const char* name;
        float start;
        int direction;
        float expected;
        bool changed;
        const char* text;
    };
    const Case cases[] = {
        {"Amount", 1.0f, +1, 1.1f, true, "Amount  1.1"},     // a twentieth of 0..2
        {"Amount", 2.0f, +1, 2.0f, false, "Amount  2"},      // stops at the top
        {"Amount", 0.05f, -1, 0.0f, true, "Amount  0"},      // and at the bottom
        {"Count", 3.0f, +1, 4.0f, true, "Count  4"},         // integers move at least one
        {"Palette", 0.0f, +1, 1.0f, true, "Palette  Candy"},
        {"Palette", 2.0f, +1, 0.0f, true, "Palette  Garden"},  // options go round
        {"Palette", 0.0f, -1, 2.0f, true, "Palette  Neon"},
        {"Palette", 0.9f, +1, 2.0f, true, "Palette  Neon"},  // a value between labels counts as the nearest
        {"Trails", 0.0f, -1, 1.0f, true, "Trails  on"},      // switches toggle whatever the direction
        {"Trails", 1.0f, +1, 0.0f, true, "Trails  off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.start));
        const std::vector<ParamInfo> params = Params();
        std::vector<float> values(params.size(), 0.0f);
        values[host::FindParam(params, c.name).index] = c.start;
        ParamPanel panel(params, values);
        panel.Select(c.name);
        EXPECT_EQ(panel.Step(c.direction), c.changed);
        EXPECT_NEAR(panel.value(panel.selected()), c.expected, 1e-5f);
        EXPECT_EQ(panel.ValueText(panel.selected()), c.text);
    }
}

TEST(LivePanel, SelectionSkipsTextParametersAndGoesRoundTheEnds) {
    ParamPanel panel(Params(), std::vector<float>(5, 0.0f));
    ASSERT_EQ(panel.size(), 4u);  // Title cannot be played
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        seen.push_back(panel.params()[panel.selected()].name);
        panel.Move(1);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Amount", "Count", "Palette", "Trails", "Amount"}));
    panel.Move(-2);
    EXPECT_EQ(panel.params()[panel.selected()].name, "Trails");
    EXPECT_THROW(panel.Select("Title"), ToolError);
    EXPECT_THROW(panel.Select("Nothing"), ToolError);

    ParamPanel empty({}, {});
    empty.Move(1);
    EXPECT_FALSE(empty.Step(1));
}

// 23 rows in a window that fits 19: the rows shown follow the selection, always holding it.
TEST(LivePanel, VisibleRowsFollowTheSelection) {
    std::vector<ParamInfo> params(23);
    for (uint32_t i = 0; i < params.size(); ++i) {
        params[i].index = i;
        params[i].name = params[i].displayName = "P" + std::to_string(i);
    }
    ParamPanel panel(params, std::vector<float>(params.size(), 0.0f));
    struct Step {
        int move;
        size_t fit;
        size_t first, count;
    } steps[] = {
        {0, 19, 0, 19},  {18, 19, 0, 19},  // the last row that fits: nothing moves yet
        {1, 19, 1, 19},  {3, 19, 4, 19},   // one row further each time
        {1, 19, 0, 19},                    // round the end to the first
        {-1, 19, 4, 19},                   // and back round to the last
        {-5, 19, 4, 19},                   // still shown: no scrolling
        {0, 30, 0, 23},                    // room for all
        {0, 0, 17, 1},                     // no room at all: the selected row still shows
        {-17, 5, 0, 5},  {0, 19, 0, 19},   // a taller window shows from the top again
    };
    for (const Step& step : steps) {
        panel.Move(step.move);
        const VisibleRows rows = panel.Visible(step.fit);
        SCOPED_TRACE("selected " + std::to_string(panel.selected()) + ", fit " + std::to_string(step.fit));
        EXPECT_EQ(rows.first, step.first);
        EXPECT_EQ(rows.count, step.count);
        EXPECT_GE(panel.selected(), rows.first);
        EXPECT_LT(panel.selected(), rows.first + rows.count);
    }
}

TEST(LivePanel, ControllerPositionsSpanEachParameter) {
    ParamPanel panel(Params(), std::vector<float>(5, 0.0f));
    struct Case {
        size_t position;
        float amount;
        float expected;
    };
    const Case cases[] = {
        {0, 0.5f, 1.0f}, {0, 1.7f, 2.0f},                      // clamped to the range
        {1, 0.44f, 4.0f},                                      // integers rounded
        {2, 0.0f, 0.0f}, {2, 0.5f, 1.0f}, {2, 1.0f, 2.0f},     // options in equal shares
        {3, 0.49f, 0.0f}, {3, 0.5f, 1.0f},                     // switches on from the upper half
    };
    for (const Case& c : cases) {
        panel.SetFromController(c.position, c.amount);
        EXPECT_NEAR(panel.value(c.position), c.expected, 1e-5f) << c.position << " at " << c.amount;
    }
    EXPECT_FALSE(panel.SetFromController(3, 0.9f));  // already on
    EXPECT_FALSE(panel.SetFromController(99, 0.5f));
}

TEST(LiveScript, KeysComeBackInFrameOrderAndBadLinesNameFileAndLine) {
    const std::vector<ScriptKey> keys = ParseScript("# a comment\n5 Tab\n\n0 Right\n  5 Down\n", "keys.txt");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].frame, 0);
    EXPECT_EQ(keys[0].keycode, SDLK_RIGHT);
    EXPECT_EQ(keys[1].keycode, SDLK_TAB);  // same frame: file order kept
    EXPECT_EQ(keys[2].keycode, SDLK_DOWN);

    const std::pair<const char*, const char*> bad[] = {
        {"0 Tab\n1\n", "keys.txt:2: expected \"FRAME KEY\""},
        {"-1 Tab\n", "keys.txt:1: frame must be a whole number of at least 0, not '-1'"},
        {"x Tab\n", "keys.txt:1: frame must be"},
        {"3 Nope\n", "keys.txt:1: unknown key 'Nope'"},
        {"3 Tab Tab\n", "keys.txt:1: unexpected 'Tab' after the key"},
    };
    for (const auto& [text, message] : bad) {
        try {
            ParseScript(text, "keys.txt");
            ADD_FAILURE() << "accepted " << text;
        } catch (const ToolError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(message, 0), 0u) << error.what();
            EXPECT_EQ(error.exitCode(), host::kExitUsage);
        }
    }
}

TEST(LiveOptions, RefusesWhatCannotWork) {
    const std::vector<std::vector<std::string>> bad = {
        {"--screenshot", "x.png"},  // no last frame to take it after
        {"a.mov", "b.mov"},
        {"--frames", "0"},
        {"--window", "0x10"},
        {"--record-format", "avi"},
        {"--overlay=yes"},
        {"--nope"},
    };
    for (const auto& arguments : bad) EXPECT_THROW(ParseLiveOptions(arguments), ToolError) << arguments[0];
    const LiveOptions options = ParseLiveOptions({"clip.mov", "--camera-size=320x240", "--fps", "60", "--step"});
    EXPECT_EQ(options.input, "clip.mov");
    EXPECT_EQ(options.cameraWidth, 320);
    EXPECT_EQ(options.fps, 60.0);
    EXPECT_TRUE(options.step);
}

TEST(LiveWindowFit, PictureKeepsItsAspectCentred) {
    struct Case {
        int w, h, ww, wh;
        Rect expected;
    };
    const Case cases[] = {
        {160, 90, 160, 90, {0, 0, 160, 90}},      // own size: pixel for pixel
        {160, 90, 320, 320, {0, 70, 320, 180}},   // bars above and below
        {160, 90, 400, 90, {120, 0, 160, 90}},    // bars at the sides
        {3, 2, 100, 1, {49, 0, 1, 1}},            // never smaller than a pixel
        {160, 90, 0, 90, {0, 0, 0, 0}},           // a minimised window
    };
    for (const Case& c : cases) {
        const Rect r = FitRect(c.w, c.h, c.ww, c.wh);
        EXPECT_EQ(r.x, c.expected.x) << c.ww << "x" << c.wh;
        EXPECT_EQ(r.y, c.expected.y) << c.ww << "x" << c.wh;
        EXPECT_EQ(r.width, c.expected.width) << c.ww << "x" << c.wh;
        EXPECT_EQ(r.height, c.expected.height) << c.ww << "x" << c.wh;
    }
}

TEST(LiveMailbox, NewestPictureWinsAndEveryReplacedOneIsCounted) {
    Mailbox mailbox;
    host::Image picture(2, 1), taken;
    double seconds = -1.0;
    EXPECT_FALSE(mailbox.Take(taken, seconds, std::chrono::milliseconds(0)));
    for (int i = 0; i < 3; ++i) {
        picture = host::Image(2, 1);
        picture.rgba[0] = static_cast<uint8_t>(i);
        mailbox.Put(picture, i);
    }
    ASSERT_TRUE(mailbox.Take(taken, seconds, std::chrono::milliseconds(0)));
    EXPECT_EQ(taken.rgba[0], 2);
    EXPECT_EQ(seconds, 2.0);
    EXPECT_EQ(mailbox.dropped(), 2);
    EXPECT_EQ(mailbox.delivered(), 3);
    EXPECT_FALSE(mailbox.Take(taken, seconds, std::chrono::milliseconds(0)));  // nothing new: nothing again

    // A waiting consumer wakes for a picture from another thread, and at once when it is closed.
    std::thread producer([&] { mailbox.Put(picture, 7.0); });
    EXPECT_TRUE(mailbox.Take(taken, seconds, std::chrono::seconds(10)));
    producer.join();
    EXPECT_EQ(seconds, 7.0);
    mailbox.Close();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(mailbox.Take(taken, seconds, std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace vyr::live
