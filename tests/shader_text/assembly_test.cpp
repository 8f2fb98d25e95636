// Shader assembly: what the effect's text turns into, and the fixed texts around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fx/FxProgram.h"
#include "fx/ShaderAssembly.h"
#include "fx/ShaderText.h"
#include "shaders/PetlaSource.h"


namespace {

// Counts non-overlapping matches, because each search resumes just past the previous match: "aaaa"
// searched for "aa" gives 2, not 3.
std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size check comes first so that text.size() - suffix.size() cannot wrap around when the
    // text is shorter than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The part of an assembled text that went through the rewrite: after the defines, the
// helpers and, right behind them, the input reader.
std::string RewrittenPart(const std::string& text) {
    // The input reader sits directly behind the helpers, so the pair is found as one block.
    // Everything after it is the library, the effect and the wrapper. If the block is missing, the
    // expectation fails.
    const std::string fixed = std::string(fx::SafeMathHelpersText()) + fx::InputReadText();
    const std::size_t at = text.find(fixed);
    EXPECT_NE(at, std::string::npos);
    return text.substr(at + fixed.size());
}

// Used where only the define block at the start matters, so the effect's body just needs to
// assemble.
const char kSimpleEffect[] =
    "void main() { fragColor = srcPM(i_uv / maxUV); }\n";

// ---- fixed texts ----

TEST(ShaderTexts, FixedTextsStartWithTheirNewline) {
    // Each fixed text starts with its own newline, so it lands on a fresh line whatever text ends
    // just before it.
    EXPECT_EQ(fx::CommonLibraryText()[0], '\n');
    EXPECT_EQ(fx::SafeMathHelpersText()[0], '\n');
    EXPECT_EQ(fx::MainWrapperText()[0], '\n');
    EXPECT_NE(std::string(fx::MainWrapperText()).find("\nvoid main()"), std::string::npos);
    EXPECT_NE(std::string(fx::CommonLibraryText()).find("VyrFX common"), std::string::npos);
}

TEST(ShaderTexts, HelpersAreDeclaredInTheirFixedOrder) {
    const std::string helpers = fx::SafeMathHelpersText();
    const char* order[] = {"fxPow(", "fxSqrt(", "fxLog(", "fxLog2(", "fxAtan(", "fxNormalize(",
                           "fxSmoothstep("};
    // Starting at 0 with EXPECT_GT also requires fxPow to sit past position 0, which holds because
    // the helper text opens with a newline.
    std::size_t last = 0;
    for (const char* name : order) {
        const std::size_t pos = helpers.find(name);
        ASSERT_NE(pos, std::string::npos) << name;
        EXPECT_GT(pos, last) << name << " is out of order";
        last = pos;
    }
}

TEST(ShaderTexts, PetlaHasOneMainAndRidesTheBodyItself) {
    const std::string petla = fx::PetlaSource();
    EXPECT_EQ(CountOf(petla, "void main()"), 1u);
    EXPECT_NE(petla.find("inertiaP("), std::string::npos);
    // Petla's own inertiaP call is enough to turn the generic inertia off.
    EXPECT_FALSE(fx::WantsGenericInertia(petla));
}

// ---- generic inertia decision ----

struct InertiaCase {
    const char* source;
    bool wantsGeneric;
};

TEST(WantsGenericInertia, LooksForEitherWordAnywhereCaseSensitively) {
    // An empty or plain source asks for the generic inertia. Any occurrence of "bodyVel" or
    // "inertia", even inside a comment or a longer word, turns it off. "Inertia" and "bodyvel" do
    // not count, because the match is case-sensitive.
    const InertiaCase cases[] = {
        {"", true},
        {"void main() { fragColor = vec4(1.0); }", true},
        {"vec2 v = bodyVel(uv);", false},
        {"vec2 d = inertiaP(P);", false},
        {"// inertia is handled per particle\n", false},
        {"float bodyVelocity;", false},  // a longer identifier still contains the word
        {"float Inertia2 = Inertia;", true},  // the parameter's name is capitalised
        {"vec2 v = bodyvel(uv);", true},
    };
    for (const InertiaCase& c : cases)
        EXPECT_EQ(fx::WantsGenericInertia(c.source), c.wantsGeneric) << c.source;
}

// ---- main text ----

TEST(AssembleMainText, PetlaDefineBlockIsExact) {
    const std::string petla = fx::PetlaSource();
    // WantsGenericInertia gives false for Petla, which is why FX_GENERIC_INERTIA is 0 below.
    fx::ShaderSwitches s;
    s.genericInertia = fx::WantsGenericInertia(petla);
    s.motionReveal = true;  // Petla leaves the motion controls to the framework
    const std::string text = fx::AssembleMainText(petla, s);

    // The switches are written in a fixed order, followed by the coordinate globals and the reveal
    // and inertia uniforms. The whole block must match character for character.
    const std::string defines =
        "#define FX_GENERIC_INERTIA 0\n"
        "#define FX_MAKE_3D 0\n"
        "#define FX_MOTION_REVEAL 1\n"
        "#define FX_BRAND 0\n"
        "vec2 fxUV = vec2( 0.0 );\n"
        "vec2 fxUV0 = vec2( 0.0 );\n"
        "uniform sampler2D revealField;\n"
        "uniform sampler2D inertiaField;\n"
        "uniform float fxInertiaPre;\n";
    // The helpers follow the block directly and are not themselves rewritten.
    EXPECT_TRUE(StartsWith(text, defines + fx::SafeMathHelpersText()));
}

TEST(AssembleMainText, EachSwitchWritesItsOwnDefine) {
    struct SwitchCase {
        fx::ShaderSwitches switches;
        const char* defines;
    };
    // Each case turns on one field in declaration order (generic inertia, make-3D, motion reveal,
    // brand). Exactly the matching define must become 1.
    const SwitchCase cases[] = {
        {{false, false, false, false},
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"},
        {{true, false, false, false},
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"},
        {{false, true, false, false},
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"},
        {{false, false, true, false},
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n"},
        {{false, false, false, true},
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 1\n"},
    };
    for (const SwitchCase& c : cases)
        EXPECT_TRUE(StartsWith(fx::AssembleMainText(kSimpleEffect, c.switches), c.defines))
            << c.defines;
}

TEST(AssembleMainText, PartsComeInOrderAndAreRewritten) {
    // The marker sits in the effect's own code, so its pow call shows whether the effect text, and
    // not only the library, went through the rewrite.
    const std::string effect =
        "float fxTestMarker(float x) { return pow(x, 2.0); }\n"
        "void main() { fragColor = vec4(fxTestMarker(i_uv.x)); }\n";
    const std::string text = fx::AssembleMainText(effect, fx::ShaderSwitches{});
    const std::string rest = RewrittenPart(text);

    const std::size_t library = rest.find("VyrFX common");
    const std::size_t marker = rest.find("float fxTestMarker(float x) { return fxPow(x, 2.0); }");
    ASSERT_NE(library, std::string::npos);
    ASSERT_NE(marker, std::string::npos) << "the effect's own calls must be redirected";
    // Required order: the library first, then the effect, then the wrapper's main, which is found
    // with rfind because it is the last one.
    EXPECT_LT(library, marker);
    EXPECT_LT(marker, rest.rfind("void main()"));
    EXPECT_TRUE(StartsWith(rest, fx::SafeMathRewrite(fx::CommonLibraryText())));
    EXPECT_TRUE(EndsWith(rest, fx::SafeMathRewrite(fx::MainWrapperText())));
    // A second rewrite must change nothing. If it did, some call in the assembled text would still
    // be a raw built-in.
    EXPECT_EQ(fx::SafeMathRewrite(rest), rest) << "a call was left unguarded";
}

TEST(AssembleMainText, RenamesOnlyTheFirstMain) {
    // The rename replaces the first exact "void main()" in the text, even one inside a comment.
    // Here the comment's copy is renamed and the effect's real main stays.
    const std::string effect =
        "// void main() in a comment comes first\n"
        "void main() { fragColor = vec4(1.0); }\n";
    const std::string rest = RewrittenPart(fx::AssembleMainText(effect, fx::ShaderSwitches{}));
    EXPECT_NE(rest.find("// void fxMainVyr() in a comment comes first\n"
                        "void main() { fragColor = vec4(1.0); }\n"),
              std::string::npos);
    EXPECT_EQ(CountOf(rest, "void fxMainVyr()"), 1u);
    EXPECT_EQ(CountOf(rest, "void main()"), 2u);  // the effect's real one and the wrapper's
}

TEST(AssembleMainText, LeavesASourceWithoutExactMainAlone) {
    // With a space before the parenthesis the text is not an exact match, so no fxMainVyr exists.
    // The compile test expects this case to fail.
    const std::string effect = "void main () { fragColor = vec4(1.0); }\n";
    const std::string rest = RewrittenPart(fx::AssembleMainText(effect, fx::ShaderSwitches{}));
    EXPECT_NE(rest.find(effect), std::string::npos);
    EXPECT_EQ(rest.find("void fxMainVyr()"), std::string::npos);
}

TEST(AssembleMainText, ReplacesEveryCoordinateOfTheEffectOnly) {
    // i_uv is replaced as a plain substring, inside longer identifiers and comments too:
    // "i_uv_offset" becomes "fxUV_offset" and "i_uvi_uv" becomes "fxUVfxUV".
    const std::string effect =
        "vec2 i_uv_offset = vec2(0.01);\n"
        "void main() { vec2 p = i_uv + i_uv_offset; fragColor = srcPM(p);}// i_uvi_uv\n";
    const std::string rest = RewrittenPart(fx::AssembleMainText(effect, fx::ShaderSwitches{}));
    EXPECT_NE(rest.find("vec2 fxUV_offset = vec2(0.01);\n"
                        "void fxMainVyr() { vec2 p = fxUV + fxUV_offset; fragColor = srcPM(p);}"
                        "// fxUVfxUV\n"),
              std::string::npos);
    // The wrapper still reads the kit's coordinate.
    EXPECT_NE(rest.find("vec2 uv0 = i_uv / maxUV;"), std::string::npos);
}

TEST(AssembleMainText, IsTheSameForEveryInstance) {
    // Shared programs are keyed by their exact text.
    const fx::ShaderSwitches s{false, false, true, false};
    // Two assemblies of the same source and switches must be equal byte for byte.
    EXPECT_EQ(fx::AssembleMainText(fx::PetlaSource(), s),
              fx::AssembleMainText(fx::PetlaSource(), s));
}

// ---- pre and state stages ----

struct StageCase {
    const char* name;
    std::string (*assemble)(const std::string&);
    const char* header;
    const char* entry;
};

// Each stage has its own header define and entry point. The pre stage clamps to ±65000, while the
// state stage clamps to 0..65000, so state values never go negative.
const StageCase kStages[] = {
    {"pre", &fx::AssemblePreText,
     "#define FX_PRE 1\nvec2 fxUV = vec2( 0.0 );\nvec2 fxUV0 = vec2( 0.0 );\nuniform sampler2D revealField;\n",
     "\nvoid main() { fragColor = clamp( fxPre( i_uv / maxUV ), vec4( -65000.0 ), vec4( 65000.0 ) ); }\n"},
    {"state", &fx::AssembleStateText,
     "#define FX_STATE 1\nvec2 fxUV = vec2( 0.0 );\nvec2 fxUV0 = vec2( 0.0 );\nuniform sampler2D revealField;\n",
     "\nvoid main() { fragColor = clamp( fxState( i_uv / maxUV ), vec4( 0.0 ), vec4( 65000.0 ) ); }\n"},
};

TEST(AssembleStages, HeaderHelpersLibraryEffectEntry) {
    // The effect carries two mains, to show that the stages rename only the first one, and to a
    // different name than the main text uses.
    const std::string effect =
        "vec4 fxPre(vec2 uv) { return vec4(sqrt(uv.x)); }\n"
        "vec4 fxState(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n"
        "void main() { fragColor = fxPre(i_uv); }\n"
        "void main() {}\n";
    for (const StageCase& v : kStages) {
        SCOPED_TRACE(v.name);
        const std::string text = v.assemble(effect);
        EXPECT_TRUE(StartsWith(text, std::string(v.header) + fx::SafeMathHelpersText()));
        EXPECT_TRUE(EndsWith(text, v.entry));

        // Stages also put the helpers and reader before the library, so the same split applies.
        const std::string rest = RewrittenPart(text);
        EXPECT_TRUE(StartsWith(rest, fx::SafeMathRewrite(fx::CommonLibraryText())));
        // The effect is copied as supplied: first main renamed, i_uv kept, calls redirected.
        EXPECT_NE(rest.find("vec4 fxPre(vec2 uv) { return vec4(fxSqrt(uv.x)); }\n"
                            "vec4 fxState(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n"
                            "void fxUnusedMainVyr() { fragColor = fxPre(i_uv); }\n"
                            "void main() {}\n"),
                  std::string::npos);
        // Nothing of the main text's machinery.
        for (const char* absent : {"FX_GENERIC_INERTIA", "FX_MOTION_REVEAL", "inertiaField",
                                   "fxInertiaPre", "fxMainVyr", "fxUV_"})
            EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
}

// ---- framework passes ----

TEST(WithInputRead, GoesRightAfterTheVersionLineAndKeepsTheSourceLineNumbers) {
    const std::string reader = fx::InputReadText();
    struct Case {
        const char* source;
        std::string expected;
    };
    const Case cases[] = {
        {"#version 410 core\nvoid main() {}\n", "#version 410 core\n" + reader + "#line 2\nvoid main() {}\n"},
        {"#version 410 core", "#version 410 core\n" + reader + "#line 2\n"},
        {"// a pass\n// of two lines\n#version 410 core\nout vec4 c;\n",
         "// a pass\n// of two lines\n#version 410 core\n" + reader + "#line 4\nout vec4 c;\n"},
        {"void main() {}\n", reader + "#line 1\nvoid main() {}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(fx::WithInputRead(c.source), c.expected) << c.source;
    // The reader must define fxFiniteRead with this exact signature.
    EXPECT_NE(reader.find("vec4 fxFiniteRead(sampler2D s, vec2 coord, vec4 read)"), std::string::npos);
}

}  // namespace
