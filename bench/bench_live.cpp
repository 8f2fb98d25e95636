// vyr-live's frame with OSC traffic against without: the built-in performer at 320 × 180 on the
// fixed-step clock (frames as fast as they come) in a window under Xvfb, once taking 1,000 OSC
// messages a second from liblo's client on 127.0.0.1 (a value of Spin that changes with every
// message, so each frame plays one) and once without --osc. The two run one after the other in
// each iteration, so a busy machine slows them alike.
//
// Each is run for kShortFrames and for kFrames frames, and the difference taken, so the start
// (loading the plugin, compiling its programs, opening the window) is left out.
//
// Counters: `*_cpu_ms_per_frame` is the process' user+sys CPU time (every thread: the OSC
// reader's, the input's, the window's) per frame drawn; `*_wall_ms_per_frame` the wall time;
// `cpu_ratio` is the OSC run's CPU per frame over the quiet run's, from the best iteration of
// each; `messages_per_second` what the sender managed.
//
// A second benchmark stands for `vyr-live builtin:dancer --frames 300` at 640 × 360: the
// built-in performer played at its own pace (30 pictures a second) and the window drawing as
// fast as it can, as a VJ runs it. Whether the effect keeps the input's pace is what it
// reports (`dropped`, the input pictures the effect was too slow to take, of `pictures`),
// with the frames drawn a second (`fps`, wall time: keeping pace is a matter of the wall
// clock, so on a shared machine it is only a figure of that run) and the process' CPU time
// per frame drawn (`cpu_ms_per_frame`, start-up included).
//
// A third splits the frame at 640 × 360 between the effect and vyr-live itself: the same
// frames on the fixed-step clock, once through the effect and once through a plugin that only
// copies its input (one trivial pass), the start taken out as in the first. `host_cpu_ms_per_frame`
// is what vyr-live spends a frame without the effect (the dancer's picture, the upload, the
// trivial pass, the window's drawing and text, the swap), `effect_cpu_ms_per_frame` the whole
// frame with it, `host_share` the first over the second. `no_status_host_cpu_ms_per_frame` is
// the first without the status line.
#include <benchmark/benchmark.h>

#include <lo/lo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "RunQuietly.h"
#include "support/Xvfb.h"

namespace {

constexpr int kFrames = 90, kShortFrames = 10;
constexpr int kMessagesPerSecond = 1000;
constexpr const char* kPort = "39517";

// Points vyr-live at the server's display, or skips the benchmark when it did not start.
bool UseDisplay(const vyr::testsupport::Xvfb& xvfb, benchmark::State& state) {
    if (xvfb.display().empty()) {
        state.SkipWithError("Xvfb cannot start here (scripts/setup.sh installs it)");
        return false;
    }
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    return true;
}

void FrameWithOscTrafficAgainstWithout(benchmark::State& state) {
    const vyr::testsupport::Xvfb xvfb;
    if (!UseDisplay(xvfb, state)) return;
    auto command = [](int frames, bool osc) {
        std::vector<std::string> line = {VYR_LIVE_PATH, "--plugin", VYR_PLUGIN_PATH, "--size", "320x180",
                                         "--step", "--frames", std::to_string(frames), "--quiet"};
        if (osc) line.insert(line.end(), {"--osc", kPort});
        return line;
    };
    struct Best {
        double cpu = std::numeric_limits<double>::infinity(), wall = 0.0;
    } quiet, osc;
    double sentPerSecond = 0.0;
    // The frames' part of a run: the long one less the short one.
    auto frames = [&](bool withOsc, Best& best) {
        const Timing shortRun = RunQuietly(command(kShortFrames, withOsc));
        const Timing longRun = RunQuietly(command(kFrames, withOsc));
        if (!shortRun.ok || !longRun.ok) return false;
        const double cpu = (longRun.cpu - shortRun.cpu) / (kFrames - kShortFrames);
        if (cpu < best.cpu) best = {cpu, (longRun.wall - shortRun.wall) / (kFrames - kShortFrames)};
        return true;
    };
    for (auto _ : state) {
        if (!frames(false, quiet)) {
            state.SkipWithError("vyr-live failed");
            return;
        }
        std::atomic<bool> stop{false};
        std::atomic<long> sent{0};
        std::thread sender([&] {
            lo_address to = lo_address_new("127.0.0.1", kPort);
            auto next = std::chrono::steady_clock::now();
            for (long i = 0; !stop; ++i) {
                lo_send(to, "/vyr/param/Spin", "f", float(i % 300) / 100.0f);
                ++sent;
                next += std::chrono::microseconds(1000000 / kMessagesPerSecond);
                std::this_thread::sleep_until(next);
            }
            lo_address_free(to);
        });
        const auto start = std::chrono::steady_clock::now();
        const bool ok = frames(true, osc);
        stop = true;
        sender.join();
        sentPerSecond = double(sent) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("vyr-live failed");
            return;
        }
    }
    state.counters["quiet_cpu_ms_per_frame"] = 1000.0 * quiet.cpu;
    state.counters["osc_cpu_ms_per_frame"] = 1000.0 * osc.cpu;
    state.counters["quiet_wall_ms_per_frame"] = 1000.0 * quiet.wall;
    state.counters["osc_wall_ms_per_frame"] = 1000.0 * osc.wall;
    state.counters["cpu_ratio"] = osc.cpu / quiet.cpu;
    state.counters["messages_per_second"] = sentPerSecond;
}
BENCHMARK(FrameWithOscTrafficAgainstWithout)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

