// The parameter table the host sees: Petla's nine, then the framework's common ones.
#include <gtest/gtest.h>

#include "ffgl/FFGLAbi.h"
#include "shaders/Petla.h"
#include "support/EffectHarness.h"

namespace {

using vyrtest::TestEffect;

// Reads names by index from 0 to GetNumParams() - 1, so the vector's order is the order the host
// sees; an effect with no parameters gives an empty vector.
std::vector<std::string> Names(const CFFGLPluginManager& effect) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < effect.GetNumParams(); ++i) names.push_back(effect.GetParam(i)->GetName());
    return names;
}

// Checks the table two ways: the name list fixes the order the host sees, and the row table checks
// each parameter's attributes by name, independent of its position.
TEST(CommonParams, PetlaShowsTwentyThreeParametersInOrder) {
    Petla petla;
    // Compares the whole list at once, so an inserted, dropped or moved parameter anywhere fails
    // here.
    EXPECT_EQ(Names(petla),
              (std::vector<std::string>{"Palette", "Flower_Size", "Density", "Petla_Speed", "Spin", "Edge_Spill",
                                        "Body_Tint", "Petal_Detail", "Volume_3D", "Motion_Mode", "Motion",
                                        "Motion_Sens", "Motion_Decay", "Debris", "Collide", "Ground", "Material",
                                        "Edge_Smooth", "Inertia", "Scope", "Mask_Source", "Luma_Key",
                                        "Render_Scale"}));
    // One expected entry per parameter; `elements` is 0 for standard parameters. For option
    // parameters the count is max + 1 (Palette: range 0..5, 6 entries), so the range covers
    // exactly the element indices.
    struct Row {
        const char* name;
        uint32_t type;
        float def, min, max;
        size_t elements;
    } rows[] = {
        {"Palette", FF_TYPE_OPTION, 0, 0, 5, 6},       {"Flower_Size", FF_TYPE_STANDARD, 0.06f, 0.015f, 0.25f, 0},
        {"Density", FF_TYPE_STANDARD, 0.9f, 0, 1, 0},   {"Petla_Speed", FF_TYPE_STANDARD, 0.4f, 0, 3, 0},
        {"Spin", FF_TYPE_STANDARD, 0.3f, 0, 3, 0},      {"Edge_Spill", FF_TYPE_STANDARD, 0.45f, 0, 1, 0},
        {"Body_Tint", FF_TYPE_STANDARD, 0.6f, 0, 1, 0}, {"Petal_Detail", FF_TYPE_STANDARD, 0.7f, 0, 1, 0},
        {"Volume_3D", FF_TYPE_STANDARD, 0, 0, 1, 0},    {"Motion_Mode", FF_TYPE_OPTION, 0, 0, 1, 2},
        {"Motion", FF_TYPE_STANDARD, 1, 0, 1, 0},       {"Motion_Sens", FF_TYPE_STANDARD, 0.6f, 0, 1, 0},
        {"Motion_Decay", FF_TYPE_STANDARD, 0.92f, 0, 0.99f, 0},
        {"Debris", FF_TYPE_STANDARD, 0.35f, 0, 1, 0},   {"Collide", FF_TYPE_STANDARD, 1, 0, 1, 0},
        {"Ground", FF_TYPE_STANDARD, 1, 0, 1, 0},       {"Material", FF_TYPE_OPTION, 0, 0, 11, 12},
        {"Edge_Smooth", FF_TYPE_STANDARD, 0.8f, 0, 1, 0}, {"Inertia", FF_TYPE_STANDARD, 1, 0, 2, 0},
        {"Scope", FF_TYPE_OPTION, 1, 0, 1, 2},          {"Mask_Source", FF_TYPE_OPTION, 0, 0, 1, 2},
        {"Luma_Key", FF_TYPE_STANDARD, 0.12f, 0, 1, 0}, {"Render_Scale", FF_TYPE_OPTION, 0, 0, 3, 4},
    };
    // SCOPED_TRACE tags every failure inside an iteration with the parameter's name.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ffglqs::Param* param = petla.FindParam(row.name);
        // A missing parameter ends the test here instead of dereferencing null below.
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->GetType(), row.type);
        EXPECT_FLOAT_EQ(param->GetDefault(), row.def);
        EXPECT_FLOAT_EQ(param->GetRange().min, row.min);
        EXPECT_FLOAT_EQ(param->GetRange().max, row.max);
        // Checked before the inner loop so that it never indexes past the element list.
        ASSERT_EQ(param->GetElements().size(), row.elements);
        // Element i carries the value i, so a host that sends element values can choose
        // every entry (the palette included).
        for (size_t i = 0; i < row.elements; ++i) EXPECT_EQ(param->GetElements()[i].value, static_cast<float>(i));
    }
    // By the order checked above, indices 16, 20, 22 and 0 are Material, Mask_Source, Render_Scale
    // and Palette; these spot-check entry names.
    EXPECT_EQ(petla.GetParam(16)->GetElements()[4].name, "Leaf Paper");
    EXPECT_EQ(petla.GetParam(20)->GetElements()[0].name, "Alpha (VyrAlpha)");
    EXPECT_EQ(petla.GetParam(22)->GetElements()[2].name, "75%");
    EXPECT_EQ(petla.GetParam(0)->GetElements()[5].name, "Neon");
}

