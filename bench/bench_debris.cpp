// Cost of the debris group (simulation, atlas cut and the render that composites the
// effect with the pieces) against the whole frame it belongs to, at 640 × 360. Each
// case runs with no live piece and with all 96 alive (seeded across the frame), since
// the render's per-pixel loop skips far-away and dead pieces early.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"

namespace {

const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);
constexpr double kWarmTime = 1.0;
constexpr int kSandDust = 10;  // `Material` entry

struct Scene {
    Petla petla;
    vyrtest::TestTarget host;
    GLuint input = 0;
    int width, height;
    double time = kWarmTime;

    Scene(int w, int h, bool livePieces) : width(w), height(h) {
        vyrtest::InitEffect(petla, w, h);
        vyrtest::SetParam(petla, "Material", kSandDust);
        vyrtest::SetParam(petla, "Debris", 1.0f);
        input = vyrtest::MakeTexture(w, h, vyrtest::DiscPixels(w, h, w * 0.5f, h * 0.5f, h * 0.35f, 200, 150, 120));
        host.Create(w, h);
        Frame();
        if (livePieces) SeedPieces();
    }
    ~Scene() {
        petla.DeInitGL();
        glDeleteTextures(1, &input);
    }
    void Frame() {
        time += 1.0 / 60.0;
        vyrtest::ProcessFrame(petla, host, input, width, height, 0, 0, time);
    }
    // Every piece alive, spread over the frame, long-lived and still, so each timed frame
    // draws all 96.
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

bool HaveGL(benchmark::State& state) {
    if (vyrtest::EnsureHeadlessGL()) return true;
    state.SkipWithError("no headless GL");
    return false;
}

void FrameWithDebris(benchmark::State& state) {
    if (!HaveGL(state)) return;
    Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
    for (auto _ : state) {
        scene.Frame();
        glFinish();
    }
}

void DebrisGroupOnly(benchmark::State& state) {
    if (!HaveGL(state)) return;
    Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
    glBindFramebuffer(GL_FRAMEBUFFER, scene.host.framebuffer);
    glViewport(0, 0, scene.width, scene.height);
    for (auto _ : state) {
        fx::FXBaseTestAccess::RunDebrisGroupOnly(scene.petla);
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Arguments: width, height, live pieces (0 none, 1 all 96).
BENCHMARK(FrameWithDebris)->Args({640, 360, 0})->Args({640, 360, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(DebrisGroupOnly)->Args({640, 360, 0})->Args({640, 360, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
