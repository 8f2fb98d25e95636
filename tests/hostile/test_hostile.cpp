// Runs every hostile case in a process of its own: the test re-runs this executable with
// --case NAME and judges its exit status and report. Run by hand:
//   test_hostile --case NAME              one case, in this process
//   test_hostile --memory WxH [N]         resident memory per instance at a viewport
//   test_hostile --census N               GL names over N instantiate/release cycles
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>

#include "HostileCases.h"
#include "support/GLTest.h"

namespace {

std::string gSelf;

struct ChildResult {
    int status = -1;
    std::string output;
};

ChildResult RunChild(const std::string& caseName) {
    ChildResult result;
    const std::string command = "'" + gSelf + "' --case " + caseName + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

class Hostile : public ::testing::TestWithParam<std::string> {};

TEST_P(Hostile, CaseInItsOwnProcess) {
    const ChildResult child = RunChild(GetParam());
    if (child.output.rfind("SKIP", 0) == 0) GTEST_SKIP() << child.output;
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
        << "case " << GetParam() << " ended with status " << child.status << "; its report:\n"
        << child.output;
    EXPECT_NE(child.output.find("PASS"), std::string::npos) << child.output;
}

std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const hostile::Case& c : hostile::AllCases()) names.push_back(c.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// ---- the child side ----

int RunInThisProcess(int argc, char** argv) {
    std::string whyNot;
    // Deterministic pictures: the effect's clock follows the host's time. Read by the module
    // at its first frame, so it is set before loading.
    ::setenv("FX_DEMO_CLOCK", "1", 1);
    if (!vyrtest::EnsureHeadlessGL(&whyNot)) {
        std::printf("SKIP no headless OpenGL 4.1 core context: %s\n", whyNot.c_str());
        return 0;
    }
    vyrtest::PluginLibrary plugin(VYR_PLUGIN_PATH);
    if (!plugin.loaded()) {
        std::printf("FAIL cannot load the module: %s\n", plugin.error().c_str());
        return 1;
    }
    const std::string mode = argv[1];
    if (mode == "--memory" && argc >= 3) {
        int width = 0, height = 0;
        std::sscanf(argv[2], "%dx%d", &width, &height);
        return hostile::MeasureMemory(plugin, width, height, argc >= 4 ? std::atoi(argv[3]) : 4);
    }
    if (mode == "--census" && argc >= 3) return hostile::MeasureCensus(plugin, std::atoi(argv[2]));
    if (mode == "--case" && argc >= 3) {
        for (const hostile::Case& c : hostile::AllCases()) {
            if (c.name != argv[2]) continue;
            hostile::Report report;
            c.run(plugin, report);
            if (report.failures() == 0) std::printf("PASS\n");
            return report.failures() ? 1 : 0;
        }
        std::printf("FAIL no case named %s\n", argv[2]);
        return 1;
    }
    std::printf("FAIL unknown mode %s\n", mode.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    gSelf = argv[0];
    if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0 && std::strncmp(argv[1], "--gtest", 7) != 0)
        return RunInThisProcess(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
