// The switches as a host meets them: the built plugin module loaded fresh in a child
// process whose environment the test chose (FX_PASS_TIMES is read at library load), with
// a temporary HOME so no real per-user folder is touched.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "DiagTestSupport.h"
#include "vyr/Version.h"

namespace {

using diagtest::ScratchFolder;
namespace fs = std::filesystem;

// Results of one host process: the exit status from std::system, the captured standard output and
// error, the number after "queries " in the output (left at -1 when none is printed), whether the
// output begins with "skip ", and only those standard-error lines that begin with "passes ms:".
struct ChildRun {
    int status = -1;
    std::string out, err;
    int queries = -1;
    bool skipped = false;
    std::vector<std::string> reports;  // the pass-time lines on standard error
};

// Runs the module host with HOME in `scratch`/home, the diagnostics switches cleared and
// then `environment` ("NAME=value ..." or empty) added.
ChildRun RunHost(const ScratchFolder& scratch, const std::string& environment, const std::string& arguments) {
    const std::string home = scratch / "home";
    fs::create_directories(home);
    const std::string out = scratch / "out.txt", err = scratch / "err.txt";
    // env -u removes both diagnostics switches and the XDG folder variables inherited from the
    // test's own environment, so only `environment` can turn a switch on; HOME points into the
    // scratch folder so Documents resolves there. Paths are wrapped in single quotes, but
    // `environment` and `arguments` are pasted in bare, so their words split as shell words.
    const std::string command = "env -u FX_PASS_TIMES -u FX_PERF -u XDG_DOCUMENTS_DIR -u XDG_CONFIG_HOME HOME='" +
                                home + "' " + environment + " '" VYR_DIAG_HOST_PATH "' '" VYR_PLUGIN_PATH "' " +
                                arguments + " >'" + out + "' 2>'" + err + "'";
    ChildRun run;
    run.status = std::system(command.c_str());
    run.out = diagtest::ReadText(out);
    run.err = diagtest::ReadText(err);
    // compare(0, 5, ...) is 0 only when the output starts with "skip "; a shorter or empty output
    // simply counts as not skipped.
    run.skipped = run.out.compare(0, 5, "skip ") == 0;
    std::smatch match;
    // The first "queries N" anywhere in the output wins; without one the field stays -1, so a
    // check for 0 or for more than 0 fails instead of passing by default.
    if (std::regex_search(run.out, match, std::regex("queries (\\d+)"))) run.queries = std::stoi(match[1]);
    for (const std::string& line : diagtest::Lines(run.err))
        if (line.compare(0, 10, "passes ms:") == 0) run.reports.push_back(line);
    return run;
}

// Returns the eight values in report order (stab, fields, hist, pre, state, main, blit, debris),
// or an empty vector when the line is not exactly that format with three decimals each;
// regex_match must cover the whole line, so trailing text also gives an empty result.
std::vector<double> ReportValues(const std::string& line) {
    static const std::regex kLine(
        "passes ms: stab (\\d+\\.\\d{3}) fields (\\d+\\.\\d{3}) hist (\\d+\\.\\d{3}) pre (\\d+\\.\\d{3}) "
        "state (\\d+\\.\\d{3}) main (\\d+\\.\\d{3}) blit (\\d+\\.\\d{3}) debris (\\d+\\.\\d{3})");
    std::smatch match;
    std::vector<double> values;
    if (std::regex_match(line, match, kLine))
        for (size_t i = 1; i < match.size(); ++i) values.push_back(std::stod(match[i].str()));
    return values;
}

// Skips the test when the host reported that it could not run; otherwise it needs exit status 0
// and a "glerror 0" line. The ASSERT and GTEST_SKIP macros return from the test body, and
// do/while(0) keeps the macro a single statement.
#define ASSERT_HOST_RAN(run)                                                  \
    do {                                                                      \
        if ((run).skipped) GTEST_SKIP() << (run).out;                         \
        ASSERT_EQ((run).status, 0) << (run).out << (run).err;                 \
        ASSERT_NE((run).out.find("glerror 0\n"), std::string::npos) << (run).out; \
    } while (0)

class DiagnosticsModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.valid());
        fs::create_directories(documents_);
    }
    ChildRun Run(const std::string& environment, const std::string& arguments) {
        return RunHost(scratch_, environment, arguments);
    }

    ScratchFolder scratch_;
    // Declared after scratch_, so scratch_ already exists when this path is built from it; SetUp
    // creates the folder so that fs::is_empty has a folder to inspect.
    const fs::path documents_ = scratch_.path() / "home/Documents/VyrFX";
};

