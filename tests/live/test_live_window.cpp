// The whole tool in a real window under Xvfb with Mesa: its pictures against vyr-render's on the
// same clock, keys through SDL's queue, dropped input, a pipe as a camera (its writer lost and
// waited for), and its errors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>

#include "OscTestSupport.h"
#include "hostlib/Errors.h"
#include "hostlib/SoundAnalysis.h"
#include "hostlib/SoundReader.h"
#include "tools/GeneratedSound.h"
#include "tools/RenderTool.h"
#include "support/Xvfb.h"

namespace vyr::render {
namespace {

using testsupport::Xvfb;

constexpr const char* kSize = "128x72";  // small: every pixel is drawn on the CPU
constexpr int kFrames = 6;


class LiveWindow : public RenderTool {
protected:
    static void SetUpTestSuite() { xvfb_ = new Xvfb(); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        if (xvfb_->display().empty()) GTEST_SKIP() << "Xvfb cannot start here";
        RenderTool::SetUp();
    }

    RunResult Live(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
        arguments.insert(arguments.begin(), {"--plugin", VYR_PLUGIN_PATH});
        environment.push_back("DISPLAY=" + xvfb_->display());
        return RunProgram(VYR_LIVE_PATH, arguments, environment);
    }

    // The window after `frames` steps of the clock, the effect filling it over black with no
    // status line: nothing but the effect's picture.
    Image Screenshot(const std::string& name, std::vector<std::string> arguments, int frames = kFrames) {
        const std::string path = Path(name).string();
        std::vector<std::string> all = {"--size", kSize, "--step", "--background", "black", "--no-status", "--quiet",
                                        "--frames", std::to_string(frames), "--screenshot", path};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const RunResult run = Live(all);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return Read(path);
    }

    // vyr-render's last frame of `frames`, premultiplied: what the window shows over black.
    Image Rendered(std::vector<std::string> arguments, int frames = kFrames) {
        std::vector<std::string> all = {"--plugin", VYR_PLUGIN_PATH, "--size", kSize, "--frames",
                                        std::to_string(frames), "--quiet", Path("ref_%d.png").string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const RunResult run = Run(all);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        Image over = Read(Path("ref_" + std::to_string(frames) + ".png"));
        for (size_t i = 3; i < over.rgba.size(); i += 4) over.rgba[i] = 255;  // premultiplied over black
        return over;
    }

    static Image Read(const fs::path& path) {
        const std::vector<Image> frames = fs::exists(path) ? ReadAll(path) : std::vector<Image>{};
        return frames.empty() ? Image() : frames.back();
    }

    fs::path WriteScript(const std::string& text) {
        const fs::path path = Path("script.txt");
        std::ofstream(path) << text;
        return path;
    }

    static Xvfb* xvfb_;
};

Xvfb* LiveWindow::xvfb_ = nullptr;

// How many bytes differ by more than `tolerance`.
size_t Differing(const Image& a, const Image& b, int tolerance = 3) {
    size_t count = 0;
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i)
        if (std::abs(int(a.rgba[i]) - int(b.rgba[i])) > tolerance) ++count;
    return count;
}

// Within two levels: vyr-render's PNG stores straight alpha, which reads back premultiplied to
// within a level of what the window drew.
constexpr int kTolerance = 2;

TEST_F(LiveWindow, ShowsTheSameFramesAsVyrRenderOnTheSameClock) {
    const Image shown = Screenshot("shown.png", {});
    const Image rendered = Rendered({});
    ExpectPremultipliedEqual(rendered, shown, kTolerance);
    // Not a black window that matches a black render: flowers are there.
    size_t lit = 0;
    for (size_t i = 0; i < shown.rgba.size(); i += 4) lit += shown.rgba[i] + shown.rgba[i + 1] + shown.rgba[i + 2] > 90;
    EXPECT_GT(lit, shown.rgba.size() / 4 / 20);
}

TEST_F(LiveWindow, RightArrowOnTheSelectedPaletteShowsTheNextPalette) {
    const Image played = Screenshot("played.png", {"--select", "Palette", "--script", WriteScript("0 Right\n").string()});
    ExpectPremultipliedEqual(Rendered({"--param", "Palette=Candy"}), played, kTolerance);
    const Image untouched = Screenshot("untouched.png", {"--select", "Palette"});
    EXPECT_GT(Differing(played, untouched), played.rgba.size() / 50) << "the palette changed nothing";
}

TEST_F(LiveWindow, TabShowsTheParameterListAndHidesItAgain) {
    const Image control = Screenshot("control.png", {});
    const Image shown = Screenshot("overlay.png", {"--script", WriteScript("0 Tab\n").string()});
    const Image hidden = Screenshot("hidden.png", {"--script", WriteScript("0 Tab\n3 Tab\n").string()});
    EXPECT_GT(Differing(control, shown), control.rgba.size() / 20) << "no overlay";
    EXPECT_EQ(Differing(control, hidden, 0), 0u) << "the overlay stayed";
}

// Xvfb runs no window manager: full screen is a borderless window the size of the display
// (640x480 here), and a second F gives the window back.
TEST_F(LiveWindow, FullScreenWithoutAWindowManagerCoversTheDisplayAndComesBack) {
    const std::vector<std::string> window = {"--window", "320x180"};
    auto with = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), window.begin(), window.end());
        return arguments;
    };
    const Image never = Screenshot("never.png", with({}));
    ASSERT_EQ(never.width, 320);
    const Image twice = Screenshot("twice.png", with({"--script", WriteScript("0 F\n3 F\n").string()}));
    ASSERT_EQ(twice.width, 320);
    EXPECT_EQ(Differing(never, twice, 0), 0u) << "F twice is not the window as it was";

    const Image display = Screenshot("display.png", {"--window", "640x480"});
    ASSERT_EQ(display.width, 640);
    for (const std::vector<std::string>& arguments :
         {with({"--script", WriteScript("0 F\n").string()}), with({"--fullscreen"})}) {
        const Image full = Screenshot("full.png", arguments);
        ASSERT_EQ(full.width, 640) << arguments[0];
        ASSERT_EQ(full.height, 480) << arguments[0];
        EXPECT_EQ(Differing(display, full, 0), 0u) << arguments[0] << ": not the picture fitted to the display";
    }
}

