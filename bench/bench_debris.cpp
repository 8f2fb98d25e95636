// What switching debris on costs a VJ: the whole frame with debris on, as a multiple of
// the same frame with debris off, in one run. Each iteration draws one frame of four
// instances on the same clock, one after the other, so a busy machine slows all alike:
//   off        `Material` None;
//   empty      debris on, no live piece (a still performer throws nothing);
//   live       debris on, all 96 pieces alive, spread over the frame;
//   reference  the same as live, drawn by the render that walks every piece for every
//              pixel (bench/debris_render_reference.glsl), the render before tile lists.
// Times are process CPU time around each frame and its glFinish: with llvmpipe the GL's
// work is this process's CPU time, which other users of the machine hardly move.
// A second benchmark takes the debris group apart, draw by draw, on the empty and live
// cases. A third puts debris on against off where a VJ meets it: the built-in performer
// dancing, pieces born from its motion as they come.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "debris/DebrisTestAccess.h"
#include "fx/FxDraw.h"
#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/Performer.h"

extern const char kGlsl_bench_debris_render_reference[];

namespace {

const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);
constexpr double kWarmTime = 1.0;
constexpr int kNoMaterial = 0;  // `Material` entries
constexpr int kLeafPaper = 4;
constexpr int kSandDust = 10;
constexpr int kSparks = 9;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The pieces alive in an instance's debris state.
int AliveIn(Petla& petla) {
    const fx::DebrisPass& debris = fx::FXBaseTestAccess::Debris(petla);
    if (!debris.ready()) return 0;
    std::vector<float> life(fx::kDebrisPieces * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, debris.state(debris.current(), 1).framebuffer());
    glReadPixels(0, 0, fx::kDebrisPieces, 1, GL_RGBA, GL_FLOAT, life.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    int alive = 0;
    for (int i = 0; i < fx::kDebrisPieces; ++i) alive += life[i * 4] > 0.0f;
    return alive;
}

enum class Debris { kOff, kEmpty, kLive, kLiveReference };

struct Scene {
    Petla petla;
    vyrtest::TestTarget host;
    GLuint input = 0;
    int width, height;
    double time = kWarmTime;

    Scene(int w, int h, int material, Debris debris) : width(w), height(h) {
        vyrtest::InitEffect(petla, w, h);
        if (debris == Debris::kLiveReference)
            fx::DebrisTestAccess::UseReferenceRender(fx::FXBaseTestAccess::Debris(petla),
                                                     kGlsl_bench_debris_render_reference);
        vyrtest::SetParam(petla, "Material", debris == Debris::kOff ? kNoMaterial : material);
        vyrtest::SetParam(petla, "Debris", 1.0f);
        // A still performer: the motion history stays empty, so nothing is ever born.
        input = vyrtest::MakeTexture(w, h, vyrtest::DiscPixels(w, h, w * 0.5f, h * 0.5f, h * 0.35f, 200, 150, 120));
        host.Create(w, h);
        Frame();
        if (debris == Debris::kLive || debris == Debris::kLiveReference) SeedPieces();
    }
    ~Scene() {
        petla.DeInitGL();
        glDeleteTextures(1, &input);
    }
    // Process CPU seconds of one frame, the GL's work included.
    double Frame() {
        const double start = CpuSeconds();
        time += 1.0 / 60.0;
        vyrtest::ProcessFrame(petla, host, input, width, height, 0, 0, time);
        glFinish();
        return CpuSeconds() - start;
    }
    // Process CPU seconds of the debris group alone (simulation, atlas, tile lists, render),
    // on the record and picture of the last frame.
    double DebrisGroup() {
        const double start = CpuSeconds();
        glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
        fx::FXBaseTestAccess::RunDebrisGroupOnly(petla);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return CpuSeconds() - start;
    }
    int Alive() { return AliveIn(petla); }
    // Every piece alive, spread over the frame at three depths, long-lived and nearly
    // still, so each timed frame draws all 96.
    void SeedPieces() {
        const fx::DebrisPass& debris = fx::FXBaseTestAccess::Debris(petla);
        std::vector<float> s0, s1, s2, s3;
        for (int i = 0; i < fx::kDebrisPieces; ++i) {
            const float u = (i % 12 + 0.5f) / 12.0f, v = 0.15f + 0.8f * (i / 12 + 0.5f) / 8.0f;
            s0.insert(s0.end(), {u, v, 0.0f, 0.0f});
            s1.insert(s1.end(), {1.0f, 0.01f, 0.3f * i, 0.0f});
            s2.insert(s2.end(), {0.02f, static_cast<float>(i), 0.0f, 100.0f});
            s3.insert(s3.end(), {(i % 3 - 1) * 0.3f, 0.0f, 0.1f * i, 0.0f});
        }
        const std::vector<float>* sets[4] = {&s0, &s1, &s2, &s3};
        for (int k = 0; k < fx::kDebrisStateTextures; ++k) {
            glBindTexture(GL_TEXTURE_2D, debris.state(debris.current(), k).texture());
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fx::kDebrisPieces, 1, GL_RGBA, GL_FLOAT, sets[k]->data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
};

// Arguments: width, height, `Material` entry. Counters: each debris case's frame as a
// multiple of the frame with debris off (`*_x`), and the old render's frame as a multiple
// of the new one's (`listed_speedup`).
void DebrisFrameCost(benchmark::State& state) {
    if (!vyrtest::EnsureHeadlessGL()) {
        state.SkipWithError("no headless GL");
        return;
    }
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int material = static_cast<int>(state.range(2));
    std::unique_ptr<Scene> scenes[4];
    const Debris kinds[4] = {Debris::kOff, Debris::kEmpty, Debris::kLive, Debris::kLiveReference};
    for (int k = 0; k < 4; ++k) scenes[k] = std::make_unique<Scene>(w, h, material, kinds[k]);
    double seconds[4] = {0, 0, 0, 0};
    for (auto _ : state)
        for (int k = 0; k < 4; ++k) seconds[k] += scenes[k]->Frame();
    // The cases must be what they claim, or the ratios mean nothing.
    if (scenes[1]->Alive() != 0 || scenes[2]->Alive() != fx::kDebrisPieces ||
        scenes[3]->Alive() != fx::kDebrisPieces) {
        state.SkipWithError("the live and empty cases did not hold their pieces");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    double group[4] = {0, 0, 0, 0};
    for (int k = 1; k < 4; ++k)
        for (int i = 0; i < state.iterations(); ++i) group[k] += scenes[k]->DebrisGroup();
    state.counters["empty_group_ms"] = 1e3 * group[1] / n;
    state.counters["live_group_ms"] = 1e3 * group[2] / n;
    state.counters["reference_group_ms"] = 1e3 * group[3] / n;
    state.counters["off_ms"] = 1e3 * seconds[0] / n;
    state.counters["empty_x"] = seconds[1] / seconds[0];
    state.counters["live_x"] = seconds[2] / seconds[0];
    state.counters["reference_x"] = seconds[3] / seconds[0];
    state.counters["listed_speedup"] = seconds[3] / seconds[2];
}

BENCHMARK(DebrisFrameCost)
    ->Args({640, 360, kSandDust})
    ->Args({640, 360, kLeafPaper})
    ->Args({1920, 1080, kSandDust})
    ->Args({1920, 1080, kLeafPaper})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);

// The debris group's full-screen draws, as the draw observer names them. The atlas cells
// and the piece walk are drawn as instanced quads, which are not counted among them: they
// are what the group costs beyond these (`walk`; no piece is born in these scenes, so
// the atlas draw has no cell to cut).
constexpr const char* kGroupDraws[] = {"debris update", "debris tiles", "debris picture"};
constexpr const char* kGroupCounters[] = {"update", "tiles", "picture"};
constexpr int kGroupDrawCount = sizeof(kGroupDraws) / sizeof(kGroupDraws[0]);

double* gDrawSeconds = nullptr;  // per entry of kGroupDraws, while observing
double gDrawStart = 0.0;

void ObserveDraw(const char* name, bool drawn) {
    glFinish();
    if (!drawn) {
        gDrawStart = CpuSeconds();
        return;
    }
    for (int i = 0; i < kGroupDrawCount; ++i)
        if (std::strcmp(name, kGroupDraws[i]) == 0) gDrawSeconds[i] += CpuSeconds() - gDrawStart;
}

// Arguments: width, height, `Material` entry. Counters: milliseconds per group of each
// draw (`<case>_<draw>_ms`), of the piece walk (`<case>_walk_ms`) and of the whole group
// with every draw bracketed by glFinish (`<case>_group_ms`), for the empty and live cases.
void DebrisGroupDraws(benchmark::State& state) {
    if (!vyrtest::EnsureHeadlessGL()) {
        state.SkipWithError("no headless GL");
        return;
    }
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int material = static_cast<int>(state.range(2));
    constexpr int kCases = 2, kGroupsPerIteration = 10;
    const Debris kinds[kCases] = {Debris::kEmpty, Debris::kLive};
    const char* names[kCases] = {"empty", "live"};
    std::unique_ptr<Scene> scenes[kCases];
    for (int k = 0; k < kCases; ++k) scenes[k] = std::make_unique<Scene>(w, h, material, kinds[k]);
    double draws[kCases][kGroupDrawCount] = {}, groups[kCases] = {};
    for (auto _ : state)
        for (int k = 0; k < kCases; ++k) {
            gDrawSeconds = draws[k];
            fx::FxDrawObserver::Set(ObserveDraw);
            for (int i = 0; i < kGroupsPerIteration; ++i) groups[k] += scenes[k]->DebrisGroup();
            fx::FxDrawObserver::Set(nullptr);
            gDrawSeconds = nullptr;
        }
    if (scenes[0]->Alive() != 0 || scenes[1]->Alive() != fx::kDebrisPieces) {
        state.SkipWithError("the live and empty cases did not hold their pieces");
        return;
    }
    const double perGroup = 1e3 / (static_cast<double>(state.iterations()) * kGroupsPerIteration);
    for (int k = 0; k < kCases; ++k) {
        double walk = groups[k];
        for (int i = 0; i < kGroupDrawCount; ++i) {
            state.counters[std::string(names[k]) + "_" + kGroupCounters[i] + "_ms"] = draws[k][i] * perGroup;
            walk -= draws[k][i];
        }
        state.counters[std::string(names[k]) + "_walk_ms"] = walk * perGroup;
        state.counters[std::string(names[k]) + "_group_ms"] = groups[k] * perGroup;
    }
}

BENCHMARK(DebrisGroupDraws)
    ->Args({640, 360, kSandDust})
    ->Args({1920, 1080, kSandDust})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(2);

// Two instances on the built-in performer, its poses one per frame over a second, on the
// same clock drawing turn about: debris off, and debris on (`Material` Sparks, `Debris` 1).
// Made warm: the programs compiled, the fields settled and the first pieces thrown.
struct PerformerPair {
    static constexpr int kPoses = 60, kWarmFrames = 60;
    int w, h;
    std::vector<GLuint> poses;
    Petla off, on;
    vyrtest::TestTarget host;
    double time = kWarmTime;
    int frame = 0;
    bool ready = false;

    PerformerPair(int width, int height) : w(width), h(height), host(width, height) {
        for (int k = 0; k < kPoses; ++k)
            poses.push_back(vyrtest::MakeTexture(w, h, vyrtest::PerformerPixels(w, h, kWarmTime + k / 60.0)));
        ready = vyrtest::InitEffect(off, w, h) && vyrtest::InitEffect(on, w, h);
        if (!ready) return;
        vyrtest::SetParam(off, "Material", kNoMaterial);
        vyrtest::SetParam(on, "Material", kSparks);
        vyrtest::SetParam(on, "Debris", 1.0f);
        double took[2];
        for (int i = 0; i < kWarmFrames; ++i) Step(took, [](int) {}, [](int) {});
    }
    ~PerformerPair() {
        if (ready) {
            off.DeInitGL();
            on.DeInitGL();
        }
        for (GLuint pose : poses) glDeleteTextures(1, &pose);
    }
    // One frame of each instance (0 off, 1 on), `took` the process CPU seconds of each with
    // its glFinish; `before(k)` and `after(k)` run around instance k's frame, untimed.
    template <typename Before, typename After>
    void Step(double took[2], Before before, After after) {
        time += 1.0 / 60.0;
        const GLuint input = poses[static_cast<size_t>(frame++ % kPoses)];
        Petla* instances[2] = {&off, &on};
        for (int k = 0; k < 2; ++k) {
            before(k);
            const double start = CpuSeconds();
            vyrtest::ProcessFrame(*instances[k], host, input, w, h, 0, 0, time);
            glFinish();
            took[k] = CpuSeconds() - start;
            after(k);
        }
    }
};

constexpr int kFramesPerIteration = 30;

// The pair at a benchmark's arguments (width, height); null, the benchmark skipped, when
// there is no GL or the instances cannot be made.
std::unique_ptr<PerformerPair> MakePair(benchmark::State& state) {
    if (!vyrtest::EnsureHeadlessGL()) {
        state.SkipWithError("no headless GL");
        return nullptr;
    }
    auto pair = std::make_unique<PerformerPair>(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (pair->ready) return pair;
    state.SkipWithError("GL initialisation failed");
    return nullptr;
}

// Debris on against off on the built-in performer (PerformerPair). Arguments: width,
// height. Counters: `on_x`, the frame with debris on as a multiple of the frame with it
// off (process CPU time, each frame with its glFinish); `off_ms` and `on_ms` per frame;
// `alive`, the pieces alive at the end (the case must throw some).
void DebrisOnPerformer(benchmark::State& state) {
    const std::unique_ptr<PerformerPair> made = MakePair(state);
    if (!made) return;
    PerformerPair& pair = *made;
    double seconds[2] = {0, 0};
    for (auto _ : state)
        for (int i = 0; i < kFramesPerIteration; ++i) {
            double took[2];
            pair.Step(took, [](int) {}, [](int) {});
            seconds[0] += took[0], seconds[1] += took[1];
        }
    const int alive = AliveIn(pair.on);
    const double n = static_cast<double>(state.iterations()) * kFramesPerIteration;
    state.counters["off_ms"] = 1e3 * seconds[0] / n;
    state.counters["on_ms"] = 1e3 * seconds[1] / n;
    state.counters["on_x"] = seconds[1] / seconds[0];
    state.counters["alive"] = alive;
    if (alive == 0) state.SkipWithError("the performer threw no piece: the ratio would not be of debris");
}

BENCHMARK(DebrisOnPerformer)->Args({640, 360})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

// The same two instances, every draw bracketed by glFinish and timed by name: where debris
// on spends its time beyond debris off, draw by draw. Counters: `<draw>_on_ms` and
// `<draw>_off_ms` per frame for every draw either instance made, `unnamed_*_ms` the
// frame's time outside any draw, `frame_*_ms` the whole frame.
struct NamedDrawTimes {
    std::vector<std::string> names;
    std::vector<double> seconds;
    double start = 0.0;
    void Add(const char* name, double s) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) {
                seconds[i] += s;
                return;
            }
        names.emplace_back(name);
        seconds.push_back(s);
    }
};
NamedDrawTimes* gNamedTimes = nullptr;

void ObserveNamedDraw(const char* name, bool drawn) {
    glFinish();
    if (!drawn)
        gNamedTimes->start = CpuSeconds();
    else
        gNamedTimes->Add(name, CpuSeconds() - gNamedTimes->start);
}

void DebrisOnPerformerDraws(benchmark::State& state) {
    const std::unique_ptr<PerformerPair> made = MakePair(state);
    if (!made) return;
    PerformerPair& pair = *made;
    NamedDrawTimes times[2];
    double frames[2] = {0, 0};
    for (auto _ : state)
        for (int i = 0; i < kFramesPerIteration; ++i) {
            double took[2];
            pair.Step(
                took,
                [&](int k) {
                    gNamedTimes = &times[k];
                    fx::FxDrawObserver::Set(ObserveNamedDraw);
                },
                [](int) { fx::FxDrawObserver::Set(nullptr); });
            frames[0] += took[0], frames[1] += took[1];
        }
    const double n = static_cast<double>(state.iterations()) * kFramesPerIteration;
    const char* which[2] = {"off", "on"};
    for (int k = 0; k < 2; ++k) {
        double drawn = 0.0;
        for (size_t i = 0; i < times[k].names.size(); ++i) {
            state.counters[times[k].names[i] + "_" + which[k] + "_ms"] = 1e3 * times[k].seconds[i] / n;
            drawn += times[k].seconds[i];
        }
        state.counters[std::string("unnamed_") + which[k] + "_ms"] = 1e3 * (frames[k] - drawn) / n;
        state.counters[std::string("frame_") + which[k] + "_ms"] = 1e3 * frames[k] / n;
    }
    state.counters["alive"] = AliveIn(pair.on);
}

BENCHMARK(DebrisOnPerformerDraws)->Args({640, 360})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