TEST_F(DiagnosticsModule, OffWithoutTheSwitchesAtLoad) {
    // Neither run sets a switch in the environment, so the plain run and the run with
    // --pass-times-after-load must both show no queries, no report, no load announcement and no
    // file.
    for (const char* arguments : {"--frames 31", "--frames 31 --pass-times-after-load"}) {
        const ChildRun run = Run("", arguments);
        ASSERT_HOST_RAN(run);
        EXPECT_EQ(run.queries, 0) << "no query object exists: " << arguments;
        EXPECT_TRUE(run.reports.empty()) << arguments << ": " << run.err;
        EXPECT_EQ(run.err.find("Vyr Petla"), std::string::npos) << "the host's standard error stays the host's: "
                                                                << arguments << ": " << run.err;
        EXPECT_TRUE(fs::is_empty(documents_)) << "no file touched: " << arguments;
    }
}

TEST_F(DiagnosticsModule, PassTimesReportEveryThirtyFrames) {
    // FX_PASS_TIMES with an empty value: the variable's presence turns the timer on. Sixty-one
    // frames give reports at frames 30 and 60, and the 61st frame adds none.
    const ChildRun run = Run("FX_PASS_TIMES=", "--frames 61 --size 160x90");
    ASSERT_HOST_RAN(run);
    const std::string loaded = "Vyr Petla " VYR_VERSION " loaded\n";
    const size_t announced = run.err.find(loaded);
    // When the announcement is missing, `announced` is npos, the largest size_t, and this check
    // fails.
    EXPECT_LT(announced, run.err.find("passes ms:")) << "the build named before any report: " << run.err;
    // Searching again from one past the first announcement finds only a second one.
    EXPECT_EQ(run.err.find(loaded, announced + 1), std::string::npos) << "once: " << run.err;
    EXPECT_GT(run.queries, 0);
    ASSERT_EQ(run.reports.size(), 2u) << "at the 30th and 60th frame: " << run.err;
    for (const std::string& line : run.reports) {
        const std::vector<double> v = ReportValues(line);
        ASSERT_EQ(v.size(), 8u) << line;
        for (double value : v) EXPECT_TRUE(std::isfinite(value)) << line;
        // Petla has no history, pre or state stage (its flowers' table is drawn in the main
        // group), and at full scale no blit: those intervals hold only their marks.
        const double main = v[5];
        EXPECT_GT(main, 0.0) << line;
        // Indices 2, 3, 4 and 6 are hist, pre, state and blit; stab, fields and debris (0, 1, 7)
        // are not bounded here.
        for (int empty : {2, 3, 4, 6}) EXPECT_LT(v[empty], 0.1 * main) << "near zero: " << line;
    }
}

TEST_F(DiagnosticsModule, TwoInstancesShareOneWindow) {
    const ChildRun run = Run("FX_PASS_TIMES=1", "--instances 2 --frames 15 --size 96x54");
    ASSERT_HOST_RAN(run);
    // Frames are counted across both instances: 2 × 15 = 30 frames make exactly one report window.
    EXPECT_EQ(run.reports.size(), 1u) << "15 frames of each of two instances make one window: " << run.err;
}

TEST_F(DiagnosticsModule, PerfLogGoesToTheDocumentsFolder) {
    // Real seconds: the first line comes 5 seconds after the first frame.
    const ChildRun run = Run("FX_PERF=1", "--seconds 5.6 --size 96x54 --render-scale 2");
    ASSERT_HOST_RAN(run);
    const std::vector<std::string> lines =
        diagtest::Lines(diagtest::ReadText(documents_ / "perf.log"));
    ASSERT_EQ(lines.size(), 1u);
    // The host's --render-scale 2 shows as "scale  75%", and the gpu mean may be negative, as in a
    // window that received no GPU sample.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  Vyr Petla         "
                                                      "   96x54    scale  75%  +\\d+\\.\\d fps  gpu +-?\\d+\\.\\d{2} ms "
                                                      "\\(max +\\d+\\.\\d{2}\\)  cpu +\\d+\\.\\d{2} ms \\(max +\\d+\\.\\d{2}\\)")))
        << lines[0];
    // FX_PERF alone turns on no pass-time reports: the two switches act independently.
    EXPECT_TRUE(run.reports.empty());
}

}  // namespace
