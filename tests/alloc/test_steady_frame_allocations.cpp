// Once sizes are stable a frame allocates nothing on the heap: no strings built, no
// containers grown, no parameter lookups that copy names. Counted through the global
// operator new of this test executable (the driver's own C allocations are not ours).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <utility>

#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/GLTest.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer owns every form of operator new; counting would mismatch its pairs.
#define VYR_COUNT_ALLOCATIONS 0
#else
#define VYR_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

#if VYR_COUNT_ALLOCATIONS
// These replacements are the allocator: malloc and free are their matching pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The driver's JIT (C++) uses the aligned forms; replacing them too keeps every new/delete
// pair on the same allocator.
void* operator new(std::size_t size, std::align_val_t align) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t alignment = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc(alignment, rounded ? rounded : alignment)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

namespace {

class SteadyFrames : public vyrtest::GLTest {};

// A clock that moves 3.5 s at every reading, so every frame looks at the performance
// log's switch again: with the switch off that look allocates nothing either.
double gPerfNow = 0.0;
double EveryFrameASwitchLook() { return gPerfNow += 3.5; }
std::vector<std::string> NoSuchFolder() { return {"/nonexistent-vyr-folder/VyrFX/"}; }

constexpr int kW = 96, kH = 54;

// Heap allocations of three frames after three that settle the sizes, with `params` set.
// GL initialisation and clean-up are part of it.
long SteadyAllocations(fx::FXBase& effect, GLuint input, std::initializer_list<std::pair<const char*, float>> params) {
    diag::PerfSwitch perfSwitch(NoSuchFolder);
    diag::PerfLog::Sources perfSources;
    perfSources.perfSwitch = &perfSwitch;
    perfSources.steadyNow = EveryFrameASwitchLook;
    fx::FXBaseTestAccess::SetPerfLogSources(effect, perfSources);
    EXPECT_TRUE(vyrtest::InitEffect(effect, kW, kH));
    for (const auto& [name, value] : params) EXPECT_TRUE(vyrtest::SetParam(effect, name, value)) << name;
    long allocations = -1;
    {
        vyrtest::TestTarget host(kW, kH);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(vyrtest::ProcessFrame(effect, host, input, kW, kH, kW, kH, i / 60.0), FF_SUCCESS);
        gAllocations = 0;
        gCounting = true;
        for (int i = 3; i < 6; ++i) vyrtest::ProcessFrame(effect, host, input, kW, kH, kW, kH, i / 60.0);
        gCounting = false;
        allocations = gAllocations.load();
    }
    effect.DeInitGL();
    return allocations;
}

TEST_F(SteadyFrames, AllocateNothingOnTheHeap) {
    if (!VYR_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocation counting is off under the address sanitizer";
    GLuint input = vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, 48, 27, 15, 90, 160, 220));
    // Straight into the host, through the blit, and through the debris render.
    const std::pair<float, float> variants[] = {{0.0f, 0.0f}, {3.0f, 0.0f}, {0.0f, 1.0f}};
    for (const auto& [renderScale, material] : variants) {
        Petla petla;
        EXPECT_EQ(SteadyAllocations(petla, input,
                                    {{"Render_Scale", renderScale}, {"Material", material}, {"Motion_Mode", 1.0f}}),
                  0)
            << "render scale option " << renderScale << ", material " << material;
    }
    glDeleteTextures(1, &input);
}

TEST_F(SteadyFrames, MemoryServicesAllocateNothingEither) {
    if (!VYR_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocation counting is off under the address sanitizer";
    GLuint input = vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, 48, 27, 15, 90, 160, 220));
    vyrtest::TestEffect::Options options;
    options.source = "vec4 fxPre( vec2 p ) { return srcPM( p ); }\n"
                     "vec4 fxState( vec2 p ) { return stateAt( p ) * 0.5 + preAt( p ); }\n"
                     "void main() { vec2 uv = i_uv / maxUV; fragColor = stateAt( uv ) + echoAt( 1, uv ); }\n";
    options.pre = options.state = true;
    options.stateSettings.passesPerFrame = 2;
    options.history.frameCount = 4;
    options.history.intervalSeconds = 0.01f;  // a capture every frame
    vyrtest::TestEffect effect(options);
    EXPECT_EQ(SteadyAllocations(effect, input, {}), 0);
    glDeleteTextures(1, &input);
}

}  // namespace
