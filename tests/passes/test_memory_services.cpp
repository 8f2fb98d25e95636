// The three memory services together: switched off they compile and allocate nothing;
// switched on each adds exactly its own programs and targets, and GL de-initialisation
// takes every one of them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fx/passes/FrameSizes.h"

#include "passes/MemoryEffectRun.h"
#include "support/FXBaseTestAccess.h"

namespace {

using fx::FXBaseTestAccess;

constexpr const char* kAllServices =
    "vec4 fxPre( vec2 p ) { return vec4( p, 0.0, 1.0 ); }\n"
    "vec4 fxState( vec2 p ) { return stateAt( p ) + preAt( p ) * 0.01; }\n"
    "void main() { fragColor = stateAt( i_uv / maxUV ) + echoAt( 1, i_uv / maxUV ); }\n";

// Each expected size can be checked by hand: 1920 × 1080 at 0.5 halves each side, and 3000 × 1000
// at 1.0 has 3,000,000 pixels against a cap of 2,073,600, so both sides shrink by about 0.831 (the
// square root of their ratio), giving 2494 × 831 with the aspect kept; a NaN scale lands on the 8
// × 8 floor.
TEST(MemorySizes, EchoAndStateSizesScaleFromTheViewportAndAreCapped) {
    struct Case {
        int vw, vh;
        float scale;
        int w, h;
    } cases[] = {
        {64, 36, 0.5f, 32, 18},
        {1920, 1080, 0.5f, 960, 540},
        {3840, 2160, 1.0f, 1920, 1080},  // capped at the pixels of 1920 × 1080
        {3000, 1000, 1.0f, 2494, 831},   // the cap keeps the aspect
        {10, 6, 0.25f, 8, 8},            // never under 8
        {16, 16, std::nanf(""), 8, 8},
    };
    for (const Case& c : cases) {
        const fx::FxSize size = fx::ViewportMemorySize(c.vw, c.vh, c.scale);
        EXPECT_EQ(size, (fx::FxSize{c.w, c.h})) << c.vw << "×" << c.vh << " at " << c.scale << ": " << size.width
                                                << "×" << size.height;
    }
}

class MemoryServices : public vyrtest::GLTest {};

// Counts are taken twice relative: first against a census made before the effect exists, then
// against the "everything off" case, which must stay first in the table because it sets baseline
// and baselinePrograms for every later case.
TEST_F(MemoryServices, EachServiceAddsOnlyItsOwnObjects) {
    struct Added {
        size_t textures, framebuffers, programs;
    };
    struct Case {
        const char* what;
        bool pre, state;
        int historyFrames;
        std::vector<std::string> programs;  // framework programs compiled at initialisation
        Added added;                        // both over the effect with everything off
    } cases[] = {
        {"everything off", false, false, 0, {}, {0, 0, 0}},
        {"history of 3", false, false, 3, {"input copy"}, {3, 3, 1}},
        {"pre", true, false, 0, {"pre"}, {1, 1, 1}},
        {"state", false, true, 0, {"state"}, {2, 2, 1}},
        {"all three", true, true, 4, {"state", "pre", "input copy"}, {7, 7, 3}},
    };
    Added baseline{};
    std::vector<std::string> baselinePrograms;
    for (const Case& c : cases) {
        const vyrtest::GLNameCensus before = vyrtest::GLNameCensus::Take();
        {
            vyrtest::TestEffect::Options options;
            options.source = kAllServices;
            options.pre = c.pre;
            options.state = c.state;
            options.history.frameCount = c.historyFrames;
            vyrtest::EffectRun run(options, 48, 32);
            ASSERT_TRUE(run.ready) << c.what;
            const std::vector<std::string> ready = FXBaseTestAccess::ReadyPrograms(run.effect);
            // Programs present with every service off are filtered out below, so each case is
            // compared only on the programs its services add, in the order ReadyPrograms reports
            // them.
            if (c.historyFrames == 0 && !c.pre && !c.state) baselinePrograms = ready;
            std::vector<std::string> programs;
            for (const std::string& name : ready)
                if (std::find(baselinePrograms.begin(), baselinePrograms.end(), name) == baselinePrograms.end())
                    programs.push_back(name);
            EXPECT_EQ(programs, c.programs) << c.what;
            // The census is taken after three frames, so objects created while processing frames
            // are counted as well as those from initialisation.
            for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(run.SolidFrame(90, frame * 0.05), FF_SUCCESS);
            const vyrtest::GLNameCensus during = vyrtest::GLNameCensus::Take();
            const Added now{during.textures.size() - before.textures.size(),
                            during.framebuffers.size() - before.framebuffers.size(),
                            during.programs.size() - before.programs.size()};
            if (c.historyFrames == 0 && !c.pre && !c.state) baseline = now;
            EXPECT_EQ(now.textures - baseline.textures, c.added.textures) << c.what;
            EXPECT_EQ(now.framebuffers - baseline.framebuffers, c.added.framebuffers) << c.what;
            EXPECT_EQ(now.programs - baseline.programs, c.added.programs) << c.what;
            // The host target is destroyed here too, so that the census after this block can match
            // the one taken before it; the block's end then destroys the EffectRun itself.
            run.host.Destroy();
            run.effect.DeInitGL();
            EXPECT_TRUE(FXBaseTestAccess::ReadyPrograms(run.effect).empty()) << c.what;
            EXPECT_TRUE(FXBaseTestAccess::EchoHistory(run.effect).size().empty()) << c.what;
            EXPECT_TRUE(FXBaseTestAccess::Pre(run.effect).size().empty()) << c.what;
            EXPECT_TRUE(FXBaseTestAccess::State(run.effect).size().empty()) << c.what;
        }
        EXPECT_EQ(vyrtest::GLNameCensus::Take(), before) << c.what << ": released everything";
    }
}

// The state adds 1 per frame, so ten frames leave 10 in red; a cold restart must give 1 again,
// echo slot 3 must hold the first frame's own input (77/255) instead of an older frame, and
// echoAge.w must be 0.
TEST_F(MemoryServices, ReinitialisedEffectStartsCold) {
    // After de-initialisation the ring refills and the state clears on the first frame,
    // even with the host time carrying on.
    vyrtest::TestEffect::Options options;
    options.source = "vec4 fxState( vec2 p ) { return stateAt( p ) + vec4( 1.0 ); }\n"
                     "void main() { vec2 uv = i_uv / maxUV;\n"
                     "    fragColor = vec4( stateAt( uv ).r, echoAt( 3, uv ).r, echoAge.w, 1.0 ); }\n";
    options.state = true;
    options.history.frameCount = 4;
    vyrtest::EffectRun run(options, 48, 32);
    ASSERT_TRUE(run.ready);
    for (int frame = 0; frame < 10; ++frame) ASSERT_EQ(run.SolidFrame(static_cast<uint8_t>(frame), frame * 0.05), FF_SUCCESS);
    EXPECT_EQ(run.Pixel(24, 16)[0], 10.0f);
    run.effect.DeInitGL();
    ASSERT_TRUE(vyrtest::InitEffect(run.effect, 48, 32));
    // The time of 0.55 continues on from the last frame's 0.45, so the cold start cannot depend on
    // the host clock going back.
    ASSERT_EQ(run.SolidFrame(77, 0.55), FF_SUCCESS);
    const auto p = run.Pixel(24, 16);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_NEAR(p[1], 77.0f / 255.0f, 1e-5);
    EXPECT_EQ(p[2], 0.0f);
}

// The example effect of docs/architecture.md, as written there.
constexpr const char* kGhostSource = R"(
vec4 fxState(vec2 uv) {  // the trail fades by Fade per 1/60 s, the performer tops it up
    return max(stateAt(uv) * pow(Fade, 60.0 * stateDt), srcPM(uv));
}
void main() {
    vec2 uv = i_uv / maxUV;
    vec4 now = srcPM(uv);
    vec4 ghost = stateAt(uv) * 0.6 + echoAt(3, uv) * 0.3;  // echoAt(0) is the newest
    fragColor = safePM(now + ghost * (1.0 - now.a));
}
)";

