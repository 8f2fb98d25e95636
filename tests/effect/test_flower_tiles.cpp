// The flowers' finish drawn only over the tiles where it can write anything, by its builds
// without the motion reveal, gives, frame after frame, the very pictures of the finish
// drawn over every pixel by the full builds: two instances on the same clock and input,
// compared bit for bit in full float, on inputs whose tiles switch on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "shaders/Petla.h"
#include "shaders/PetlaSource.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/GLTest.h"

namespace {

const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);

using fx::FXBaseTestAccess;
using Params = std::vector<std::pair<const char*, float>>;

constexpr int kW = 160, kH = 90;
constexpr int kFrames = 8;
// What the host's framebuffer holds before every frame: a pixel the finish skipped
// without clearing shows it.
constexpr float kGarbage[4] = {0.7f, 0.2f, 0.9f, 0.5f};

// The keyed disc of frame `frame`: centre and radius in picture heights, from the
// frame's position along the case's path.
struct Path {
    float x0, y0, x1, y1, radius;
};

std::vector<uint8_t> DiscAt(const Path& path, int frame, int w, int h) {
    const float t = static_cast<float>(frame) / (kFrames - 1);
    const float cx = (path.x0 + (path.x1 - path.x0) * t) * h, cy = (path.y0 + (path.y1 - path.y0) * t) * h;
    return vyrtest::DiscPixels(w, h, cx, cy, path.radius * h, 220, 170, 120);
}

// The index of the first value where two pictures differ; their size when none does.
size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

class FlowerTiles : public vyrtest::GLTest {};

TEST_F(FlowerTiles, TheTiledFinishDrawsThePicturesOfEveryPixel) {
    ASSERT_EQ(kDemoClock, 0);
    struct Case {
        const char* name;
        Path path;
        Params params;
        int padX, padY;          // texels of the host's texture beyond the picture, garbage
        int originX, originY;    // the viewport's corner in a host target that is larger
        bool endsEmpty = false;  // nothing is left to draw by the last frame
    };
    const Case cases[] = {
        {"performer walking out of the picture", {0.9f, 0.5f, 2.3f, 0.5f, 0.3f}, {}, 0, 0, 0, 0},
        {"performer gone", {1.2f, 0.5f, 6.0f, 0.5f, 0.2f}, {{"Edge_Smooth", 0.0f}}, 0, 0, 0, 0, true},
        {"disc in a corner, large flowers spilling, Inertia 2",
         {0.1f, 0.1f, 0.2f, 0.15f, 0.2f},
         {{"Flower_Size", 0.25f}, {"Density", 1.0f}, {"Edge_Spill", 1.0f}, {"Inertia", 2.0f}},
         0,
         0,
         0,
         0},
        {"half render scale", {0.4f, 0.6f, 1.5f, 0.4f, 0.25f}, {{"Render_Scale", 3.0f}}, 0, 0, 0, 0},
        {"75 % render scale, small flowers", {1.6f, 0.3f, 0.3f, 0.7f, 0.2f}, {{"Render_Scale", 2.0f}, {"Flower_Size", 0.02f}}, 0, 0, 0, 0},
        {"padded input", {1.2f, 0.5f, 1.7f, 0.8f, 0.25f}, {{"Flower_Size", 0.12f}}, 29, 13, 0, 0},
        {"viewport inside a larger framebuffer", {0.2f, 0.8f, 1.0f, 0.3f, 0.25f}, {}, 0, 0, 11, 6},
        {"with debris", {0.9f, 0.5f, 1.9f, 0.3f, 0.3f}, {{"Material", 1.0f}, {"Debris", 1.0f}}, 0, 0, 0, 0},
        {"volume shading, luma key", {0.5f, 0.5f, 1.2f, 0.5f, 0.3f}, {{"Volume_3D", 0.8f}, {"Mask_Source", 1.0f}}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Petla tiled, every;
        FXBaseTestAccess::Main(every).DrawEveryFinishTile(true);
        const int hostW = kW + 2 * c.originX, hostH = kH + 2 * c.originY;
        const GLint viewport[4] = {c.originX, c.originY, kW, kH};
        vyrtest::TestTarget hosts[2];
        Petla* effects[2] = {&tiled, &every};
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(vyrtest::InitEffect(*effects[i], kW, kH));
            for (const auto& [name, value] : c.params) ASSERT_TRUE(vyrtest::SetParam(*effects[i], name, value)) << name;
            hosts[i].Create(hostW, hostH, GL_RGBA32F);
        }
        const int tw = kW + c.padX, th = kH + c.padY;
        int skippedTiles = 0, drawnTiles = 0, lastDrawn = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            const std::vector<uint8_t> disc = DiscAt(c.path, frame, kW, kH);
            std::vector<uint8_t> texels(static_cast<size_t>(tw) * th * 4, 255);
            for (int y = 0; y < kH; ++y)
                std::copy_n(&disc[static_cast<size_t>(y) * kW * 4], kW * 4, &texels[static_cast<size_t>(y) * tw * 4]);
            const GLuint input = vyrtest::MakeTexture(tw, th, texels);
            std::vector<float> pictures[2];
            for (int i = 0; i < 2; ++i) {
                hosts[i].Clear(kGarbage[0], kGarbage[1], kGarbage[2], kGarbage[3]);
                ASSERT_EQ(vyrtest::ProcessFrameInto(*effects[i], hosts[i], viewport, input, tw, th, 1.0 + frame / 30.0),
                          FF_SUCCESS);
                pictures[i] = hosts[i].ReadFloat();
            }
            glDeleteTextures(1, &input);
            const size_t first = FirstDifference(pictures[0], pictures[1]);
            ASSERT_EQ(first, pictures[0].size())
                << "frame " << frame << ": pixel " << (first / 4) % hostW << "," << (first / 4) / hostW << " channel "
                << first % 4 << ": " << pictures[0][first] << " tiled, " << pictures[1][first] << " every pixel";
            // Around the viewport the host's picture stays as it was.
            for (int y = 0; y < hostH; ++y)
                for (int x = 0; x < hostW; ++x) {
                    if (x >= c.originX && x < c.originX + kW && y >= c.originY && y < c.originY + kH) continue;
                    const float* p = &pictures[0][(static_cast<size_t>(y) * hostW + x) * 4];
                    ASSERT_EQ(p[0], kGarbage[0]) << x << "," << y;
                    ASSERT_EQ(p[3], kGarbage[3]) << x << "," << y;
                }
            // The tiles really do switch: some of the picture is skipped, some is drawn.
            const std::vector<float> tiles = vyrtest::ReadTarget(FXBaseTestAccess::Main(tiled).finishTiles());
            lastDrawn = 0;
            for (size_t i = 0; i < tiles.size(); i += 4) (tiles[i] > 0.5f ? lastDrawn : skippedTiles) += 1;
            drawnTiles += lastDrawn;
        }
        EXPECT_GT(skippedTiles, 0);
        EXPECT_GT(drawnTiles, 0);
        // With no tile at all the finish draws nothing; the viewport still comes out
        // transparent (compared above).
        if (c.endsEmpty) {
            EXPECT_EQ(lastDrawn, 0);
        }
        for (Petla* effect : effects) effect->DeInitGL();
    }
    EXPECT_NO_GL_ERROR();
}

