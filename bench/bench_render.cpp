// vyr-render against the ffmpeg command line on the same job: 640 × 360 footage decoded,
// converted to RGBA and back and encoded with the same H.264 settings (preset medium,
// CRF 18, one encoder thread), vyr-render passing every frame through a pass-through plugin
// on the GL thread. Each iteration runs both, one after the other, so a busy machine slows
// both alike; `speed_ratio` is ffmpeg's time over vyr-render's (above 1: vyr-render is faster).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kSize = "640x360";
constexpr const char* kFrames = "300";  // 10 s at 30 fps

// Runs `arguments` with output silenced; the exit code, or -1 when it cannot start.
int RunQuietly(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double TimedRun(const std::vector<std::string>& arguments, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = ok && RunQuietly(arguments) == 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PassThroughAgainstFfmpeg(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("vyr-bench-render-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string clip = (folder / "clip.mp4").string();
    const std::string ours = (folder / "vyr.mp4").string(), theirs = (folder / "ffmpeg.mp4").string();
    // Moving test footage with detail everywhere, so the encoder has real work.
    if (RunQuietly({"ffmpeg", "-y", "-f", "lavfi", "-i", std::string("testsrc2=size=") + kSize + ":rate=30", "-frames:v",
                    kFrames, "-c:v", "libx264", "-preset", "fast", "-crf", "18", "-pix_fmt", "yuv420p", clip}) != 0) {
        state.SkipWithError("the ffmpeg command line is missing or failed (scripts/setup.sh installs it)");
        fs::remove_all(folder);
        return;
    }
    const std::vector<std::string> vyrRender = {VYR_RENDER_PATH, clip, ours, "--plugin", VYR_PASSTHROUGH_PATH,
                                                "--no-audio", "--quiet"};
    const std::vector<std::string> ffmpeg = {
        "ffmpeg", "-y", "-v", "error", "-i", clip, "-an", "-vf",
        "scale=640:360:flags=bicubic+accurate_rnd,format=rgba,"
        "scale=out_color_matrix=bt709:flags=bicubic+accurate_rnd+full_chroma_int,format=yuv420p",
        "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-threads", "1", theirs};
    double ourTotal = 0, theirTotal = 0;
    bool ok = true;
    for (auto _ : state) {
        const double ourSeconds = TimedRun(vyrRender, ok);
        theirTotal += TimedRun(ffmpeg, ok);
        ourTotal += ourSeconds;
        state.SetIterationTime(ourSeconds);
    }
    fs::remove_all(folder);
    if (!ok) {
        state.SkipWithError("a render failed");
        return;
    }
    const double frames = std::atof(kFrames) * state.iterations();
    state.counters["vyr_fps"] = frames / ourTotal;
    state.counters["ffmpeg_fps"] = frames / theirTotal;
    state.counters["speed_ratio"] = theirTotal / ourTotal;
}

BENCHMARK(PassThroughAgainstFfmpeg)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
