// Cost of the flower pass and of the whole frame, each as a multiple of a trivial
// full-screen textured pass drawn at the same size in the same run, so the figures hold
// on a machine whose other users come and go. Three inputs: a centred keyed disc, the
// built-in performer, and an empty (fully transparent) frame. Every timed piece ends
// with glFinish, so the time is the GL's (llvmpipe's) work, not the command submission.
// Besides wall time the process's CPU time is taken: with llvmpipe the GL's work is CPU
// time of this process, and that figure hardly moves when other programs share the cores
// (`*_cpu_x`); on a hardware GPU only the wall-time ratios mean anything.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shaders/Petla.h"
#include "shaders/PetlaSource.h"
#include "support/EffectHarness.h"
#include "support/Performer.h"
#include "DrawTimes.h"
#include "TrivialPass.h"

extern const char kGlsl_bench_petla_reference[];

namespace {

const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);
// Every frame is drawn at this host time, so each iteration shows the flowers at the
// same moment of their life cycle and the performer in the same pose.
constexpr double kFrameTime = 1.0;

using vyrbench::Median;
using vyrbench::Span;
using vyrbench::Stopwatch;
using vyrbench::TrivialPass;

// The effect with its flower work bracketed: from the end of the field passes (the
// framework's AfterFields hook) to the end of the effect's draw, so the passes the effect
// runs before its draw (the flowers' cell table and their quads) count as flower work too.
class TimedPetla : public Petla {
public:
    TimedPetla() = default;
    // The plain flower shader, every pixel drawing the flowers that reach it: the shipped
    // flowers under the reference's own search.
    struct Reference {};
    explicit TimedPetla(Reference) : Petla(fx::PetlaSourceWithStages(kGlsl_bench_petla_reference), false) {}

    void AfterFields() override {
        glFinish();
        watch_ = Stopwatch();
    }
    void BeforeDraw() override {
        glFinish();
        beforeDraw += watch_.Elapsed();
    }
    void AfterDraw() override {
        glFinish();
        flowers += watch_.Elapsed();
    }
    Span flowers;
    Span beforeDraw;  // the passes before the effect's draw: the flowers' table and quads

private:
    Stopwatch watch_;
};

// The draws of the flower work, timed one by one in a frame of their own (each between
// two glFinish, so the time is that draw's work alone): the counter each is reported as.
struct FlowerDraw {
    const char* name;
    const char* counter;
};
constexpr FlowerDraw kFlowerDraws[] = {
    {"main finish tiles", "find_cpu_x"},    {"main sprite table", "table_cpu_x"},
    {"main sprite tiles", "cover_cpu_x"},  {"main sprite clear", "clear_cpu_x"},
    {"main sprites", "quads_cpu_x"},       {"main", "finish_cpu_x"},
};
constexpr int kFlowerDrawCount = static_cast<int>(sizeof kFlowerDraws / sizeof kFlowerDraws[0]);

enum class Input { Disc, Performer, Empty };

std::vector<uint8_t> InputPixels(Input input, int w, int h) {
    switch (input) {
        case Input::Disc:
            return vyrtest::DiscPixels(w, h, w * 0.5f, h * 0.5f, h * 0.35f, 200, 150, 120);
        case Input::Performer:
            return vyrtest::PerformerPixels(w, h, kFrameTime);
        case Input::Empty:
            break;
    }
    return std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0);
}

constexpr int kTrivialRepeats = 3;

