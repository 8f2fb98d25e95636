// The MIDI map file and learning, without a device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ffgl/FFGLAbi.h"
#include "hostlib/Errors.h"
#include "live/Midi.h"

namespace vyr::live {
namespace {

using host::ParamInfo;

// Builds three parameters whose index fields equal their positions. Index 0 has a display name
// that differs from its name, index 1 is an option and index 2 is text, so ParamFor results below
// can be checked against positions 0..2.
std::vector<ParamInfo> Params() {
    std::vector<ParamInfo> params(3);
    params[0].name = "Flower_Size";
    params[0].displayName = "Flower Size";
    params[1].name = params[1].displayName = "Palette";
    params[1].type = FF_TYPE_OPTION;
    params[2].name = params[2].displayName = "Title";
    params[2].type = FF_TYPE_TEXT;
    for (uint32_t i = 0; i < params.size(); ++i) params[i].index = i;
    return params;
}

TEST(MidiMapFile, ReadsControlsByNameOrDisplayName) {
    // The text holds a comment line, a blank line, leading spaces, a tab separator, a quoted name
    // and a lower-case name. "Flower Size" matches the display name and "flower_size" matches the
    // name in another case. Comment and blank lines add no entry, so size() counts only the three
    // controls.
    const MidiMap map = MidiMap::Parse("# knobs\n\n1 Flower Size\n  74\t\"Palette\"\n7 flower_size\n", "map.txt", Params());
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.ParamFor(1), 0);
    EXPECT_EQ(map.ParamFor(74), 1);
    EXPECT_EQ(map.ParamFor(7), 0);  // two controls may play one parameter in a file written by hand
    // An unmapped control reads as -1, not as parameter 0.
    EXPECT_EQ(map.ParamFor(2), -1);
}

TEST(MidiMapFile, BadLinesNameFileLineAndReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"1 Palette\n128 Flower Size\n", "map.txt:2: control number must be 0 to 127, not '128'"},
        {"-1 Palette\n", "map.txt:1: control number must be 0 to 127, not '-1'"},
        {"knob Palette\n", "map.txt:1: control number must be 0 to 127, not 'knob'"},
        {"5\n", "map.txt:1: expected \"CC NAME\": control 5 names no parameter"},
        {"5 Nothing\n", "map.txt:1: "},  // the reason is FindParam's own
        {"5 Title\n", "map.txt:1: parameter Title takes text, not a controller"},
        {"5 Palette\n\n5 Flower Size\n", "map.txt:3: control 5 is mapped twice"},
        {"note 128 preset 1\n", "map.txt:1: note number must be 0 to 127, not '128'"},
        {"note 36 preset 0\n", "map.txt:1: expected \"note N preset 1..9\""},
        {"note 36 preset 10\n", "map.txt:1: expected \"note N preset 1..9\""},
        {"note 36 preset 2 now\n", "map.txt:1: expected \"note N preset 1..9\""},
        {"note 36 slot 2\n", "map.txt:1: expected \"note N preset 1..9\""},
        {"note 36 preset 2\nnote 36 preset 3\n", "map.txt:2: note 36 is mapped twice"},
    };
    // Every case must throw. rfind(message, 0) == 0 is a prefix test, so the "5 Nothing" case
    // checks only the "map.txt:1: " location and leaves the rest of the reason free.
    for (const auto& [text, message] : cases) {
        try {
            MidiMap::Parse(text, "map.txt", Params());
            ADD_FAILURE() << "accepted " << text;
        } catch (const host::ToolError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(message, 0), 0u) << error.what();
            // A bad map file is reported as a usage error, not as some other failure.
            EXPECT_EQ(error.exitCode(), host::kExitUsage);
        }
    }
}

