// The render that walks only the pieces its tile lists must draw what the render that
// walks every piece draws: over a long seeded run of many live pieces, and for pieces
// placed where a list is easiest to get wrong (reach across tile borders, long motion
// blur, the floor shadow's wide tail, pieces outside the frame reaching in, the blob a
// drop or a spark melts into beyond its narrow footprint).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "DebrisRig.h"
#include "support/EffectHarness.h"

namespace {

using vyrtest::DebrisRig;
using vyrtest::Piece;

class DebrisTileLists : public vyrtest::GLTest {};

const std::string& ReferenceRender() {
    static const std::string text = [] {
        std::ifstream file(VYR_SOURCE_DIR "/bench/debris_render_reference.glsl");
        std::stringstream all;
        all << file.rdbuf();
        return all.str();
    }();
    return text;
}

// Where the two pictures differ, inside the host viewport.
struct Difference {
    int largest = 0;   // in 1/255 steps
    int channels = 0;  // channels that differ at all
};

Difference Compare(const DebrisRig& listed, const DebrisRig& reference) {
    const std::vector<uint8_t> a = listed.host.ReadBytes(), b = reference.host.ReadBytes();
    const GLint* v = listed.frame.hostViewport;
    Difference d;
    for (int y = v[1]; y < v[1] + v[3]; ++y)
        for (int x = v[0]; x < v[0] + v[2]; ++x)
            for (int k = 0; k < 4; ++k) {
                const size_t at = (static_cast<size_t>(y) * listed.host.width + x) * 4 + k;
                const int step = std::abs(a[at] - b[at]);
                d.largest = std::max(d.largest, step);
                d.channels += step != 0;
            }
    return d;
}

// The output: a viewport inside a larger host target, and the picture at a render scale.
struct Layout {
    int viewportW, viewportH;
    int offsetX, offsetY;
    int pictureW, pictureH;
};

// A rig drawing into `layout`'s viewport; `reference` renders with the all-pieces walk.
std::unique_ptr<DebrisRig> MakeRig(const Layout& layout, int material, bool reference) {
    auto rig = std::make_unique<DebrisRig>(layout.pictureW, layout.pictureH);
    rig->host.Create(layout.viewportW + layout.offsetX + 3, layout.viewportH + layout.offsetY + 2);
    rig->host.Clear(0, 0, 0, 0);
    const GLint viewport[4] = {layout.offsetX, layout.offsetY, layout.viewportW, layout.viewportH};
    std::copy(viewport, viewport + 4, rig->frame.hostViewport);
    rig->frame.params.material = static_cast<float>(material);
    if (reference) fx::DebrisTestAccess::UseReferenceRender(rig->pass, ReferenceRender().c_str());
    return rig;
}

// A body crowding the lower right corner, moving fast up and right, so pieces are born
// all the time and fly into the right wall and down onto the floor.
void CornerBody(DebrisRig& rig) {
    const vyrtest::DiscBody body{0.82f, 0.3f, 0.22f, 0.08f};
    const float aspect = rig.aspect();
    rig.SetMask(vyrtest::FieldTexture(DebrisRig::kFieldW, 54, [&](float u, float v) { return body.At(u, v, aspect); }));
    rig.SetMotion(vyrtest::FieldTexture(DebrisRig::kFieldW, 54, [](float, float) {
        return std::array<float, 4>{1.0f, 1.0f, 0.5f, 1.0f};
    }));
    rig.SetPhys(vyrtest::FieldTexture(DebrisRig::kFieldW, 54, [](float u, float v) {
        return std::array<float, 4>{0.6f + 0.4f * u, 0.5f - v, 0.0f, 0.0f};
    }));
}

TEST_F(DebrisTileLists, ASeededRunDrawsWhatTheAllPiecesWalkDraws) {
    ASSERT_FALSE(ReferenceRender().empty());
    const Layout layouts[] = {
        {96, 54, 0, 0, 96, 54},   // 6 × 4 tiles, the top row cut short
        {72, 120, 7, 5, 36, 60},  // tall, offset in its target, the picture at half scale
    };
    // `Material` changes every few frames and never resets the pieces, so pieces born as
    // one material are drawn as the next: every shape's reach meets pieces of every size.
    const int materials[] = {vyrtest::kLeafPaper, vyrtest::kSparks, vyrtest::kGasFire,
                             vyrtest::kWater,     vyrtest::kDigital, vyrtest::kSolid};
    constexpr int kFramesPerMaterial = 11;
    // The effect's picture: partly transparent, so pieces behind it show as well.
    const std::array<float, 4> picture = {0.3f, 0.4f, 0.2f, 0.7f};
    for (const Layout& layout : layouts) {
        std::unique_ptr<DebrisRig> rigs[2] = {MakeRig(layout, materials[0], false), MakeRig(layout, materials[0], true)};
        for (auto& rig : rigs) CornerBody(*rig);
        // The picture alone, before any piece is born.
        ASSERT_TRUE(rigs[0]->Ensure());
        rigs[0]->FillPicture(picture[0], picture[1], picture[2], picture[3]);
        rigs[0]->Composite();
        const std::vector<uint8_t> plain = rigs[0]->host.ReadBytes();
        const std::string size = std::to_string(layout.viewportW) + "x" + std::to_string(layout.viewportH);
        for (int material : materials) {
            for (auto& rig : rigs) rig->frame.params.material = static_cast<float>(material);
            size_t drawn = 0;
            Difference worst;
            for (int frame = 0; frame < kFramesPerMaterial; ++frame) {
                for (auto& rig : rigs) ASSERT_TRUE(rig->Frame(picture));
                const Difference d = Compare(*rigs[0], *rigs[1]);
                worst.largest = std::max(worst.largest, d.largest);
                worst.channels += d.channels;
                const std::vector<uint8_t> out = rigs[0]->host.ReadBytes();
                size_t changed = 0;
                for (size_t i = 0; i < out.size(); ++i) changed += out[i] != plain[i];
                drawn = std::max(drawn, changed);
            }
            const std::string what = "material " + std::to_string(material) + " at " + size;
            // Each listed piece is worked out by the same expressions as in the all-pieces
            // walk, so the pictures agree bit for bit; a piece missing from a list shows
            // as a few channels a step or two apart (its faint shadow tail, a blur's edge).
            EXPECT_EQ(worst.channels, 0) << what << ", up to " << worst.largest << " steps apart";
            EXPECT_GE(vyrtest::CountAlive(rigs[0]->ReadPieces()), 40) << what << ": too few live pieces to mean anything";
            EXPECT_GT(drawn, 200u) << what << ": the pieces drew next to nothing";
        }
    }
}

// Drops and sparks are listed only on the tiles their streak or the end-of-life blob can
// reach. Rows of still and sideways-flying pieces, each a few pixels short of a tile
// border on the side the streak does not reach, late in life, so only the blob crosses.
TEST_F(DebrisTileLists, DropsAndSparksAreListedWhereverTheirBlobReaches) {
    const Layout layout{96, 54, 0, 0, 96, 54};
    struct Case {
        const char* what;
        int material;
        float vx, vy;  // uv per second
    };
    const Case cases[] = {
        {"still sparks", vyrtest::kSparks, 0.0f, 0.0f},
        {"sparks flying sideways", vyrtest::kSparks, 1.5f, 0.0f},
        {"still drops", vyrtest::kWater, 0.0f, 0.0f},
        {"drops flying sideways", vyrtest::kWater, -1.5f, 0.0f},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DebrisRig> rigs[2] = {MakeRig(layout, c.material, false), MakeRig(layout, c.material, true)};
        std::vector<uint8_t> plain;
        for (auto& rig : rigs) {
            ASSERT_TRUE(rig->Ensure());
            rig->FillPicture(0.0f, 0.0f, 0.0f, 0.0f);
            rig->FillAtlas(0.6f, 0.5f, 0.4f, 1.0f);
            std::vector<Piece> pieces;
            for (int i = 0; i < 30; ++i) {
                Piece p;
                // Centres 2 to 11 pixels below or above a tile border (rows of 16 pixels).
                const int border = 16 * (1 + (i / 10) % 2), gap = 2 + i % 10;
                const float y = static_cast<float>(i < 20 ? border - gap : border + gap) / 54.0f;
                p.x = (4.0f + 3.1f * static_cast<float>(i)) / 96.0f, p.y = y;
                p.vx = c.vx, p.vy = c.vy;
                p.life = 0.25f, p.grav = 0.1f, p.size = 0.09f, p.sd = static_cast<float>(i), p.lifeS = 1.0f;
                pieces.push_back(p);
            }
            rig->WritePieces(pieces);
            rig->Composite();
        }
        const Difference d = Compare(*rigs[0], *rigs[1]);
        EXPECT_EQ(d.channels, 0) << c.what << ", up to " << d.largest << " steps apart";
        size_t drawn = 0;
        for (uint8_t byte : rigs[0]->host.ReadBytes()) drawn += byte != 0;
        EXPECT_GT(drawn, 500u) << c.what << ": the pieces drew next to nothing";
    }
}

}  // namespace
