// The performance log on real GL with a clock of the test's own, so the 3-second switch
// and the 5-second window are walked through without sleeping, and candidate folders in
// a scratch folder, so no real per-user folder is touched.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "DiagTestSupport.h"
#include "diag/PerfLog.h"
#include "support/GLTest.h"

namespace {

using diag::PerfLog;
using diag::PerfSwitch;
using diagtest::ScopedEnv;
using diagtest::ScratchFolder;
namespace fs = std::filesystem;

// The test's clock in seconds, read through TestNow in place of a steady clock; only the test
// moves it forward, so windows and switch looks pass without sleeping.
double gNow = 0.0;
double TestNow() { return gNow; }

// The folders handed out by TestCandidates; PerfSwitch fetches them through that function, and the
// test at the end shows when it fetches them again.
std::vector<std::string> gCandidates;
std::vector<std::string> TestCandidates() { return gCandidates; }

// One log line: date, name, size, scale, fps, GPU mean and max, CPU mean and max.
struct LogLine {
    std::string date, name;
    int width = 0, height = 0;
    double scale = 0, fps = 0, gpuMean = 0, gpuMax = 0, cpuMean = 0, cpuMax = 0;
};

// Splits one log line into its fields; returns false when the line does not match the format as a
// whole, leaving `out` unchanged.
bool Parse(const std::string& line, LogLine& out) {
    static const std::regex kLine(
        "(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})  (.{16})  ( *\\d+)x(\\d+ *) scale ( *\\d+)%  ( *\\d+\\.\\d) fps  "
        "gpu ( *-?\\d+\\.\\d{2}) ms \\(max ( *\\d+\\.\\d{2})\\)  cpu ( *\\d+\\.\\d{2}) ms \\(max ( *\\d+\\.\\d{2})\\)");
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) return false;
    out.date = m[1];
    out.name = m[2];
    // The width group carries leading spaces and the height group trailing ones; std::stoi skips
    // leading whitespace and stops at the first non-digit.
    out.width = std::stoi(m[3]);
    out.height = std::stoi(m[4]);
    out.scale = std::stod(m[5]);
    out.fps = std::stod(m[6]);
    out.gpuMean = std::stod(m[7]);
    out.gpuMax = std::stod(m[8]);
    out.cpuMean = std::stod(m[9]);
    out.cpuMax = std::stod(m[10]);
    return true;
}

class PerfLogTest : public vyrtest::GLTest {
protected:
    void SetUp() override {
        vyrtest::GLTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(scratch_.valid());
        // Setting nullptr unsets FX_PERF, so only a test that sets it again, or a marker file,
        // turns the log on.
        env_.Set("FX_PERF", nullptr);
        // Candidates end in "/": marker and log paths are made by appending a name directly to the
        // folder string (see "/two/perf_on" below).
        first_ = scratch_ / "first/";
        second_ = scratch_ / "second/";
        fs::create_directories(first_);
        fs::create_directories(second_);
        gCandidates = {first_, second_};
        gNow = 1000.0;
        work_.Create(64, 64);
    }
    void TearDown() override { work_.Destroy(); }

    // The switch, clock and name that the PerfLog reads; the name shows in every line padded to 16
    // characters.
    PerfLog::Sources Sources() {
        PerfLog::Sources sources;
        sources.perfSwitch = &switch_;
        sources.steadyNow = TestNow;
        sources.name = "Vyr Petla";
        return sources;
    }

    // Frames of `step` seconds each until the clock reaches `until`, the way the frame
    // driver brackets one: start, a little GPU work, end.
    void RunUntil(PerfLog& log, double until, double step = 0.1, int width = 640, int height = 360) {
        // Repeatedly adding 0.1 accumulates rounding error; the 1e-9 margin stops a clock that
        // lands just below `until` from running one extra frame.
        while (gNow < until - 1e-9) {
            log.FrameStart();
            glBindFramebuffer(GL_FRAMEBUFFER, work_.framebuffer);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glFinish();  // the timestamps are ready by the next frame's start
            gNow += step;
            // The clock moves forward between FrameStart and FrameEnd, so each frame's CPU time
            // equals `step`: 0.1 s shows as 100 ms in the lines.
            log.FrameEnd(width, height, 1.0f);
        }
    }

