// vyr-render against the ffmpeg command line on the same job: 1280 × 720 H.264 footage decoded,
// scaled to 640 × 360, turned into RGBA and back and encoded as H.264 (preset medium, CRF 18),
// vyr-render passing every frame through a pass-through plugin on the GL thread. Both use
// their default threads; vyr-render with one encoder thread runs too, as the reference for
// what the encoder's threads bring. The three run one after the other in each iteration, so a
// busy machine slows them alike, and each is scored by its best iteration.
//
// Counters: `speed_ratio` is ffmpeg's best wall time over vyr-render's (above 1: vyr-render is
// faster); `*_cores` is user+sys CPU time over wall time in that best run (how many cores it
// kept busy); `load_average` is the machine's one-minute load when the benchmark started.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "RunQuietly.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFootageSize = "1280x720";
constexpr const char* kFrames = "300";  // 10 s at 30 fps

struct Contender {
    const char* name;
    std::vector<std::string> command;
    Timing best{false, std::numeric_limits<double>::infinity(), 0.0};
};

void PassThroughAgainstFfmpeg(benchmark::State& state) {
    double load[1] = {0.0};
    getloadavg(load, 1);
    const fs::path folder = fs::temp_directory_path() / ("vyr-bench-render-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string clip = (folder / "clip.mp4").string();
    // Moving test footage with detail everywhere, so the encoder has real work.
    if (!RunQuietly({"ffmpeg", "-y", "-f", "lavfi", "-i", std::string("testsrc2=size=") + kFootageSize + ":rate=30",
                     "-frames:v", kFrames, "-c:v", "libx264", "-preset", "fast", "-crf", "18", "-pix_fmt", "yuv420p",
                     clip})
             .ok) {
        state.SkipWithError("the ffmpeg command line is missing or failed (scripts/setup.sh installs it)");
        fs::remove_all(folder);
        return;
    }
    auto vyrRender = [&](const char* output, std::vector<std::string> extra) {
        std::vector<std::string> command = {VYR_RENDER_PATH, clip, (folder / output).string(), "--size", "640x360",
                                            "--plugin", VYR_PASSTHROUGH_PATH, "--no-audio", "--quiet"};
        command.insert(command.end(), extra.begin(), extra.end());
        return command;
    };
    std::vector<Contender> contenders = {
        {"vyr", vyrRender("vyr.mp4", {})},
        {"ffmpeg",
         {"ffmpeg", "-y", "-v", "error", "-i", clip, "-an", "-vf",
          "scale=640:360:flags=bicubic+accurate_rnd,format=rgba,"
          "scale=out_color_matrix=bt709:flags=bicubic+accurate_rnd+full_chroma_int,format=yuv420p",
          "-c:v", "libx264", "-preset", "medium", "-crf", "18", (folder / "ffmpeg.mp4").string()}},
        {"vyr_one_encoder_thread", vyrRender("vyr1.mp4", {"--threads", "1"})},
    };
    bool ok = true;
    for (auto _ : state) {
        for (Contender& contender : contenders) {
            const Timing timing = RunQuietly(contender.command);
            ok = ok && timing.ok;
            if (timing.wall < contender.best.wall) contender.best = timing;
        }
        state.SetIterationTime(contenders[0].best.wall);
    }
    fs::remove_all(folder);
    if (!ok) {
        state.SkipWithError("a render failed");
        return;
    }
    const double frames = std::atof(kFrames);
    for (const Contender& contender : contenders) {
        state.counters[std::string(contender.name) + "_fps"] = frames / contender.best.wall;
        state.counters[std::string(contender.name) + "_cores"] = contender.best.cpu / contender.best.wall;
    }
    state.counters["speed_ratio"] = contenders[1].best.wall / contenders[0].best.wall;
    state.counters["one_thread_ratio"] = contenders[1].best.wall / contenders[2].best.wall;
    state.counters["load_average"] = load[0];
}

BENCHMARK(PassThroughAgainstFfmpeg)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
