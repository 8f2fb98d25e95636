// An effect's sprites: quads drawn instanced before the effect's own program, in instance
// order, each blended `over` the ones before, from a table its fragment stage fills.
#include <gtest/gtest.h>

#include "passes/MemoryEffectRun.h"

namespace {

using vyrtest::EffectRun;

// Sprite i covers the uv strip [0.25 i, 0.25 i + 0.5] × [0, 1] in half-covering red, green,
// blue; its colour's strength comes through the table, from the `Gain` parameter, so the
// table stage sees the parameters and the quads read the texel of their own instance.
constexpr const char* kStrips =
    "#ifdef FX_SPRITE_TABLE\n"
    "vec4 fxSpriteTable( int index ) { return vec4( float( index ), Gain * 2.0, 0.0, 0.0 ); }\n"
    "#endif\n"
    "#ifdef FX_SPRITE_VERTEX\n"
    "flat out vec2 strip;\n"
    "vec4 fxSpriteVertex( int instance, ivec2 corner ) {\n"
    "    strip = spriteTableAt( instance ).xy;\n"
    "    vec2 uv = vec2( 0.25 * strip.x, 0.0 ) + vec2( corner ) * vec2( 0.5, 1.0 );\n"
    "    return vec4( uv * 2.0 - 1.0, 0.0, 1.0 );\n"
    "}\n"
    "#endif\n"
    "#ifdef FX_SPRITE_FRAGMENT\n"
    "flat in vec2 strip;\n"
    "vec4 fxSprite( vec2 uv ) {\n"
    "    vec3 c = vec3( strip.x == 0.0 ? 1.0 : 0.0, strip.x == 1.0 ? 1.0 : 0.0, strip.x == 2.0 ? 1.0 : 0.0 );\n"
    "    return vec4( c * strip.y, 1.0 ) * 0.5;\n"
    "}\n"
    "#endif\n"
    "void main() { fragColor = spriteAt( i_uv / maxUV ); }\n";

class SpritesGL : public vyrtest::GLTest {};

TEST_F(SpritesGL, QuadsStackInInstanceOrderAndTheEffectReadsThem) {
    vyrtest::TestEffect::Options options;
    options.source = kStrips;
    options.extraParam = "Gain";
    options.sprites = true;
    EffectRun run(options, 64, 8);
    ASSERT_TRUE(run.ready);
    ASSERT_TRUE(vyrtest::SetParam(run.effect, "Gain", 0.5f));
    // A host that left blending on with factors of its own gets both back.
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    struct Expect {
        int x;
        std::array<float, 4> pixel;
    };
    struct Frame {
        int count;
        Expect strips[4];
    };
    const Frame frames[] = {
        {3, {{8, {0.5f, 0, 0, 0.5f}}, {24, {0.25f, 0.5f, 0, 0.75f}}, {40, {0, 0.25f, 0.5f, 0.75f}}, {56, {0, 0, 0.5f, 0.5f}}}},
        // Fewer sprites on the next frame: the picture starts transparent again.
        {1, {{8, {0.5f, 0, 0, 0.5f}}, {24, {0.5f, 0, 0, 0.5f}}, {40, {0, 0, 0, 0}}, {56, {0, 0, 0, 0}}}},
        {0, {{8, {0, 0, 0, 0}}, {24, {0, 0, 0, 0}}, {40, {0, 0, 0, 0}}, {56, {0, 0, 0, 0}}}},
    };
    for (const Frame& frame : frames) {
        run.effect.spriteCount = frame.count;
        ASSERT_EQ(run.SolidFrame(128, 1.0), FF_SUCCESS);
        for (const Expect& e : frame.strips) {
            const std::array<float, 4> p = run.Pixel(e.x, 4);
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(p[c], e.pixel[c], 1e-6f) << frame.count << " sprites, x " << e.x << " channel " << c;
        }
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        GLint factors[4] = {};
        glGetIntegerv(GL_BLEND_SRC_RGB, &factors[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &factors[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &factors[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &factors[3]);
        EXPECT_EQ(factors[0], GL_SRC_ALPHA);
        EXPECT_EQ(factors[1], GL_ONE);
        EXPECT_EQ(factors[2], GL_ZERO);
        EXPECT_EQ(factors[3], GL_ONE);
    }
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_BLEND);
    EXPECT_NO_GL_ERROR();
}

}  // namespace