// The flower shader with its quads over the whole 1.25 R reach of each flower.
class PetlaWholeReachQuads : public Petla {
public:
    PetlaWholeReachQuads() : Petla(Source()) {}

private:
    static std::string Source() {
        std::string source = fx::PetlaSource();
        const std::string tight = "float reach = min(f.z * FLOWER_REACH, drawn);";
        const size_t at = source.find(tight);
        EXPECT_NE(at, std::string::npos) << "the quads' reach has changed";
        if (at != std::string::npos) source.replace(at, tight.size(), "float reach = f.z * FLOWER_REACH;");
        return source;
    }
};

// The quads stop where the flower and its shadow end, short of the 1.25 R reach: what they
// leave out is transparent black, so the pictures are those of quads over the whole reach,
// bit for bit, for the smallest flowers drawn, middling and the largest, fully open or
// opening, at full size and at half the render scale.
TEST_F(FlowerTiles, TheFlowersQuadsLeaveOutOnlyWhatIsTransparent) {
    ASSERT_EQ(kDemoClock, 0);
    const Path path{0.5f, 0.5f, 1.2f, 0.45f, 0.3f};
    const Params cases[] = {
        {{"Flower_Size", 0.015f}, {"Density", 1.0f}},
        {{"Edge_Spill", 1.0f}, {"Density", 1.0f}, {"Petla_Speed", 3.0f}},
        {{"Flower_Size", 0.25f}, {"Density", 1.0f}, {"Edge_Spill", 1.0f}, {"Petla_Speed", 0.0f}},
        {{"Flower_Size", 0.08f}, {"Render_Scale", 3.0f}, {"Spin", 3.0f}},
    };
    for (const Params& params : cases) {
        SCOPED_TRACE(std::string(params.front().first) + " " + std::to_string(params.front().second));
        Petla tight;
        PetlaWholeReachQuads whole;
        fx::FXBase* effects[2] = {&tight, &whole};
        vyrtest::TestTarget hosts[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(vyrtest::InitEffect(*effects[i], kW, kH));
            for (const auto& [name, value] : params) ASSERT_TRUE(vyrtest::SetParam(*effects[i], name, value)) << name;
            hosts[i].Create(kW, kH, GL_RGBA32F);
        }
        for (int frame = 0; frame < 4; ++frame) {
            const GLuint input = vyrtest::MakeTexture(kW, kH, DiscAt(path, frame * 2, kW, kH));
            std::vector<float> pictures[2];
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(vyrtest::ProcessFrame(*effects[i], hosts[i], input, kW, kH, kW, kH, 1.0 + frame / 30.0),
                          FF_SUCCESS);
                pictures[i] = hosts[i].ReadFloat();
            }
            glDeleteTextures(1, &input);
            const size_t first = FirstDifference(pictures[0], pictures[1]);
            ASSERT_EQ(first, pictures[0].size()) << "frame " << frame << ": pixel " << (first / 4) % kW << ","
                                                 << (first / 4) / kW << " channel " << first % 4 << ": "
                                                 << pictures[0][first] << " against " << pictures[1][first];
        }
        for (fx::FXBase* effect : effects) effect->DeInitGL();
    }
    EXPECT_NO_GL_ERROR();
}