// Pixels of the selected row's colour (the list draws it in amber, everything else in grey or
// white): the list darkens the picture under it, so amber there is the row's text.
size_t Amber(const Image& image) {
    size_t count = 0;
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        const int r = image.rgba[i], g = image.rgba[i + 1], b = image.rgba[i + 2];
        count += r > 190 && g > 140 && g < 240 && b < 120;
    }
    return count;
}

// At the default 640x360 the list of 23 parameters is taller than the window: it shows the rows
// around the selection and stops above the status line.
TEST_F(LiveWindow, ParameterListShowsTheSelectedRowAndLeavesTheStatusLineReadable) {
    const std::vector<std::string> common = {"--size", kSize, "--window", "640x360", "--step", "--background",
                                             "black", "--quiet", "--frames", "3"};
    auto shot = [&](const std::string& name, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), common.begin(), common.end());
        arguments.insert(arguments.end(), {"--screenshot", Path(name).string()});
        const RunResult run = Live(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return Read(Path(name));
    };
    const Image closed = shot("closed.png", {});
    ASSERT_EQ(closed.height, 360);
    // Selected from the start, and reached with the arrow keys from the top of the list.
    const std::vector<std::vector<std::string>> ways = {
        {"--overlay", "--select", "Render_Scale"},
        {"--overlay", "--script", WriteScript("0 Up\n1 Up\n2 Down\n").string()},
        {"--overlay", "--select", "Luma_Key", "--script", WriteScript("0 Down\n1 Up\n2 Down\n").string()},
    };
    for (const std::vector<std::string>& way : ways) {
        const Image open = shot("open.png", way);
        ASSERT_EQ(open.height, 360);
        EXPECT_GT(Amber(open), Amber(closed) + 40) << way[1] << ": the selected row is not drawn";
        // The status line starts "effect": its first letters look the same with the list open.
        const int statusRows = 20, statusColumns = 36;
        for (int y = open.height - statusRows; y < open.height; ++y)
            for (int x = 0; x < statusColumns; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(open.Row(y)[x * 4 + c], closed.Row(y)[x * 4 + c])
                        << way[1] << ": the list covers the status line at " << x << "," << y;
    }
}

