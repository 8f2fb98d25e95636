// The flowers on the canvases hosts use, from wide projection pictures to LED strips and
// tiny viewports, and around thin parts of the key: each frame equals the one a plain
// per-pixel shader draws, which searches every pixel's neighbourhood and skips nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fx/ShaderText.h"
#include "shaders/FlowerTable.h"
#include "shaders/Petla.h"
#include "shaders/PetlaSource.h"
#include "support/EffectHarness.h"
#include "support/FXBaseTestAccess.h"
#include "support/GLTest.h"

namespace {

const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);

// The flower shader written plainly, every candidate worked out per pixel (the benchmark's
// yardstick: the shipped flowers under a search of its own), with `settings` (defines)
// ahead of its search.
std::string PlainSource(const std::string& settings) {
    std::ifstream file(std::string(VYR_SOURCE_DIR) + "/bench/petla_reference.glsl");
    std::stringstream search;
    search << file.rdbuf();
    EXPECT_FALSE(search.str().empty()) << "the yardstick is missing";
    return fx::PetlaSourceWithStages(settings + search.str());
}

// The yardstick without its far-pixel skip.
class NeverSkippingPetla : public Petla {
public:
    NeverSkippingPetla() : Petla(PlainSource("#define REFERENCE_FAR_SKIP 0\n"), false) {}

protected:
    explicit NeverSkippingPetla(const std::string& source) : Petla(source, false) {}
};

// The same with each pixel searching as far as the body's spring can carry a flower of
// each layer away from its cell: the displacement clamp of the physics, times Inertia,
// times the heaviest flower's mass, in cells, plus the cells a resting flower reaches from
// a cell beside the pixel's (its centre up to the far end of the centre span, its largest
// radius times the reach).
template <int inertia, int width, int height, int flowerSizeThousandths>
class NeverCuttingPetla : public NeverSkippingPetla {
public:
    NeverCuttingPetla() : NeverSkippingPetla(Source()) {}

private:
    static std::string Source() {
        using namespace flowers;
        const double aspect = static_cast<double>(width) / height, carry = kDisplacementLimit * kMassLimit * inertia;
        const double resting = std::max(kCentreLow + kCentreSpan, 1.0 - kCentreLow) + kLargestRadius * kReach;
        std::string spans = "const ivec2 SEARCH[" + std::to_string(kLayers) + "] = ivec2[" + std::to_string(kLayers) + "](";
        for (int layer = 0; layer < kLayers; ++layer) {
            const double cell = LayerCell(layer, flowerSizeThousandths * 0.001f);
            spans += (layer ? ", ivec2(" : "ivec2(") + std::to_string(static_cast<int>(resting + carry * aspect / cell)) +
                     ", " + std::to_string(static_cast<int>(resting + carry / cell)) + ")";
        }
        return PlainSource("#define REFERENCE_FAR_SKIP 0\n" + spans + ");\n#define REFERENCE_SEARCH(layer) SEARCH[layer]\n");
    }
};

using Params = std::vector<std::pair<const char*, float>>;

// The last of `frames` frames (1/30 s apart, the last at host time 1) of a fresh instance
// drawing `key` (premultiplied RGBA) at w × h.
template <typename Effect>
std::vector<uint8_t> RenderOnce(int w, int h, const std::vector<uint8_t>& key, const Params& params,
                                int frames = 1) {
    Effect petla;
    EXPECT_TRUE(vyrtest::InitEffect(petla, w, h));
    for (const auto& [name, value] : params) EXPECT_TRUE(vyrtest::SetParam(petla, name, value)) << name;
    const GLuint input = vyrtest::MakeTexture(w, h, key);
    vyrtest::TestTarget host(w, h);
    for (int frame = frames - 1; frame >= 0; --frame) {
        host.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(vyrtest::ProcessFrame(petla, host, input, w, h, w, h, 1.0 - frame / 30.0), FF_SUCCESS);
    }
    std::vector<uint8_t> out = host.ReadBytes();
    petla.DeInitGL();
    glDeleteTextures(1, &input);
    EXPECT_NO_GL_ERROR();
    return out;
}

// A keyed performer: an opaque ellipse over 60 % of the width and 70 % of the height.
std::vector<uint8_t> EllipseKey(int w, int h) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (x + 0.5f - w * 0.5f) / (w * 0.3f), dy = (y + 0.5f - h * 0.5f) / (h * 0.35f);
            if (dx * dx + dy * dy > 1.0f) continue;
            uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = 40, p[1] = 120, p[2] = 200, p[3] = 255;
        }
    return pixels;
}

