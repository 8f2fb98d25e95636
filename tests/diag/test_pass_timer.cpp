// The pass timer on real GL: its report window and format, the cost of being off, and a
// second GL context that must never see the timer's queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "diag/PassTimer.h"
#include "fx/FXBase.h"
#include "platform/HeadlessGL.h"
#include "support/GLTest.h"

namespace {

using diag::PassTimer;

// Everything written to a temporary file so far.
std::string Contents(std::FILE* file) {
    // Flushes first so that the timer's buffered writes are in the file. The C standard requires a
    // flush or a seek between output and input on one stream, and the closing fseek back to the
    // end lets later reports append after the text already read.
    std::fflush(file);
    // After the flush the position is at the end of everything written, so ftell gives the file
    // size.
    const long end = std::ftell(file);
    std::string text(static_cast<size_t>(end), '\0');
    std::rewind(file);
    if (end > 0) {
        EXPECT_EQ(std::fread(&text[0], 1, text.size(), file), text.size());
    }
    std::fseek(file, 0, SEEK_END);
    return text;
}

long LineCount(std::FILE* file) {
    const std::string text = Contents(file);
    // Each report ends in exactly one newline (the format test checks this), so the newline count
    // equals the number of reports.
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

std::string FirstLine(std::FILE* file) {
    const std::string text = Contents(file);
    // Without a newline, find returns npos and substr returns the whole text.
    return text.substr(0, text.find('\n'));
}

std::vector<double> ParseReport(const std::string& line) {
    // Accepts any non-blank token for each value and leaves the exact format to the regex in the
    // format test; std::stod throws if a token does not begin with a number.
    static const std::regex kLine(
        "passes ms: stab (\\S+) fields (\\S+) hist (\\S+) pre (\\S+) state (\\S+) main (\\S+) blit (\\S+) debris (\\S+)");
    std::smatch match;
    std::vector<double> values;
    if (!std::regex_match(line, match, kLine)) return values;
    for (size_t i = 1; i < match.size(); ++i) values.push_back(std::stod(match[i].str()));
    return values;
}

class PassTimerTest : public vyrtest::GLTest {
protected:
    void SetUp() override {
        vyrtest::GLTest::SetUp();
        // GLTest skips when no GL is available; returning here leaves report_ null, which TearDown
        // checks before closing.
        if (IsSkipped()) return;
        report_ = std::tmpfile();
        ASSERT_NE(report_, nullptr);
        // A 256×256 RGBA32F target, so that each clear costs measurable GPU time.
        work_.Create(256, 256, GL_RGBA32F);
    }
    void TearDown() override {
        if (report_) std::fclose(report_);
        work_.Destroy();
    }

    // Real GPU work for one stage: clears of a float target.
    void Work(int clears) {
        glBindFramebuffer(GL_FRAMEBUFFER, work_.framebuffer);
        glViewport(0, 0, work_.width, work_.height);
        for (int i = 0; i < clears; ++i) {
            glClearColor(0.1f * (i % 7), 0.2f, 0.3f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // Binding framebuffer 0 again leaves the default framebuffer bound for whatever runs after
        // this stage.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // One frame the way the frame driver runs it: every mark in order, work only in `busy`.
    void Frame(PassTimer& timer, int busy = fx::kGroupMain, int clears = 40) {
        // Mark(stage) opens that stage's interval, which runs until the next Mark or until
        // EndFrame, so work done right after Mark(busy) falls into busy's interval.
        for (int stage = 0; stage < PassTimer::kStageCount; ++stage) {
            timer.Mark(stage);
            if (stage == busy) Work(clears);
        }
        timer.EndFrame();
    }

    std::FILE* report_ = nullptr;
    vyrtest::TestTarget work_;
};

TEST_F(PassTimerTest, OffCostsNothingAndPrintsNothing) {
    // Constructed off: no query objects are generated and no frames are counted.
    PassTimer timer(false, report_);
    for (int i = 0; i < 60; ++i) Frame(timer);
    EXPECT_FALSE(timer.generated());
    EXPECT_EQ(timer.frames(), 0);
    EXPECT_EQ(Contents(report_), "");
    EXPECT_NO_GL_ERROR();
}

TEST_F(PassTimerTest, ReportsEveryThirtiethFrameInTheExactFormat) {
    PassTimer timer(true, report_);
    // After 29 frames the queries already exist, but the first report is due only at the 30th
    // frame.
    for (int i = 0; i < 29; ++i) Frame(timer);
    EXPECT_TRUE(timer.generated());
    EXPECT_EQ(Contents(report_), "") << "no report before the 30th frame";
    Frame(timer);
    std::vector<std::string> lines;
    {
        const std::string text = Contents(report_);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        // The only newline is the last character, so the text holds exactly one line.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "exactly one line: " << text;
        lines.push_back(text.substr(0, text.size() - 1));
    }
    // Frames 31 to 89 cross the 60th frame, which writes the second report; the next Frame call is
    // the 90th and writes the third.
    for (int i = 0; i < 59; ++i) Frame(timer);
    EXPECT_EQ(LineCount(report_), 2) << "59 more frames: one more report";
    Frame(timer);
    EXPECT_EQ(LineCount(report_), 3);
    EXPECT_NO_GL_ERROR();

    const std::string first = lines[0];
    EXPECT_TRUE(std::regex_match(first, std::regex("passes ms: stab \\d+\\.\\d{3} fields \\d+\\.\\d{3} hist \\d+\\.\\d{3} "
                                                   "pre \\d+\\.\\d{3} state \\d+\\.\\d{3} main \\d+\\.\\d{3} "
                                                   "blit \\d+\\.\\d{3} debris \\d+\\.\\d{3}")))
        << first;
    const std::vector<double> values = ParseReport(first);
    ASSERT_EQ(values.size(), 8u) << first;
    for (double v : values) EXPECT_TRUE(std::isfinite(v) && v >= 0.0) << first;
    // The report order matches the fx group indices, so values[fx::kGroupMain] is the main value.
    EXPECT_GT(values[fx::kGroupMain], 0.0) << first;
    for (int stage = 0; stage < PassTimer::kStageCount; ++stage) {
        if (stage == fx::kGroupMain) continue;
        // Every stage without work holds only its own mark and must stay under a tenth of main.
        EXPECT_LT(values[stage], 0.1 * values[fx::kGroupMain]) << "a mark alone is near zero: " << fx::PassGroupName(stage) << ": " << first;
    }
}

TEST_F(PassTimerTest, WorkIsCountedInTheIntervalOpenWhenItRuns) {
    // Each value is the stage's total over the window divided by 30: work in only one of
    // the 30 frames still lands in its own stage and nowhere else.
    PassTimer timer(true, report_);
    // Frame 0 does 600 clears in fields and the 29 other frames do 40 clears each in debris;
    // averaged over 30 frames that is 20 clears per frame for fields and 29 × 40 / 30 ≈ 38.7 for
    // debris, so both are above zero.
    for (int i = 0; i < 30; ++i) Frame(timer, i == 0 ? fx::kGroupFields : fx::kGroupDebris, i == 0 ? 600 : 40);
    const std::vector<double> values = ParseReport(FirstLine(report_));
    ASSERT_EQ(values.size(), 8u);
    EXPECT_GT(values[fx::kGroupFields], 0.0);
    EXPECT_GT(values[fx::kGroupDebris], 0.0);
    // Fields is left out because it carries work; every stage without work is held under a tenth
    // of debris.
    for (int stage : {fx::kGroupStab, fx::kGroupHist, fx::kGroupPre, fx::kGroupState, fx::kGroupMain, fx::kGroupBlit})
        EXPECT_LT(values[stage], 0.1 * values[fx::kGroupDebris]) << fx::PassGroupName(stage);
}

TEST_F(PassTimerTest, HostsOwnTimeElapsedQueryIsUndisturbed) {
    // A host may time its whole frame with a time-elapsed query around the plugin's call.
    PassTimer timer(true, report_);
    GLuint hostQuery = 0;
    glGenQueries(1, &hostQuery);
    // OpenGL allows only one active GL_TIME_ELAPSED query at a time, so any time-elapsed query
    // that the timer began inside Frame would raise GL_INVALID_OPERATION, which the next check
    // would see.
    glBeginQuery(GL_TIME_ELAPSED, hostQuery);
    Frame(timer);
    EXPECT_NO_GL_ERROR();
    glEndQuery(GL_TIME_ELAPSED);
    GLuint64 hostTime = 0;
    // GL_QUERY_RESULT waits until the result is available; the value itself is not checked, only
    // that reading it raises no error.
    glGetQueryObjectui64v(hostQuery, GL_QUERY_RESULT, &hostTime);
    EXPECT_NO_GL_ERROR();
    // The frame is still counted while the host's query is open.
    EXPECT_EQ(timer.frames(), 1);
    glDeleteQueries(1, &hostQuery);
}

TEST_F(PassTimerTest, QueriesAreNeverUsedInAnotherContext) {
    PassTimer timer(true, report_);
    for (int i = 0; i < 10; ++i) Frame(timer);
    ASSERT_EQ(timer.frames(), 10);

    vyr::HeadlessGL second;
    // Without a second context the test cannot run and is skipped.
    if (!second.Create(4, 1)) GTEST_SKIP() << "no second context: " << second.error();
    ASSERT_NE(vyrtest::SharedTestContext(), second.context());
    // Drains any errors already pending, so that the check after the loop sees only errors raised
    // by the timer's calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    vyrtest::TestTarget otherWork(64, 64);
    for (int i = 0; i < 40; ++i) {
        // Marks only, with no work: 40 frames driven while the second context exists.
        for (int stage = 0; stage < PassTimer::kStageCount; ++stage) timer.Mark(stage);
        timer.EndFrame();
    }
    EXPECT_NO_GL_ERROR() << "the timer touched queries of another context";
    // The count stays at the 10 frames made before the second context.
    EXPECT_EQ(timer.frames(), 10) << "frames of another context are neither timed nor counted";
    otherWork.Destroy();
    second.Destroy();

    // Makes the shared test context current again; 20 more frames bring the count to 30, the end
    // of a report window, so a full report is written.
    ASSERT_TRUE(vyrtest::EnsureHeadlessGL());
    for (int i = 0; i < 20; ++i) Frame(timer);
    EXPECT_EQ(timer.frames(), 30);
    EXPECT_EQ(ParseReport(FirstLine(report_)).size(), 8u);
    EXPECT_NO_GL_ERROR();
}

}  // namespace
