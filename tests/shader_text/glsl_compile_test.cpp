// Compiles fully assembled fragment texts, kit header included, with the reference GLSL
// front end. This catches what text checks cannot: a library or effect call with argument
// types that have no guarded helper, a wrapper branch that reads an undeclared uniform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fx/ShaderAssembly.h"
#include "shaders/PetlaSource.h"
#include "support/GlslValidator.h"

namespace {

// What the host kit puts in front of every fragment text at GL initialisation.
std::string KitHeader(const std::vector<std::string>& parameters) {
    std::string header =
        "#version 410 core\n"
        "out vec4 fragColor;\n"
        "uniform vec2 resolution;\n"
        "uniform float time;\n"
        "uniform float deltaTime;\n"
        "uniform int frame;\n"
        "uniform float bpm;\n"
        "uniform float phase;\n"
        "in vec2 i_uv;\n"
        "uniform sampler2D inputTexture;\n";
    for (const std::string& name : parameters) header += "uniform float " + name + ";\n";
    return header;
}

const std::vector<std::string> kPetlaParameters = {
    "Palette", "Flower_Size", "Density", "Petla_Speed", "Spin", "Edge_Spill",
    "Body_Tint", "Petal_Detail", "Volume_3D", "Motion_Mode", "Motion", "Motion_Sens",
    "Motion_Decay", "Debris", "Collide", "Ground", "Material", "Edge_Smooth",
    "Inertia", "Scope", "Mask_Source", "Luma_Key", "Render_Scale"};

// An effect with no parameters of its own, set up with make-3D: the framework's list.
const std::vector<std::string> kGeneric3DParameters = {
    "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay", "Studio_3D", "Debris",
    "Collide", "Ground", "Material", "Edge_Smooth", "Inertia", "Scope", "Mask_Source",
    "Luma_Key", "Render_Scale"};

// Neither "bodyVel" nor the word for the spring appears, so the generic shift applies.
const char kGenericEffect[] =
    "void main() {\n"
    "    vec2 uv = i_uv / maxUV;\n"
    "    float n = fbm3(vec3(toP(uv) * 4.0, time * 0.2));\n"
    "    fragColor = safePM(vol3DPM(srcPM(uv), uv, n) * vec4(vec3(n), 1.0));\n"
    "}\n";

const char kStageEffect[] =
    "vec4 fxPre(vec2 uv) {\n"
    "    return vec4(fbm2(uv * 8.0), snoise(vec3(uv, time)), log(uv.x), pow(uv.y, 2.0));\n"
    "}\n"
    "vec4 fxState(vec2 uv) {\n"
    "    return stateAt(uv) * 0.95 + stateCell(uv) * 0.01 + preCell(uv) * 0.04 + echoAt(1, uv);\n"
    "}\n"
    "void main() { fragColor = stateAt(i_uv / maxUV); }\n";

class GlslCompile : public testing::Test {
protected:
    void SetUp() override {
        if (!vyrtest::GlslValidatorInstalled()) GTEST_SKIP() << vyrtest::kGlslValidator << " is not installed";
    }
};

vyrtest::GlslValidation Validate(const std::string& text, const std::string& name) {
    return vyrtest::ValidateGlsl(text, "frag", name);
}

struct CompileCase {
    const char* name;
    std::vector<std::string> parameters;
    std::string text;
};

TEST_F(GlslCompile, AssembledTextsCompile) {
    const CompileCase cases[] = {
        {"petla_main", kPetlaParameters,
         fx::AssembleMainText(fx::PetlaSource(), {false, false, true, false})},
        {"generic_3d_main", kGeneric3DParameters,
         fx::AssembleMainText(kGenericEffect, {true, true, true, false})},
        {"generic_all_switches", kGeneric3DParameters,
         fx::AssembleMainText(kGenericEffect, {true, true, true, true})},
        {"pre", kPetlaParameters, fx::AssemblePreText(kStageEffect)},
        {"state", kPetlaParameters, fx::AssembleStateText(kStageEffect)},
    };
    ASSERT_TRUE(fx::WantsGenericInertia(kGenericEffect));
    for (const CompileCase& c : cases) {
        const vyrtest::GlslValidation r = Validate(KitHeader(c.parameters) + c.text, c.name);
        EXPECT_EQ(r.status, 0) << c.name << ":\n" << r.log;
    }
}

TEST_F(GlslCompile, BrokenEffectSourcesFailToCompile) {
    // Misuses the assembly cannot repair; they must surface as compile failures.
    const CompileCase cases[] = {
        {"main_with_space", kPetlaParameters,
         fx::AssembleMainText("void main () { fragColor = vec4(1.0); }\n",
                              {false, false, true, false})},
        {"log_of_vec2", kPetlaParameters,
         fx::AssembleMainText("void main() { fragColor = vec4(log(i_uv), 0.0, 1.0); }\n",
                              {false, false, true, false})},
        {"studio_3d_without_its_parameter", kPetlaParameters,
         fx::AssembleMainText(kGenericEffect, {true, true, true, false})},
    };
    for (const CompileCase& c : cases) {
        const vyrtest::GlslValidation r = Validate(KitHeader(c.parameters) + c.text, c.name);
        EXPECT_NE(r.status, 0) << c.name << " compiled but should not";
    }
}

}  // namespace
