// Command-line and parameter parsing of vyr-render, on the CPU against a made-up parameter table.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "ffgl/FFGLAbi.h"
#include "hostlib/Errors.h"
#include "hostlib/Keys.h"
#include "hostlib/Params.h"
#include "hostlib/Png.h"
#include "render/Options.h"

namespace vyr::render {

using namespace host;
namespace {

// Builds a ParamInfo with only index, names, type and range set; labels, elementValues and
// defaultValue keep whatever ParamInfo itself starts them at. The type falls back to
// FF_TYPE_STANDARD, a plain ranged number.
ParamInfo Ranged(uint32_t index, std::string name, std::string display, float min, float max, uint32_t type = FF_TYPE_STANDARD) {
    ParamInfo p;
    p.index = index;
    p.name = std::move(name);
    p.displayName = std::move(display);
    p.type = type;
    p.min = min;
    p.max = max;
    return p;
}

// Every parsing and key test resolves against this table. Each entry's index equals its position
// in the vector, which the case tables rely on when they expect setting.index or a track's index.
std::vector<ParamInfo> Table() {
    ParamInfo palette = Ranged(0, "Palette", "Palette", 0, 2, FF_TYPE_OPTION);
    palette.labels = {"Garden", "Candy", "Neon"};
    // elementValues pairs with labels by position, so "Neon" resolves to 2. A numeric option value
    // must be one of these: "Palette=3" is refused although 3 is a number.
    palette.elementValues = {0, 1, 2};
    return {
        palette,
        Ranged(1, "Flower_Size", "Flower Size", 0.015f, 0.25f),
        Ranged(2, "Speed", "Speed", 0, 10, FF_TYPE_INTEGER),
        Ranged(3, "Mirror", "Mirror", 0, 1, FF_TYPE_BOOLEAN),
        Ranged(4, "Caption", "Caption", 0, 1, FF_TYPE_TEXT),
        // A display name that is another parameter's name, loosely.
        Ranged(5, "Glow", "Glow Amount", 0, 1),
        Ranged(6, "Glow_Amount", "Halo", 0, 1),
        Ranged(7, "Pan", "Pan", -1, 1),
    };
}

// One row of the parsing table. It holds the argument as typed, then either the expected index and
// ramp ends (from equals to for a single value) or, when error is set, a text the ToolError
// message must contain.
struct ParamCase {
    const char* argument;
    uint32_t index;
    float from, to;
    const char* error;  // substring of the message, or null when the argument is valid
};

// Names match by display name, by underscore name or in any case, and ranges include both ends:
// 0.25 passes against max 0.25 while 0.3 fails. An exact match beats a loose one: "Glow Amount" is
// index 5's display name and "Glow_Amount" index 6's name, but "glow amount" matches both only
// loosely and is refused as ambiguous.
TEST(ParamParsing, ResolvesOrRefusesEachForm) {
    const ParamCase cases[] = {
        {"Palette=Neon", 0, 2, 2, nullptr},
        {"Palette=neon", 0, 2, 2, nullptr},
        {"Palette=1", 0, 1, 1, nullptr},
        {"Palette=3", 0, 0, 0, "no option '3'"},
        {"Palette=Blue", 0, 0, 0, "options: Garden, Candy, Neon"},
        {"Palette=0..2", 0, 0, 0, "cannot ramp"},
        {"Flower Size=0.1", 1, 0.1f, 0.1f, nullptr},
        {"Flower_Size=0.1", 1, 0.1f, 0.1f, nullptr},
        {"flower size=0.1", 1, 0.1f, 0.1f, nullptr},
        {"Flower Size=0.25", 1, 0.25f, 0.25f, nullptr},
        {"Flower Size=0.3", 1, 0, 0, "out of range 0.015..0.25"},
        {"Flower Size=0.01", 1, 0, 0, "out of range 0.015..0.25"},
        {"Flower Size=0.02..0.2", 1, 0.02f, 0.2f, nullptr},
        {"Flower Size=0.02..0.3", 1, 0, 0, "out of range"},
        {"Flower Size=abc", 1, 0, 0, "needs a number"},
        {"Flower Size=", 1, 0, 0, "needs a number"},
        {"Flower Size=nan", 1, 0, 0, "needs a number"},
        {"Speed=2..5", 2, 2, 5, nullptr},
        {"Mirror=on", 3, 1, 1, nullptr},
        {"Mirror=Off", 3, 0, 0, nullptr},
        {"Mirror=maybe", 3, 0, 0, "on/off"},
        {"Pan=-1..1", 7, -1, 1, nullptr},
        {"Pan=-.5", 7, -0.5f, -0.5f, nullptr},
        {"Pan=.5..1", 7, 0.5f, 1, nullptr},
        {"Glow_Amount=0.5", 6, 0.5f, 0.5f, nullptr},
        {"Glow Amount=0.5", 5, 0.5f, 0.5f, nullptr},
        {"glow amount=0.5", 0, 0, 0, "ambiguous"},
        {"Nope=1", 0, 0, 0, "unknown parameter 'Nope'"},
        {"Palette", 0, 0, 0, "not NAME=VALUE"},
        {"=1", 0, 0, 0, "not NAME=VALUE"},
    };
    const std::vector<ParamInfo> table = Table();
    for (const ParamCase& c : cases) {
        // SCOPED_TRACE tags any failure in this iteration with its argument, because every case
        // reports from the same EXPECT lines.
        SCOPED_TRACE(c.argument);
        // An error row must throw ToolError; reaching ADD_FAILURE means the argument was accepted.
        // Any other exception type escapes the catch and fails the whole test.
        if (c.error) {
            try {
                ResolveParam(table, c.argument);
                ADD_FAILURE() << "accepted";
            } catch (const ToolError& error) {
                EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
                // Every refusal in this table is a usage error, so it must carry kExitUsage.
                EXPECT_EQ(error.exitCode(), kExitUsage);
            }
            // The value checks are skipped because an error row's from and to are only zero
            // fillers.
            continue;
        }
        // A single value comes back with from equal to to; a ramp such as "Speed=2..5" keeps both
        // ends.
        const ParamSetting setting = ResolveParam(table, c.argument);
        EXPECT_EQ(setting.index, c.index);
        EXPECT_FLOAT_EQ(setting.from, c.from);
        EXPECT_FLOAT_EQ(setting.to, c.to);
    }
}

// ValueAt(t) runs linearly from from to to as t goes from 0 to 1: for 0.05..0.25 at 0.5 that is
// 0.05 + 0.5 * 0.20 = 0.15. An integer parameter is then rounded: 2 + 0.4 * 3 = 3.2 gives 3.
TEST(ParamParsing, RampsRunLinearlyAndIntegersInWholeSteps) {
    const std::vector<ParamInfo> table = Table();
    const ParamSetting size = ResolveParam(table, "Flower Size=0.05..0.25");
    EXPECT_FLOAT_EQ(size.ValueAt(0.0), 0.05f);
    EXPECT_FLOAT_EQ(size.ValueAt(0.5), 0.15f);
    EXPECT_FLOAT_EQ(size.ValueAt(1.0), 0.25f);
    const ParamSetting speed = ResolveParam(table, "Speed=2..5");
    EXPECT_FLOAT_EQ(speed.ValueAt(0.4), 3.0f);  // 3.2 rounds to a whole step
    EXPECT_FLOAT_EQ(speed.ValueAt(1.0), 5.0f);
}

// A parameter following the sound: numbers move with the source, options and switches change
// at the threshold; a text keeps "low:..." as its text.
TEST(ParamParsing, SoundMappingsFollowTheirSource) {
    const std::vector<ParamInfo> table = Table();
    // Fields not assigned below, such as level, keep the defaults of a plain SoundFrame, so the
    // Pan=level case sees the same input as silence.
    SoundFrame sound;
    // The comma operator chains four assignments into one statement.
    sound.low = 0.5f, sound.high = 0.25f, sound.onset = 0.7f, sound.beat = 0.4f;
    struct Case {
        const char* argument;
        float value;  // with `sound`
        float silent;  // in silence
    };
    // Numbers map the source onto the range: low 0.5 over 0.05..0.25 gives 0.15, high 0.25 over
    // 0.25..0.05 gives 0.25 - 0.05 = 0.20, and beat 0.4 over 0..10 gives 4. Options and switches
    // compare the source with a threshold, 0.5 unless one follows '>': onset 0.7 picks Neon and
    // onset>0.8 stays on Garden. Beat 0.4 against >0.4 turns Mirror on, so reaching the threshold
    // counts.
    const Case cases[] = {
        {"Flower Size=low:0.05..0.25", 0.15f, 0.05f},
        {"Flower Size=high:0.25..0.05", 0.2f, 0.25f},  // a range may run downwards
        {"Speed=beat:0..10", 4.0f, 0.0f},
        {"Speed=low:0..3", 2.0f, 0.0f},               // 1.5 rounds to a whole step
        {"Palette=onset:Garden..Neon", 2.0f, 0.0f},   // at or above the default 0.5
        {"Palette=onset>0.8:Garden..Neon", 0.0f, 0.0f},
        {"Mirror=BEAT>0.4:off..on", 1.0f, 0.0f},
        {"Pan=level:-1..1", -1.0f, -1.0f},            // no level given here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const ParamSetting setting = ResolveParam(table, c.argument);
        // A mapped setting is not a ramp: the expected values depend on the SoundFrame, not on the
        // time 0.3 passed in both calls.
        ASSERT_TRUE(setting.sound.Active());
        EXPECT_FALSE(setting.IsRamp());
        EXPECT_FLOAT_EQ(setting.ValueAt(0.3, sound), c.value);
        // A default SoundFrame acts as silence: numbers rest at the range's first end and options
        // at their first value.
        EXPECT_FLOAT_EQ(setting.ValueAt(0.3, SoundFrame()), c.silent);
    }
    // A text parameter keeps the whole value literally, so a source prefix such as "low:" is not
    // read as a mapping.
    EXPECT_EQ(ResolveParam(table, "Caption=low:0..1").textValue, "low:0..1");
}

TEST(ParamParsing, TextKeepsEverythingAfterTheFirstEquals) {
    // Only the first '=' splits the name from the value; a later '=' and the ".." stay in the
    // text.
    const ParamSetting caption = ResolveParam(Table(), "Caption=a=b..c");
    EXPECT_TRUE(caption.text);
    EXPECT_EQ(caption.textValue, "a=b..c");
}

// Options are shown as "index label" pairs, the default by its label (Candy for defaultValue 1),
// names as "Display (name)" and ranges as "min..max".
TEST(ParamParsing, TableListsRangesOptionsAndDefaults) {
    std::vector<ParamInfo> table = Table();
    table[0].defaultValue = 1;
    table[1].defaultValue = 0.06f;
    const std::string text = FormatParamTable(table);
    EXPECT_NE(text.find("0 Garden, 1 Candy, 2 Neon"), std::string::npos) << text;
    // "Candy\n" also shows that the default is the last thing on its row.
    EXPECT_NE(text.find("Candy\n"), std::string::npos) << "default shown by label\n" << text;
    EXPECT_NE(text.find("Flower Size (Flower_Size)"), std::string::npos) << text;
    EXPECT_NE(text.find("0.015..0.25"), std::string::npos) << text;
}

// Adds a ninth parameter, a copy of Palette with twelve labels, so that its options list cannot
// fit on one 100-column line.
TEST(ParamParsing, TableFitsOneHundredColumnsWrappingLongOptionLists) {
    std::vector<ParamInfo> table = Table();
    ParamInfo material = table[0];
    // The index equals table.size(), 8, so the row is the last one and its first line starts with
    // "8 ".
    material.index = static_cast<uint32_t>(table.size());
    material.name = material.displayName = "Material";
    material.labels = {"None",  "Auto",  "Fragment", "Solid",     "Leaf Paper", "Water",
                       "Viscous", "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"};
    // elementValues is rebuilt as 0..11 so that it stays paired, position by position, with the
    // twelve labels.
    material.elementValues.clear();
    for (size_t i = 0; i < material.labels.size(); ++i) material.elementValues.push_back(static_cast<float>(i));
    material.defaultValue = 0;
    table.push_back(material);
    const std::string text = FormatParamTable(table);
    std::istringstream lines(text);
    std::string line, all, materialRow;
    size_t column = std::string::npos;
    for (int number = 0; std::getline(lines, line); ++number) {
        EXPECT_LE(line.size(), 100u) << line;
        if (number == 0) column = line.find("Range / options");
        // rfind with position 0 is a starts-with test; it picks the first line of the material
        // row.
        if (line.rfind(std::to_string(material.index) + " ", 0) == 0) materialRow = line;
        // A continuation line holds only the list, starting in its column.
        if (!line.empty() && line[0] == ' ') {
            EXPECT_EQ(line.find_first_not_of(' '), column) << line;
        }
        all += line + "\n";
    }
    // Every "i label" pair must appear across the wrapped lines, so that no label is lost when the
    // list wraps.
    for (size_t i = 0; i < material.labels.size(); ++i)
        EXPECT_NE(all.find(std::to_string(i) + " " + material.labels[i]), std::string::npos) << material.labels[i];
    // The default stays on the row's first line, after the first part of the list.
    ASSERT_GE(materialRow.size(), 4u) << all;
    // "None" is the label of default 0 and is four characters long, so the row's first line must
    // end with exactly those four characters.
    EXPECT_EQ(materialRow.substr(materialRow.size() - 4), "None") << all;
}

struct PatternCase {
    const char* pattern;
    int64_t number;
    const char* name;  // null when the pattern must be refused
};

// Parse accepts at most one integer conversion, such as %d or %04d, and %% as a literal percent
// sign. A name without a conversion is used unchanged for every number, and the width is only a
// minimum, so 123 prints in full under %02d. %s, two conversions, a '%' with no conversion after
// it and %n are all refused.
TEST(FramePatternTest, NumbersOnlyWithIntegerConversions) {
    const PatternCase cases[] = {
        {"out_%04d.png", 7, "out_0007.png"}, {"f%d.png", 12, "f12.png"},   {"100%%_%03d.png", 5, "100%_005.png"},
        {"plain.png", 3, "plain.png"},       {"%02d.png", 123, "123.png"}, {"a%s.png", 0, nullptr},
        {"%d_%d.png", 0, nullptr},           {"x%.png", 0, nullptr},       {"end%", 0, nullptr},
        {"%n.png", 0, nullptr},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        if (!c.name) {
            // The refusal comes from Parse itself, before any frame is named.
            EXPECT_THROW(FramePattern::Parse(c.pattern), ToolError);
            continue;
        }
        EXPECT_EQ(FramePattern::Parse(c.pattern).Name(c.number), c.name);
    }
}

// Option values come either as "--opt value" or as "--opt=value", and --param may repeat,
// collecting its values in order. The two bare words are taken in order as input and output.
TEST(OptionParsing, ReadsPositionalsAndBothValueForms) {
    const RenderOptions options = ParseOptions({"in.mov", "out.mp4", "--size=320x180", "--param", "A=1", "--param=B=2",
                                                "--fps", "25", "--pad", "--sheet", "s.png"});
    EXPECT_EQ(options.input, "in.mov");
    EXPECT_EQ(options.output, "out.mp4");
    EXPECT_EQ(options.width, 320);
    EXPECT_EQ(options.height, 180);
    EXPECT_EQ(options.params, (std::vector<std::string>{"A=1", "B=2"}));
    EXPECT_DOUBLE_EQ(options.fps, 25.0);
    EXPECT_TRUE(options.pad);
    EXPECT_EQ(options.sheet, "s.png");
    // With only one bare word, that word is the output and the input falls back to kBuiltinDancer.
    const RenderOptions single = ParseOptions({"out.webm"});
    EXPECT_EQ(single.input, kBuiltinDancer);
    EXPECT_EQ(single.output, "out.webm");
}

TEST(OptionParsing, ReadsLoopsKeysAndSound) {
    const RenderOptions looped = ParseOptions({"out.mp4", "--loop", "3", "--keys", "k.txt", "--no-audio"});
    EXPECT_EQ(looped.loops, 3);
    EXPECT_EQ(looped.keysFile, "k.txt");
    EXPECT_TRUE(looped.noAudio);
    // --length alone leaves loops at 0 and the sound on.
    const RenderOptions filled = ParseOptions({"out.mp4", "--length=2.5"});
    EXPECT_DOUBLE_EQ(filled.length, 2.5);
    EXPECT_EQ(filled.loops, 0);
    EXPECT_FALSE(filled.noAudio);
}

// Each list must be refused as a usage error: zero or malformed sizes, zero rates, fractional or
// zero counts, a negative start, the pairs --frames with --duration and --loop with --length,
// unknown options, options missing their value, a third bare word, and values given to flags that
// take none.
TEST(OptionParsing, RefusesMalformedValues) {
    const std::vector<std::vector<std::string>> cases = {
        {"--size", "0x10"},    {"--size", "10"},  {"--size", "10x"},      {"--fps", "0"},
        {"--frames", "1.5"},   {"--frames", "0"}, {"--start", "-1"},      {"--frames", "2", "--duration", "1"},
        {"--bogus"},           {"--param"},       {"a", "b", "c"},        {"--pad=yes"},
        {"--loop", "0"},       {"--loop", "1.5"}, {"--length", "0"},      {"--loop", "2", "--length", "3"},
        {"--no-audio=yes"},    {"--keys"},
    };
    for (const auto& arguments : cases) {
        std::string joined;
        // The arguments are joined only to label the trace.
        for (const std::string& a : arguments) joined += a + " ";
        SCOPED_TRACE(joined);
        try {
            ParseOptions(arguments);
            ADD_FAILURE() << "accepted";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.exitCode(), kExitUsage);
        }
    }
}

// ---- keyframe files ----

struct KeyLineCase {
    const char* text;
    const char* error;  // substring of the message, or null when the file is good
};

TEST(KeyFiles, GoodLinesParseAndBadOnesAreNamedByFileAndLine) {
    const KeyLineCase cases[] = {
        {"0 Pan 0\n1 Pan 1\n", nullptr},
        {"# a comment\n\n   \n0.5 Flower Size 0.1\r\n", nullptr},  // spaces in the name, CRLF
        {"0 \"Flower Size\" 0.1", nullptr},
        {"0 flower_size 0.1", nullptr},
        {"2 Palette Neon\n3 Palette 0", nullptr},  // a label or an index
        {"0 Mirror on", nullptr},
        {"0 Speed 3", nullptr},
        {"0 Glow Amount 0.5", nullptr},             // a display name that is also a loose name
        {"x Pan 0", "keys.txt:1: the time 'x' is not a number of seconds"},
        {"-1 Pan 0", "keys.txt:1: the time '-1'"},
        {"inf Pan 0", "keys.txt:1: the time 'inf'"},
        {"0 Pan", "keys.txt:1: a key needs a time, a name and a value"},
        {"0 Pan 0\n\n1 Pan 2", "keys.txt:3: parameter Pan=2 is out of range -1..1"},
        {"0 Pan nan", "keys.txt:1: parameter Pan needs a number, not 'nan'"},
        {"0 Glitter 1", "keys.txt:1: unknown parameter 'Glitter'"},
        {"0 Flower Sise 0.1", "keys.txt:1: unknown parameter 'Flower Sise'"},
        {"0 Palette Blue", "keys.txt:1: parameter Palette has no option 'Blue'"},
        {"0 Mirror maybe", "keys.txt:1: parameter Mirror is on/off"},
        {"0 Caption hello", "keys.txt:1: parameter Caption is text and cannot be keyed"},
        {"0 \"Pan 0", "keys.txt:1: a quote is not closed"},
        {"# nothing but a comment\n", "keys.txt: no keys in the file"},
    };
    for (const KeyLineCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // "keys.txt" is only the name used in messages; the file's contents come from c.text.
            const std::vector<KeyTrack> tracks = ParseKeys(c.text, "keys.txt", Table());
            EXPECT_EQ(c.error, nullptr) << "accepted";
            EXPECT_FALSE(tracks.empty());
        } catch (const ToolError& error) {
            // An ASSERT returns from the whole test, so an unexpected refusal of a good file stops
            // the remaining cases.
            ASSERT_NE(c.error, nullptr) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
            EXPECT_EQ(error.exitCode(), kExitUsage);
        }
    }
}