// The shader library's hash32, in the same single-precision steps.
std::array<float, 3> Hash32(float x, float y) {
    auto fract = [](float v) { return v - std::floor(v); };
    float p3[3] = {fract(x * 0.1031f), fract(y * 0.1030f), fract(x * 0.0973f)};
    const float d = p3[0] * (p3[1] + 33.33f) + p3[1] * (p3[0] + 33.33f) + p3[2] * (p3[2] + 33.33f);
    for (float& v : p3) v += d;
    return {fract((p3[0] + p3[1]) * p3[2]), fract((p3[0] + p3[2]) * p3[1]), fract((p3[1] + p3[2]) * p3[0])};
}

// The mask-field texel (480 columns) nearest to a resting flower's centre, of the flower
// whose centre lies closest to the middle of its texel, so that a key of that one texel
// makes it grow. Picture w × h, Flower_Size `size`, every cell filled.
std::array<int, 2> TexelUnderAFlower(int w, int h, float size) {
    const float texelsPerP = 480.0f * h / w;
    const float layerHash = static_cast<float>(flowers::kLayerHash);
    const float centreLow = static_cast<float>(flowers::kCentreLow);
    const float centreSpan = static_cast<float>(flowers::kCentreSpan);
    float best = 1.0f;
    std::array<int, 2> texel{0, 0};
    for (int layer = 0; layer < flowers::kLayers; ++layer) {
        const float cell = flowers::LayerCell(layer, size);
        for (int y = 0; y * cell < 1.0f; ++y)
            for (int x = 0; x * cell < static_cast<float>(w) / h; ++x) {
                const std::array<float, 3> hash = Hash32(x + layer * layerHash, y + layer * layerHash);
                const float cx = (x + centreLow + centreSpan * hash[0]) * cell * texelsPerP;
                const float cy = (y + centreLow + centreSpan * hash[1]) * cell * texelsPerP;
                if (cx < 24.0f || cx > 456.0f || cy < 24.0f || cy > texelsPerP - 24.0f) continue;
                const float off = std::max(std::abs(cx - std::floor(cx) - 0.5f), std::abs(cy - std::floor(cy) - 0.5f));
                if (off < best) best = off, texel = {static_cast<int>(cx), static_cast<int>(cy)};
            }
    }
    return texel;
}

// Opaque key on the pixels [x0, x1) × [y0, y1) only.
std::vector<uint8_t> BoxKey(int w, int h, int x0, int y0, int x1, int y1) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = 230, p[1] = 200, p[2] = 180, p[3] = 255;
        }
    return pixels;
}

struct Difference {
    int worst = 0, differing = 0, flowerPixels = 0;
    int clustered = 0;  // differing pixels with a differing neighbour
};

// Per channel against the reference; flower pixels: where the reference differs from the
// flowerless frame. The plain shader works every flower out again for each pixel it
// covers, and for a flower at the 1.5-pixel limit its rounding can decide differently from
// one pixel to the next: it then shows a lone pixel of a flower that is not drawn, or
// lacks one pixel of one that is. A lone differing pixel is that; a flower drawn
// otherwise, cut or misplaced changes neighbouring pixels (even the smallest flower drawn
// covers several), so the tests ask that no differing pixel has a differing neighbour.
Difference Compare(const std::vector<uint8_t>& out, const std::vector<uint8_t>& expected,
                   const std::vector<uint8_t>& bare, int w) {
    Difference d;
    const int pixels = static_cast<int>(out.size() / 4), h = pixels / w;
    std::vector<bool> differs(pixels, false);
    for (int p = 0; p < pixels; ++p) {
        const size_t i = static_cast<size_t>(p) * 4;
        int pixelWorst = 0;
        bool flower = false;
        for (int c = 0; c < 4; ++c) {
            pixelWorst = std::max(pixelWorst, std::abs(out[i + c] - expected[i + c]));
            flower |= expected[i + c] != bare[i + c];
        }
        d.worst = std::max(d.worst, pixelWorst);
        d.differing += differs[p] = pixelWorst > 1;
        d.flowerPixels += flower;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool neighbour = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx || dy) && nx >= 0 && nx < w && ny >= 0 && ny < h) neighbour |= differs[ny * w + nx];
                }
            d.clustered += differs[y * w + x] && neighbour;
        }
    return d;
}

class FlowerCanvases : public vyrtest::GLTest {};

