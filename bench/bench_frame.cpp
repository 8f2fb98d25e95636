// Frame cost on the machine's GL: the whole frame through the framework against the
// main pass alone, at 640 × 360 and 1920 × 1080. Every iteration ends with glFinish so
// the time is the GPU's (llvmpipe's) work, not the command submission.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "fx/passes/FrameSizes.h"
#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"

namespace {

const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);
// Both benchmarks draw the flowers at (nearly) the same moment of their life cycle.
constexpr double kWarmTime = 1.0;

struct Scene {
    Petla petla;
    vyrtest::TestTarget host;
    GLuint input = 0;
    int width, height;

    Scene(int w, int h) : width(w), height(h) {
        vyrtest::InitEffect(petla, w, h);
        input = vyrtest::MakeTexture(w, h, vyrtest::DiscPixels(w, h, w * 0.5f, h * 0.5f, h * 0.35f, 200, 150, 120));
        host.Create(w, h);
    }
    ~Scene() {
        petla.DeInitGL();
        glDeleteTextures(1, &input);
    }
};

void FullFrame(benchmark::State& state) {
    if (!vyrtest::EnsureHeadlessGL()) {
        state.SkipWithError("no headless GL");
        return;
    }
    Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    double time = kWarmTime;
    vyrtest::ProcessFrame(scene.petla, scene.host, scene.input, scene.width, scene.height, 0, 0, time);
    for (auto _ : state) {
        time += 1.0 / 60.0;
        vyrtest::ProcessFrame(scene.petla, scene.host, scene.input, scene.width, scene.height, 0, 0, time);
        glFinish();
    }
    state.counters["px"] = static_cast<double>(scene.width) * scene.height;
}

void MainPassOnly(benchmark::State& state) {
    if (!vyrtest::EnsureHeadlessGL()) {
        state.SkipWithError("no headless GL");
        return;
    }
    Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Makes the fields and sets the shader clock to the same moment the whole-frame runs use.
    vyrtest::ProcessFrame(scene.petla, scene.host, scene.input, scene.width, scene.height, 0, 0, kWarmTime);
    glBindFramebuffer(GL_FRAMEBUFFER, scene.host.framebuffer);
    glViewport(0, 0, scene.width, scene.height);
    for (auto _ : state) {
        fx::FXBaseTestAccess::RunMainPassOnly(scene.petla);
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// llvmpipe takes seconds for a 1080p frame: fixed repetitions keep the run short and
// give each size the same number of samples.
BENCHMARK(FullFrame)->Args({640, 360})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(MainPassOnly)->Args({640, 360})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
