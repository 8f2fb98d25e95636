// The whole tool in a real window under Xvfb with Mesa: its pictures against vyr-render's on the
// same clock, keys through SDL's queue, dropped input, a pipe as a camera, and its errors.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>

#include "host/Errors.h"
#include "tools/RenderTool.h"

namespace vyr::render {
namespace {

constexpr const char* kSize = "128x72";  // small: every pixel is drawn on the CPU
constexpr int kFrames = 6;

// One Xvfb server for a test's process, on a display number it picks itself.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> text = {"Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& t : text) argv.push_back(t.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd waiting{fds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && ::poll(&waiting, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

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

TEST_F(LiveWindow, InputFasterThanTheEffectIsDroppedAndCounted) {
    // builtin:dancer paced at 1000 pictures a second: far more than llvmpipe draws the effect.
    const RunResult run = Live({"--size", kSize, "--fps", "1000", "--frames", "8", "--no-status"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.errors.rfind("vyr-live: 8 frames ", 0), 0u) << run.errors;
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

TEST_F(LiveWindow, PipeFedByFfmpegIsReadLikeACameraAndClosesTheWindowWhenItEnds) {
    const fs::path fifo = Path("camera.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    constexpr int kPictures = 12;
    const pid_t writer = StartProgram("/usr/bin/ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                                          "testsrc=size=96x64:rate=25", "-frames:v",
                                                          std::to_string(kPictures), "-f", "nut", "-y", fifo.string()});
    ASSERT_GT(writer, 0);
    const RunResult run = Live({"--size", kSize, fifo.string()});
    Finish(writer);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("input " + std::to_string(kPictures) + " pictures"), std::string::npos) << run.errors;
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

TEST_F(LiveWindow, RecordingThatCannotStartIsReportedAndLeavesNothing) {
    const fs::path folder = Path("missing");  // never made
    const RunResult run = Live({"--size", kSize, "--step", "--frames", "3", "--no-status", "--record-dir",
                                folder.string(), "--script", WriteScript("0 R\n").string()});
    EXPECT_EQ(run.exitCode, kExitFailure);
    EXPECT_NE(run.errors.find("vyr-live: cannot record: "), std::string::npos) << run.errors;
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

}  // namespace
}  // namespace vyr::render
