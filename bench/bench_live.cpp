// vyr-live's frame with OSC traffic against without: the built-in performer at 320 × 180 on the
// fixed-step clock (frames as fast as they come) in a window under Xvfb, once taking 1,000 OSC
// messages a second from liblo's client on 127.0.0.1 (a value of Spin that changes with every
// message, so each frame plays one) and once without --osc. The two run one after the other in
// each iteration, so a busy machine slows them alike.
//
// Counters: `*_cpu_ms_per_frame` is the process' user+sys CPU time (every thread: the OSC
// reader's, the input's, the window's) over the frames drawn; `*_wall_ms_per_frame` the wall
// time; `cpu_ratio` is the OSC run's CPU per frame over the quiet run's, from the best
// iteration of each; `messages_per_second` what the sender managed.
#include <benchmark/benchmark.h>

#include <lo/lo.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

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

constexpr int kFrames = 90;
constexpr int kMessagesPerSecond = 1000;
constexpr const char* kPort = "39517";

void FrameWithOscTrafficAgainstWithout(benchmark::State& state) {
    const vyr::testsupport::Xvfb xvfb;
    if (xvfb.display().empty()) {
        state.SkipWithError("Xvfb cannot start here (scripts/setup.sh installs it)");
        return;
    }
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    const std::vector<std::string> common = {VYR_LIVE_PATH, "--plugin", VYR_PLUGIN_PATH, "--size", "320x180",
                                             "--step", "--frames", std::to_string(kFrames), "--quiet"};
    std::vector<std::string> withOsc = common;
    withOsc.insert(withOsc.end(), {"--osc", kPort});
    Timing bestQuiet{false, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Timing bestOsc = bestQuiet;
    double sentPerSecond = 0.0;
    for (auto _ : state) {
        const Timing quiet = RunQuietly(common);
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
        const Timing osc = RunQuietly(withOsc);
        stop = true;
        sender.join();
        sentPerSecond = double(sent) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!quiet.ok || !osc.ok) {
            state.SkipWithError("vyr-live failed");
            return;
        }
        if (quiet.cpu < bestQuiet.cpu) bestQuiet = quiet;
        if (osc.cpu < bestOsc.cpu) bestOsc = osc;
    }
    state.counters["quiet_cpu_ms_per_frame"] = 1000.0 * bestQuiet.cpu / kFrames;
    state.counters["osc_cpu_ms_per_frame"] = 1000.0 * bestOsc.cpu / kFrames;
    state.counters["quiet_wall_ms_per_frame"] = 1000.0 * bestQuiet.wall / kFrames;
    state.counters["osc_wall_ms_per_frame"] = 1000.0 * bestOsc.wall / kFrames;
    state.counters["cpu_ratio"] = bestOsc.cpu / bestQuiet.cpu;
    state.counters["messages_per_second"] = sentPerSecond;
}
BENCHMARK(FrameWithOscTrafficAgainstWithout)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