// The finish is drawn over every pixel where the tiles cannot tell what the effect
// writes: the whole frame as the mask, the motion reveal showing the plain picture.
TEST_F(FlowerTiles, FramesThatCanWriteEverywhereDrawEveryPixel) {
    const std::vector<uint8_t> disc = vyrtest::DiscPixels(kW, kH, kW * 0.5f, kH * 0.5f, kH * 0.2f, 200, 150, 120);
    const GLuint input = vyrtest::MakeTexture(kW, kH, disc);
    struct Case {
        Params params;
        bool tiled;
    };
    const Case cases[] = {
        {{}, true},
        {{{"Scope", 0.0f}}, false},
        {{{"Motion_Mode", 1.0f}}, false},
        {{{"Motion_Mode", 1.0f}, {"Motion", 0.0f}}, true},
    };
    for (const Case& c : cases) {
        Petla petla;
        ASSERT_TRUE(vyrtest::InitEffect(petla, kW, kH));
        for (const auto& [name, value] : c.params) ASSERT_TRUE(vyrtest::SetParam(petla, name, value)) << name;
        vyrtest::TestTarget host(kW, kH);
        ASSERT_EQ(vyrtest::ProcessFrame(petla, host, input, kW, kH), FF_SUCCESS);
        const std::string what = c.params.empty() ? "defaults" : c.params.front().first;
        EXPECT_EQ(petla.TiledFinishApplies(FXBaseTestAccess::Frame(petla)), c.tiled) << what;
        petla.DeInitGL();
    }
    glDeleteTextures(1, &input);
    EXPECT_NO_GL_ERROR();
}

// A host that scissors its own drawing gets its box back: the finish clears the viewport
// it skips in through a scissor of its own.
TEST_F(FlowerTiles, TheHostsScissorBoxComesBack) {
    const std::vector<uint8_t> disc = vyrtest::DiscPixels(kW, kH, kW * 0.2f, kH * 0.3f, kH * 0.2f, 200, 150, 120);
    const GLuint input = vyrtest::MakeTexture(kW, kH, disc);
    Petla petla;
    ASSERT_TRUE(vyrtest::InitEffect(petla, kW, kH));
    vyrtest::TestTarget host(kW, kH);
    for (bool scissor : {true, false}) {
        glScissor(3, 5, 40, 30);
        scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        ASSERT_EQ(vyrtest::ProcessFrame(petla, host, input, kW, kH), FF_SUCCESS);
        GLint box[4] = {};
        glGetIntegerv(GL_SCISSOR_BOX, box);
        EXPECT_EQ(box[0], 3);
        EXPECT_EQ(box[1], 5);
        EXPECT_EQ(box[2], 40);
        EXPECT_EQ(box[3], 30);
        EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), scissor ? GL_TRUE : GL_FALSE);
    }
    glDisable(GL_SCISSOR_TEST);
    petla.DeInitGL();
    glDeleteTextures(1, &input);
    EXPECT_NO_GL_ERROR();
}

}  // namespace
