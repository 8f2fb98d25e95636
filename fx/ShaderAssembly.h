// Turns an effect's GLSL source into the fragment texts the framework compiles: the main
// text (effect wrapped by the framework's entry point) and the texts of its other stages
// (pre, state, sprites). Pure text work, done once per instance without GL.
#pragma once

#include <string>

namespace fx {

// Redirects calls of smoothstep, normalize, sqrt, pow, atan, log2 and log to their fx
// guarded helpers (inversesqrt is matched but kept). A call is the name not preceded by
// a letter, digit, "_" or ".", followed by "(" after optional spaces or tabs on the same
// line. Comments are not skipped.
std::string SafeMathRewrite(const std::string& text);

// True when the source mentions neither "bodyVel" nor "inertia" (case-sensitive, comments
// included): such an effect does not ride the body itself, so the framework shifts it.
bool WantsGenericInertia(const std::string& effectSource);
// Whether an effect's source reads the motion history (the library's `motionAt`, or the
// sampler itself). Besides the effect only the debris reads it.
bool ReadsMotionField(const std::string& effectSource);

struct ShaderSwitches {
    bool genericInertia = false;
    bool make3D = false;
    bool motionReveal = false;
    bool brand = false;
    // The main program is drawn as tile quads: its coordinate comes from the pixel's own
    // position rather than from the kit's vertex stage.
    bool tiledMain = false;
};

// Define block + safe-math helpers + input reader + rewritten(common library + effect +
// main wrapper),
// with the effect's first "void main()" renamed and every "i_uv" in it read as "fxUV".
std::string AssembleMainText(const std::string& effectSource, const ShaderSwitches& s);

// Stages whose entry points evaluate the effect's fxPre / fxState at the normalised
// coordinate; the effect's own main is renamed out of the way and never called.
std::string AssemblePreText(const std::string& effectSource);
std::string AssembleStateText(const std::string& effectSource);
// The stages of an effect's sprites (FXBase::EnableSprites): the effect's source with
// FX_SPRITE_TABLE, FX_SPRITE_VERTEX or FX_SPRITE_FRAGMENT defined. The table's entry writes
// the effect's fxSpriteTable(index) into each texel of the sprite table, the index
// counting texels row after row; the vertex
// stage's sets gl_Position to fxSpriteVertex(instance, corner); the fragment stage's
// writes fxSprite(uv), uv being the position over the target (0..1), blended over what
// earlier quads left there.
std::string AssembleSpriteTableText(const std::string& effectSource);
std::string AssembleSpriteVertexText(const std::string& effectSource);
std::string AssembleSpriteFragmentText(const std::string& effectSource);

// The pieces every assembled text is made of, embedded at build time: the shared shader
// library, the guarded math helpers, the framework's entry point, and the input reader
// (`fxFiniteRead`), through which every read of the host's picture goes so that a
// non-finite texel of a float input reads as transparent black. Framework passes are
// compiled with the input reader too (CompileFramework).
const char* CommonLibraryText();
const char* SafeMathHelpersText();
const char* MainWrapperText();
const char* InputReadText();

}  // namespace fx