    std::vector<std::string> LogLines(const std::string& folder) {
        return diagtest::Lines(diagtest::ReadText(fs::path(folder) / "perf.log"));
    }
    // std::filesystem::is_empty throws on a folder that does not exist, so each test checks only
    // folders that SetUp created.
    static bool Empty(const std::string& folder) { return fs::is_empty(folder); }

    ScratchFolder scratch_;
    ScopedEnv env_;
    std::string first_, second_;
    // Built with TestCandidates, so the candidate folders come from gCandidates as SetUp or the
    // test left them.
    PerfSwitch switch_{TestCandidates};
    vyrtest::TestTarget work_;
};

TEST_F(PerfLogTest, OffCreatesNoQueryAndTouchesNoFile) {
    PerfLog log(Sources());
    RunUntil(log, gNow + 20.0);
    EXPECT_FALSE(log.active());
    EXPECT_FALSE(log.generated());
    EXPECT_TRUE(Empty(first_));
    EXPECT_TRUE(Empty(second_));
    EXPECT_NO_GL_ERROR();
}

TEST_F(PerfLogTest, EnvironmentSwitchWritesToTheFirstCandidateEveryFiveSeconds) {
    env_.Set("FX_PERF", "");  // presence is enough
    PerfLog log(Sources());
    // At 4.9 s no line yet: the first one is due 5 s after the switch turned on at the first
    // frame.
    RunUntil(log, gNow + 4.9);
    EXPECT_TRUE(log.active());
    EXPECT_TRUE(Empty(first_)) << "the first line comes 5 seconds after the switch turned on";
    // This runs on to 15.3 s after the start, so lines fall at 5, 10 and 15 s, three in all.
    RunUntil(log, gNow + 10.4);
    EXPECT_NO_GL_ERROR();
    EXPECT_TRUE(Empty(second_));
    const std::vector<std::string> lines = LogLines(first_);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& text : lines) {
        LogLine line;
        ASSERT_TRUE(Parse(text, line)) << text;
        EXPECT_EQ(line.name, "Vyr Petla       ");
        EXPECT_EQ(line.width, 640);
        EXPECT_EQ(line.height, 360);
        EXPECT_EQ(line.scale, 100.0);
        // The 0.25 tolerance allows for frames that straddle the edge of a window.
        EXPECT_NEAR(line.fps, 10.0, 0.25) << text;  // a frame every 0.1 s of the test clock
        // The CPU mean of 100 ms is the 0.1 s step between FrameStart and FrameEnd.
        EXPECT_NEAR(line.cpuMean, 100.0, 0.01) << text;
        EXPECT_NEAR(line.cpuMax, 100.0, 0.01) << text;
        EXPECT_GE(line.gpuMean, 0.0) << "finished frames give GPU samples: " << text;
        EXPECT_GE(line.gpuMax, line.gpuMean) << text;
    }
    const std::string raw = diagtest::ReadText(fs::path(first_) / "perf.log");
    // Lines end in a bare '\n', with no carriage return.
    EXPECT_EQ(raw.find('\r'), std::string::npos);
    EXPECT_EQ(raw.back(), '\n');
}

TEST_F(PerfLogTest, MissingFirstFolderLosesTheLineQuietly) {
    env_.Set("FX_PERF", "1");
    // The missing first folder is not created, and FX_PERF never falls back to the second
    // candidate: the line is simply lost.
    gCandidates = {scratch_ / "missing/", second_};
    PerfLog log(Sources());
    RunUntil(log, gNow + 12.0);
    EXPECT_TRUE(log.active());
    EXPECT_FALSE(fs::exists(scratch_ / "missing"));
    EXPECT_TRUE(Empty(second_)) << "FX_PERF without a marker logs to the first candidate only";
    EXPECT_NO_GL_ERROR();
}

