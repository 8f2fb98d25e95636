// Every program the plugin compiles, held to a silent compiler. Drivers differ in what
// they accept: a value read before it is written is undefined in GLSL, and a driver that
// happens to give it a usable value still says so, as a warning a host with a debug
// context shows as the plugin's error. So any text at all in a compile or link log fails.
//
// The programs are not listed here: the kit reports every program it compiles, and the
// effects are driven through every value of every parameter, so a program added to the
// framework is checked without this file changing. That the drive reached every stand-alone
// stage in the source tree is checked too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/ffglex/FFGLShader.h"
#include "fx/FxProgram.h"
#include "fx/ShaderText.h"
#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/GLTest.h"
#include "support/GlslValidator.h"

namespace {

// Mesa keeps compiled shaders on disk and does not compile a text it finds there again,
// so its warnings would only be written on a machine's first run. Off before the context
// is made, which is lazily, in the first test.
const bool kShaderCacheOff = setenv("MESA_SHADER_CACHE_DISABLE", "true", 1) == 0;

struct CompiledProgram {
    std::string vertexSource, fragmentSource, vertexLog, fragmentLog, linkLog;
    bool linked = false;
};

std::vector<CompiledProgram> gCompiled;

void Record(const ffglex::FFGLShader::CompileReport& report) {
    gCompiled.push_back(CompiledProgram{report.vertexSource, report.fragmentSource, report.vertexLog,
                                        report.fragmentLog, report.linkLog, report.linked});
}

// Records every program the kit compiles while it lives.
class CompileRecorder {
public:
    CompileRecorder() {
        gCompiled.clear();
        ffglex::FFGLShader::SetCompileObserver(Record);
    }
    ~CompileRecorder() { ffglex::FFGLShader::SetCompileObserver(nullptr); }
    const std::vector<CompiledProgram>& programs() const { return gCompiled; }
};

// A stand-alone stage's own text: everything after its #version line, which is where the
// framework inserts the input reader.
std::string StageBody(const std::string& text) {
    const size_t version = text.find("#version");
    if (version == std::string::npos) return {};
    const size_t eol = text.find('\n', version);
    return eol == std::string::npos ? std::string() : text.substr(eol + 1);
}

bool Contains(const std::string& text, const std::string& part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

// Names a program for messages: the embedded files its stages were made from, or, for an
// assembled text, its first #define lines.
std::string Describe(const CompiledProgram& p) {
    std::string names;
    for (unsigned i = 0; const char* path = fx::ShaderTextPath(i); ++i) {
        const std::string body = StageBody(fx::ShaderTextOrEmpty(path));
        if (Contains(p.vertexSource, body) || Contains(p.fragmentSource, body)) names += std::string(path) + " ";
    }
    std::istringstream lines(p.fragmentSource);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 8, "#define ") == 0) names += "[" + line.substr(8) + "] ";
    return names.empty() ? "an unnamed program" : names;
}

// What the driver said about one program; empty when it compiled and linked in silence.
std::string Complaints(const CompiledProgram& p) {
    std::string out;
    if (!p.linked) out += "  not built\n";
    if (!p.vertexLog.empty()) out += "  vertex log: " + p.vertexLog + "\n";
    if (!p.fragmentLog.empty()) out += "  fragment log: " + p.fragmentLog + "\n";
    if (!p.linkLog.empty()) out += "  link log: " + p.linkLog + "\n";
    return out;
}

constexpr int kWidth = 48;
constexpr int kHeight = 32;

// Runs `effect` through every value of every parameter, one at a time, first from the
// defaults and then from every ranged parameter at its maximum, over a performer that
// moves every frame (so motion, the reveal and debris have something to do). Lazily
// compiled programs are compiled on the first frame that needs them.
void DriveEveryParameter(fx::FXBase& effect) {
    ASSERT_TRUE(vyrtest::InitEffect(effect, kWidth, kHeight));
    vyrtest::TestTarget host(kWidth, kHeight);
    const GLuint inputs[2] = {
        vyrtest::MakeTexture(kWidth, kHeight, vyrtest::DiscPixels(kWidth, kHeight, 18, 14, 9, 230, 180, 120)),
        vyrtest::MakeTexture(kWidth, kHeight, vyrtest::DiscPixels(kWidth, kHeight, 28, 18, 10, 230, 180, 120)),
    };
    int frames = 0;
    auto runFrames = [&](int count) {
        for (int i = 0; i < count; ++i, ++frames)
            vyrtest::ProcessFrame(effect, host, inputs[frames % 2], kWidth, kHeight, 0, 0, frames / 30.0);
    };

    const uint32_t count = effect.GetNumParams();
    for (const bool fromMaxima : {false, true}) {
        std::vector<float> base(count);
        for (uint32_t i = 0; i < count; ++i) {
            const ffglqs::Param* param = effect.GetParam(i);
            base[i] = fromMaxima && param->GetElements().empty() ? param->GetRange().max : param->GetDefault();
            effect.SetFloatParameter(i, base[i]);
        }
        runFrames(1);
        for (uint32_t i = 0; i < count; ++i) {
            const ffglqs::Param* param = effect.GetParam(i);
            std::vector<float> values;
            for (const ffglqs::Param::Element& element : param->GetElements()) values.push_back(element.value);
            if (values.empty()) values = {param->GetRange().min, param->GetRange().max};
            for (const float value : values) {
                if (value == base[i]) continue;  // that frame was drawn
                effect.SetFloatParameter(i, value);
                runFrames(1);
            }
            effect.SetFloatParameter(i, base[i]);
        }
    }
    effect.DeInitGL();
    glDeleteTextures(2, inputs);
}