// Whatever the options (--midi-clock too: the clock comes from the same input), the MIDI state
// is one line once the window runs; where no controller can answer, L says so instead of
// waiting for one.
TEST_F(LiveWindow, MidiStateIsSaidOnceAtTheStart) {
    const bool sequencer = fs::exists("/dev/snd/seq");
    const std::string map = Path("map.txt").string();
    std::ofstream(map) << "1 Palette\n";
    const std::vector<std::vector<std::string>> optionSets = {
        {}, {"--quiet"}, {"--midi-port", "no such port"}, {"--midi-map", map}, {"--midi-clock"}};
    for (const std::vector<std::string>& extra : optionSets) {
        std::vector<std::string> arguments = {"--size", kSize, "--step", "--frames", "2", "--no-status"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const RunResult run = Live(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        std::istringstream lines(run.errors);
        std::vector<std::string> midiLines;
        for (std::string line; std::getline(lines, line);)
            if (line.find("MIDI") != std::string::npos) midiLines.push_back(line);
        ASSERT_EQ(midiLines.size(), 1u) << (extra.empty() ? "no options" : extra[0]) << ":\n" << run.errors;
        if (!sequencer) {
            EXPECT_EQ(midiLines[0],
                      "vyr-live: no MIDI: this machine has no ALSA sequencer (/dev/snd/seq); MIDI controls are off");
        }
        // At the start: before the closing summary (none with --quiet).
        EXPECT_LT(run.errors.find(midiLines[0]), run.errors.find(" frames of ")) << run.errors;
    }
    if (sequencer) return;
    const RunResult learn = Live({"--size", kSize, "--step", "--frames", "3", "--no-status", "--quiet", "--script",
                                  WriteScript("1 L\n").string()});
    ASSERT_EQ(learn.exitCode, 0) << learn.errors;
    EXPECT_NE(learn.errors.find("vyr-live: nothing to learn from: no MIDI"), std::string::npos) << learn.errors;
}

TEST_F(LiveWindow, InputFasterThanTheEffectIsDroppedAndCounted) {
    // builtin:dancer paced at 1000 pictures a second: far more than llvmpipe draws the effect.
    const RunResult run = Live({"--size", kSize, "--fps", "1000", "--frames", "8", "--no-status"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_NE(run.errors.find("vyr-live: 8 frames "), std::string::npos) << run.errors;
    const size_t counts = run.errors.find("; input ");
    ASSERT_NE(counts, std::string::npos) << run.errors;
    long delivered = -1, dropped = -1;
    ASSERT_EQ(std::sscanf(run.errors.c_str() + counts, "; input %ld pictures, %ld dropped", &delivered, &dropped), 2)
        << run.errors;
    EXPECT_GT(dropped, 0);
    // Every picture was shown once, dropped, or is the one still waiting when the window closed.
    EXPECT_GE(delivered - dropped, 1);
    EXPECT_LE(delivered - dropped, 8 + 1);
}

// A pipe's writers: ffmpeg sending a plain colour into the FIFO at its own pace, with nothing
// of its own on the test's standard error files (which the window's run writes to).
pid_t StartWriter(const fs::path& fifo, const std::string& colour, int rate) {
    std::vector<std::string> text = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "quiet", "-re", "-f", "lavfi", "-i",
                                     "color=c=" + colour + ":size=96x64:rate=" + std::to_string(rate), "-f", "nut",
                                     "-y", fifo.string()};
    std::vector<char*> argv;
    for (std::string& word : text) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Kill(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Whether `path` comes to hold `text` within `seconds`.
bool ComesToSay(const fs::path& path, const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ReadText(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Whether `pid` ends within `seconds` (killed if not), and its exit code.
bool EndsWithin(pid_t pid, double seconds, int& exitCode) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            Kill(pid);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

// Generous, for a machine other work keeps busy: only a hang runs into them.
constexpr double kPatience = 60.0;

// A pipe is read like a camera. Its writer killed mid-stream, the window holds the last
// picture and says the input is lost; the next writer's pictures are shown as they come.
TEST_F(LiveWindow, PipeWhoseWriterIsKilledIsWaitedForAndTheNextWritersPicturesShown) {
    const fs::path fifo = Path("camera.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path shot = Path("shot.png");
    const pid_t live = StartProgram(VYR_LIVE_PATH, {"--plugin", VYR_PASSTHROUGH_PATH, "--size", kSize, "--background",
                                                    "black", "--no-status", "--frames", "60", "--screenshot",
                                                    shot.string(), fifo.string()},
                                    {"DISPLAY=" + xvfb_->display()});
    ASSERT_GT(live, 0);
    // The first writer started once the window waits (ffmpeg's -re would send what it owes for
    // a late reader at once), and slow: its pictures wait in the pipe while the window opens,
    // and far fewer than the frames asked for can come before the kill.
    EXPECT_TRUE(ComesToSay(ErrPath(), "vyr-live: waiting for a writer on " + fifo.string() + "\n", kPatience));
    const pid_t first = StartWriter(fifo, "red", 2);
    ASSERT_GT(first, 0);
    // The window has shown its first frame when it says whether MIDI can be played.
    const bool shown = ComesToSay(ErrPath(), "MIDI", kPatience);
    Kill(first);
    const bool lost = ComesToSay(ErrPath(), "vyr-live: input lost, waiting: " + fifo.string() +
                                                 " lost (its writer closed it), waiting for a new writer",
                                 kPatience);
    const pid_t second = StartWriter(fifo, "blue", 25);
    const bool back = ComesToSay(ErrPath(), "vyr-live: input " + fifo.string() + " back after ", kPatience);
    int exitCode = -1;
    const bool ended = EndsWithin(live, 4 * kPatience, exitCode);
    Kill(second);
    const RunResult run = Finish(-1);
    EXPECT_TRUE(shown && lost && back) << run.errors;
    ASSERT_TRUE(ended) << run.errors;
    ASSERT_EQ(exitCode, 0) << run.errors;
    // The last frame is the second writer's blue, fitted into the wider window.
    const Image picture = Read(shot);
    ASSERT_EQ(picture.width, 128);
    const uint8_t* middle = picture.Row(36) + 64 * 4;
    EXPECT_LE(middle[0], 8);
    EXPECT_LE(middle[1], 8);
    EXPECT_GE(middle[2], 247);
}

// Ctrl-C or SIGTERM is answered at once while a pipe is waited for: before its first writer
// (nothing has started, so it is an interrupt) and after a writer has gone (the window closes
// as usual).
TEST_F(LiveWindow, StopWhileWaitingForAPipesWriterIsAnsweredAtOnce) {
    struct Case {
        const char* name;
        bool writerFirst;
        int signal;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {"no writer yet, SIGINT", false, SIGINT, 130, "vyr-live: stopped while waiting for a writer on "},
        {"writer gone, SIGTERM", true, SIGTERM, 0, "input lost, waiting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path fifo = Path(std::string("stop-") + (c.writerFirst ? "gone" : "none") + ".fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const pid_t writer = c.writerFirst ? StartWriter(fifo, "red", 25) : -1;
        const pid_t live = StartProgram(VYR_LIVE_PATH, {"--plugin", VYR_PASSTHROUGH_PATH, "--size", kSize, fifo.string()},
                                        {"DISPLAY=" + xvfb_->display()});
        ASSERT_GT(live, 0);
        if (c.writerFirst) {
            EXPECT_TRUE(ComesToSay(ErrPath(), "MIDI", kPatience));
            Kill(writer);
            EXPECT_TRUE(ComesToSay(ErrPath(), "input lost, waiting", kPatience));
        } else {
            EXPECT_TRUE(ComesToSay(ErrPath(), "vyr-live: waiting for a writer on " + fifo.string() + "\n", kPatience));
        }
        ::kill(live, c.signal);
        int exitCode = -1;
        const bool ended = EndsWithin(live, 10.0, exitCode);
        const RunResult run = Finish(-1);
        ASSERT_TRUE(ended) << "still waiting 10 s after the signal\n" << run.errors;
        EXPECT_EQ(exitCode, c.exitCode) << run.errors;
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    }
}

// The recordings in `folder`.
std::vector<fs::path> Recordings(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(LiveWindow, RecordKeyWritesAPlayableFileOfTheFramesBetweenThePresses) {
    const fs::path folder = Path("recordings");
    fs::create_directory(folder);
    // Started on frame 2 and stopped on frame 8 of a fixed clock: six frames at 30 fps.
    const RunResult run = Live({"--size", kSize, "--step", "--frames", "10", "--no-status", "--record-dir",
                                folder.string(), "--script", WriteScript("2 R\n8 R\n").string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<fs::path> files = Recordings(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".mp4");
    EXPECT_EQ(files[0].filename().string().rfind("vyr-live-", 0), 0u);
    EXPECT_NE(run.errors.find("recorded " + files[0].string() + ": 6 frames (0.2 s), 0 dropped"), std::string::npos)
        << run.errors;
    const RunResult probe = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                           "-show_entries", "stream=nb_read_frames,width,height",
                                                           "-show_entries", "format=duration", "-of",
                                                           "default=noprint_wrappers=1", files[0].string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.errors;
    EXPECT_NE(probe.output.find("nb_read_frames=6"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("width=128\nheight=72"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("duration=0.2"), std::string::npos) << probe.output;
}

// The checker is for the screen: a recording without alpha is made over black, or over the
// background the command line names.
TEST_F(LiveWindow, RecordingsWithoutAlphaAreOverBlackUnlessABackgroundIsGiven) {
    struct Case {
        std::vector<std::string> background;
        int r, g, b;
    } cases[] = {{{}, 0, 0, 0}, {{"--background", "#FF0000"}, 255, 0, 0}, {{"--background", "checker"}, 153, 153, 153}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background.empty() ? "no --background" : c.background[1]);
        const fs::path folder = Path("recordings");
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::vector<std::string> arguments = {"--size", kSize, "--step", "--frames", "3", "--no-status", "--quiet",
                                              "--record-dir", folder.string(), "--script",
                                              WriteScript("0 R\n").string()};
        arguments.insert(arguments.end(), c.background.begin(), c.background.end());
        const RunResult run = Live(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::vector<fs::path> files = Recordings(folder);
        ASSERT_EQ(files.size(), 1u);
        const std::vector<Image> frames = ReadAll(files[0]);
        ASSERT_FALSE(frames.empty());
        // The top-left corner is far from the performer: only the background shows there.
        const uint8_t* corner = frames[0].Row(1) + 1 * 4;
        EXPECT_NEAR(corner[0], c.r, 24);
        EXPECT_NEAR(corner[1], c.g, 24);
        EXPECT_NEAR(corner[2], c.b, 24);
    }
}

TEST_F(LiveWindow, RecordingStillRunningWhenTheWindowClosesIsKept) {
    const fs::path folder = Path("recordings");
    fs::create_directory(folder);
    const RunResult run = Live({"--size", kSize, "--step", "--frames", "4", "--no-status", "--record-dir",
                                folder.string(), "--record-format", "webm", "--script", WriteScript("0 R\n").string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<fs::path> files = Recordings(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".webm");
    EXPECT_EQ(ReadAll(files[0]).size(), 4u);
}

// A folder recordings cannot go to is said when the window would open, not when R is pressed
// in the middle of a show; nothing is made.
TEST_F(LiveWindow, RecordingThatCannotStartIsReportedAndLeavesNothing) {
    const fs::path folder = Path("missing");  // never made
    const RunResult run = Live({"--size", kSize, "--step", "--frames", "3", "--no-status", "--record-dir",
                                folder.string(), "--script", WriteScript("0 R\n").string()});
    EXPECT_EQ(run.exitCode, kExitFailure);
    EXPECT_EQ(run.errors, "vyr-live: --record-dir " + folder.string() + ": no such folder\n");
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(LiveWindow, ErrorsAreOneLineAndANonZeroExit) {
    const std::string script = WriteScript("0 Tab\n1 Nope\n").string();
    const std::string map = Path("map.txt").string();
    std::ofstream(map) << "1 Palette\n200 Density\n";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{"/dev/video99", "--frames", "1"}, {}, kExitFailure, "vyr-live: cannot open camera /dev/video99: "},
        {{"--frames", "1"}, {"MESA_GL_VERSION_OVERRIDE=3.3"}, kExitFailure,
         "vyr-live: the display gives no OpenGL 4.1 core context"},
        {{"--script", script, "--frames", "1"}, {}, kExitUsage, "vyr-live: " + script + ":2: unknown key 'Nope'"},
        {{"--midi-map", map, "--frames", "1"}, {}, kExitUsage,
         "vyr-live: " + map + ":2: control number must be 0 to 127, not '200'"},
        {{"--virtual-camera", Path("video77").string(), "--frames", "1"}, {}, kExitFailure,
         "vyr-live: no video4linux2 loopback device at " + Path("video77").string() + " (v4l2loopback makes one"},
        {{"--virtual-camera", script, "--frames", "1"}, {}, kExitFailure,
         "vyr-live: " + script + " is not a video device; a virtual camera needs a video4linux2 loopback device"},
        {{"--virtual-camera", "/dev/null", "--frames", "1"}, {}, kExitFailure,  // a device, but no video
         "vyr-live: /dev/null takes no video output ("},
        {{"--param", "Density=0..1", "--frames", "1"}, {}, kExitUsage, "vyr-live: --param Density=0..1: a live window"},
        {{"--select", "Nothing", "--frames", "1"}, {}, kExitUsage, "vyr-live: "},
        {{"--param", "Density=low:0..1", "--frames", "1"}, {}, kExitUsage,
         "vyr-live: --param Density=low:0..1 follows the sound, but builtin:dancer has none"},
        // No PulseAudio server runs here. (ALSA's library would add a complaint of its own.)
        {{"--audio-in", "pulse:nowhere", "--frames", "1"}, {}, kExitFailure,
         "vyr-live: cannot capture sound from pulse:nowhere: "},
        {{"--audio", Path("none.wav").string(), "--frames", "1"}, {}, kExitFailure,
         "vyr-live: cannot open the sound of " + Path("none.wav").string() + ": No such file or directory"},
        {{"--audio", script, "--frames", "1"}, {}, kExitFailure, "vyr-live: cannot open the sound of " + script + ": "},
        {{"--audio", script, "--audio-in", "default", "--frames", "1"}, {}, kExitUsage,
         "vyr-live: --audio and --audio-in both name the sound to follow; give one"},
        {{"--bpm", "500", "--frames", "1"}, {}, kExitUsage, "vyr-live: --bpm is a tempo from 20 to 300, not '500'"},
        // No sound card here: ALSA's own complaints are kept off the terminal.
        {{"--audio-in", "hw:7", "--frames", "1"}, {}, kExitFailure, "vyr-live: cannot capture sound from hw:7: "},
        {{"--frames", "1"}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}, kExitFailure,
         "vyr-live: no display to open a window on"},
        // Found and checked as vyr-render finds its plugin: a named file that is not there is said so.
        {{"--plugin", Path("nothing.so").string(), "--frames", "1"}, {}, kExitFailure,
         "vyr-live: plugin " + Path("nothing.so").string() + " does not exist or is not a file"},
    };
    for (const Case& c : cases) {
        const RunResult run = Live(c.arguments, c.environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[0] << ": " << run.errors;
        EXPECT_EQ(run.errors.rfind(c.message, 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
}

// A file's own sound moves a parameter that follows it: the pass-through plugin's gain, on the
// level of a tone that starts half a second in, read from the window's pictures.
TEST_F(LiveWindow, FilesSoundMovesAMappedParameter) {
    Image card(16, 8);
    for (size_t i = 0; i < card.rgba.size(); i += 4)
        card.rgba[i] = card.rgba[i + 1] = card.rgba[i + 2] = 100, card.rgba[i + 3] = 255;
    WriteFileAtomically(Path("card.png").string(), EncodePng(card, false));
    testsound::Sound sound = testsound::Silence(2.0);
    testsound::AddTone(sound, 0.5, 0.8, 440.0, 0.5, 0.01);
    testsound::WriteWav(Path("tone.wav").string(), sound);
    const RunResult clip = Run({Path("card.png").string(), Path("clip.mov").string(), "--plugin", VYR_PASSTHROUGH_PATH,
                                "--codec", "png", "--fps", "30", "--duration", "2", "--audio", Path("tone.wav").string(),
                                "--quiet"});
    ASSERT_EQ(clip.exitCode, 0) << clip.errors;
    // The last frame drawn is frame N - 1, at (N - 1) / 30 s.
    auto grey = [&](int frames) {
        const Image shot = Screenshot("shot_" + std::to_string(frames) + ".png",
                                      {Path("clip.mov").string(), "--plugin", VYR_PASSTHROUGH_PATH, "--param",
                                       "Gain=level:0..2"},
                                      frames);
        return shot.rgba.empty() ? -1 : int(shot.Row(shot.height / 2)[4 * (shot.width / 2)]);
    };
    EXPECT_LT(grey(10), 20) << "before the tone the gain is near 0";
    EXPECT_GT(grey(25), 180) << "in the tone near 2";
    EXPECT_LT(grey(55), 20) << "after it near 0 again";
}

// A UDP socket on 127.0.0.1: a port taken, or the window's OSC echo read with liblo.
class UdpSocket {
public:
    UdpSocket() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~UdpSocket() { Close(); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::string port() const { return std::to_string(port_); }

    // Bytes to 127.0.0.1:`port`, as they are.
    void SendTo(const std::string& port, const std::vector<uint8_t>& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(std::stoi(port)));
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // Reads echoes until `path` comes with `value` (within `tolerance`; a NaN value takes any),
    // for up to `seconds`; every address read on the way goes to `seen`.
    bool WaitFor(const std::string& path, float value, float tolerance, std::vector<std::string>* seen = nullptr,
                 double seconds = 30.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::vector<uint8_t> packet(65536);
        while (std::chrono::steady_clock::now() < end) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0) continue;
            const ssize_t got = ::recv(fd_, packet.data(), packet.size(), 0);
            if (got <= 0) continue;
            int result = 0;
            lo_message message = lo_message_deserialise(packet.data(), size_t(got), &result);
            if (!message) continue;
            const std::string address = lo_get_path(packet.data(), got);
            float number = std::nanf("");
            if (lo_message_get_argc(message) == 1) {
                const char type = lo_message_get_types(message)[0];
                lo_arg* arg = lo_message_get_argv(message)[0];
                number = type == LO_FLOAT ? arg->f : type == LO_INT32 ? float(arg->i) : number;
            }
            lo_message_free(message);
            if (address == path && (std::isnan(value) || std::fabs(number - value) <= tolerance)) return true;
            if (seen) seen->push_back(address);
        }
        return false;
    }

    // Reads and drops whatever comes until nothing has for half a second.
    void Drain() {
        std::vector<uint8_t> packet(65536);
        pollfd waiting{fd_, POLLIN, 0};
        while (::poll(&waiting, 1, 500) > 0) ::recv(fd_, packet.data(), packet.size(), 0);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The window played over OSC from liblo's client on 127.0.0.1: every address, the echo of what
// changed, and a table of bad messages each said once while the window goes on and nothing changes.
TEST_F(LiveWindow, OscPlaysEveryAddressAndEchoesEveryChange) {
    using namespace vyr::live::osctest;
    const fs::path presets = Path("presets"), recordings = Path("recordings");
    fs::create_directory(presets);
    fs::create_directory(recordings);
    std::ofstream(presets / "preset-1.txt") << "0 Spin 2.5\n0 Palette Candy\n";
    UdpSocket echo, sender;
    std::string port;
    {
        UdpSocket free;  // a port nothing listens on once this is closed
        port = free.port();
    }
    const pid_t live = StartProgram(VYR_LIVE_PATH, {"--plugin", VYR_PLUGIN_PATH, "--size", kSize, "--no-status", "--osc",
                                                    port, "--osc-send", "127.0.0.1:" + echo.port(), "--preset-dir",
                                                    presets.string(), "--record-dir", recordings.string()},
                                    {"DISPLAY=" + xvfb_->display()});
    ASSERT_GT(live, 0);
    // Every value is echoed once at the start: the window runs.
    ASSERT_TRUE(echo.WaitFor("/vyr/param/Spin", 0.3f, 1e-6f)) << Finish(live).errors;

    lo_address to = lo_address_new("127.0.0.1", port.c_str());
    struct Case {
        const char* name;
        std::function<void()> send;
        const char* echoed;
        float value, tolerance;
    };
    const Case cases[] = {
        {"a value", [&] { lo_send(to, "/vyr/param/Spin", "f", 2.0f); }, "/vyr/param/Spin", 2.0f, 1e-6f},
        {"a name with a space", [&] { lo_send(to, "/vyr/param/Flower Size", "f", 0.2f); }, "/vyr/param/Flower_Size",
         0.2f, 1e-6f},
        {"a share", [&] { lo_send(to, "/vyr/param/Edge_Spill/norm", "f", 0.25f); }, "/vyr/param/Edge_Spill", 0.25f, 1e-6f},
        {"its share echoed", [&] { lo_send(to, "/vyr/param/Petla_Speed", "f", 1.5f); }, "/vyr/param/Petla_Speed/norm",
         0.5f, 1e-6f},
        {"an option by label", [&] { lo_send(to, "/vyr/param/Palette", "s", "Neon"); }, "/vyr/param/Palette", 5.0f, 0.0f},
        {"an option by index", [&] { lo_send(to, "/vyr/param/Material", "i", 9); }, "/vyr/param/Material", 9.0f, 0.0f},
        {"a preset", [&] { lo_send(to, "/vyr/preset", "i", 1); }, "/vyr/param/Spin", 2.5f, 1e-6f},
        {"a tempo", [&] { lo_send(to, "/vyr/tempo", "f", 90.0f); }, "/vyr/tempo", 90.0f, 1e-3f},
        {"taps half a second apart",
         [&] {
             for (int i = 0; i < 4; ++i) {
                 if (i) std::this_thread::sleep_for(std::chrono::milliseconds(500));
                 lo_send(to, "/vyr/tap", "");
             }
         },
         "/vyr/tempo", 120.0f, 4.0f},
    };
    for (const Case& c : cases) {
        c.send();
        EXPECT_TRUE(echo.WaitFor(c.echoed, c.value, c.tolerance)) << c.name;
    }

    // Recording started and stopped: a file with its final name appears.
    lo_send(to, "/vyr/record", "i", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    lo_send(to, "/vyr/record", "i", 0);
    bool recorded = false;
    for (int i = 0; i < 200 && !recorded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const auto& entry : fs::directory_iterator(recordings))
            recorded |= entry.path().extension() == ".mp4" && entry.path().filename().string().rfind("vyr-live-", 0) == 0;
    }
    EXPECT_TRUE(recorded);

    echo.Drain();  // the taps' tempo settling
    std::vector<uint8_t> cut = Float("/vyr/param/Spin", 1.0f);
    cut.resize(cut.size() - 4);
    struct Bad {
        std::vector<uint8_t> packet;
        std::string line;
    } bad[] = {
        {Float("/vyr/nothing", 1.0f), "vyr-live: OSC /vyr/nothing ignored: no such address"},
        {Float("/vyr/param/Nothing", 1.0f), "vyr-live: OSC /vyr/param/Nothing ignored: no such parameter"},
        {String("/vyr/param/Spin", "fast"), "vyr-live: OSC /vyr/param/Spin ignored: Spin needs a number, not 'fast'"},
        {Float("/vyr/param/Density", 7.0f), "vyr-live: OSC /vyr/param/Density ignored: Density=7 is out of range 0..1"},
        {Float("/vyr/param/Density/norm", -1.0f), "vyr-live: OSC /vyr/param/Density/norm ignored: takes 0..1, not -1"},
        {Int("/vyr/preset", 12), "vyr-live: OSC /vyr/preset ignored: takes a preset 1..9, not 12"},
        {String("/vyr/tempo", "slow"), "vyr-live: OSC /vyr/tempo ignored: takes one number"},
        {cut, "vyr-live: OSC packet ignored: a message that does not parse"},
    };
    for (const Bad& b : bad) {
        sender.SendTo(port, b.packet);
        sender.SendTo(port, b.packet);  // the same again at once: said once
    }
    // Still running, and nothing changed on the way: the only value echoed is this one's.
    std::vector<std::string> seen;
    lo_send(to, "/vyr/param/Spin", "f", 1.0f);
    EXPECT_TRUE(echo.WaitFor("/vyr/param/Spin", 1.0f, 1e-6f, &seen));
    EXPECT_TRUE(seen.empty()) << seen.front();
    lo_address_free(to);

    ::kill(live, SIGTERM);
    const RunResult run = Finish(live);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("vyr-live: OSC on 127.0.0.1:" + port + "\n"), std::string::npos) << run.errors;
    for (const Bad& b : bad) {
        const size_t first = run.errors.find(b.line);
        EXPECT_NE(first, std::string::npos) << b.line << "\n" << run.errors;
        EXPECT_EQ(run.errors.find(b.line, first + 1), std::string::npos) << "said twice: " << b.line;
    }
}

TEST_F(LiveWindow, OscPortThatCannotBeBoundIsOneLineAtTheStart) {
    UdpSocket taken;
    const RunResult run = Live({"--size", kSize, "--frames", "1", "--osc", "127.0.0.1:" + taken.port()});
    EXPECT_EQ(run.exitCode, kExitFailure);
    EXPECT_EQ(run.errors, "vyr-live: cannot listen for OSC on 127.0.0.1:" + taken.port() + ": Address already in use\n");
    const RunResult badAddress = Live({"--size", kSize, "--frames", "1", "--osc", "256.1.1.1:9000"});
    EXPECT_EQ(badAddress.exitCode, kExitFailure);
    EXPECT_EQ(badAddress.errors.rfind("vyr-live: cannot listen for OSC on 256.1.1.1:9000: ", 0), 0u) << badAddress.errors;
    EXPECT_EQ(std::count(badAddress.errors.begin(), badAddress.errors.end(), '\n'), 1) << badAddress.errors;
}

// Pixels within `tolerance` of the colour (r, g, b) in the bottom `rows` rows.
size_t ColouredAtTheBottom(const Image& image, int r, int g, int b, int rows, int tolerance = 12) {
    size_t count = 0;
    for (int y = std::max(0, image.height - rows); y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.Row(y) + 4 * x;
            count += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
        }
    return count;
}

// The status line wraps instead of running off a narrow window: the tempo's downbeat lamp (red
// on the first beat of a bar) and, with sound, the meters' bars are drawn at any width.
TEST_F(LiveWindow, StatusLineShowsTheBeatLampAndTheMetersDownTo320Wide) {
    Image card(16, 8);
    for (size_t i = 0; i < card.rgba.size(); i += 4)
        card.rgba[i] = card.rgba[i + 1] = card.rgba[i + 2] = 100, card.rgba[i + 3] = 255;
    WriteFileAtomically(Path("card.png").string(), EncodePng(card, false));
    testsound::Sound sound = testsound::Silence(2.0);
    testsound::AddTone(sound, 0.0, 2.0, 220.0, 0.5, 0.01);
    testsound::WriteWav(Path("tone.wav").string(), sound);
    const RunResult clip = Run({Path("card.png").string(), Path("clip.mov").string(), "--plugin", VYR_PASSTHROUGH_PATH,
                                "--codec", "png", "--fps", "30", "--duration", "2", "--audio", Path("tone.wav").string(),
                                "--quiet"});
    ASSERT_EQ(clip.exitCode, 0) << clip.errors;
    for (const char* window : {"320x180", "640x360"}) {
        SCOPED_TRACE(window);
        auto shot = [&](const std::string& name, std::vector<std::string> arguments, int frames) {
            arguments.insert(arguments.end(), {"--size", kSize, "--window", window, "--step", "--background", "black",
                                               "--quiet", "--frames", std::to_string(frames), "--screenshot",
                                               Path(name).string()});
            const RunResult run = Live(arguments);
            EXPECT_EQ(run.exitCode, 0) << run.errors;
            return Read(Path(name));
        };
        // The third frame (ImGui sizes a window on its first) is still lit by the downbeat of
        // --bpm's clock, a fifteenth of a bar before.
        const Image downbeat = shot("downbeat.png", {}, 3);
        EXPECT_GT(ColouredAtTheBottom(downbeat, 255, 70, 70, 90), 10u) << "no downbeat lamp";
        const Image hidden = shot("hidden.png", {"--no-status"}, 3);
        EXPECT_EQ(ColouredAtTheBottom(hidden, 255, 70, 70, 90), 0u);
        // A third of a second into the tone its level and low band are up.
        const Image meters = shot("meters.png", {Path("clip.mov").string(), "--plugin", VYR_PASSTHROUGH_PATH}, 10);
        EXPECT_GT(ColouredAtTheBottom(meters, 120, 220, 255, 90), 20u) << "no meter bars";
    }
}

TEST_F(LiveWindow, HOrQuestionMarkShowsTheKeysAndHidesThemAgain) {
    const Image control = Screenshot("control.png", {});
    for (const char* key : {"H", "?"}) {
        SCOPED_TRACE(key);
        const Image shown = Screenshot("keys.png", {"--script", WriteScript(std::string("0 ") + key + "\n").string()});
        EXPECT_GT(Amber(shown), Amber(control) + 40) << "the key names are not drawn";
        const Image hidden = Screenshot("hidden.png", {"--script", WriteScript(std::string("0 ") + key + "\n2 " + key + "\n").string()});
        EXPECT_EQ(Differing(control, hidden, 0), 0u) << "the keys stayed";
    }
}

// The pass-through plugin's Beat channel shows what the plugin was sent: green the bar's phase,
// blue the tempo.
TEST_F(LiveWindow, TheBeatSentFollowsTheSourceThatWins) {
    struct Case {
        const char* name;
        std::string script;
        int frames;
        int phase, bpm;  // as the window shows them: 255 * phase, bpm
    } cases[] = {
        // 15 frames at 30 fps at 100 BPM: 0.833 beats, a fifth of a bar.
        {"--bpm", "", 16, 53, 100},
        // Four taps a third of a second apart: 180 BPM, the last on the fourth beat.
        {"taps", "0 T\n10 T\n20 T\n30 T\n", 31, 191, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--plugin", VYR_PASSTHROUGH_PATH, "--param", "Channel=Beat", "--bpm", "100"};
        if (!c.script.empty()) arguments.insert(arguments.end(), {"--script", WriteScript(c.script).string()});
        const Image shot = Screenshot("beat.png", arguments, c.frames);
        ASSERT_FALSE(shot.rgba.empty());
        const uint8_t* middle = shot.Row(shot.height / 2) + 4 * (shot.width / 2);
        EXPECT_NEAR(middle[1], c.phase, 2);
        EXPECT_NEAR(middle[2], c.bpm, 1);
    }
}

TEST_F(LiveWindow, PresetStoredWithShiftIsRecalledWithItsNumberAndRendersWithVyrRender) {
    const fs::path presets = Path("presets");
    fs::create_directory(presets);
    // Candy chosen, stored in 1 (the folder made), then a damaged preset beside it.
    const RunResult store = Live({"--size", kSize, "--step", "--frames", "3", "--no-status", "--quiet", "--select",
                                  "Palette", "--preset-dir", (presets / "made").string(), "--script",
                                  WriteScript("0 Right\n1 Shift+1\n").string()});
    ASSERT_EQ(store.exitCode, 0) << store.errors;
    const fs::path stored = presets / "made" / "preset-1.txt";
    ASSERT_TRUE(fs::exists(stored)) << store.errors;
    EXPECT_NE(ReadText(stored).find("\n0 Palette Candy\n"), std::string::npos) << ReadText(stored);
    std::ofstream(presets / "made" / "preset-2.txt") << "0 Palette Candy\n0 Spin fast\n";

    const Image candy = Rendered({"--param", "Palette=Candy"});
    // vyr-render reads the preset as keyframes.
    const Image keyed = Rendered({"--keys", stored.string()});
    EXPECT_EQ(Differing(candy, keyed, 0), 0u);

    // Recalled in the window: the damaged one named with its line, an empty one said, the good
    // one played.
    const std::string shot = Path("recalled.png").string();
    const RunResult recall = Live({"--size", kSize, "--step", "--background", "black", "--no-status", "--quiet",
                                   "--frames", std::to_string(kFrames), "--screenshot", shot, "--preset-dir",
                                   (presets / "made").string(), "--script", WriteScript("0 2\n0 3\n0 1\n").string()});
    ASSERT_EQ(recall.exitCode, 0) << recall.errors;
    ExpectPremultipliedEqual(candy, Read(shot), kTolerance);
    EXPECT_NE(recall.errors.find("vyr-live: preset 2 not loaded: " + (presets / "made" / "preset-2.txt").string() +
                                 ":2: parameter Spin needs a number, not 'fast'\n"),
              std::string::npos)
        << recall.errors;
    EXPECT_NE(recall.errors.find("vyr-live: preset 3 is empty"), std::string::npos) << recall.errors;
}

// A recalled preset glides: the pass-through plugin's gain read back from the window frame by
// frame, from 1 to the preset's 2 over --morph, or at the next bar with --morph-on-bar.
TEST_F(LiveWindow, MorphGlidesToThePresetFrameByFrame) {
    Image card(16, 8);
    for (size_t i = 0; i < card.rgba.size(); i += 4)
        card.rgba[i] = card.rgba[i + 1] = card.rgba[i + 2] = 100, card.rgba[i + 3] = 255;
    WriteFileAtomically(Path("card.png").string(), EncodePng(card, false));
    const fs::path presets = Path("presets");
    fs::create_directory(presets);
    std::ofstream(presets / "preset-1.txt") << "0 Gain 2\n";
    struct Case {
        std::vector<std::string> options;
        int frames;  // the last frame drawn is frames - 1, at (frames - 1) / 30 s
        int grey;
    } cases[] = {
        // 0.3 s is nine frames: a third of the way every three.
        {{"--morph", "0.3s"}, 1, 100},
        {{"--morph", "0.3s"}, 4, 133},
        {{"--morph", "0.3s"}, 7, 167},
        {{"--morph", "0.3s"}, 10, 200},
        {{"--morph", "0.3s"}, 12, 200},
        // One beat at 200 BPM is the same 0.3 s.
        {{"--morph", "1", "--bpm", "200"}, 4, 133},
        // At 240 BPM a bar is a second: frame 29 is before it, frame 30 on it.
        {{"--morph-on-bar", "--bpm", "240"}, 30, 100},
        {{"--morph-on-bar", "--bpm", "240"}, 31, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1] + ", " + std::to_string(c.frames) + " frames");
        std::vector<std::string> arguments = {Path("card.png").string(), "--fps", "30", "--plugin", VYR_PASSTHROUGH_PATH,
                                              "--preset-dir", presets.string(), "--script", WriteScript("0 1\n").string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Image shot = Screenshot("morph.png", arguments, c.frames);
        ASSERT_FALSE(shot.rgba.empty());
        EXPECT_NEAR(shot.Row(shot.height / 2)[4 * (shot.width / 2)], c.grey, 2);
    }
}

// What SDL's file-writing audio driver was given, as floats.
std::vector<float> ReadFloats(const fs::path& path) {
    const std::string bytes = ReadText(path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The sound followed is the sound heard: a song given with --audio, or a clip's own, played
// from its start once the window runs (SDL plays silence before that), sample for sample as
// the analysis reads it; --mute plays nothing, and a machine without an output says so once.
TEST_F(LiveWindow, TheSoundFollowedIsPlayedFromItsStart) {
    Image card(16, 8);
    for (size_t i = 0; i < card.rgba.size(); i += 4)
        card.rgba[i] = card.rgba[i + 1] = card.rgba[i + 2] = 100, card.rgba[i + 3] = 255;
    WriteFileAtomically(Path("card.png").string(), EncodePng(card, false));
    testsound::Sound sound = testsound::Silence(3.0);
    testsound::AddTone(sound, 0.0, 3.0, 330.0, 0.4, 0.01);
    testsound::WriteWav(Path("song.wav").string(), sound);
    const RunResult clip = Run({Path("card.png").string(), Path("clip.mov").string(), "--plugin", VYR_PASSTHROUGH_PATH,
                                "--codec", "png", "--fps", "30", "--duration", "3", "--audio",
                                Path("song.wav").string(), "--quiet"});
    ASSERT_EQ(clip.exitCode, 0) << clip.errors;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string heard;  // the file whose sound is played; empty: nothing is
    } cases[] = {
        {"--audio under builtin:dancer", {"--audio", Path("song.wav").string()}, Path("song.wav").string()},
        {"a clip's own", {Path("clip.mov").string(), "--plugin", VYR_PASSTHROUGH_PATH}, Path("clip.mov").string()},
        {"--mute", {"--audio", Path("song.wav").string(), "--mute"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path raw = Path("played.raw");
        fs::remove(raw);
        std::vector<std::string> arguments = {"--size", kSize, "--frames", "10", "--no-status", "--quiet"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult run = Live(arguments, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        if (c.heard.empty()) {
            EXPECT_FALSE(fs::exists(raw));
            continue;
        }
        const std::vector<float> played = ReadFloats(raw);
        const std::vector<float> track = host::DecodeSound({c.heard, 0.0, -1.0}, -1.0);
        // Silence, then the track: lined up on their first sounding samples.
        size_t start = 0, first = 0;
        while (start < played.size() && played[start] == 0.0f) ++start;
        while (first < track.size() && track[first] == 0.0f) ++first;
        ASSERT_GE(start, first);
        start -= first;
        ASSERT_GT(played.size() - start, 4800u) << "less than a tenth of a second was played";
        size_t differing = 0;
        for (size_t i = 0; start + i < played.size() && i < track.size(); ++i)
            differing += std::fabs(played[start + i] - track[i]) > 1e-6f;
        EXPECT_EQ(differing, 0u);
    }
    const RunResult silent = Live({"--size", kSize, "--frames", "3", "--no-status", "--quiet", "--audio",
                                   Path("song.wav").string()},
                                  {"SDL_AUDIODRIVER=nowhere"});
    ASSERT_EQ(silent.exitCode, 0) << silent.errors;
    const std::string line = "vyr-live: no sound output (";
    ASSERT_EQ(silent.errors.rfind(line, 0), 0u) << silent.errors;
    EXPECT_NE(silent.errors.find("); the sound is followed, not heard\n"), std::string::npos) << silent.errors;
    EXPECT_EQ(std::count(silent.errors.begin(), silent.errors.end(), '\n'), 2) << "the sound's line and MIDI's:\n"
                                                                              << silent.errors;
}

// A recording carries the sound that was played with its pictures: a song of half a second of
// silence, half a second of tone and a second of silence, recorded from 0.5 s to 1.5 s of the
// window's clock, has the tone in its first half and silence in its second.
TEST_F(LiveWindow, RecordingCarriesTheSoundInStepWithItsPictures) {
    testsound::Sound sound = testsound::Silence(2.0);
    testsound::AddTone(sound, 0.5, 0.5, 440.0, 0.5, 0.005);
    testsound::WriteWav(Path("song.wav").string(), sound);
    const fs::path folder = Path("recordings");
    fs::create_directory(folder);
    const RunResult run = Live({"--size", kSize, "--step", "--frames", "50", "--no-status", "--quiet", "--audio",
                                Path("song.wav").string(), "--mute", "--record-dir", folder.string(), "--script",
                                WriteScript("15 R\n45 R\n").string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<fs::path> files = Recordings(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::vector<float> heard = host::DecodeSound({files[0].string(), 0.0, -1.0}, -1.0);
    ASSERT_GT(heard.size(), size_t(0.9 * host::SoundAnalysis::kSampleRate));
    auto rms = [&](double from, double to) {
        double sum = 0.0;
        const size_t a = size_t(from * host::SoundAnalysis::kSampleRate), b = size_t(to * host::SoundAnalysis::kSampleRate);
        for (size_t i = a; i < b && i < heard.size(); ++i) sum += double(heard[i]) * heard[i];
        return std::sqrt(sum / double(b - a));
    };
    EXPECT_GT(rms(0.05, 0.45), 0.2) << "the tone, from the start";
    EXPECT_LT(rms(0.55, 0.95), 0.01) << "then silence";
    // The sound's file lives only while the recording runs.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_NE(entry.path().filename().string().rfind("vyr-live-sound-", 0), 0u) << entry.path();
}

}  // namespace
}  // namespace vyr::render