void LiveAtInputPace(benchmark::State& state) {
    const vyr::testsupport::Xvfb xvfb;
    if (!UseDisplay(xvfb, state)) return;
    constexpr int kLiveFrames = 300;
    const std::string size = std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
    char summaryPath[] = "/tmp/vyr-bench-live-XXXXXX";
    const int summaryFile = mkstemp(summaryPath);
    if (summaryFile < 0) {
        state.SkipWithError("no temporary file for vyr-live's summary");
        return;
    }
    close(summaryFile);
    long long frames = 0, pictures = 0, dropped = 0;
    double seconds = 0.0, fps = 0.0, cpu = 0.0;
    bool ok = true;
    for (auto _ : state) {
        const Timing run = RunQuietly({VYR_LIVE_PATH, "--plugin", VYR_PLUGIN_PATH, "--size", size, "--frames",
                                       std::to_string(kLiveFrames), "builtin:dancer"},
                                      summaryPath);
        // vyr-live's last line: "... N frames of NAME WxH in S s (F fps) on R; input P pictures, D dropped".
        std::ifstream summary(summaryPath);
        std::string line, last;
        while (std::getline(summary, line))
            if (line.find(" dropped") != std::string::npos) last = line;
        const size_t framesAt = last.find("vyr-live: "), inAt = last.find(" in "), inputAt = last.find("input ");
        ok = run.ok && framesAt != std::string::npos && inAt != std::string::npos && inputAt != std::string::npos &&
             std::sscanf(last.c_str() + framesAt, "vyr-live: %lld", &frames) == 1 &&
             std::sscanf(last.c_str() + inAt, " in %lf s (%lf fps)", &seconds, &fps) == 2 &&
             std::sscanf(last.c_str() + inputAt, "input %lld pictures, %lld dropped", &pictures, &dropped) == 2;
        if (!ok) break;
        cpu = run.cpu;
    }
    std::remove(summaryPath);
    if (!ok) {
        state.SkipWithError("vyr-live failed or printed no summary");
        return;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["pictures"] = static_cast<double>(pictures);
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["fps"] = fps;
    state.counters["cpu_ms_per_frame"] = frames > 0 ? 1000.0 * cpu / static_cast<double>(frames) : 0.0;
}
BENCHMARK(LiveAtInputPace)->Args({640, 360})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#ifdef VYR_PASSTHROUGH_PATH
void HostShareOfTheFrame(benchmark::State& state) {
    const vyr::testsupport::Xvfb xvfb;
    if (!UseDisplay(xvfb, state)) return;
    // CPU per frame of the long run less the short one, the best of the iterations.
    auto perFrame = [](const char* plugin, bool status, double& best) {
        auto run = [&](int frames) {
            std::vector<std::string> line = {VYR_LIVE_PATH, "--plugin", plugin, "--size", "640x360", "--step",
                                             "--frames", std::to_string(frames), "--quiet", "builtin:dancer"};
            if (!status) line.push_back("--no-status");
            return RunQuietly(line);
        };
        const Timing shortRun = run(kShortFrames), longRun = run(kFrames);
        if (!shortRun.ok || !longRun.ok) return false;
        best = std::min(best, (longRun.cpu - shortRun.cpu) / (kFrames - kShortFrames));
        return true;
    };
    constexpr double kNone = std::numeric_limits<double>::infinity();
    double host = kNone, hostNoStatus = kNone, effect = kNone;
    for (auto _ : state) {
        if (!perFrame(VYR_PASSTHROUGH_PATH, true, host) || !perFrame(VYR_PASSTHROUGH_PATH, false, hostNoStatus) ||
            !perFrame(VYR_PLUGIN_PATH, true, effect)) {
            state.SkipWithError("vyr-live failed");
            return;
        }
    }
    state.counters["host_cpu_ms_per_frame"] = 1000.0 * host;
    state.counters["no_status_host_cpu_ms_per_frame"] = 1000.0 * hostNoStatus;
    state.counters["effect_cpu_ms_per_frame"] = 1000.0 * effect;
    state.counters["host_share"] = host / effect;
}
BENCHMARK(HostShareOfTheFrame)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