TEST_F(FlowerCanvases, EveryCanvasShowsTheFlowersOfThePlainPerPixelShader) {
    ASSERT_EQ(kDemoClock, 0);
    // The hosts' canvases, scaled down keeping their aspect where they are big (the
    // mask field has the same 480 columns at any size). The strips keep enough rows for
    // layer-0 flowers above the 1.5-pixel limit at the larger sizes.
    struct Canvas {
        const char* name;
        int w, h;
    };
    const Canvas canvases[] = {
        {"1920x1080", 192, 108}, {"3840x1080", 384, 108}, {"1920x540", 192, 54}, {"1024x64", 256, 16},
        {"8192x64", 2048, 16},   {"512x8", 512, 8},       {"100x12", 100, 12},  {"8x100", 8, 100},
    };
    for (const Canvas& canvas : canvases) {
        const std::vector<uint8_t> key = EllipseKey(canvas.w, canvas.h);
        for (float size : {0.015f, 0.06f, 0.25f}) {
            const Params params = {{"Flower_Size", size}, {"Density", 1.0f}, {"Edge_Spill", 1.0f}};
            const std::vector<uint8_t> out = RenderOnce<Petla>(canvas.w, canvas.h, key, params);
            const std::vector<uint8_t> expected = RenderOnce<NeverSkippingPetla>(canvas.w, canvas.h, key, params);
            const std::vector<uint8_t> bare =
                RenderOnce<NeverSkippingPetla>(canvas.w, canvas.h, key, {{"Density", 0.0f}});
            const Difference d = Compare(out, expected, bare, canvas.w);
            EXPECT_EQ(d.clustered, 0) << canvas.name << " at Flower_Size " << size << ": " << d.differing
                                      << " pixels differ of " << d.flowerPixels << " flower pixels, by up to "
                                      << d.worst;
            if (size == 0.25f) {
                EXPECT_GT(d.flowerPixels, 0) << canvas.name << ": the case shows no flowers at all";
            }
        }
    }
}

// Key features under three mask-field texels wide, where the wide blur (a tap every third
// texel) has gaps: a speck and a thin line, as keyers leave them and as fingers and hair
// are, each of one texel (the field has 480 columns, two pixels each here) under the
// centre of a large flower. The flower grows on it, whole.
TEST_F(FlowerCanvases, FlowersOnThinKeysAreWhole) {
    ASSERT_EQ(kDemoClock, 0);
    constexpr int w = 960, h = 540, texel = w / 480;
    constexpr float size = 0.25f;
    const std::array<int, 2> at = TexelUnderAFlower(w, h, size);
    const int x = at[0] * texel, y = at[1] * texel;
    struct ThinKey {
        const char* name;
        std::vector<uint8_t> key;
    };
    const ThinKey keys[] = {
        {"speck", BoxKey(w, h, x, y, x + texel, y + texel)},
        {"line", BoxKey(w, h, x, 0, x + texel, h)},
    };
    const Params params = {{"Flower_Size", size}, {"Density", 1.0f}, {"Edge_Spill", 1.0f}, {"Petla_Speed", 0.0f}};
    for (const ThinKey& thin : keys) {
        const std::vector<uint8_t> out = RenderOnce<Petla>(w, h, thin.key, params);
        const std::vector<uint8_t> expected = RenderOnce<NeverSkippingPetla>(w, h, thin.key, params);
        const std::vector<uint8_t> bare = RenderOnce<NeverSkippingPetla>(w, h, thin.key, {{"Density", 0.0f}});
        vyrtest::DumpPicture(std::string("thin_key_") + thin.name, w, h, out);
        const Difference d = Compare(out, expected, bare, w);
        EXPECT_GT(d.flowerPixels, 1000) << thin.name;
        EXPECT_EQ(d.clustered, 0) << thin.name << ": " << d.differing << " pixels differ of " << d.flowerPixels
                                  << " flower pixels, by up to " << d.worst;
    }
}

// A performer that crosses the picture and stops: the spring carries the flowers far
// behind, then past and back. Every frame of the ring-down equals the never-cutting search.
constexpr int kCarriedFlowerSize = 120;  // thousandths