// Names without an underscore come back unchanged; Studio_3D exists only when the effect is built
// with make3D.
TEST(CommonParams, DisplayNamesReplaceUnderscoresWithSpaces) {
    Petla petla;
    EXPECT_EQ(petla.FindParam("Edge_Smooth")->GetDisplayName(), "Edge Smooth");
    EXPECT_EQ(petla.FindParam("Motion_Decay")->GetDisplayName(), "Motion Decay");
    EXPECT_EQ(petla.FindParam("Volume_3D")->GetDisplayName(), "Volume 3D");
    EXPECT_EQ(petla.FindParam("Density")->GetDisplayName(), "Density");
    TestEffect::Options options;
    options.make3D = true;
    TestEffect effect(options);
    EXPECT_EQ(effect.FindParam("Studio_3D")->GetDisplayName(), "Studio 3D");
}

TEST(CommonParams, EffectKindChoosesScopeAndMaskSourceDefaults) {
    // Kind 1 makes Mask_Source default to 1, kind 2 makes Scope default to 0; kinds 7 and -1 get
    // kind 0's defaults (Scope 1, Mask_Source 0).
    struct Case {
        int kind;
        float scope, maskSource;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 0, 0}, {7, 1, 0}, {-1, 1, 0}};
    for (const Case& c : cases) {
        TestEffect::Options options;
        options.effectKind = c.kind;
        TestEffect effect(options);
        EXPECT_EQ(effect.FindParam("Scope")->GetDefault(), c.scope) << "kind " << c.kind;
        EXPECT_EQ(effect.FindParam("Mask_Source")->GetDefault(), c.maskSource) << "kind " << c.kind;
    }
}

// Only an effect declaring exactly "Motion_Sens" switches the framework's motion off; a suffix,
// lower case or truncated name leaves it on, as does declaring nothing.
TEST(CommonParams, OwnMotionSensTakesOverMotionOnlyOnExactName) {
    struct Case {
        const char* extra;
        bool own;
        bool frameworkMotion;
    } cases[] = {{nullptr, true, false}, {"Motion_Sens2", false, true}, {"motion_sens", false, true},
                 {"Motion_Sen", false, true}, {nullptr, false, true}};
    // Both switches, the presence of Motion_Mode and Motion_Decay, and the FX_MOTION_REVEAL define
    // must all follow the same flag.
    for (const Case& c : cases) {
        TestEffect::Options options;
        options.ownMotionSens = c.own;
        options.extraParam = c.extra;
        TestEffect effect(options);
        // SCOPED_TRACE needs a string, so a null `extra` is labelled by whether the effect
        // declares its own Motion_Sens.
        SCOPED_TRACE(c.extra ? c.extra : (c.own ? "Motion_Sens" : "none"));
        EXPECT_EQ(effect.motionSwitch(), c.frameworkMotion);
        EXPECT_EQ(effect.revealSwitch(), c.frameworkMotion);
        EXPECT_EQ(effect.FindParam("Motion_Mode") != nullptr, c.frameworkMotion);
        EXPECT_EQ(effect.FindParam("Motion_Decay") != nullptr, c.frameworkMotion);
        EXPECT_NE(effect.GetFragmentText().find(c.frameworkMotion ? "#define FX_MOTION_REVEAL 1"
                                                                  : "#define FX_MOTION_REVEAL 0"),
                  std::string::npos);
    }
}

