// Shader text assembly: renaming, coordinate redirection, defines and the safe-math rewrite.
#include "fx/ShaderAssembly.h"

#include <cstddef>

#include "fx/ShaderText.h"


namespace fx {
namespace {

constexpr const char kEffectMain[] = "void main()";

// Applied one after the other; a rule never matches the names inserted by an earlier one
// because the match is case-sensitive ("fxSqrt" does not contain "sqrt").
struct SafeMathRule {
    const char* name;
    const char* safeName;
};
constexpr SafeMathRule kSafeMathRules[] = {
    {"smoothstep", "fxSmoothstep"},
    {"normalize", "fxNormalize"},
    {"inversesqrt", "inversesqrt"},  // matched so that its "sqrt" is never seen as a call
    {"sqrt", "fxSqrt"},
    {"pow", "fxPow"},
    {"atan", "fxAtan"},
    {"log2", "fxLog2"},
    {"log", "fxLog"},
};

// The coordinates an effect reads in place of the kit's. The entry point sets them before
// it calls the effect, but the effect's functions stand ahead of it in the text, and a
// compiler that meets a read of a global nothing has written yet takes it as undefined
// (and says so). A global may only start from a constant: zero, never seen by the effect.
constexpr const char kCoordinateGlobals[] = "vec2 fxUV = vec2( 0.0 );\nvec2 fxUV0 = vec2( 0.0 );\n";

const char kPreEntry[] =
    "\nvoid main() { fragColor = clamp( fxPre( i_uv / maxUV ), vec4( -65000.0 ), vec4( 65000.0 ) ); }\n";
const char kStateEntry[] =
    "\nvoid main() { fragColor = clamp( fxState( i_uv / maxUV ), vec4( 0.0 ), vec4( 65000.0 ) ); }\n";
// The sprite stages. The vertex stage has no fragment output or kit coordinate of its own,
// so the effect's renamed main, which is never called there, is given both to compile
// against.
const char kSpriteVertexHeader[] =
    "#define FX_SPRITE_VERTEX 1\n"
    "uniform sampler2D inputTexture;\n"
    "vec2 i_uv = vec2( 0.0 );\n"
    "vec4 fragColor = vec4( 0.0 );\n"
    // The clip position of a corner at `uv` over the picture. The main pass draws the same
    // quads a second time into its finish tiles, scaled to their grid and grown.
    "uniform vec2 fxSpriteScale;\n"
    "uniform vec2 fxSpriteGrow;\n"
    "vec4 fxSpriteClip( vec2 uv, ivec2 corner ) {\n"
    "    return vec4( uv * fxSpriteScale * 2.0 - 1.0 + ( vec2( corner ) * 2.0 - 1.0 ) * fxSpriteGrow, 0.0, 1.0 );\n"
    "}\n";
// The quads come as one list of triangles, six vertices a sprite: (0, 0), (1, 0), (0, 1)
// and (0, 1), (1, 0), (1, 1).
const char kSpriteVertexEntry[] =
    "\nconst ivec2 fxSpriteCorners[6] = ivec2[6]( ivec2( 0, 0 ), ivec2( 1, 0 ), ivec2( 0, 1 ), ivec2( 0, 1 ), "
    "ivec2( 1, 0 ), ivec2( 1, 1 ) );\n"
    "void main() { gl_Position = fxSpriteVertex( gl_VertexID / 6, fxSpriteCorners[gl_VertexID % 6] ); }\n";
const char kSpriteFragmentEntry[] = "\nvoid main() { fragColor = fxSprite( gl_FragCoord.xy / resolution ); }\n";
const char kSpriteTableEntry[] =
    "\nuniform int fxSpriteTableWidth;\n"
    "void main() { fragColor = fxSpriteTable( int( gl_FragCoord.y ) * fxSpriteTableWidth + int( gl_FragCoord.x ) ); "
    "}\n";

// A main program drawn as tile quads (fx/tile_quads.glsl) reads the kit's coordinate
// from the pixel's own position: the same value whichever quad drew the pixel, so a tiled
// draw and a whole one give the same picture. The effect's own "i_uv" is renamed before
// this applies; only the wrapper still reads the name.
const char kTiledMainCoordinate[] =
    "uniform vec2 fxViewOrigin;\n"
    "#define i_uv ( ( gl_FragCoord.xy - fxViewOrigin ) / resolution * maxUV )\n";

// ASCII only on purpose: the host may have set a locale in which isalnum() accepts more.
bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool ContinuesIdentifier(char c) { return IsAsciiAlnum(c) || c == '_' || c == '.'; }

bool IsCallAt(const std::string& text, std::size_t pos, std::size_t nameLength) {
    if (pos > 0 && ContinuesIdentifier(text[pos - 1])) return false;
    std::size_t i = pos + nameLength;
    // Only spaces and tabs may separate a name from its parenthesis; a line break may not.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i < text.size() && text[i] == '(';
}

void RewriteCalls(std::string& text, const std::string& name, const std::string& safeName) {
    std::size_t pos = text.find(name);
    while (pos != std::string::npos) {
        if (IsCallAt(text, pos, name.size())) {
            text.replace(pos, name.size(), safeName);
            pos = text.find(name, pos + safeName.size());
        } else {
            pos = text.find(name, pos + 1);
        }
    }
}

void ReplaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t pos = text.find(from);
    if (pos != std::string::npos) text.replace(pos, from.size(), to);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::size_t pos = text.find(from);
    while (pos != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos = text.find(from, pos + to.size());
    }
}

const char* Flag(bool on) { return on ? "1" : "0"; }

std::string AssembleStage(const std::string& effectSource, const char* define,
                            const char* entry) {
    std::string effect = effectSource;
    ReplaceFirst(effect, kEffectMain, "void fxUnusedMainVyr()");

    std::string text;
    text += define;
    text += kCoordinateGlobals;
    text += "uniform sampler2D revealField;\n";
    text += SafeMathHelpersText();
    text += InputReadText();
    text += SafeMathRewrite(CommonLibraryText() + effect + entry);
    return text;
}

}  // namespace