// A complete effect built the documented way: the Fade parameter is read by name in kGhostSource,
// and the state is at half the viewport size.
class Ghost : public fx::FXBase {
public:
    Ghost() {
        AddParam(ffglqs::ParamRange::Create("Fade", 0.9f, {0.0f, 0.99f}));
        fx::StateSettings trail;
        trail.scale = 0.5f;               // the trail at half the viewport
        EnableState(trail);               // before Setup: it assembles the state program
        EnableHistory(fx::HistorySettings{});  // four past frames, 0.1 s apart
        Setup(kGhostSource, false, 0, 0);
    }
};

// Worked number for the old position: the disc has left it, so now.a is 0 and the whole ghost
// shows; the last frame is 1/30 s after the previous one, so the trail fades by 0.9 to the power
// 60 × 1/30, which is 0.81. That gives 0.6 × 0.81 + 0.3 × 1 = 0.786, about 200 of 255.
TEST_F(MemoryServices, TheDocumentedExampleLeavesATrail) {
    constexpr int kW = 96, kH = 48;
    Ghost ghost;
    ASSERT_TRUE(vyrtest::InitEffect(ghost, kW, kH));
    vyrtest::TestTarget host(kW, kH);
    // A white disc on the left for half a second, then on the right.
    const GLuint left = vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, 24, 24, 10, 255, 255, 255));
    const GLuint right = vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, 72, 24, 10, 255, 255, 255));
    double time = 0.0;
    // Sixteen frames at 30 per second fill both the state and the four-slot echo ring with the
    // disc on the left before it moves.
    for (int frame = 0; frame < 16; ++frame, time += 1.0 / 30.0)
        ASSERT_EQ(vyrtest::ProcessFrame(ghost, host, left, kW, kH, kW, kH, time), FF_SUCCESS);
    ASSERT_EQ(vyrtest::ProcessFrame(ghost, host, right, kW, kH, kW, kH, time), FF_SUCCESS);
    const std::vector<uint8_t> pixels = host.ReadBytes();
    vyrtest::DumpPicture("ghost_example", kW, kH, pixels);
    auto alpha = [&](int x, int y) { return pixels[(static_cast<size_t>(y) * kW + x) * 4 + 3]; };
    EXPECT_EQ(alpha(72, 24), 255) << "the performer now";
    // Where it was: the trail (0.6 × fade of one frame) and the 0.3 s old echo.
    EXPECT_NEAR(alpha(24, 24), 255 * (0.6 * 0.9 * 0.9 + 0.3), 3);
    // This point is 20 texels below the centre of both discs, outside their radius of 10, so
    // neither the disc now nor its trail reaches it.
    EXPECT_EQ(alpha(48, 44), 0) << "nowhere near it";
    glDeleteTextures(1, &left);
    glDeleteTextures(1, &right);
    host.Destroy();
    ghost.DeInitGL();
}

}  // namespace
