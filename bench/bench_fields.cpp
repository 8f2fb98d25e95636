// Cost of the passes that steady the input and build the fields (pass groups "stab" and
// "fields"), draw by draw, as multiples of a trivial full-screen pass at the field size
// drawn in the same run; next to them the flower pass ("main") and the whole frame (as a
// multiple of a trivial pass at the frame size). Each draw is bracketed by glFinish
// through the draw observer, so its time is the GL's (llvmpipe's) work on it alone; the
// whole frame is timed on a frame without the observer. Process CPU time throughout
// (see TrivialPass.h). The inputs: the built-in performer, the keyed disc still and
// swinging ±15 % of the width once a second, the performer small in a corner, nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fx/FxDraw.h"
#include "fx/passes/FrameSizes.h"
#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/Performer.h"
#include "DrawTimes.h"
#include "TrivialPass.h"

namespace {

using vyrbench::Median;
using vyrbench::Span;
using vyrbench::Stopwatch;
using vyrbench::TrivialPass;

const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);
constexpr double kStartTime = 1.0;
constexpr int kPoses = 8;  // the performer moves through these, one per frame
constexpr int kTrivialRepeats = 3;
constexpr double kPi = 3.14159265358979323846;

enum class Group { Stab, Fields, Main, Other };

// The draws of the two groups, in frame order, with the counter each is reported under.
struct DrawEntry {
    const char* draw;
    const char* counter;
    Group group;
};
constexpr DrawEntry kDraws[] = {
    {"input tiles", "itiles_x", Group::Stab},       {"input tile lists", "ilists_x", Group::Stab},
    {"input stabiliser", "istab_x", Group::Stab},   {"reveal history", "reveal_x", Group::Stab},
    {"downsample tiles", "dtiles_x", Group::Fields},
    {"mask downsample", "down_x", Group::Fields},   {"field tiles", "tiles_x", Group::Fields},
    {"field tile lists", "lists_x", Group::Fields}, {"horizontal blur", "hblur_x", Group::Fields},
    {"vertical blur", "vblur_x", Group::Fields},    {"field stabiliser", "fstab_x", Group::Fields},
    {"motion history", "motion_x", Group::Fields},  {"physics signal", "signal_x", Group::Fields},
    {"physics quiet tiles", "pquiet_tiles_x", Group::Fields},
    {"physics", "physics_x", Group::Fields},        {"physics quiet", "pquiet_x", Group::Fields},
    {"inertia low-pass", "inertia_x", Group::Fields},
    {"main", "main_x", Group::Main},
};
constexpr int kDrawCount = sizeof(kDraws) / sizeof(kDraws[0]);

// What one frame's draws cost: CPU and wall time per draw of the table, and whatever
// else was drawn.
struct FrameDraws {
    Span spans[kDrawCount];
    Span other;

    void operator()(const char* draw, const Span& span) {
        for (int i = 0; i < kDrawCount; ++i)
            if (std::strcmp(draw, kDraws[i].draw) == 0) {
                spans[i] += span;
                return;
            }
        other += span;
    }
};

enum class Input { Disc, SwingingDisc, Performer, Corner, Empty };

// The disc swinging ±15 % of the width once a second: one pose per frame at 60 frames a
// second makes the run of poses one whole swing, so cycling through them never jumps.
constexpr int kSwingPoses = 60;
constexpr double kSwingReach = 0.15;

// The performer at a quarter of the picture's size in its bottom-left corner.
std::vector<uint8_t> CornerPixels(int w, int h, double seconds) {
    const int cw = w / 4, ch = h / 4;
    const std::vector<uint8_t> small = vyrtest::PerformerPixels(cw, ch, seconds);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < ch; ++y)
        std::copy_n(&small[static_cast<size_t>(y) * cw * 4], cw * 4, &pixels[static_cast<size_t>(y) * w * 4]);
    return pixels;
}

std::vector<uint8_t> InputPixels(Input which, int w, int h, double seconds) {
    switch (which) {
        case Input::Performer: return vyrtest::PerformerPixels(w, h, seconds);
        case Input::Corner: return CornerPixels(w, h, seconds);
        case Input::Empty: return std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0);
        case Input::SwingingDisc: {
            const double x = w * (0.5 + kSwingReach * std::sin(2.0 * kPi * (seconds - kStartTime)));
            return vyrtest::DiscPixels(w, h, static_cast<float>(x), h * 0.5f, h * 0.35f, 200, 150, 120);
        }
        case Input::Disc: break;
    }
    return vyrtest::DiscPixels(w, h, w * 0.5f, h * 0.5f, h * 0.35f, 200, 150, 120);
}

