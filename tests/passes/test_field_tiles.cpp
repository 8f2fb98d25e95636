// The "stab" and field groups drawn only over the tiles where their passes can write
// anything: every target equal, bit for bit, to an instance that draws every tile, frame
// after frame, while a performer walks out of the picture and after it has gone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/GLTest.h"

namespace {

using fx::FieldTilesPass;
using fx::FXBaseTestAccess;
using fx::InputTilesPass;

// An effect that reads the motion history, so that it runs every frame.
vyrtest::TestEffect::Options ReadsMotion() {
    vyrtest::TestEffect::Options options;
    options.source =
        "void main() { vec2 uv = i_uv / maxUV; fragColor = srcPM( uv ) * ( 1.0 - 0.5 * texture( motionField, uv ).r ); }\n";
    return options;
}

// A disc at (cx, cy) of radius r, opaque, and around it a ring of colour without alpha
// (an additive glow), which only the motion history sees; in a picture of w × h inside an
// allocation of aw × ah whose padding holds a host's leftovers (a stripe of colour).
std::vector<uint8_t> DiscWithGlow(int w, int h, int aw, int ah, float cx, float cy, float r) {
    std::vector<uint8_t> pixels(static_cast<size_t>(aw) * ah * 4, 0);
    for (int y = 0; y < ah; ++y)
        for (int x = 0; x < aw; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * aw + x) * 4];
            if (x >= w || y >= h) {
                if ((x + y) % 9 < 3) p[0] = 200, p[1] = 30, p[2] = 90, p[3] = 255;
                continue;
            }
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (d < r) {
                const uint8_t shade = static_cast<uint8_t>(120 + (x * 7 + y * 3) % 100);
                p[0] = shade, p[1] = 90, p[2] = 60, p[3] = 255;
            } else if (d < r + 6.0f) {
                p[0] = p[1] = p[2] = 40;
            }
        }
    return pixels;
}

// Every target of the two groups, named, with what it holds now.
std::vector<std::pair<std::string, std::vector<float>>> GroupTargets(fx::FXBase& effect) {
    std::vector<std::pair<std::string, std::vector<float>>> targets;
    auto add = [&](const std::string& name, const fx::FxTarget& target) {
        if (target.valid()) targets.emplace_back(name, vyrtest::ReadTarget(target));
    };
    add("downsample", FXBaseTestAccess::MaskFields(effect).downsampled());
    add("mask field", FXBaseTestAccess::MaskFields(effect).field());
    add("blur intermediate", FXBaseTestAccess::MaskFields(effect).intermediate());
    const fx::PhysicsPass& physics = FXBaseTestAccess::Physics(effect);
    add("physics signal", physics.signal());
    for (int i = 0; i < 2; ++i) {
        const std::string member = " " + std::to_string(i);
        add("input stabiliser" + member, FXBaseTestAccess::InputStabiliser(effect).pair().member[i]);
        add("reveal history" + member, FXBaseTestAccess::RevealHistory(effect).pair().member[i]);
        add("field stabiliser" + member, FXBaseTestAccess::FieldStabiliser(effect).pair().member[i]);
        add("motion history" + member, FXBaseTestAccess::MotionHistory(effect).pair().member[i]);
        add("physics" + member, physics.physics(i));
        add("companion" + member, physics.companion(i));
    }
    return targets;
}

// Every target of both instances equal, bit for bit, and their pictures.
void ExpectSameTargets(fx::FXBase& tiled, fx::FXBase& every, vyrtest::TestTarget& hostTiled,
                       vyrtest::TestTarget& hostEvery) {
    const auto got = GroupTargets(tiled), want = GroupTargets(every);
    ASSERT_EQ(got.size(), want.size());
    for (size_t t = 0; t < want.size(); ++t) {
        const std::vector<float>& a = got[t].second;
        const std::vector<float>& b = want[t].second;
        ASSERT_EQ(got[t].first, want[t].first);
        ASSERT_EQ(a.size(), b.size()) << want[t].first;
        for (size_t i = 0; i < b.size(); ++i)
            ASSERT_EQ(a[i], b[i]) << want[t].first << ": texel " << i / 4 << " channel " << i % 4;
    }
    ASSERT_EQ(hostTiled.ReadBytes(), hostEvery.ReadBytes()) << "the picture";
}

