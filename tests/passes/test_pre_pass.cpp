// Pre pass: its size rules on the CPU, then on real GL an effect whose `fxPre` writes
// what it was given (render size plus a parameter, its own texel count) and whose main
// pass reads that back through `preTex` and `preTexel`.
#include <gtest/gtest.h>

#include "fx/passes/PrePass.h"
#include "passes/MemoryEffectRun.h"
#include "support/FXBaseTestAccess.h"

namespace {

using fx::FXBaseTestAccess;
using vyrtest::EffectRun;

TEST(PreSizes, RaisedToTheRowFloorThenHeldToTheBudget) {
    struct Case {
        const char* what;
        int rw, rh, rhBeforeMinimum;
        fx::PreSettings settings;
        int w, h;
    } cases[] = {
        {"1080 rows at half scale: raised to 720 rows", 1920, 1080, 1080, {}, 1280, 720},
        {"720 rows or fewer: the full render size", 1280, 720, 720, {}, 1280, 720},
        {"2160 rows: 1920 × 1080 is over the budget", 3840, 2160, 2160, {}, 1357, 763},
        {"a scale above 1 is kept", 640, 360, 360, {2.0f}, 1280, 720},
        {"a tiny viewport, raised to 16 rows by the render minimum", 16, 16, 5, {}, 16, 16},
        {"a budget below 4096 counts as 4096", 200, 100, 100, {0.5f, 1000.0}, 90, 45},
        {"a fixed size wins", 1920, 1080, 1080, {0.5f, 1036800.0, 256, 1}, 256, 1},
    };
    for (const Case& c : cases) {
        const fx::FxSize size = fx::PreSizeFor(fx::RenderSize{c.rw, c.rh, c.rhBeforeMinimum}, c.settings);
        EXPECT_EQ(size, (fx::FxSize{c.w, c.h})) << c.what << ": " << size.width << "×" << size.height;
    }
    EXPECT_EQ(fx::PreFormatFor(fx::PreSettings{}), static_cast<GLenum>(GL_RGBA16F));
    EXPECT_EQ(fx::PreFormatFor(fx::PreSettings{0.5f, 1036800.0, 256, 1}), static_cast<GLenum>(GL_RGBA32F));
}

class PrePassGL : public vyrtest::GLTest {};

// `Gain` is the test effect's extra parameter (0.5): it proves the pass sends parameters.
constexpr const char* kPreProbe =
    "vec4 fxPre( vec2 p ) { return vec4( resolution.x, resolution.y + Gain, 1.0 / preTexel ); }\n"
    "void main() {\n"
    "    vec4 q = preAt( i_uv / maxUV );\n"
    "    fragColor = vec4( q.rg, q.b * preTexel.x, q.a * preTexel.y );\n"
    "}\n";

TEST_F(PrePassGL, DrawsAtItsSizeAndTheMainPassReadsIt) {
    struct Case {
        const char* what;
        int vw, vh;
        float renderScale;  // `Render_Scale` option
        fx::PreSettings settings;
        int rw, rh, w, h;
        GLenum format;
    } cases[] = {
        {"small render: the full render size", 64, 36, 1, {}, 64, 36, 64, 36, GL_RGBA16F},
        {"render scale 50%", 64, 36, 3, {}, 32, 18, 32, 18, GL_RGBA16F},
        {"pixel budget", 200, 100, 1, {0.5f, 1000.0}, 200, 100, 90, 45, GL_RGBA16F},
        {"fixed size", 64, 36, 1, {0.5f, 1036800.0, 256, 1}, 64, 36, 256, 1, GL_RGBA32F},
    };
    for (const Case& c : cases) {
        vyrtest::TestEffect::Options options;
        options.source = kPreProbe;
        options.pre = true;
        options.preSettings = c.settings;
        options.extraParam = "Gain";
        EffectRun run(options, c.vw, c.vh);
        ASSERT_TRUE(run.ready) << c.what;
        ASSERT_TRUE(vyrtest::SetParam(run.effect, "Render_Scale", c.renderScale));
        ASSERT_EQ(run.SolidFrame(128, 0.0), FF_SUCCESS) << c.what;

        const fx::PrePass& pass = FXBaseTestAccess::Pre(run.effect);
        ASSERT_EQ(pass.size(), (fx::FxSize{c.w, c.h})) << c.what;
        EXPECT_EQ(pass.target().internalFormat(), c.format) << c.what;
        const auto texel = vyrtest::TargetTexel(pass.target(), 0, 0);
        EXPECT_EQ(texel[0], static_cast<float>(c.rw)) << c.what;
        EXPECT_EQ(texel[1], static_cast<float>(c.rh) + 0.5f) << c.what;
        EXPECT_EQ(texel[2], static_cast<float>(c.w)) << c.what;
        EXPECT_EQ(texel[3], static_cast<float>(c.h)) << c.what;
        // Full-scale renders land in the full-float host unchanged.
        if (c.rw == c.vw) {
            const auto p = run.Pixel(c.vw / 2, c.vh / 2);
            EXPECT_EQ(p[0], static_cast<float>(c.rw)) << c.what;
            EXPECT_EQ(p[1], static_cast<float>(c.rh) + 0.5f) << c.what;
            EXPECT_FLOAT_EQ(p[2], 1.0f) << c.what << " (the main pass's preTexel)";
            EXPECT_FLOAT_EQ(p[3], 1.0f) << c.what;
        }
    }
}

// A second build of the main program, picked per frame: it draws when the effect asks
// for it, with the frame's parameters and resolution, and the full build draws otherwise.
TEST_F(PrePassGL, TheEffectPicksTheBuildOfItsMainProgramPerFrame) {
    vyrtest::TestEffect::Options options;
    options.source =
        "void main() {\n"
        "#ifdef PROBE_BUILD\n"
        "    fragColor = vec4( Gain, resolution, 1.0 );\n"
        "#else\n"
        "    fragColor = vec4( Gain, resolution, 0.5 );\n"
        "#endif\n"
        "}\n";
    options.extraParam = "Gain";
    options.mainVariant = "PROBE_BUILD";
    EffectRun run(options, 64, 36);
    ASSERT_TRUE(run.ready);
    ASSERT_TRUE(vyrtest::SetParam(run.effect, "Gain", 0.25f));
    for (bool variant : {true, false, true}) {
        run.effect.useMainVariant = variant;
        ASSERT_EQ(run.SolidFrame(128, 0.0), FF_SUCCESS);
        const auto p = run.Pixel(32, 18);
        EXPECT_EQ(p[0], 0.25f) << variant;
        EXPECT_EQ(p[1], 64.0f) << variant;
        EXPECT_EQ(p[2], 36.0f) << variant;
        EXPECT_EQ(p[3], variant ? 1.0f : 0.5f);
    }
}

}  // namespace
