// The fixture of the whole-render tests: runs the vyr-render executable in a scratch folder,
// and the small helpers that make and read back the pictures they compare.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostlib/Image.h"
#include "hostlib/MediaSource.h"
#include "hostlib/Files.h"
#include "hostlib/Png.h"

extern char** environ;

namespace vyr::render {

using namespace host;

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string errors;  // standard error
    std::string output;  // standard output
};

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch folder per test, removed afterwards.
class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vyr-render-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Runs the tool with `arguments` (no shell involved) and optional extra environment.
    RunResult Run(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {}) {
        return Finish(Start(arguments, extraEnvironment));
    }

    // Another program of the build (vyr-live) run the same way.
    RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extraEnvironment = {}) {
        return Finish(StartProgram(program, arguments, extraEnvironment));
    }

    // Starts the tool without waiting for it; Finish() collects it. -1 when it cannot start.
    pid_t Start(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {}) {
        return StartProgram(VYR_RENDER_PATH, arguments, extraEnvironment);
    }

    pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<std::string> argvText = {program};
        argvText.insert(argvText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environmentText(extraEnvironment);
        for (char** e = environ; *e; ++e) environmentText.push_back(*e);
        std::vector<char*> environment;
        for (std::string& e : environmentText) environment.push_back(e.data());
        environment.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    RunResult Finish(pid_t pid) {
        RunResult result;
        if (pid > 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        result.output = ReadText(OutPath());
        result.errors = ReadText(ErrPath());
        fs::remove(OutPath());
        fs::remove(ErrPath());
        return result;
    }

    // Names in the scratch folder other than the ones listed.
    std::vector<std::string> FilesExcept(const std::vector<std::string>& known) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string OutPath() const { return (dir_ / ".stdout").string(); }
    std::string ErrPath() const { return (dir_ / ".stderr").string(); }

    fs::path dir_;
};

inline std::vector<Image> ReadAll(const fs::path& path) {
    MediaSource source(path.string(), "", 0.0);
    std::vector<Image> frames;
    Image picture;
    double seconds = 0;
    while (source.Next(picture, seconds)) frames.push_back(picture);
    return frames;
}

// Straight-alpha test card: gradients in colour, alpha from fully clear through soft to solid,
// different each frame. An odd size so padding is never a whole power of two.
inline Image TestCard(int width, int height, int frame) {
    Image card(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = card.Row(y) + x * 4;
            p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            p[2] = static_cast<uint8_t>((x + y + 40 * frame) & 255);
            const int a = (x * 7 + y * 3 + 60 * frame) % 300;
            p[3] = static_cast<uint8_t>(a < 20 ? 0 : a > 255 ? 255 : a);
        }
    return card;
}

inline void ExpectPremultipliedEqual(const Image& expected, const Image& actual, int tolerance) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < expected.rgba.size(); ++i) {
        const int d = std::abs(int(expected.rgba[i]) - int(actual.rgba[i]));
        if (d > worst) worst = d, worstAt = i;
    }
    EXPECT_LE(worst, tolerance) << "at pixel " << worstAt / 4 % expected.width << "," << worstAt / 4 / expected.width
                                << " channel " << worstAt % 4;
}

}  // namespace vyr::render