TEST_F(PerfLogTest, MarkerCreatedAndRemovedWhileRunning) {
    PerfLog log(Sources());
    const double start = gNow;
    RunUntil(log, start + 1.0);
    EXPECT_FALSE(log.active());
    // The marker appears in the second candidate after the look at the start found nothing; the
    // next look is due 3 s after that one.
    diagtest::WriteText(fs::path(second_) / "perf_on", "");
    // The switch is looked at again 3 seconds after the last look.
    RunUntil(log, start + 2.95);
    EXPECT_FALSE(log.active());
    // By 3.15 s a frame has crossed the 3 s look and found the marker.
    RunUntil(log, start + 3.15);
    EXPECT_TRUE(log.active());
    // The switch turned on at about 3 s, so the first line is due at about 8 s, before 8.5 s: one
    // line so far.
    RunUntil(log, start + 8.5);
    EXPECT_EQ(LogLines(second_).size(), 1u);
    EXPECT_FALSE(fs::exists(fs::path(first_) / "perf.log"));

    fs::remove(fs::path(second_) / "perf_on");
    // The look at about 9 s finds no marker and turns the log off before the second line, which
    // would have been due at about 13 s.
    RunUntil(log, start + 12.3);
    EXPECT_FALSE(log.active()) << "off again at the next look";
    RunUntil(log, start + 30.0);
    EXPECT_EQ(LogLines(second_).size(), 1u) << "no line after the marker went";
}

TEST_F(PerfLogTest, EarlierCandidateWinsOverALaterMarker) {
    // The content of the marker file does not matter; the first candidate that has a marker
    // decides the folder.
    diagtest::WriteText(fs::path(first_) / "perf_on", "anything");
    diagtest::WriteText(fs::path(second_) / "perf_on", "");
    PerfLog log(Sources());
    // The switch is on from the first frame, so 6 s give one line at 5 s.
    RunUntil(log, gNow + 6.0);
    EXPECT_EQ(LogLines(first_).size(), 1u);
    EXPECT_FALSE(fs::exists(fs::path(second_) / "perf.log"));
}