template <int inertia>
void ExpectMovingDiscWhole() {
    constexpr int w = 64, h = 36, frames = 60, moving = 15;
    Petla petla;
    NeverCuttingPetla<inertia, w, h, kCarriedFlowerSize> reference;
    ASSERT_TRUE(vyrtest::InitEffect(petla, w, h));
    ASSERT_TRUE(vyrtest::InitEffect(reference, w, h));
    for (fx::FXBase* effect : {static_cast<fx::FXBase*>(&petla), static_cast<fx::FXBase*>(&reference)}) {
        EXPECT_TRUE(vyrtest::SetParam(*effect, "Inertia", static_cast<float>(inertia)));
        EXPECT_TRUE(vyrtest::SetParam(*effect, "Density", 1.0f));
        EXPECT_TRUE(vyrtest::SetParam(*effect, "Flower_Size", kCarriedFlowerSize * 0.001f));
    }
    vyrtest::TestTarget host(w, h), expectedHost(w, h);
    int cutFrames = 0, worstPixels = 0;
    for (int frame = 0; frame < frames; ++frame) {
        // Across 40 % of the width in a quarter of a second, then still.
        const float x = w * (0.3f + 0.4f * std::min(frame, moving) / moving);
        const GLuint input = vyrtest::MakeTexture(w, h, vyrtest::DiscPixels(w, h, x, h * 0.5f, h * 0.3f, 40, 120, 200));
        const double time = 1.0 + frame / 60.0;
        host.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        expectedHost.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(vyrtest::ProcessFrame(petla, host, input, w, h, w, h, time), FF_SUCCESS);
        EXPECT_EQ(vyrtest::ProcessFrame(reference, expectedHost, input, w, h, w, h, time), FF_SUCCESS);
        glDeleteTextures(1, &input);
        const std::vector<uint8_t> out = host.ReadBytes(), expected = expectedHost.ReadBytes();
        const Difference d = Compare(out, expected, expected, w);
        if (d.clustered > 0) ++cutFrames, worstPixels = std::max(worstPixels, d.differing);
        if (frame == moving + 6) vyrtest::DumpPicture("carried_inertia_" + std::to_string(inertia), w, h, out);
    }
    EXPECT_EQ(cutFrames, 0) << "Inertia " << inertia << ": worst frame " << worstPixels << " pixels";
    petla.DeInitGL();
    reference.DeInitGL();
    EXPECT_NO_GL_ERROR();
}

TEST_F(FlowerCanvases, FlowersTheSpringCarriesAreWhole) {
    ASSERT_EQ(kDemoClock, 0);
    ExpectMovingDiscWhole<1>();
    ExpectMovingDiscWhole<2>();
}

// The flowers are drawn at the size the effect draws at, over the picture the host's
// texture holds: at a reduced render scale (into the target the blit enlarges), into a
// viewport under the smallest render size, and from a texture padded beyond its picture.
TEST_F(FlowerCanvases, RenderScalesViewportsAndPaddedInputShowThePlainShadersFlowers) {
    ASSERT_EQ(kDemoClock, 0);
    struct Case {
        const char* name;
        int w, h;
        Params params;
        int padX, padY;  // texels of the host's texture beyond the picture
    };
    const Case cases[] = {
        {"half render scale", 192, 108, {{"Render_Scale", 3.0f}}, 0, 0},
        {"75 %, large flowers, Inertia 2", 192, 108, {{"Render_Scale", 2.0f}, {"Flower_Size", 0.25f}, {"Inertia", 2.0f}}, 0, 0},
        {"viewport under the smallest render size", 512, 8, {{"Flower_Size", 0.25f}}, 0, 0},
        {"padded input", 192, 108, {{"Flower_Size", 0.12f}}, 37, 21},
    };
    for (const Case& c : cases) {
        // The key in the texture's bottom-left corner, garbage in the padding.
        const int tw = c.w + c.padX, th = c.h + c.padY;
        const std::vector<uint8_t> key = EllipseKey(c.w, c.h);
        std::vector<uint8_t> texels(static_cast<size_t>(tw) * th * 4, 255);
        for (int y = 0; y < c.h; ++y)
            std::copy_n(&key[static_cast<size_t>(y) * c.w * 4], c.w * 4, &texels[static_cast<size_t>(y) * tw * 4]);
        const GLuint input = vyrtest::MakeTexture(tw, th, texels);
        std::vector<uint8_t> pictures[2];
        for (int which = 0; which < 2; ++which) {
            Petla petla;
            NeverSkippingPetla reference;
            fx::FXBase& effect = which == 0 ? static_cast<fx::FXBase&>(petla) : reference;
            ASSERT_TRUE(vyrtest::InitEffect(effect, c.w, c.h)) << c.name;
            for (const auto& [name, value] : c.params) EXPECT_TRUE(vyrtest::SetParam(effect, name, value)) << name;
            vyrtest::TestTarget host(c.w, c.h);
            EXPECT_EQ(vyrtest::ProcessFrame(effect, host, input, c.w, c.h, tw, th, 1.0), FF_SUCCESS) << c.name;
            pictures[which] = host.ReadBytes();
            effect.DeInitGL();
        }
        glDeleteTextures(1, &input);
        const Difference d = Compare(pictures[0], pictures[1], pictures[1], c.w);
        EXPECT_EQ(d.clustered, 0) << c.name << ": " << d.differing << " pixels differ, by up to " << d.worst;
        EXPECT_NE(pictures[0], RenderOnce<NeverSkippingPetla>(c.w, c.h, key, {{"Density", 0.0f}})) << c.name;
    }
    EXPECT_NO_GL_ERROR();
}

}  // namespace
