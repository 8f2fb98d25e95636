#include "fx/passes/FieldTilesPass.h"

#include <algorithm>

#include "fx/ShaderText.h"
#include "fx/passes/FieldStabiliserPass.h"
#include "fx/passes/MaskFieldsPass.h"
#include "fx/passes/MotionHistoryPass.h"
#include "fx/passes/PhysicsPass.h"

namespace fx {

namespace {

using F = FieldTilesPass;

// Which passes a marked source makes a tile need, and how far, in field texels along x
// and y, the source reaches through the passes up to them, from each pass's own reach:
// - the blurs spread the downsample along their axis as far as the wide kernel; the field
//   stabiliser keeps that, and reads its own last output where it lies;
// - the motion history reads the input at the downsample's taps and its last output
//   around its texel;
// - the physics signal differences the stabilised field, whose g the small blur spread;
//   the physics reads the signal, its own last output and the companion around its texel.
struct TileRule {
    int passes;
    int sources;
    int reachX, reachY;
};
constexpr int kWide = MaskFieldsPass::kWideBlurReach;
constexpr int kSignalFromInput = MaskFieldsPass::kSmallBlurReach + PhysicsPass::kSignalReach;
constexpr TileRule kRules[] = {
    {F::kHorizontalBlur, F::kSourceInput, kWide, 0},
    {F::kVerticalBlur | F::kFieldStabiliser, F::kSourceInput, kWide, kWide},
    {F::kFieldStabiliser, F::kSourceStabilised, FieldStabiliserPass::kReach, FieldStabiliserPass::kReach},
    {F::kMotionHistory, F::kSourceInput | F::kSourceMotion, MotionHistoryPass::kReach, MotionHistoryPass::kReach},
    {F::kPhysicsSignal, F::kSourceInput, kSignalFromInput, kSignalFromInput},
    {F::kPhysicsSignal | F::kPhysics, F::kSourceStabilisedSignal | F::kSourceCompanion, PhysicsPass::kSignalReach,
     PhysicsPass::kSignalReach},
    {F::kPhysics, F::kSourceInput, kSignalFromInput + PhysicsPass::kReach, kSignalFromInput + PhysicsPass::kReach},
    {F::kPhysics, F::kSourceStabilisedSignal, PhysicsPass::kSignalReach + PhysicsPass::kReach,
     PhysicsPass::kSignalReach + PhysicsPass::kReach},
    {F::kPhysics, F::kSourceCompanion | F::kSourcePhysics, PhysicsPass::kReach, PhysicsPass::kReach},
};

// The rules in tiles, for the lists' finder: FX_TILE_RULES of them in FX_TILE_RULE_LIST as
// ivec4( passes, sources, tiles along x, tiles along y ), at most FX_TILE_REACH tiles.
std::string RuleDefines() {
    std::string list;
    int reach = 0;
    for (const TileRule& r : kRules) {
        const int x = TilesReached(r.reachX), y = TilesReached(r.reachY);
        reach = std::max({reach, x, y});
        list += std::string(list.empty() ? "" : ", ") + "ivec4( " + std::to_string(r.passes) + ", " +
                std::to_string(r.sources) + ", " + std::to_string(x) + ", " + std::to_string(y) + " )";
    }
    return TileDefines({{"FX_TILE_RULES", static_cast<int>(sizeof(kRules) / sizeof(kRules[0]))},
                        {"FX_TILE_REACH", reach},
                        {"FX_PASS_VERTICAL_BLUR", F::kVerticalBlur},
                        {"FX_PASS_FIELD_STABILISER", F::kFieldStabiliser},
                        {"FX_PASS_FIELD_STABILISER_ALONE", F::kFieldStabiliserAlone}}) +
           "#define FX_TILE_RULE_LIST " + list + "\n";
}

}  // namespace

std::string FieldTilesPass::SourceDefines() {
    const float* rest = MotionHistoryPass::kRest;
    return TileDefines({{"FX_SOURCE_INPUT", kSourceInput},
                        {"FX_SOURCE_STABILISED", kSourceStabilised},
                        {"FX_SOURCE_PHYSICS", kSourcePhysics},
                        {"FX_SOURCE_COMPANION", kSourceCompanion},
                        {"FX_SOURCE_MOTION", kSourceMotion},
                        {"FX_SOURCE_STABILISED_SIGNAL", kSourceStabilisedSignal}}) +
           "#define FX_MOTION_REST vec4( " + std::to_string(rest[0]) + ", " + std::to_string(rest[1]) + ", " +
           std::to_string(rest[2]) + ", " + std::to_string(rest[3]) + " )\n";
}

bool FieldTilesPass::Init() {
    // The passes whose drawn tiles hold the state the downsample marks.
    const std::string downsampleDefines =
        TileDefines({{"FX_PASS_DOWNSAMPLE", kDownsample}, {"FX_STATE_PASSES", kFieldStabiliser | kMotionHistory | kPhysics}});
    return CompileFinder(find_, ShaderTextOrEmpty("fx/passes/field_tiles.glsl"), downsampleDefines) &&
           CompileFinder(list_, ShaderTextOrEmpty("fx/passes/field_tile_lists.glsl"), RuleDefines()) &&
           CompileFinder(downsample_, ShaderTextOrEmpty("fx/passes/field_downsample_tiles.glsl"), downsampleDefines);
}

bool FieldTilesPass::Allocate(FxSize field) {
    flags_.Release();
    const FxSize tiles = TilesOver(field);
    // Whole numbers below 2^24 are exact in a 32-bit float.
    if (!flags_.Allocate(tiles.width, tiles.height, GL_RGBA32F) || !grid_.Allocate(field) ||
        !downsampleGrid_.Allocate(field)) {
        flags_.Release();
        grid_.Release();
        downsampleGrid_.Release();
        return false;
    }
    return true;
}

void FieldTilesPass::FindDownsample(const FxFrame& frame, const InputBoxes& input, bool wholeInput) {
    const bool every = downsampleGrid_.EveryTile();
    const bool boxes = input.boxes != 0 && !input.texels.empty();
    RunDraw(FxDraw("downsample tiles", downsample_, downsampleGrid_.next())
                .Texture(0, "boxTex", boxes ? input.boxes : grid_.lists().texture())
                .Texture(1, "fieldLists", grid_.lists().texture())
                .Texture(2, "lastTex", downsampleGrid_.lists().texture())
                .Texture(3, "workingInput", frame.workingInput)
                .Set("inputTexels", static_cast<float>(input.texels.width), static_cast<float>(input.texels.height))
                .Set("maxUV", frame.maxU, frame.maxV)
                .Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY)
                .Set("wholeInput", wholeInput || !boxes ? 1.0f : 0.0f)
                .Set("everyTile", every ? 1.0f : 0.0f),
            *frame.quad);
    downsampleGrid_.Found();
    // Every tile listed: one quad over the whole field draws the same texels for less.
    downsampleWhole_ = every || wholeInput || !boxes;
}

void FieldTilesPass::DrawDownsample(FxDraw draw, const ffglex::FFGLScreenQuad& quad) const {
    if (downsampleWhole_)
        DrawWhole(draw, quad);
    else
        downsampleGrid_.Draw(draw, kDownsample, quad);
}

void FieldTilesPass::Find(const FxFrame& frame, const FxTarget& marks, int everyPasses) {
    RunDraw(FxDraw("field tiles", find_, flags_)
                .Texture(0, "markTex", marks.texture())
                .Texture(1, "downsampleTex", downsampleGrid_.lists().texture()),
            *frame.quad);
    RunDraw(FxDraw("field tile lists", list_, grid_.next())
                .Texture(0, "flagTex", flags_.texture())
                .Texture(1, "lastTex", grid_.lists().texture())
                .Set("everyTile", static_cast<float>(grid_.EveryTileBits(kEveryPass, everyPasses))),
            *frame.quad);
    grid_.Found();
}

void FieldTilesPass::Release() {
    find_.Release();
    list_.Release();
    downsample_.Release();
    flags_.Release();
    grid_.Release();
    downsampleGrid_.Release();
    downsampleWhole_ = false;
}

}  // namespace fx