// An instance that draws tiles and one that draws every tile, with the same parameters.
struct TiledAndEvery {
    vyrtest::TestEffect tiled{ReadsMotion()}, every{ReadsMotion()};
    bool Init(int w, int h, const std::vector<std::pair<const char*, float>>& params) {
        if (!vyrtest::InitEffect(tiled, w, h) || !vyrtest::InitEffect(every, w, h)) return false;
        FXBaseTestAccess::FieldTiles(every).DrawEveryTile(true);
        FXBaseTestAccess::InputTiles(every).DrawEveryTile(true);
        for (const auto& [name, value] : params)
            if (!vyrtest::SetParam(tiled, name, value) || !vyrtest::SetParam(every, name, value)) return false;
        return true;
    }
    ~TiledAndEvery() {
        tiled.DeInitGL();
        every.DeInitGL();
    }
};

// Whether a tile of these lists (g: the passes drawn) skips `pass`.
bool SkipsTiles(const fx::FxTarget& lists, int pass) {
    const std::vector<float> texels = vyrtest::ReadTarget(lists);
    for (size_t i = 0; i < texels.size(); i += 4)
        if ((static_cast<int>(texels[i + 1]) & pass) == 0) return true;
    return false;
}

class FieldTiles : public vyrtest::GLTest {};

TEST_F(FieldTiles, APerformerWhoWalksOutLeavesTheTargetsOfAnInstanceThatDrawsEveryTile) {
    // Neither side a multiple of the tiles.
    constexpr int kW = 150, kH = 90, kWalk = 14, kAfter = 10;
    // What each group is expected to skip, in one case: nothing, or the tiles away from
    // the performer (the stabiliser and, when it runs, the reveal; the field passes).
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> params;
        int padX = 0, padY = 0;  // the host's allocation beyond the picture
        bool stabSkips = true;   // the stabiliser draws fewer than every tile
        bool fieldSkips = true;  // the field passes, the downsample among them
        bool revealSkips = false;  // the reveal history, while the performer is there
    } cases[] = {
        {"steadied alpha", {}},
        {"luma key on the raw input", {{"Mask_Source", 1.0f}, {"Edge_Smooth", 0.0f}}, 0, 0, false},
        {"motion reveal", {{"Motion_Mode", 1.0f}}, 0, 0, true, true, true},
        {"motion reveal with Edge_Smooth 0", {{"Motion_Mode", 1.0f}, {"Edge_Smooth", 0.0f}}, 0, 0, true, true, true},
        {"padded input, its padding not empty", {}, 13, 7},
        {"padded raw input", {{"Edge_Smooth", 0.0f}}, 13, 7, false},
        {"render scale 75%: the stabiliser at 113 x 68, reading the input between its texels",
         {{"Render_Scale", 2.0f}, {"Motion_Mode", 1.0f}}, 0, 0, true, true, true},
        {"Full Frame: the whole field is masked", {{"Scope", 0.0f}}, 0, 0, false, false},
        // A host's value beyond the range, where the motion history takes a still picture
        // for motion everywhere: the fields, whose downsample marks it, draw every tile.
        {"Motion_Sens past 1, with the reveal", {{"Motion_Sens", 1.095f}, {"Motion_Mode", 1.0f}}, 0, 0, true, false, true},
        // Further on the reveal's threshold is below 0 too: it draws every tile.
        {"Motion_Sens 1.3, with the reveal", {{"Motion_Sens", 1.3f}, {"Motion_Mode", 1.0f}}, 0, 0, true, false, false},
        {"Full Frame with the reveal", {{"Scope", 0.0f}, {"Motion_Mode", 1.0f}}, 0, 0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiledAndEvery pair;
        ASSERT_TRUE(pair.Init(kW, kH, c.params));
        fx::FXBase &tiled = pair.tiled, &every = pair.every;
        const int aw = kW + c.padX, ah = kH + c.padY;
        vyrtest::TestTarget hostTiled(kW, kH), hostEvery(kW, kH);
        bool stabSkipped = false, fieldSkipped = false, revealSkipped = false;
        bool stabSkippedAfter = false, fieldSkippedAfter = false;
        for (int frame = 0; frame < kWalk + kAfter; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            // In from the right, out at the left; then an empty picture.
            const float cx = frame < kWalk ? 110.0f - 11.0f * frame : -100.0f;
            const GLuint input = vyrtest::MakeTexture(aw, ah, DiscWithGlow(kW, kH, aw, ah, cx, 40.0f, 16.0f));
            const double time = 1.0 + frame / 60.0;
            ASSERT_EQ(vyrtest::ProcessFrame(tiled, hostTiled, input, kW, kH, aw, ah, time), FF_SUCCESS);
            ASSERT_EQ(vyrtest::ProcessFrame(every, hostEvery, input, kW, kH, aw, ah, time), FF_SUCCESS);
            glDeleteTextures(1, &input);

            ExpectSameTargets(tiled, every, hostTiled, hostEvery);
            if (HasFatalFailure()) return;

            // The comparison means something only where tiles were skipped.
            const fx::FxTarget& inputLists = FXBaseTestAccess::InputTiles(tiled).lists();
            const bool stab = FXBaseTestAccess::InputStabiliser(tiled).pair().valid() &&
                              SkipsTiles(inputLists, InputTilesPass::kInputStabiliser);
            const bool reveal = FXBaseTestAccess::RevealHistory(tiled).pair().valid() &&
                                SkipsTiles(inputLists, InputTilesPass::kRevealHistory);
            const bool field =
                SkipsTiles(FXBaseTestAccess::FieldTiles(tiled).lists(), FieldTilesPass::kPhysics) &&
                SkipsTiles(FXBaseTestAccess::FieldTiles(tiled).downsampleLists(), 1);
            if (frame >= 3 && frame < kWalk / 2) {
                stabSkipped = stabSkipped || stab;
                fieldSkipped = fieldSkipped || field;
                revealSkipped = revealSkipped || reveal;
            }
            if (frame == kWalk + kAfter - 1) stabSkippedAfter = stab, fieldSkippedAfter = field;
        }
        EXPECT_EQ(stabSkipped, c.stabSkips) << "the stab group skipped tiles away from the performer";
        EXPECT_EQ(stabSkippedAfter, c.stabSkips) << "the stab group skipped tiles after the performer left";
        EXPECT_EQ(revealSkipped, c.revealSkips) << "the reveal history skipped tiles away from the performer";
        EXPECT_EQ(fieldSkipped, c.fieldSkips) << "the field group skipped tiles away from the performer";
        EXPECT_EQ(fieldSkippedAfter, c.fieldSkips) << "the field group skipped tiles after the performer left";
    }
    EXPECT_NO_GL_ERROR();
}

