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
#include <benchmark/benchmark.h>

#include <lo/lo.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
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

void FrameWithOscTrafficAgainstWithout(benchmark::State& state) {
    const vyr::testsupport::Xvfb xvfb;
    if (xvfb.display().empty()) {
        state.SkipWithError("Xvfb cannot start here (scripts/setup.sh installs it)");
        return;
    }
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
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

}  // namespace

BENCHMARK_MAIN();