// An effect of the tests' own that turns on every framework switch Petla leaves off:
// the generic body shift (its source names neither the spring nor the body's velocity),
// the 3D relief, the state passes, the echo history and a second main build (compiled
// at GL initialisation, like every build an effect asks for).
vyrtest::TestEffect::Options EveryFrameworkSwitch() {
    vyrtest::TestEffect::Options o;
    o.source =
        "vec4 fxPre(vec2 uv) { return vec4(fbm2(uv * 8.0), snoise(vec3(uv, time)), log(uv.x), pow(uv.y, 2.0)); }\n"
        "vec4 fxState(vec2 uv) {\n"
        "    return stateAt(uv) * 0.95 + stateCell(uv) * 0.01 + preCell(uv) * 0.04 + echoAt(1, uv);\n"
        "}\n"
        "void main() {\n"
        "    vec2 uv = i_uv / maxUV;\n"
        "#ifdef TEST_SECOND_BUILD\n"
        "    fragColor = safePM(srcPM(uv) * 0.5 + stateAt(uv) * 0.5);\n"
        "#else\n"
        "    fragColor = safePM(vol3DPM(srcPM(uv), uv, fbm2(uv * 4.0)) + echoAt(2, uv) * 0.2);\n"
        "#endif\n"
        "}\n";
    o.make3D = true;
    o.pre = true;
    o.state = true;
    o.history = fx::HistorySettings{};
    o.mainVariant = "TEST_SECOND_BUILD";
    return o;
}

class ShaderLogs : public vyrtest::GLTest {};

TEST_F(ShaderLogs, EveryProgramThePluginBuildsIsAcceptedWithoutAWord) {
    ASSERT_TRUE(kShaderCacheOff);
    CompileRecorder recorder;
    {
        Petla petla;
        DriveEveryParameter(petla);
    }
    {
        vyrtest::TestEffect effect(EveryFrameworkSwitch());
        DriveEveryParameter(effect);
    }
    ASSERT_FALSE(recorder.programs().empty());

    std::set<std::string> reported;
    for (const CompiledProgram& p : recorder.programs()) {
        const std::string complaints = Complaints(p);
        if (!complaints.empty() && reported.insert(p.fragmentSource).second)
            ADD_FAILURE() << Describe(p) << "\n" << complaints;
    }

    // The drive reached every stand-alone stage of the source tree; one it misses needs a
    // configuration added above.
    for (unsigned i = 0; const char* path = fx::ShaderTextPath(i); ++i) {
        const std::string body = StageBody(fx::ShaderTextOrEmpty(path));
        if (body.empty()) continue;
        bool compiled = false;
        for (const CompiledProgram& p : recorder.programs())
            compiled = compiled || Contains(p.vertexSource, body) || Contains(p.fragmentSource, body);
        EXPECT_TRUE(compiled) << path << " was never compiled";
    }

    // The same stages, each on its own, through the reference front end for 4.10 core.
    if (!vyrtest::GlslValidatorInstalled()) GTEST_SKIP() << vyrtest::kGlslValidator << " is not installed";
    std::set<std::string> validated;
    int stage = 0;
    for (const CompiledProgram& p : recorder.programs()) {
        const std::pair<const std::string*, const char*> stages[] = {{&p.vertexSource, "vert"},
                                                                     {&p.fragmentSource, "frag"}};
        for (const auto& [text, kind] : stages) {
            if (!validated.insert(*text).second) continue;
            const vyrtest::GlslValidation r = vyrtest::ValidateGlsl(*text, kind, "stage" + std::to_string(stage++));
            EXPECT_TRUE(r.status == 0 && r.log.empty()) << kind << " stage of " << Describe(p) << ":\n" << r.log;
        }
    }
}

TEST_F(ShaderLogs, AValueReadBeforeItIsWrittenIsReportedOnEveryCompile) {
    ASSERT_TRUE(kShaderCacheOff);
    // The shape of both faults once found in the plugin, a global set in main() but read
    // by a function the compiler meets first, and the shape of the mend.
    struct Case {
        const char* what;
        const char* declaration;
        bool reported;
    };
    const Case cases[] = {
        {"a global without a value", "vec2 setLater;\n", true},
        {"a global started from a constant", "vec2 setLater = vec2( 0.0 );\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = std::string("#version 410 core\n"
                                             "in vec2 uv;\n"
                                             "out vec4 fragColor;\n") +
                                 c.declaration +
                                 "vec4 shade() { return vec4( setLater, 0.0, 1.0 ); }\n"
                                 "void main() { setLater = uv; fragColor = shade(); }\n";
        CompileRecorder recorder;
        // Twice, the first program released in between, so the second is really compiled
        // again: with a shader cache on, that one would be read from it without a word.
        for (int round = 0; round < 2; ++round) {
            fx::FxProgram program;
            EXPECT_TRUE(fx::CompileFramework(program, text.c_str()));
            program.Release();
        }
        ASSERT_EQ(recorder.programs().size(), 2u);
        for (const CompiledProgram& p : recorder.programs()) {
            EXPECT_EQ(Complaints(p).empty(), !c.reported) << Complaints(p);
            if (c.reported) {
                EXPECT_NE(p.fragmentLog.find("setLater"), std::string::npos) << p.fragmentLog;
            }
        }
    }
}

}  // namespace