// Without make3D there is neither a Studio_3D parameter nor a "Studio_3D;" declaration in the
// built source; with it, Studio_3D comes directly after Motion_Decay.
TEST(CommonParams, Make3DAddsStudio3DAfterTheMotionGroup) {
    TestEffect::Options options;
    TestEffect flat(options);
    EXPECT_EQ(flat.FindParam("Studio_3D"), nullptr);
    EXPECT_EQ(flat.BuildFragmentSource(flat.GetFragmentText()).find("Studio_3D;"), std::string::npos);
    options.make3D = true;
    TestEffect relief(options);
    EXPECT_EQ(relief.FindParamIndex("Studio_3D"), relief.FindParamIndex("Motion_Decay") + 1);
    EXPECT_NE(relief.GetFragmentText().find("#define FX_MAKE_3D 1"), std::string::npos);
}

// Values are clamped to 0..9: -3 becomes 0 and 12 becomes 9, while values in between are kept;
// Petla's own choice is 2.
TEST(EffectSetup, PreferredDebrisMaterialIsClamped) {
    for (auto [given, stored] : {std::pair{-3, 0}, {0, 0}, {2, 2}, {9, 9}, {12, 9}}) {
        TestEffect::Options options;
        options.preferredDebris = given;
        EXPECT_EQ(TestEffect(options).preferredDebrisMaterial(), stored) << given;
    }
    EXPECT_EQ(Petla().preferredDebrisMaterial(), 2);
}

TEST(EffectSetup, SwitchesAndStageSources) {
    Petla petla;
    // Petla reports no generic inertia but does report motion and reveal, which the define header
    // below must match.
    EXPECT_FALSE(petla.genericInertiaSwitch());  // its shader rides the body itself
    EXPECT_TRUE(petla.motionSwitch());
    EXPECT_TRUE(petla.revealSwitch());
    // The flowers are sprites: a table stage and the two stages of their quads; the main
    // program has a second build without the volume shading; no pre or state pass.
    EXPECT_NE(petla.spriteTableSource().find("#define FX_SPRITE_TABLE 1\n"), std::string::npos);
    EXPECT_NE(petla.spriteTableSource().find("fxSpriteTable( int( gl_FragCoord.y )"), std::string::npos);
    EXPECT_NE(petla.spriteVertexSource().find("#define FX_SPRITE_VERTEX 1\n"), std::string::npos);
    EXPECT_NE(petla.spriteVertexSource().find("gl_Position = fxSpriteVertex( gl_VertexID / 6"), std::string::npos);
    EXPECT_NE(petla.spriteFragmentSource().find("#define FX_SPRITE_FRAGMENT 1\n"), std::string::npos);
    EXPECT_NE(petla.spriteFragmentSource().find("fragColor = fxSprite( gl_FragCoord.xy / resolution )"),
              std::string::npos);
    EXPECT_NE(petla.mainVariantSource().find("#define PETLA_FLAT 1\n"), std::string::npos);
    EXPECT_TRUE(petla.preSource().empty());
    EXPECT_TRUE(petla.stateSource().empty());
    const std::string& text = petla.GetFragmentText();
    // rfind with start 0 is a starts-with test: the four defines must open the fragment text in
    // this order, with values matching the switches above.
    EXPECT_EQ(text.rfind("#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n"
                         "#define FX_BRAND 0\n",
                         0),
              0u);

    // An effect asking for pre and state passes, with a source defining fxPre and fxState; each
    // stage source must then begin with its own define.
    TestEffect::Options options;
    options.pre = true;
    options.state = true;
    options.source = "vec4 fxPre( vec2 p ) { return vec4( p, 0.0, 1.0 ); }\n"
                     "vec4 fxState( vec2 p ) { return vec4( 1.0 ); }\n"
                     "void main() { fragColor = srcPM( i_uv ); }\n";
    TestEffect stages(options);
    // The options do not turn it off here, so TestEffect keeps generic inertia on, unlike Petla.
    EXPECT_TRUE(stages.genericInertiaSwitch());
    EXPECT_EQ(stages.preSource().rfind("#define FX_PRE 1\n", 0), 0u);
    EXPECT_EQ(stages.stateSource().rfind("#define FX_STATE 1\n", 0), 0u);
}

}  // namespace
