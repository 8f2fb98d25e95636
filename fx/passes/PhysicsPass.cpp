/*
 * Runs three stages per frame. A signal draw fills `signal_`. The physics draw writes
 * `physics_[next]` and `companion_[next]` at once through `writers_[next]`, reading the current
 * members of both. Then `current_` flips and `physField` is published. With a tile grid that does
 * not draw every tile, and with finite inertia, a finder pass first marks each tile of
 * `quietLists_` as busy or quiet. Busy tiles get the full program and quiet ones the trivial quiet
 * program. Allocate leaves every target cleared and the warmup cold. ReleaseTargets drops the
 * targets but keeps the programs.
 */
#include "fx/passes/PhysicsPass.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "fx/ShaderText.h"
#include "fx/passes/FieldTilesPass.h"

namespace fx {

namespace {
// The clamp as GLSL reads it: the shortest text that gives the same float.
std::string ClampDefine() {
    char text[64];
    // %.9g keeps enough significant digits for the value to round-trip and strips trailing zeros,
    // so 0.08 is emitted as "#define FX_MAX_DISPLACEMENT 0.08".
    std::snprintf(text, sizeof text, "#define FX_MAX_DISPLACEMENT %.9g\n", PhysicsPass::kMaxDisplacement);
    return text;
}
}  // namespace

bool PhysicsPass::Init() {
    // The && chain stops at the first failing compile. The finder gets the reach and the tile
    // codes as defines, so the shader and this class share one set of values.
    return CompileTiled(signalProgram_, ShaderTextOrEmpty("fx/passes/physics_signal.glsl")) &&
           CompileTiled(program_, ShaderTextOrEmpty("fx/passes/physics.glsl"), ClampDefine()) &&
           CompileTiled(quiet_, ShaderTextOrEmpty("fx/passes/physics_quiet.glsl")) &&
           CompileFinder(quietFind_, ShaderTextOrEmpty("fx/passes/physics_quiet_tiles.glsl"),
                         TileDefines({{"FX_PHYSICS_REACH", kReach},
                                     {"FX_PASS_PHYSICS", FieldTilesPass::kPhysics},
                                     {"FX_BUSY_TILE", kBusyTile},
                                     {"FX_QUIET_TILE", kQuietTile}}));
}

bool PhysicsPass::Allocate(FxSize field) {
    warmup_.Reset();
    // Allocate may be called again on a new field size, so every target is released before it is
    // remade.
    current_ = 0;
    signal_.Release();
    quietLists_.Release();
    // `quietLists_` has one texel per field tile, so it is sized from the tile count and not from
    // the field.
    const FxSize tiles = TilesOver(field);
    if (!quietLists_.Allocate(tiles.width, tiles.height, GL_RGBA32F)) return false;
    // Full floats: gradients reach a few hundred per uv and are read back interpolated.
    if (!signal_.Allocate(field.width, field.height, GL_RGBA32F)) return false;
    for (int i = 0; i < 2; ++i) {
        writers_[i].Release();
        physics_[i].Release();
        companion_[i].Release();
        // The order must match `writers_`: the companion is output 0 and physics is output 1.
        const FxTarget* outputs[2] = {&companion_[i], &physics_[i]};
        if (!physics_[i].Allocate(field.width, field.height, GL_RGBA16F) ||
            !companion_[i].Allocate(field.width, field.height, GL_RGBA16F) || !writers_[i].Attach(outputs, 2)) {
            // The programs stay: the field group tries again next frame and needs them.
            ReleaseTargets();
            return false;
        }
        physics_[i].Clear();
        companion_[i].Clear();
    }
    return true;
}

void PhysicsPass::Run(FxFrame& frame, const TileGrid* tiles) {
    // `next` alternates between 0 and 1: with `current_` at 0 the draw writes members 1, and the
    // other way round.
    const int next = 1 - current_;
    DrawTiledPass(FxDraw("physics signal", signalProgram_, signal_)
                .Texture(0, "fieldTex", frame.maskField)
                .Texture(1, "physVTex", companion_[current_].texture())
                .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                .Set("dt", frame.dt),
                  tiles, FieldTilesPass::kPhysicsSignal, *frame.quad);
    // The full draw is recorded once and used by both branches below.
    const FxDraw full = FxDraw("physics", program_, writers_[next])
                            .Texture(0, "fieldTex", frame.maskField)
                            .Texture(1, "physTex", physics_[current_].texture())
                            .Texture(2, "physVTex", companion_[current_].texture())
                            .Texture(3, "signalTex", signal_.texture())
                            .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                            .Set("dt", frame.dt)
                            .Set("warm", warmup_.Warm())
                            .Set("inertia", frame.params.inertia);
    // A host's inertia that is not finite makes the formula NaN even at rest: no quiet tiles.
    if (tiles && !tiles->drawsEveryTile() && std::isfinite(frame.params.inertia)) {
        RunDraw(FxDraw("physics quiet tiles", quietFind_, quietLists_)
                    .Texture(0, "listTex", tiles->lists().texture())
                    .Texture(1, "signalTex", signal_.texture())
                    .Texture(2, "physTex", physics_[current_].texture())
                    .Texture(3, "physVTex", companion_[current_].texture())
                    .Texture(4, "fieldTex", frame.maskField),
                *frame.quad);
        // The full program draws only the tiles the finder marked kBusyTile; the quiet program
        // writes those marked kQuietTile into the same framebuffer.
        DrawListedTiles(full, quietLists_, kBusyTile, *frame.quad);
        DrawListedTiles(FxDraw("physics quiet", quiet_, writers_[next]).Texture(0, "fieldTex", frame.maskField),
                        quietLists_, kQuietTile, *frame.quad);
    } else {
        // With no tile grid, or one that draws every tile, no split is made.
        DrawTiledPass(full, tiles, FieldTilesPass::kPhysics, *frame.quad);
    }
    // The index flips only after every draw, because all of them read the `current_` members.
    current_ = next;
    warmup_.Ran();
    frame.physField = FxTextureRef{physics_[current_].texture()};
}

void PhysicsPass::Release() {
    signalProgram_.Release();
    program_.Release();
    quietFind_.Release();
    quiet_.Release();
    ReleaseTargets();
}

void PhysicsPass::ReleaseTargets() {
    signal_.Release();
    quietLists_.Release();
    for (int i = 0; i < 2; ++i) {
        writers_[i].Release();
        physics_[i].Release();
        companion_[i].Release();
    }
    // Resets the index and warmup so that the empty state matches what Allocate sets up.
    current_ = 0;
    warmup_ = FxWarmup{};
}

}  // namespace fx
