// What following the music costs a render: the sound analysis of a drum loop, one frame's
// values at a time at 30 frames per second, against vyr-render drawing Vyr Petla over the
// built-in performer at 640 × 360 for the same length. Each runs once an iteration, one after
// the other, so a busy machine slows both alike; each is scored by its least CPU time.
//
// Counters: `analysis_share` is the analysis' CPU time over the render's, in per cent;
// `render_cpu_s` and `analysis_cpu_s` are those times for `kSeconds` of picture and sound;
// `load_average` is the machine's one-minute load when the benchmark started.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>

#include "RunQuietly.h"
#include "hostlib/SoundAnalysis.h"
#include "tools/GeneratedSound.h"

namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 4.0;
constexpr double kFps = 30.0;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The analysis as a render uses it: the whole sound pushed, a frame's values asked for in turn.
double AnalysisCpuSeconds(const vyr::testsound::Sound& sound) {
    const double start = ProcessCpuSeconds();
    vyr::host::SoundAnalysis analysis;
    analysis.Push(sound.data(), sound.size());
    analysis.End();
    float sum = 0.0f;
    for (int frame = 0; frame < int(kSeconds * kFps); ++frame) sum += analysis.At(frame / kFps).low;
    benchmark::DoNotOptimize(sum);
    return ProcessCpuSeconds() - start;
}

void AnalysisAgainstRender(benchmark::State& state) {
    double load[1] = {0.0};
    getloadavg(load, 1);
    const fs::path folder = fs::temp_directory_path() / ("vyr-bench-sound-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::vector<std::string> render = {VYR_RENDER_PATH, "builtin:dancer", (folder / "render.mp4").string(),
                                             "--plugin", VYR_PLUGIN_PATH, "--size", "640x360", "--fps", "30",
                                             "--duration", std::to_string(kSeconds), "--quiet"};
    const vyr::testsound::Sound sound = vyr::testsound::DrumLoop(120.0, kSeconds, 0.1);
    double renderCpu = std::numeric_limits<double>::infinity(), analysisCpu = renderCpu;
    bool ok = true;
    for (auto _ : state) {
        const Timing timing = RunQuietly(render);
        ok = ok && timing.ok;
        renderCpu = std::min(renderCpu, timing.cpu);
        analysisCpu = std::min(analysisCpu, AnalysisCpuSeconds(sound));
        state.SetIterationTime(analysisCpu);
    }
    fs::remove_all(folder);
    if (!ok) {
        state.SkipWithError("the render failed");
        return;
    }
    state.counters["render_cpu_s"] = renderCpu;
    state.counters["analysis_cpu_s"] = analysisCpu;
    state.counters["analysis_share"] = 100.0 * analysisCpu / renderCpu;
    state.counters["load_average"] = load[0];
}

BENCHMARK(AnalysisAgainstRender)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