void FieldPasses(benchmark::State& state, Input which, bool motionMode, bool fullFrame) {
    if (!vyrtest::EnsureHeadlessGL()) {
        state.SkipWithError("no headless GL");
        return;
    }
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Petla petla;
    TrivialPass trivial;
    if (!vyrtest::InitEffect(petla, w, h) || !trivial.Init()) {
        state.SkipWithError("GL initialisation failed");
        return;
    }
    vyrtest::SetParam(petla, "Motion_Mode", motionMode ? 1.0f : 0.0f);
    // "Full Frame": the mask covers every texel, so every tile of every field pass is drawn.
    if (fullFrame) vyrtest::SetParam(petla, "Scope", 0.0f);
    const bool moving = which == Input::Performer || which == Input::Corner || which == Input::SwingingDisc;
    const int poses = which == Input::SwingingDisc ? kSwingPoses : moving ? kPoses : 1;
    std::vector<GLuint> inputs;
    for (int k = 0; k < poses; ++k)
        inputs.push_back(vyrtest::MakeTexture(w, h, InputPixels(which, w, h, kStartTime + k / 60.0)));
    const fx::FieldSize field = fx::FieldSizeFor(w, h);
    vyrtest::TestTarget host(w, h), fieldSized(field.width, field.height);
    double time = kStartTime;
    int frameIndex = 0;
    auto frame = [&] {
        time += 1.0 / 60.0;
        const GLuint input = inputs[static_cast<size_t>(frameIndex++) % inputs.size()];
        vyrtest::ProcessFrame(petla, host, input, w, h, 0, 0, time);
        glFinish();
    };
    // The programs compile and the temporal passes leave their warm-up (the spring rings
    // down where a pose left it); llvmpipe also builds its code for the trivial pass on
    // its first draw. A still picture runs until the physics inside the body has rung down
    // to rest, as it would a second into a show.
    for (int i = 0; i < (moving ? 3 : 60); ++i) {
        frame();
        trivial.Run(fieldSized, inputs[0]);
        trivial.Run(host, inputs[0]);
    }

    std::vector<Span> trivialField, trivialFrame, wholeFrames, groups[3];
    std::vector<Span> draws[kDrawCount];
    for (auto _ : state) {
        for (int i = 0; i < kTrivialRepeats; ++i) {
            trivialField.push_back(trivial.Run(fieldSized, inputs[0]));
            trivialFrame.push_back(trivial.Run(host, inputs[0]));
        }
        FrameDraws seen;
        vyrbench::TimeEachDraw(frame, seen);
        Span group[3];
        for (int i = 0; i < kDrawCount; ++i) {
            draws[i].push_back(seen.spans[i]);
            group[static_cast<int>(kDraws[i].group)] += seen.spans[i];
        }
        for (int g = 0; g < 3; ++g) groups[g].push_back(group[g]);

        const Stopwatch watch;
        frame();
        wholeFrames.push_back(watch.Elapsed());
        state.SetIterationTime(wholeFrames.back().wall);
    }
    const double field1 = Median(trivialField).cpu;
    for (int i = 0; i < kDrawCount; ++i) state.counters[kDraws[i].counter] = Median(draws[i]).cpu / field1;
    const double stab = Median(groups[0]).cpu, fields = Median(groups[1]).cpu, main = Median(groups[2]).cpu;
    state.counters["stab_x"] = stab / field1;
    state.counters["fields_x"] = fields / field1;
    // The figure the groups are judged by: both together as a share of the flower pass.
    state.counters["groups_per_main"] = (stab + fields) / main;
    state.counters["frame_x"] = Median(wholeFrames).cpu / Median(trivialFrame).cpu;
    state.counters["trivial_field_ms"] = 1000.0 * field1;

    petla.DeInitGL();
    for (GLuint input : inputs) glDeleteTextures(1, &input);
}

}  // namespace

int main(int argc, char** argv) {
    struct Case {
        const char* name;
        Input input;
        bool motionMode;
        bool fullFrame;
    };
    // Each picture also with `Scope` "Full Frame": the same input with every tile drawn.
    const Case cases[] = {{"performer", Input::Performer, false, false},
                          {"performer_motion", Input::Performer, true, false},
                          {"disc", Input::Disc, false, false},
                          {"disc_swinging", Input::SwingingDisc, false, false},
                          {"corner", Input::Corner, false, false},
                          {"empty", Input::Empty, false, false},
                          {"performer_full_frame", Input::Performer, false, true},
                          {"empty_full_frame", Input::Empty, false, true}};
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(
            (std::string("FieldPasses/") + c.name).c_str(),
            [c](benchmark::State& state) { FieldPasses(state, c.input, c.motionMode, c.fullFrame); })
            ->Args({640, 360})
            ->Iterations(8)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