// A single texel of the picture, wherever it lies against the tiles, reaches every texel
// the stabiliser and the downsample read it from. Dots one texel wide, 21 texels apart so
// that each lies at another offset to the tiles of the input (16 texels) and of the field
// (16 field texels, 5 of the picture at 150 across), shown for one frame to instances at
// rest, where nothing else keeps a tile drawn; then the frame after, when they have gone.
TEST_F(FieldTiles, ADotOnAnyTexelReachesWhatReadsIt) {
    constexpr int kW = 150, kH = 60, kSpacing = 21, kRest = 3, kShots = 3;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> params;
        uint8_t alpha;  // 0: colour only, which only the fields' reads of the raw input see
        int pad = 0;    // the host's allocation beyond the picture, both ways
    } cases[] = {
        {"steadied", {}, 255},
        {"steadied at 75% (113 x 45)", {{"Render_Scale", 2.0f}}, 255},
        {"steadied at 50% (75 x 30)", {{"Render_Scale", 3.0f}}, 255},
        {"steadied, padded", {}, 255, 11},
        {"raw input, colour without alpha", {{"Edge_Smooth", 0.0f}}, 0},
        {"raw input, padded", {{"Edge_Smooth", 0.0f}}, 255, 11},
    };
    for (const Case& c : cases) {
        for (int shot = 0; shot < kShots; ++shot) {
            SCOPED_TRACE(std::string(c.what) + ", shot " + std::to_string(shot));
            TiledAndEvery pair;
            ASSERT_TRUE(pair.Init(kW, kH, c.params));
            vyrtest::TestTarget hostTiled(kW, kH), hostEvery(kW, kH);
            const int aw = kW + c.pad, ah = kH + c.pad;
            for (int frame = 0; frame < kRest + 2; ++frame) {
                SCOPED_TRACE("frame " + std::to_string(frame));
                std::vector<uint8_t> pixels(static_cast<size_t>(aw) * ah * 4, 0);
                for (int y = 7 * shot % kSpacing; frame == kRest && y < kH; y += kSpacing)
                    for (int x = (5 * shot + y) % kSpacing; x < kW; x += kSpacing) {
                        uint8_t* p = &pixels[(static_cast<size_t>(y) * aw + x) * 4];
                        p[0] = p[1] = p[2] = 200;
                        p[3] = c.alpha;
                    }
                const GLuint input = vyrtest::MakeTexture(aw, ah, pixels);
                const double time = 1.0 + frame / 60.0;
                ASSERT_EQ(vyrtest::ProcessFrame(pair.tiled, hostTiled, input, kW, kH, aw, ah, time), FF_SUCCESS);
                ASSERT_EQ(vyrtest::ProcessFrame(pair.every, hostEvery, input, kW, kH, aw, ah, time), FF_SUCCESS);
                glDeleteTextures(1, &input);
                if (frame < kRest) continue;
                ExpectSameTargets(pair.tiled, pair.every, hostTiled, hostEvery);
                if (HasFatalFailure()) return;
            }
        }
    }
    EXPECT_NO_GL_ERROR();
}

