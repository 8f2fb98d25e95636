// Whole renders through the vyr-render executable, as a user runs it: a pass-through effect
// built from our kit for exact pixels, Vyr Petla for the real thing, and every error path.
#include "RenderTool.h"
#include "vyr/Version.h"

namespace vyr::render {
namespace {

// ---- pass-through: the host's pixels survive the trip ----

class PassThroughRoundTrip : public RenderTool, public ::testing::WithParamInterface<bool> {};

// Run once plain ("Exact") and once with --pad ("Padded"). Three straight-alpha test cards are
// written as in_1..in_3.png and rendered through the pass-through plugin, and the output is
// compared with premultiplied copies of the cards.
TEST_P(PassThroughRoundTrip, PngSequenceWithAlphaComesBackUnchanged) {
    const bool pad = GetParam();
    constexpr int kWidth = 50, kHeight = 30, kFrames = 3;
    std::vector<Image> premultiplied;
    for (int f = 0; f < kFrames; ++f) {
        Image card = TestCard(kWidth, kHeight, f);
        WriteFileAtomically(Path("in_" + std::to_string(f + 1) + ".png").string(), EncodePng(card, false));
        // The card is premultiplied only after it is encoded, so the file holds straight alpha and
        // the copy holds what the output must reproduce.
        Premultiply(card);
        premultiplied.push_back(card);
    }
    std::vector<std::string> arguments = {Path("in_%d.png").string(), Path("out_%03d.png").string(), "--plugin",
                                          VYR_PASSTHROUGH_PATH, "--quiet"};
    if (pad) arguments.push_back("--pad");
    const RunResult run = Run(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "") << "--quiet prints nothing";
    const std::vector<Image> frames = ReadAll(Path("out_%03d.png"));
    ASSERT_EQ(frames.size(), size_t(kFrames));
    EXPECT_TRUE(fs::exists(Path("out_001.png"))) << "numbered from 1";
    // Both sides store straight alpha in 8 bits around an 8-bit premultiplied pipeline, so a
    // premultiplied value may move by one step of rounding; alpha itself must be exact.
    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        ExpectPremultipliedEqual(premultiplied[f], frames[f], 1);
        // Alpha is compared exactly, with no rounding step allowed.
        for (size_t i = 3; i < frames[f].rgba.size(); i += 4) ASSERT_EQ(frames[f].rgba[i], premultiplied[f].rgba[i]);
    }
}

// The lambda turns each bool parameter into the suffix in the test's name.
INSTANTIATE_TEST_SUITE_P(Padding, PassThroughRoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Padded" : "Exact"; });

// Over three frames, the ramp 0..1 on "Output Gain" sends 0, 0.5 and 1. Frame 0 must be all zero,
// frame 1 half of each premultiplied byte, and frame 2 unchanged.
TEST_F(RenderTool, ParametersReachThePluginByDisplayNameLabelAndRamp) {
    const Image card = TestCard(40, 24, 0);
    WriteFileAtomically(Path("card.png").string(), EncodePng(card, false));
    Image premultiplied = card;
    Premultiply(premultiplied);

    // A ramp over three frames sends 0, 0.5 and 1 through the display name "Output Gain".
    RunResult run = Run({Path("card.png").string(), Path("ramp_%d.png").string(), "--plugin", VYR_PASSTHROUGH_PATH,
                         "--frames", "3", "--param", "Output Gain=0..1"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Without --quiet, and with stderr not a terminal, one summary line naming the frame count and
    // size is expected.
    EXPECT_NE(run.errors.find("3 frames 40x24"), std::string::npos) << "one summary line off a terminal: " << run.errors;
    const std::vector<Image> ramp = ReadAll(Path("ramp_%d.png"));
    ASSERT_EQ(ramp.size(), 3u);
    Image half = premultiplied;
    // (v + 1) / 2 rounds halves up: 255 gives 128 and 3 gives 2, and a tolerance of 2 covers the
    // plugin's own rounding.
    for (uint8_t& v : half.rgba) v = static_cast<uint8_t>((v + 1) / 2);
    for (uint8_t v : ramp[0].rgba) ASSERT_EQ(v, 0);
    ExpectPremultipliedEqual(half, ramp[1], 2);
    ExpectPremultipliedEqual(premultiplied, ramp[2], 1);

    // An option by its label: every channel becomes alpha.
    run = Run({Path("card.png").string(), Path("alpha.png").string(), "--plugin", VYR_PASSTHROUGH_PATH, "--param",
               "Channel=Alpha Only", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<Image> alpha = ReadAll(Path("alpha.png"));
    ASSERT_EQ(alpha.size(), 1u);
    const uint8_t* p = alpha[0].Row(10) + 20 * 4;
    const uint8_t a = card.Row(10)[20 * 4 + 3];
    EXPECT_EQ(p[3], a);
    // Premultiplied white at alpha a has each colour channel equal to a.
    EXPECT_EQ(p[0], a);  // premultiplied white of that alpha
}

TEST_F(RenderTool, ListsParametersAsATable) {
    // Listing parameters needs only --plugin, with no input or output.
    const RunResult run = Run({"--plugin", VYR_PASSTHROUGH_PATH, "--list-params"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("Pass Through (VPTH), FFGL 2.1 effect, 2 parameters"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Output Gain (Gain)  ranged  0..2"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("0 All, 1 Alpha Only, 2 Clock"), std::string::npos) << run.output;
}

TEST_F(RenderTool, VersionNeedsNoPluginOrOutput) {
    // The tool must exit 0 even though the plugin path does not exist, and print only its version.
    const RunResult run = Run({"--version", "--plugin", "/nonexistent/plugin.so"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "vyr-render " VYR_VERSION "\n");
    EXPECT_EQ(run.errors, "");
}

// Builds an eight-frame, 20 fps .mov coded as PNG, so each frame is exact and differs from the
// next, then renders it again at other rates and starts. Output frame i at rate r takes the clip
// frame shown at time i / r. At 10 fps the times 0, 0.1, 0.2 and 0.3 fall on frames 0, 2, 4 and 6;
// at 40 fps 0, 0.025, 0.05 and 0.075 fall on 0, 0, 1 and 1. --start 0.1 skips two 0.05-second
// frames.
TEST_F(RenderTool, OutputRateAndStartPickFramesByTime) {
    // A lossless 20 fps clip with a different picture every frame.
    RunResult run = Run({"builtin:dancer", Path("clip.mov").string(), "--plugin", VYR_PASSTHROUGH_PATH, "--codec",
                         "png", "--size", "64x36", "--fps", "20", "--frames", "8", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<Image> clip = ReadAll(Path("clip.mov"));
    ASSERT_EQ(clip.size(), 8u);

    struct RateCase {
        std::vector<std::string> options;
        std::vector<size_t> expectedFrames;  // indices into the clip
    };
    const RateCase cases[] = {
        {{}, {0, 1, 2, 3, 4, 5, 6, 7}},                       // the clip's own rate and length
        {{"--fps", "10"}, {0, 2, 4, 6}},                      // half the rate drops every other frame
        {{"--fps", "40", "--frames", "4"}, {0, 0, 1, 1}},     // double the rate repeats them
        {{"--start", "0.1", "--frames", "3"}, {2, 3, 4}},     // starts two frames in
    };
    for (const RateCase& c : cases) {
        std::string label;
        for (const std::string& o : c.options) label += o + " ";
        SCOPED_TRACE(label);
        // The folder is emptied for each case, so frames left by an earlier, longer case are not
        // read back with this one's.
        fs::remove_all(Path("rate"));
        fs::create_directory(Path("rate"));
        std::vector<std::string> arguments = {Path("clip.mov").string(), Path("rate/f_%d.png").string(), "--plugin",
                                              VYR_PASSTHROUGH_PATH, "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::vector<Image> frames = ReadAll(Path("rate/f_%d.png"));
        ASSERT_EQ(frames.size(), c.expectedFrames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectPremultipliedEqual(clip[c.expectedFrames[i]], frames[i], 1);
        }
    }
}

TEST_F(RenderTool, ScaleModesKeepOrIgnoreTheAspect) {
    // An opaque 2:1 card, each column its own colour, into a square output.
    Image card(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = card.Row(y) + x * 4;
            // Red encodes the column (x * 6, from 0 to 234) and green the row, so each pixel shows
            // where in the card it came from.
            p[0] = static_cast<uint8_t>(x * 6), p[1] = static_cast<uint8_t>(y * 12), p[2] = 90, p[3] = 255;
        }
    WriteFileAtomically(Path("wide.png").string(), EncodePng(card, false));
    auto render = [&](const std::string& mode) {
        const RunResult run = Run({Path("wide.png").string(), Path(mode + ".png").string(), "--plugin",
                                   VYR_PASSTHROUGH_PATH, "--size", "20x20", "--scale", mode, "--quiet"});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        std::vector<Image> frames = ReadAll(Path(mode + ".png"));
        return frames.empty() ? Image() : frames[0];
    };
    const Image fit = render("fit");
    ASSERT_EQ(fit.width, 20);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(fit.Row(y)[10 * 4 + 3], (y >= 5 && y < 15) ? 255 : 0) << "row " << y;

    const Image fill = render("fill");  // the middle half of the card at its own scale
    ASSERT_EQ(fill.width, 20);
    Image middle(20, 20);
    // Columns 10..29 of the card, copied row by row, are what fill must show.
    for (int y = 0; y < 20; ++y) std::memcpy(middle.Row(y), card.Row(y) + 10 * 4, 20 * 4);
    ExpectPremultipliedEqual(middle, fill, 1);

    const Image stretch = render("stretch");
    ASSERT_EQ(stretch.width, 20);
    for (size_t i = 3; i < stretch.rgba.size(); i += 4) ASSERT_EQ(stretch.rgba[i], 255);
    // Red is x * 6, so under stretch the output's left edge shows a red near 0 and its right edge
    // a red near 234.
    EXPECT_LT(stretch.Row(10)[0], 12);  // the card's left edge reaches the left edge
    EXPECT_GT(stretch.Row(10)[19 * 4], 220);
}

// ---- Vyr Petla over the built-in performer ----

TEST_F(RenderTool, DancerThroughVyrPetlaIsRightAndRepeatable) {
    // Every render shares these options; only the output name and an optional contact sheet vary,
    // so the pairs a/b must come out byte for byte the same.
    const std::vector<std::string> common = {"--plugin", VYR_PLUGIN_PATH, "--size", "160x90", "--frames", "3",
                                             "--quiet"};
    auto render = [&](const std::string& output, std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"builtin:dancer", Path(output).string()};
        arguments.insert(arguments.end(), common.begin(), common.end());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const RunResult run = Run(arguments);
        EXPECT_EQ(run.exitCode, 0) << output << ": " << run.errors;
    };
    render("a.mp4", {"--sheet", Path("a.png").string()});
    render("b.mp4", {"--sheet", Path("b.png").string()});
    render("a.mov", {});
    render("b.mov", {});

    const std::vector<Image> mp4 = ReadAll(Path("a.mp4"));
    ASSERT_EQ(mp4.size(), 3u);
    EXPECT_EQ(mp4[0].width, 160);
    EXPECT_EQ(mp4[0].height, 90);
    // Every .mp4 alpha byte must be 255, because that output is composited opaque.
    for (size_t i = 3; i < mp4[0].rgba.size(); i += 4) ASSERT_EQ(mp4[0].rgba[i], 255) << ".mp4 is composited";

    const std::vector<Image> mov = ReadAll(Path("a.mov"));
    ASSERT_EQ(mov.size(), 3u);
    int clear = 0, solid = 0;
    for (size_t i = 3; i < mov[2].rgba.size(); i += 4) clear += mov[2].rgba[i] < 8, solid += mov[2].rgba[i] > 247;
    EXPECT_GT(clear, 160 * 90 / 3) << "the background around the figure stays transparent";
    EXPECT_GT(solid, 200) << "the figure is there";

    EXPECT_EQ(ReadText(Path("a.mp4")), ReadText(Path("b.mp4")));
    EXPECT_EQ(ReadText(Path("a.mov")), ReadText(Path("b.mov")));
    EXPECT_EQ(ReadText(Path("a.png")), ReadText(Path("b.png")));
    const std::vector<Image> sheet = ReadAll(Path("a.png"));
    ASSERT_EQ(sheet.size(), 1u);
    // Three frames fit in one row of the sheet: 8 + 3 * (160 + 8) = 512.
    EXPECT_EQ(sheet[0].width, 8 + 3 * (160 + 8));
    // Nothing other than the six outputs may remain in the scratch folder.
    EXPECT_EQ(FilesExcept({"a.mp4", "b.mp4", "a.mov", "b.mov", "a.png", "b.png"}), std::vector<std::string>{});
}

TEST_F(RenderTool, WebmKeepsAlpha) {
    const RunResult run = Run({"builtin:dancer", Path("d.webm").string(), "--plugin", VYR_PASSTHROUGH_PATH, "--size",
                               "96x54", "--frames", "2", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<Image> frames = ReadAll(Path("d.webm"));
    ASSERT_EQ(frames.size(), 2u);
    int clear = 0;
    for (size_t i = 3; i < frames[0].rgba.size(); i += 4) clear += frames[0].rgba[i] < 8;
    EXPECT_GT(clear, 96 * 54 / 3);
}

// ---- errors: one line naming the thing, non-zero exit, no file left behind ----

struct ErrorCase {
    const char* name;
    // "@" is expanded both here and in message. environment holds NAME=VALUE entries given to Run
    // for this case only.
    std::vector<std::string> arguments;  // "@" stands for the scratch folder
    int exitCode;
    const char* message;
    std::vector<std::string> environment;
};

TEST_F(RenderTool, EachErrorNamesItsCauseAndLeavesNoFile) {
    std::ofstream(Path("not_a_plugin.so")) << "plain text\n";
    std::ofstream(Path("not_video.mp4")) << "plain text\n";
    fs::copy_file(fs::path(VYR_TOOLS_FIXTURES) / "unknown_codec.avi", Path("unknown_codec.avi"));
    std::ofstream(Path("keys.txt")) << "0 Gain 1\n1 Output Gain 5\n";
    std::ofstream(Path("good_keys.txt")) << "0 Gain 1\n";

    const std::string pass = VYR_PASSTHROUGH_PATH;
    const std::vector<ErrorCase> cases = {
        {"missing input", {"@/nothing.mov", "@/out.mp4", "--plugin", pass}, 1, "cannot open input @/nothing.mov", {}},
        {"unreadable input", {"@/not_video.mp4", "@/out.mp4", "--plugin", pass}, 1, "@/not_video.mp4", {}},
        {"no decoder", {"@/unknown_codec.avi", "@/out.mp4", "--plugin", pass}, 1, "no decoder for the video in @/unknown_codec.avi", {}},
        {"missing plugin", {"@/out.mp4", "--plugin", "@/nothing.so"}, 1, "plugin @/nothing.so does not exist", {}},
        {"not a library", {"@/out.mp4", "--plugin", "@/not_a_plugin.so"}, 1, "cannot load plugin @/not_a_plugin.so", {}},
        {"old FFGL", {"@/out.mp4", "--plugin", VYR_OLD_API_PATH}, 1, "is an FFGL 1.x plugin", {}},
        {"instantiation fails", {"@/out.mp4", "--plugin", pass, "--frames", "2"}, 1, "instantiate GL (code 18) failed", {"VYR_PASSTHROUGH_FAIL_INIT=1"}},
        {"unknown parameter", {"@/out.mp4", "--plugin", pass, "--param", "Glitter=1"}, 2, "unknown parameter 'Glitter'", {}},
        {"out of range", {"@/out.mp4", "--plugin", pass, "--param", "Gain=3"}, 2, "out of range 0..2", {}},
        {"unwritable output", {"@/no/such/folder/out.mp4", "--plugin", pass}, 1, "cannot write @/no/such/folder/out.mp4", {}},
        {"unknown output type", {"@/out.avi", "--plugin", pass}, 2, "unknown output type '.avi'", {}},
        {"unknown .mov codec", {"@/out.mov", "--plugin", pass, "--codec", "dxv"}, 2, "hap, hap_alpha or hap_q, not 'dxv'", {}},
        {"missing keys file", {"@/out.mp4", "--plugin", pass, "--keys", "@/nothing.txt"}, 2, "cannot read the keys file @/nothing.txt", {}},
        {"bad key line", {"@/out.mp4", "--plugin", pass, "--keys", "@/keys.txt"}, 2, "@/keys.txt:2: parameter Output Gain=5 is out of range 0..2", {}},
        {"keyed and set", {"@/out.mp4", "--plugin", pass, "--keys", "@/good_keys.txt", "--param", "Gain=1"}, 2, "parameter Output Gain is set by --param and keyed in @/good_keys.txt", {}},
        {"bad filter graph", {"@/unknown_codec.avi", "@/out.mp4", "--plugin", pass, "--vf", "nosuchfilter=1"}, 1, "@/unknown_codec.avi", {}},
        {"unknown builtin", {"builtin:juggler", "@/out.mp4", "--plugin", pass}, 2, "unknown built-in input 'builtin:juggler'", {}},
        {"unknown option", {"@/out.mp4", "--colour", "red"}, 2, "unknown option --colour", {}},
        {"no such GL device", {"@/out.mp4", "--plugin", pass, "--device", "99"}, 1, "no GL device 99: EGL lists ", {}},
        {"no such GL device from the environment", {"@/out.mp4", "--plugin", pass}, 1, "no GL device 99: EGL lists ", {"VYR_GL_DEVICE=99"}},
        {"not a GL device", {"@/out.mp4", "--device", "gpu"}, 2, "--device is a number from --list-devices, software or auto, not 'gpu'", {}},
        {"no encoder threads", {"@/out.mp4", "--threads", "0"}, 2, "--threads needs a number of at least 1, not '0'", {}},
        // Said before the render, not after it.
        {"output forgotten", {"@/not_video.mp4", "--plugin", pass}, 2, "no output given: @/not_video.mp4 is an existing file", {}},
        {"no output", {"--plugin", pass}, 2, "no output given", {}},
        {"one picture named for many", {"@/out.png", "--plugin", pass}, 2, "@/out.png holds one picture: give --frames 1", {}},
        {"unwritable sheet", {"@/out.mp4", "--plugin", pass, "--sheet", "@/no/such/folder/sheet.png"}, 1,
         "cannot write @/no/such/folder/sheet.png", {}},
        {"missing sound file", {"@/out.mp4", "--plugin", pass, "--audio", "@/nothing.wav"}, 2, "--audio @/nothing.wav: no such file", {}},
        {"tempo out of range", {"@/out.mp4", "--plugin", pass, "--bpm", "500"}, 2, "--bpm is a tempo from 20 to 300, not '500'", {}},
        {"tempo too slow", {"@/out.mp4", "--plugin", pass, "--bpm", "19.9"}, 2, "--bpm is a tempo from 20 to 300, not '19.9'", {}},
    };
    const std::vector<std::string> fixtures = {"not_a_plugin.so", "not_video.mp4", "unknown_codec.avi", "keys.txt",
                                               "good_keys.txt"};
    const std::string folder = dir_.string();
    // Each '@' is replaced by the folder, and the search resumes after the inserted text, so an
    // '@' inside the folder path itself is never replaced.
    auto expand = [&](std::string text) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
            text.replace(at, 1, folder);
        return text;
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments) arguments.push_back(expand(a));
        const RunResult run = Run(arguments, c.environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        EXPECT_NE(run.errors.find(expand(c.message)), std::string::npos) << run.errors;
        // stderr must hold exactly one newline: a single line of error.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << "one line: " << run.errors;
        // The line must start with "vyr-render: ".
        EXPECT_EQ(run.errors.rfind("vyr-render: ", 0), 0u) << run.errors;
        // After every case only the fixtures may remain, so a failed run leaves no partial output.
        EXPECT_EQ(FilesExcept(fixtures), std::vector<std::string>{});
    }
}

TEST_F(RenderTool, KeyedFootageThroughAFilterGraph) {
    // Blue-screen card: a green square on the key colour; the chromakey leaves only the square.
    Image card(48, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            uint8_t* p = card.Row(y) + x * 4;
            const bool square = x >= 16 && x < 32 && y >= 8 && y < 24;
            // The background is the key colour 0x307BF5, written as its three bytes; the square
            // covering x 16..31 and y 8..23 is green.
            p[0] = square ? 40 : 0x30, p[1] = square ? 200 : 0x7B, p[2] = square ? 40 : 0xF5, p[3] = 255;
        }
    WriteFileAtomically(Path("blue.png").string(), EncodePng(card, false));
    const RunResult run = Run({Path("blue.png").string(), Path("keyed.png").string(), "--plugin", VYR_PASSTHROUGH_PATH,
                               "--vf", "chromakey=0x307BF5:0.18:0.06", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<Image> keyed = ReadAll(Path("keyed.png"));
    ASSERT_EQ(keyed.size(), 1u);
    // Pixel (2, 2) lies on the key colour and must be cleared, while (24, 16) lies inside the
    // square and must stay opaque.
    EXPECT_EQ(keyed[0].Row(2)[2 * 4 + 3], 0) << "key colour removed";
    EXPECT_EQ(keyed[0].Row(16)[24 * 4 + 3], 255) << "subject kept";
}

}  // namespace
}  // namespace vyr::render
