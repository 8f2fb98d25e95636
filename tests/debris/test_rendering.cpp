// The render of effect plus pieces, read back: the effect alone when nothing lives, the
// edge-on width, transparency carried from the picture, blinking pixels and depth layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "DebrisRig.h"

namespace {

using vyrtest::DebrisRig;
using vyrtest::Piece;

class DebrisRendering : public vyrtest::GLTest {};

// A still, face-on piece in the middle of its life's first half, where nothing fades it.
Piece Still(float x, float y, float size) {
    Piece p;
    p.x = x, p.y = y, p.life = 1.0f, p.size = size, p.lifeS = 1.0f;
    return p;
}

// Reads the host target; alpha of pixel (x, y).
struct Picture {
    int width = 0;
    std::vector<float> texels;
    float Alpha(int x, int y) const { return texels[(static_cast<size_t>(y) * width + x) * 4 + 3]; }
    const float* At(int x, int y) const { return &texels[(static_cast<size_t>(y) * width + x) * 4]; }
};

Picture Read(const vyrtest::TestTarget& host) { return Picture{host.width, host.ReadFloat()}; }

constexpr int kAtlasW = fx::kAtlasColumns * fx::kAtlasCell, kAtlasH = fx::kAtlasRows * fx::kAtlasCell;

// The atlas as RGBA8 texels, bottom row first.
std::vector<uint8_t> ReadAtlas(const fx::DebrisPass& pass) {
    std::vector<uint8_t> atlas(static_cast<size_t>(kAtlasW) * kAtlasH * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pass.atlas().framebuffer());
    glReadPixels(0, 0, kAtlasW, kAtlasH, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return atlas;
}

const uint8_t* AtlasTexel(const std::vector<uint8_t>& atlas, int x, int y) {
    return &atlas[(static_cast<size_t>(y) * kAtlasW + x) * 4];
}

// Whether every texel of piece i's cell is `rgba`.
bool CellIs(const std::vector<uint8_t>& atlas, int i, const std::array<uint8_t, 4>& rgba) {
    const int x0 = (i % fx::kAtlasColumns) * fx::kAtlasCell, y0 = (i / fx::kAtlasColumns) * fx::kAtlasCell;
    for (int y = y0; y < y0 + fx::kAtlasCell; ++y)
        for (int x = x0; x < x0 + fx::kAtlasCell; ++x)
            if (!std::equal(rgba.begin(), rgba.end(), AtlasTexel(atlas, x, y))) return false;
    return true;
}

// A body whose outline is everywhere and moves right: pieces are born on the first frame.
void BirthEverywhere(DebrisRig& rig, int height) {
    rig.SetMask(vyrtest::FieldTexture(DebrisRig::kFieldW, height, [](float, float) {
        return std::array<float, 4>{0.0f, 0.5f, 0.5f, 0.5f};
    }));
    rig.SetPhys(vyrtest::FieldTexture(DebrisRig::kFieldW, height, [](float, float) {
        return std::array<float, 4>{0.5f, 0.0f, 0.0f, 0.0f};
    }));
}

TEST_F(DebrisRendering, WithNoLivePieceTheOutputIsTheEffectMadeValid) {
    constexpr int kW = 64, kH = 36;
    DebrisRig rig(kW, kH);
    ASSERT_TRUE(rig.Ensure());
    // Some pixels carry more colour than coverage, as a careless effect may write.
    std::vector<uint8_t> rgba(kW * kH * 4);
    for (int i = 0; i < kW * kH; ++i) {
        rgba[i * 4 + 0] = static_cast<uint8_t>(i * 7);
        rgba[i * 4 + 1] = static_cast<uint8_t>(i * 13);
        rgba[i * 4 + 2] = static_cast<uint8_t>(255 - i);
        rgba[i * 4 + 3] = static_cast<uint8_t>(i * 3);
    }
    rig.FillPicture(rgba);
    rig.Composite();
    const std::vector<uint8_t> out = rig.host.ReadBytes();
    for (int i = 0; i < kW * kH * 4; i += 4) {
        const uint8_t a = rgba[i + 3];
        ASSERT_EQ(out[i + 3], a) << "pixel " << i / 4;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(out[i + k], std::min(rgba[i + k], a)) << "pixel " << i / 4;
    }
}

TEST_F(DebrisRendering, AnEdgeOnPieceKeepsPartOfItsWidth) {
    constexpr int kW = 320, kH = 240;
    // Face-on width through the centre, in frame heights per unit of size: a chip is round
    // with radius 0.72 and a 0.06 soft edge, a leaf 0.42 wide with a 0.05 edge.
    struct Case {
        int material;
        float faceWidth, share;
    } cases[] = {{vyrtest::kFragment, 2 * 0.69f, 0.2f}, {vyrtest::kLeafPaper, 2 * 0.395f, 0.38f}};
    for (const Case& c : cases) {
        DebrisRig rig(kW, kH);
        rig.frame.params.material = static_cast<float>(c.material);
        ASSERT_TRUE(rig.Ensure());
        rig.FillPicture(0, 0, 0, 0);
        rig.FillAtlas(1, 1, 1, 1);
        float width[2] = {0, 0};
        for (int edgeOn = 0; edgeOn < 2; ++edgeOn) {
            Piece p = Still(0.5f, 0.5f, 0.15f);
            p.tilt = edgeOn ? 1.5707964f : 0.0f;
            rig.WritePiece(0, p);
            rig.Composite();
            const Picture out = Read(rig.host);
            for (int x = 0; x < kW; ++x) width[edgeOn] += out.Alpha(x, kH / 2);
        }
        // The centre row lies half a pixel above the piece's centre, where a chip is a little wider.
        EXPECT_NEAR(width[0], c.faceWidth * 0.15f * kH, 1.5f) << "material " << c.material;
        EXPECT_NEAR(width[1] / width[0], c.share, 0.03f) << "material " << c.material;
    }
}

TEST_F(DebrisRendering, APieceCarriesThePicturesTransparency) {
    constexpr int kW = 96, kH = 54;
    // Born over a picture of coverage 0.7: its cell in the atlas holds that coverage.
    DebrisRig rig(kW, kH);
    BirthEverywhere(rig, kH);
    ASSERT_TRUE(rig.Frame({0.35f, 0.21f, 0.07f, 0.7f}));
    const std::vector<Piece> pieces = rig.ReadPieces();
    const std::vector<uint8_t> atlas = ReadAtlas(rig.pass);
    int born = 0;
    for (int i = 0; i < fx::kDebrisPieces; ++i) {
        if (pieces[i].spawned < 0.5f) continue;
        ++born;
        const int cx = (i % fx::kAtlasColumns) * fx::kAtlasCell + 16, cy = (i / fx::kAtlasColumns) * fx::kAtlasCell + 16;
        const uint8_t* texel = AtlasTexel(atlas, cx, cy);
        EXPECT_NEAR(texel[3], 178, 1) << "piece " << i;
        EXPECT_NEAR(texel[0], 89, 1) << "piece " << i;
    }
    EXPECT_GT(born, 0);

    // Drawn over nothing, a piece whose picture has coverage 0.5 covers half.
    rig.WritePieces(std::vector<Piece>(fx::kDebrisPieces));
    rig.WritePiece(0, Still(0.5f, 0.5f, 0.1f));
    rig.FillAtlas(0.25f, 0.25f, 0.25f, 0.5f);
    rig.FillPicture(0, 0, 0, 0);
    rig.Composite();
    EXPECT_NEAR(Read(rig.host).Alpha(kW / 2, kH / 2), 0.5f, 0.01f);
}

// The atlas is written in place: a frame cuts the whole cell of each piece born in it
// and leaves every other cell as it was, those of pieces born on earlier frames included.
TEST_F(DebrisRendering, AFrameCutsOnlyTheCellsOfItsNewbornPieces) {
    constexpr int kW = 96, kH = 54;
    DebrisRig rig(kW, kH);
    BirthEverywhere(rig, kH);
    ASSERT_TRUE(rig.Ensure());
    rig.FillAtlas(0.2f, 0.4f, 0.6f, 1.0f);
    const std::array<uint8_t, 4> untouched = {51, 102, 153, 255}, red = {255, 0, 0, 255}, green = {0, 255, 0, 255};

    ASSERT_TRUE(rig.Frame({1, 0, 0, 1}));
    const std::vector<Piece> first = rig.ReadPieces();
    ASSERT_TRUE(rig.Frame({0, 1, 0, 1}));
    const std::vector<Piece> second = rig.ReadPieces();
    const std::vector<uint8_t> atlas = ReadAtlas(rig.pass);
    int bornFirst = 0, bornSecond = 0, never = 0;
    for (int i = 0; i < fx::kDebrisPieces; ++i) {
        const bool nowBorn = second[i].spawned > 0.5f, wasBorn = first[i].spawned > 0.5f;
        bornSecond += nowBorn;
        bornFirst += wasBorn && !nowBorn;
        never += !wasBorn && !nowBorn;
        const std::array<uint8_t, 4>& expected = nowBorn ? green : wasBorn ? red : untouched;
        EXPECT_TRUE(CellIs(atlas, i, expected)) << "piece " << i << (nowBorn ? ", born on the second frame"
                                                                     : wasBorn ? ", born on the first frame"
                                                                               : ", never born");
    }
    // Each kind of cell must occur, or the check proves nothing about it.
    EXPECT_GT(bornFirst, 0);
    EXPECT_GT(bornSecond, 0);
    EXPECT_GT(never, 0);
}

TEST_F(DebrisRendering, DigitalPiecesBlink) {
    constexpr int kW = 192, kH = 128, kSpacing = 16;
    DebrisRig rig(kW, kH);
    rig.frame.params.material = vyrtest::kDigital;
    ASSERT_TRUE(rig.Ensure());
    rig.FillPicture(0, 0, 0, 0);
    rig.FillAtlas(1, 1, 1, 1);
    // One piece in the middle of each square of a 12 × 8 grid; a piece snaps to a grid of
    // its own size but always covers the pixel under its centre.
    std::vector<Piece> pieces(fx::kDebrisPieces);
    auto centre = [](int i) {
        return std::pair<int, int>{(i % 12) * kSpacing + kSpacing / 2, (i / 12) * kSpacing + kSpacing / 2};
    };
    for (int i = 0; i < fx::kDebrisPieces; ++i)
        pieces[i] = Still((centre(i).first + 0.5f) / kW, (centre(i).second + 0.5f) / kH, 0.03f);
    rig.WritePieces(pieces);
    constexpr int kSlots = 12;
    int hidden = 0, changed = 0;
    std::vector<bool> previous(fx::kDebrisPieces, true);
    for (int slot = 0; slot < kSlots; ++slot) {
        fx::DebrisTestAccess::SetClock(rig.pass, (slot + 0.5f) / 15.0f);
        rig.Composite();
        const Picture out = Read(rig.host);
        for (int i = 0; i < fx::kDebrisPieces; ++i) {
            const bool shown = out.Alpha(centre(i).first, centre(i).second) > 0.5f;
            hidden += !shown;
            if (slot > 0 && shown != previous[i]) ++changed;
            previous[i] = shown;
        }
    }
    const float share = static_cast<float>(hidden) / (kSlots * fx::kDebrisPieces);
    EXPECT_NEAR(share, 0.18f, 0.05f);
    EXPECT_GT(changed, 20);  // the same piece comes and goes
}

TEST_F(DebrisRendering, PiecesFlyingAtTheCameraLieOverTheEffect) {
    constexpr int kW = 96, kH = 54;
    struct Case {
        float z;
        bool visible;
    } cases[] = {{-0.5f, true}, {-0.06f, true}, {-0.05f, false}, {0.0f, false}, {1.0f, false}};
    for (const Case& c : cases) {
        DebrisRig rig(kW, kH);
        ASSERT_TRUE(rig.Ensure());
        rig.FillPicture(1, 0, 0, 1);  // an opaque red effect everywhere
        rig.FillAtlas(0, 0, 1, 1);    // blue pieces
        Piece p = Still(0.5f, 0.5f, 0.1f);
        p.z = c.z;
        rig.WritePiece(0, p);
        rig.Composite();
        const Picture picture = Read(rig.host);
        const float* centre = picture.At(kW / 2, kH / 2);
        if (c.visible) {
            EXPECT_GT(centre[2], 0.2f) << "z " << c.z;
            EXPECT_LT(centre[0], 0.5f) << "z " << c.z;
        } else {
            EXPECT_EQ(centre[0], 1.0f) << "z " << c.z;
            EXPECT_EQ(centre[2], 0.0f) << "z " << c.z;
        }
        EXPECT_EQ(centre[3], 1.0f);
    }
}

}  // namespace