std::string SafeMathRewrite(const std::string& text) {
    std::string out = text;
    for (const SafeMathRule& rule : kSafeMathRules) RewriteCalls(out, rule.name, rule.safeName);
    return out;
}

bool WantsGenericInertia(const std::string& effectSource) {
    return effectSource.find("bodyVel") == std::string::npos &&
           effectSource.find("inertia") == std::string::npos;
}

bool ReadsMotionField(const std::string& effectSource) {
    return effectSource.find("motionAt") != std::string::npos ||
           effectSource.find("motionField") != std::string::npos;
}

std::string AssembleMainText(const std::string& effectSource, const ShaderSwitches& s) {
    std::string effect = effectSource;
    ReplaceFirst(effect, kEffectMain, "void fxMainVyr()");
    ReplaceAll(effect, "i_uv", "fxUV");

    std::string text;
    text += std::string("#define FX_GENERIC_INERTIA ") + Flag(s.genericInertia) + "\n";
    text += std::string("#define FX_MAKE_3D ") + Flag(s.make3D) + "\n";
    text += std::string("#define FX_MOTION_REVEAL ") + Flag(s.motionReveal) + "\n";
    text += std::string("#define FX_BRAND ") + Flag(s.brand) + "\n";
    text += kCoordinateGlobals;
    text += "uniform sampler2D revealField;\n";
    text += "uniform sampler2D inertiaField;\n";
    text += "uniform float fxInertiaPre;\n";
    if (s.tiledMain) text += kTiledMainCoordinate;
    text += SafeMathHelpersText();
    text += InputReadText();
    text += SafeMathRewrite(CommonLibraryText() + effect + MainWrapperText());
    return text;
}

std::string AssemblePreText(const std::string& effectSource) {
    return AssembleStage(effectSource, "#define FX_PRE 1\n", kPreEntry);
}

std::string AssembleStateText(const std::string& effectSource) {
    return AssembleStage(effectSource, "#define FX_STATE 1\n", kStateEntry);
}

std::string AssembleSpriteVertexText(const std::string& effectSource) {
    return AssembleStage(effectSource, kSpriteVertexHeader, kSpriteVertexEntry);
}

std::string AssembleSpriteFragmentText(const std::string& effectSource) {
    return AssembleStage(effectSource, "#define FX_SPRITE_FRAGMENT 1\n", kSpriteFragmentEntry);
}

std::string AssembleSpriteTableText(const std::string& effectSource) {
    return AssembleStage(effectSource, "#define FX_SPRITE_TABLE 1\n", kSpriteTableEntry);
}

const char* CommonLibraryText() { return ShaderTextOrEmpty("shaders/common_library.glsl"); }
const char* SafeMathHelpersText() { return ShaderTextOrEmpty("fx/safe_math_helpers.glsl"); }
const char* MainWrapperText() { return ShaderTextOrEmpty("fx/main_wrapper.glsl"); }
const char* InputReadText() { return ShaderTextOrEmpty("fx/input_read.glsl"); }

}  // namespace fx
