// Cost of the memory services (echo history, pre pass, state pass) on the machine's GL:
// a light framework effect with all three switched on against the same effect with
// none, whole frames, at 640 × 360 and 1920 × 1080. Read the two as a ratio.
#include <benchmark/benchmark.h>

#include "support/EffectHarness.h"

namespace {

constexpr const char* kLightEffect =
    "vec4 fxPre( vec2 p ) { return srcPM( p ); }\n"
    "vec4 fxState( vec2 p ) { return max( stateAt( p ) * 0.9, preAt( p ) ); }\n"
    "void main() {\n"
    "    vec2 uv = i_uv / maxUV;\n"
    "    fragColor = srcPM( uv ) * 0.5 + stateAt( uv ) * 0.3 + echoAt( 3, uv ) * 0.2;\n"
    "}\n";

void Frames(benchmark::State& state, bool services) {
    if (!vyrtest::EnsureHeadlessGL()) {
        state.SkipWithError("no headless GL");
        return;
    }
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    vyrtest::TestEffect::Options options;
    options.source = kLightEffect;
    options.pre = options.state = services;
    options.history.frameCount = services ? 4 : 0;
    options.history.intervalSeconds = 0.01f;  // a capture every frame: the worst case
    vyrtest::TestEffect effect(options);
    vyrtest::InitEffect(effect, w, h);
    vyrtest::TestTarget host(w, h);
    const GLuint input =
        vyrtest::MakeTexture(w, h, vyrtest::DiscPixels(w, h, w * 0.5f, h * 0.5f, h * 0.35f, 200, 150, 120));
    double time = 1.0;
    vyrtest::ProcessFrame(effect, host, input, w, h, 0, 0, time);  // sizes settle
    for (auto _ : state) {
        time += 1.0 / 60.0;
        vyrtest::ProcessFrame(effect, host, input, w, h, 0, 0, time);
        glFinish();
    }
    effect.DeInitGL();
    glDeleteTextures(1, &input);
}

void ServicesOff(benchmark::State& state) { Frames(state, false); }
void ServicesOn(benchmark::State& state) { Frames(state, true); }

BENCHMARK(ServicesOff)->Args({640, 360})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(ServicesOn)->Args({640, 360})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