void FlowerFrame(benchmark::State& state, Input which) {
    if (!vyrtest::EnsureHeadlessGL()) {
        state.SkipWithError("no headless GL");
        return;
    }
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    TimedPetla petla, before{TimedPetla::Reference{}};
    TrivialPass trivial;
    if (!vyrtest::InitEffect(petla, w, h) || !vyrtest::InitEffect(before, w, h) || !trivial.Init()) {
        state.SkipWithError("GL initialisation failed");
        return;
    }
    const GLuint input = vyrtest::MakeTexture(w, h, InputPixels(which, w, h));
    vyrtest::TestTarget host(w, h);
    // The programs compile and the temporal passes leave their warm-up; the physics inside
    // the still picture rings down to rest, as it would a second into a show. llvmpipe
    // also builds its code for the trivial pass on its first draw.
    for (int i = 0; i < 60; ++i) {
        vyrtest::ProcessFrame(petla, host, input, w, h, 0, 0, kFrameTime);
        vyrtest::ProcessFrame(before, host, input, w, h, 0, 0, kFrameTime);
        trivial.Run(host, input);
    }

    // Medians, so one slow moment of a shared machine does not move the ratios. The
    // effect and its yardstick take turns in every iteration.
    std::vector<Span> trivialSpans, frameSpans, flowerSpans, beforeSpans, cellSpans;
    std::vector<Span> drawSpans[kFlowerDrawCount];
    for (auto _ : state) {
        Span seen[kFlowerDrawCount];
        vyrbench::TimeEachDraw([&] { vyrtest::ProcessFrame(petla, host, input, w, h, 0, 0, kFrameTime); },
                               [&](const char* draw, const Span& span) {
                                   for (int i = 0; i < kFlowerDrawCount; ++i)
                                       if (std::strcmp(draw, kFlowerDraws[i].name) == 0) seen[i] += span;
                               });
        for (int i = 0; i < kFlowerDrawCount; ++i) drawSpans[i].push_back(seen[i]);

        for (int i = 0; i < kTrivialRepeats; ++i) trivialSpans.push_back(trivial.Run(host, input));
        petla.flowers = Span();
        petla.beforeDraw = Span();
        const Stopwatch watch;
        vyrtest::ProcessFrame(petla, host, input, w, h, 0, 0, kFrameTime);
        glFinish();
        frameSpans.push_back(watch.Elapsed());
        flowerSpans.push_back(petla.flowers);
        cellSpans.push_back(petla.beforeDraw);
        state.SetIterationTime(frameSpans.back().wall);
        before.flowers = Span();
        vyrtest::ProcessFrame(before, host, input, w, h, 0, 0, kFrameTime);
        glFinish();
        beforeSpans.push_back(before.flowers);
    }
    const Span trivialMedian = Median(trivialSpans), flowerMedian = Median(flowerSpans),
               frameMedian = Median(frameSpans), beforeMedian = Median(beforeSpans);
    state.counters["trivial_ms"] = 1000.0 * trivialMedian.wall;
    state.counters["flowers_ms"] = 1000.0 * flowerMedian.wall;
    state.counters["flowers_x"] = flowerMedian.wall / trivialMedian.wall;
    state.counters["frame_x"] = frameMedian.wall / trivialMedian.wall;
    state.counters["flowers_cpu_x"] = flowerMedian.cpu / trivialMedian.cpu;
    state.counters["frame_cpu_x"] = frameMedian.cpu / trivialMedian.cpu;
    // Of the flower work, the part before the effect's draw (the cell table and the
    // flowers' quads); the same flower work by the plain shader, and how many times faster
    // the flower pass is.
    state.counters["cells_cpu_x"] = Median(cellSpans).cpu / trivialMedian.cpu;
    state.counters["before_cpu_x"] = beforeMedian.cpu / trivialMedian.cpu;
    state.counters["speedup_cpu"] = beforeMedian.cpu / flowerMedian.cpu;
    // The flower work draw by draw.
    for (int i = 0; i < kFlowerDrawCount; ++i)
        state.counters[kFlowerDraws[i].counter] = Median(drawSpans[i]).cpu / trivialMedian.cpu;

    petla.DeInitGL();
    before.DeInitGL();
    glDeleteTextures(1, &input);
}

}  // namespace

// llvmpipe takes seconds for a 1080p frame: fixed repetitions keep the run short and
// give each input the same number of samples.
int main(int argc, char** argv) {
    const std::pair<const char*, Input> inputs[] = {
        {"disc", Input::Disc}, {"performer", Input::Performer}, {"empty", Input::Empty}};
    struct Size {
        int width, height, iterations;
    };
    const Size sizes[] = {{640, 360, 8}, {1920, 1080, 3}};
    for (const Size& size : sizes)
        for (const auto& [name, input] : inputs)
            benchmark::RegisterBenchmark((std::string("FlowerFrame/") + name).c_str(),
                                         [input = input](benchmark::State& state) { FlowerFrame(state, input); })
                ->Args({size.width, size.height})
                ->Iterations(size.iterations)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