// The expected track order is Pan, Palette, Speed: the order in which each parameter first appears
// in the file, not the order of their indices (7, 0, 2).
TEST(KeyFiles, NumbersMoveLinearlyOptionsStepAndEndsHold) {
    const std::vector<KeyTrack> tracks =
        ParseKeys("3 Pan 1\n1 Pan -1\n3 Pan 0\n2 Palette Neon\n0 Palette Candy\n0 Speed 0\n1 Speed 3\n", "k", Table());
    ASSERT_EQ(tracks.size(), 3u);
    const KeyTrack& pan = tracks[0];
    EXPECT_EQ(pan.index, 7u);
    EXPECT_FLOAT_EQ(pan.ValueAt(0.0), -1.0f);  // held before the first key
    // Sorted, Pan's keys are -1 at 1, then 1 at 3, then 0 at 3. Halfway between the first two, at
    // 2, that gives 0, and at 2.5 it gives 0.5.
    EXPECT_FLOAT_EQ(pan.ValueAt(2.0), 0.0f);   // keys in any order in the file
    EXPECT_FLOAT_EQ(pan.ValueAt(2.5), 0.5f);
    EXPECT_FLOAT_EQ(pan.ValueAt(3.0), 0.0f);   // two keys at one time: a jump to the later line's
    EXPECT_FLOAT_EQ(pan.ValueAt(9.0), 0.0f);   // held after the last
    const KeyTrack& palette = tracks[1];
    EXPECT_FLOAT_EQ(palette.ValueAt(1.99), 1.0f);  // options hold until their next key
    EXPECT_FLOAT_EQ(palette.ValueAt(2.0), 2.0f);
    const KeyTrack& speed = tracks[2];
    // Speed runs from 0 at 0 to 3 at 1: at 0.5 the line gives 1.5, which rounds to 2.
    EXPECT_FLOAT_EQ(speed.ValueAt(0.5), 2.0f);  // integers in whole steps
}

}  // namespace
}  // namespace vyr::render