// The physics over quiet tiles, where everything it reads is at rest, is drawn by a
// trivial program that must give the full formula's bits, zeros' signs included: a disc
// that settles, moves, stops and settles again, then walks out.
TEST_F(FieldTiles, ThePhysicsOverQuietTilesGivesTheBitsOfTheFullFormula) {
    constexpr int kW = 150, kH = 90, kSettle = 40, kMove = 8, kWalk = 12, kAfter = 4;
    TiledAndEvery pair;
    ASSERT_TRUE(pair.Init(kW, kH, {}));
    vyrtest::TestTarget hostTiled(kW, kH), hostEvery(kW, kH);
    const fx::PhysicsPass& physics = FXBaseTestAccess::Physics(pair.tiled);
    auto quietTiles = [&] {
        int quiet = 0;
        const std::vector<float> lists = vyrtest::ReadTarget(physics.quietLists());
        for (size_t i = 0; i < lists.size(); i += 4) quiet += lists[i + 1] == 2.0f;
        return quiet;
    };
    float cx = 60.0f;
    int frame = 0;
    // Still, moving right, still again, then out at the left.
    const int phases[] = {kSettle, kMove, kSettle, kWalk, kAfter};
    int quietSettled[2] = {0, 0};
    for (int phase = 0; phase < 5; ++phase) {
        for (int n = 0; n < phases[phase]; ++n, ++frame) {
            SCOPED_TRACE("phase " + std::to_string(phase) + ", frame " + std::to_string(frame));
            if (phase == 1) cx += 3.0f;
            if (phase == 3) cx -= 12.0f;
            if (phase == 4) cx = -100.0f;
            const GLuint input =
                vyrtest::MakeTexture(kW, kH, vyrtest::DiscPixels(kW, kH, cx, 45.0f, 30.0f, 200, 150, 120));
            const double time = 1.0 + frame / 60.0;
            ASSERT_EQ(vyrtest::ProcessFrame(pair.tiled, hostTiled, input, kW, kH, kW, kH, time), FF_SUCCESS);
            ASSERT_EQ(vyrtest::ProcessFrame(pair.every, hostEvery, input, kW, kH, kW, kH, time), FF_SUCCESS);
            glDeleteTextures(1, &input);
            // Reading every target costs more than the frame: while the disc settles, a
            // few frames show what the others left.
            if ((phase == 0 || phase == 2) && n % 8 != 7) continue;
            ExpectSameTargets(pair.tiled, pair.every, hostTiled, hostEvery);
            if (HasFatalFailure()) return;
            if (phase == 0 || phase == 2) quietSettled[phase / 2] = quietTiles();
        }
    }
    EXPECT_GT(quietSettled[0], 0) << "quiet tiles inside the still disc";
    EXPECT_GT(quietSettled[1], 0) << "quiet tiles again once it stopped";
    EXPECT_NO_GL_ERROR();
}

}  // namespace