TEST(MidiMessages, OnlyControlChangesOnAnyChannelArePlayed) {
    struct Case {
        std::vector<unsigned char> message;
        bool isControl;
        int control, value;
    };
    // The status byte's high nibble 0xB marks a control change, and the low nibble (channel) is
    // ignored: 0xB0 and 0xBF both pass. Messages shorter than three bytes, including an empty one,
    // are refused.
    const Case cases[] = {
        {{0xB0, 1, 64}, true, 1, 64},
        {{0xBF, 74, 127}, true, 74, 127},  // channel 16
        {{0x90, 60, 100}, false, 0, 0},    // a note
        {{0xB0, 1}, false, 0, 0},          // cut short
        {{}, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at 0 and are compared only when the message is accepted, so a refused
        // message may leave them as they are.
        int control = 0, value = 0;
        EXPECT_EQ(ControlChange(c.message, control, value), c.isControl);
        if (c.isControl) {
            EXPECT_EQ(std::make_pair(control, value), std::make_pair(c.control, c.value));
        }
    }
}

TEST(MidiMessages, OnlyStruckNotesOnAnyChannelRecallPresets) {
    struct Case {
        std::vector<unsigned char> message;
        bool struck;
        int note;
    };
    // Only status 0x90..0x9F with a nonzero velocity counts as struck. Velocity 1 on channel 16 is
    // enough, while a two-byte note-on is refused.
    const Case cases[] = {
        {{0x90, 36, 100}, true, 36},
        {{0x9F, 60, 1}, true, 60},    // channel 16
        {{0x90, 36, 0}, false, 0},    // a note-on at velocity 0 lets the note go
        {{0x80, 36, 64}, false, 0},   // a note-off
        {{0xB0, 36, 64}, false, 0},   // a control
        {{0x90, 36}, false, 0},       // cut short
    };
    for (const Case& c : cases) {
        // The note starts at -1 and is checked only for struck cases, like the outputs in the
        // control test.
        int note = -1;
        EXPECT_EQ(NoteOn(c.message, note), c.struck);
        if (c.struck) {
            EXPECT_EQ(note, c.note);
        }
    }
}

// A note struck while learning recalls the preset last recalled or stored, and is saved beside
// the controls; without such a preset the note is not taken.
TEST(MidiLearning, NoteStruckWhileLearningRecallsThePresetAfterwards) {
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer. It returns
    // null on failure, and the ASSERT then stops the test before any file is written.
    std::string folder = (std::filesystem::temp_directory_path() / "vyr-midi-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/map.txt";
    const std::vector<ParamInfo> params = Params();
    // The learner starts from a map that already binds control 1 to Palette and saves to the same
    // path it was read from.
    MidiLearn learn(MidiMap::Parse("1 Palette\n", path, params), path);
    int slot = -1;
    // Before Arm, a note is ignored and slot keeps -1.
    EXPECT_EQ(learn.OnNote(36, 3, params, slot), MidiLearn::Result::Nothing);
    learn.Arm(0);
    // Once armed, the second OnNote argument is the preset to bind; 0 gives Nothing and leaves the
    // learner armed for the next note.
    EXPECT_EQ(learn.OnNote(36, 0, params, slot), MidiLearn::Result::Nothing) << "no preset to learn for";
    EXPECT_EQ(learn.OnNote(36, 3, params, slot), MidiLearn::Result::Learned);
    EXPECT_EQ(slot, 3);
    // After learning, note 36 plays its bound preset 3 and ignores the 5 passed in, so slot stays
    // 3.
    EXPECT_EQ(learn.OnNote(36, 5, params, slot), MidiLearn::Result::Played);
    EXPECT_EQ(slot, 3);
    // Reading the file back shows the new note beside the control that was already there, so
    // saving keeps both kinds of line.
    const MidiMap saved = MidiMap::Read(path, params);
    EXPECT_EQ(saved.PresetFor(36), 3);
    EXPECT_EQ(saved.ParamFor(1), 1);
    std::filesystem::remove_all(folder);
}

TEST(MidiLearning, NextControlMovedIsBoundAndSavedThenPlaysTheParameter) {
    std::string folder = (std::filesystem::temp_directory_path() / "vyr-midi-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/map.txt";
    const std::vector<ParamInfo> params = Params();
    // The map file does not exist yet, and Read gives an empty map rather than throwing.
    MidiLearn learn(MidiMap::Read(path, params), path);  // no file yet: an empty map
    // Sentinels that show whether OnControl wrote its outputs.
    uint32_t index = 99;
    float amount = -1.0f;
    // Not armed, a control change does nothing.
    EXPECT_EQ(learn.OnControl(20, 64, params, index, amount), MidiLearn::Result::Nothing);

    learn.Arm(1);
    // Armed for parameter 1, the next control (20) is bound whatever its value, and arming ends.
    EXPECT_EQ(learn.OnControl(20, 3, params, index, amount), MidiLearn::Result::Learned);
    EXPECT_FALSE(learn.armed());
    EXPECT_EQ(index, 1u);
    // Once bound, control 20 plays parameter 1 and turns the 0..127 controller value into a 0..1
    // amount: 127 gives 1.0.
    EXPECT_EQ(learn.OnControl(20, 127, params, index, amount), MidiLearn::Result::Played);
    EXPECT_EQ(index, 1u);
    EXPECT_FLOAT_EQ(amount, 1.0f);

    // Learning another control for the same parameter moves it there; the saved file reads back.
    learn.Arm(1);
    // Binding control 21 to parameter 1 unbinds control 20. The saved file holds one entry, and 20
    // reads back as -1.
    learn.OnControl(21, 0, params, index, amount);
    const MidiMap saved = MidiMap::Read(path, params);
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.ParamFor(21), 1);
    EXPECT_EQ(saved.ParamFor(20), -1);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vyr::live