TEST_F(PerfLogTest, WindowWithoutGpuSampleShowsMinusOne) {
    // One frame that lasts the whole window: its timestamps are read at the next frame's
    // start, after the line has been written.
    env_.Set("FX_PERF", "1");
    PerfLog log(Sources());
    // One frame lasting 5 s: the CPU time is 5000 ms, the rate is 1 frame / 5 s = 0.2 fps, and a
    // render scale of 0.5 shows as 50%.
    log.FrameStart();
    gNow += 5.0;
    log.FrameEnd(320, 180, 0.5f);
    const std::vector<std::string> lines = LogLines(first_);
    ASSERT_EQ(lines.size(), 1u);
    LogLine line;
    ASSERT_TRUE(Parse(lines[0], line)) << lines[0];
    EXPECT_NE(lines[0].find("gpu  -1.00 ms (max   0.00)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("  320x180   scale  50%    0.2 fps  "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("cpu 5000.00 ms (max 5000.00)"), std::string::npos) << lines[0];
    EXPECT_NO_GL_ERROR();
}

TEST_F(PerfLogTest, TwoInstancesWriteTheirOwnLines) {
    env_.Set("FX_PERF", "1");
    // Both logs share switch_ and the candidate list, so their lines go into the same perf.log in
    // first_.
    PerfLog a(Sources()), b(Sources());
    // Each instance renders every 0.1 s, the two in turn: each counts only its own frames.
    const double until = gNow + 10.2;
    // Each pass of the loop moves the clock 0.1 s, and each log's frame takes 0.05 s of it: 50 ms
    // of CPU time and 10 frames per second for each log. Running 10.2 s gives each log its lines
    // at 5 and 10 s.
    while (gNow < until) {
        for (PerfLog* log : {&a, &b}) {
            log->FrameStart();
            gNow += 0.05;
            log->FrameEnd(log == &a ? 640 : 320, log == &a ? 360 : 180, 1.0f);
        }
    }
    int fromA = 0, fromB = 0;
    for (const std::string& text : LogLines(first_)) {
        LogLine line;
        ASSERT_TRUE(Parse(text, line)) << text;
        (line.width == 640 ? fromA : fromB) += 1;
        EXPECT_NEAR(line.fps, 10.0, 0.25) << text;
        EXPECT_NEAR(line.cpuMean, 50.0, 0.01) << text;
    }
    EXPECT_EQ(fromA, 2);
    EXPECT_EQ(fromB, 2);
}

TEST_F(PerfLogTest, ReleaseDeletesTheQueriesAndTheNextFrameStartsAfresh) {
    env_.Set("FX_PERF", "1");
    PerfLog log(Sources());
    RunUntil(log, gNow + 1.0);
    ASSERT_TRUE(log.generated());
    // Release deletes the query objects; the second call finds none left to delete.
    log.Release();
    log.Release();  // twice is harmless
    EXPECT_FALSE(log.generated());
    // The next FrameStart generates the queries again, and the window continues to its line at 5
    // s.
    RunUntil(log, gNow + 5.0);
    EXPECT_TRUE(log.generated());
    EXPECT_NO_GL_ERROR();
    const std::vector<std::string> lines = LogLines(first_);
    ASSERT_EQ(lines.size(), 1u);
    LogLine line;
    ASSERT_TRUE(Parse(lines[0], line)) << lines[0];
    // A GPU mean of at least 0 shows that samples from the new queries reached the window; -1
    // would mean none had arrived.
    EXPECT_GE(line.gpuMean, 0.0) << "samples of the new queries arrive: " << lines[0];
}

TEST(PerfSwitchRefresh, LooksAgainAfterThreeSecondsOrWhenTheClockWentBack) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.valid());
    ScopedEnv env;
    env.Set("FX_PERF", nullptr);
    gCandidates = {scratch / "a/"};
    PerfSwitch perfSwitch(TestCandidates);
    // The first look with FX_PERF unset: disabled, and no folder.
    perfSwitch.Refresh(100.0);
    EXPECT_FALSE(perfSwitch.enabled());
    EXPECT_EQ(perfSwitch.folder(), nullptr);
    env.Set("FX_PERF", "1");
    struct Step {
        double now;
        bool enabled;
    } steps[] = {{102.9, false}, {103.0, true}, {105.0, true}};
    for (const Step& step : steps) {
        perfSwitch.Refresh(step.now);
        EXPECT_EQ(perfSwitch.enabled(), step.enabled) << "at " << step.now;
    }
    ASSERT_NE(perfSwitch.folder(), nullptr);
    // Under FX_PERF the folder is the first candidate.
    EXPECT_EQ(perfSwitch.folder()->folder, scratch / "a/");
    env.Set("FX_PERF", nullptr);
    perfSwitch.Refresh(97.0);  // next look due at 106, within 10 s: wait
    EXPECT_TRUE(perfSwitch.enabled());
    perfSwitch.Refresh(50.0);  // more than 10 s early: the clock jumped back, look now
    EXPECT_FALSE(perfSwitch.enabled());
}

TEST(PerfSwitchCandidates, BuiltOnceThereIsOne) {
    gCandidates = {};
    PerfSwitch perfSwitch(TestCandidates);
    EXPECT_TRUE(perfSwitch.Candidates().empty());
    gCandidates = {"/one/", "/two/"};
    // An empty list is fetched again at the next call, so this call sees the two folders.
    ASSERT_EQ(perfSwitch.Candidates().size(), 2u) << "an empty list is built again";
    gCandidates = {"/three/"};
    // Once the list holds a folder it is kept, and later changes to gCandidates are ignored.
    ASSERT_EQ(perfSwitch.Candidates().size(), 2u) << "a list with a folder stays";
    EXPECT_EQ(perfSwitch.Candidates()[1].folder, "/two/");
    // The marker and log paths are the folder string with a name appended, so they rely on the
    // folder's trailing slash.
    EXPECT_EQ(perfSwitch.Candidates()[1].marker, "/two/perf_on");
    EXPECT_EQ(perfSwitch.Candidates()[1].log, "/two/perf.log");
}

}  // namespace
