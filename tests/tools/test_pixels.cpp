// The built-in performer, the pixel conversions and the contact sheet, on the CPU.
#include <gtest/gtest.h>

#include <algorithm>

#include "hostlib/Dancer.h"
#include "hostlib/Image.h"
#include "render/Sheet.h"

namespace vyr::render {

using namespace host;
namespace {

// Draw depends only on the time it is given: the same time gives identical bytes and another time
// a different picture.
TEST(DancerTest, SameTimeSamePictureAndItMoves) {
    Image a(160, 90), b(160, 90), c(160, 90);
    Dancer::Draw(1.25, a);
    Dancer::Draw(1.25, b);
    Dancer::Draw(1.50, c);
    EXPECT_EQ(a.rgba, b.rgba);
    EXPECT_NE(a.rgba, c.rgba);
}

// Checks premultiplied output (no colour channel above alpha), a mostly transparent frame, a solid
// body with a band of partial alpha around it, and a figure that is tall and centred but touches
// neither side.
TEST(DancerTest, PremultipliedFigureWithSoftEdgeOverTransparency) {
    Image picture(320, 180);
    Dancer::Draw(0.7, picture);
    int transparent = 0, opaque = 0, soft = 0;
    int left = picture.width, right = -1, top = picture.height, bottom = -1;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.Row(y) + x * 4;
            ASSERT_LE(std::max({p[0], p[1], p[2]}), p[3]) << "colour above alpha at " << x << "," << y;
            if (p[3] == 0) ++transparent;
            else if (p[3] == 255) ++opaque;
            else ++soft;
            // This builds the bounding box of every pixel with any coverage; the comma operator
            // packs the four updates into one statement.
            if (p[3] > 0) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    EXPECT_GT(transparent, picture.width * picture.height / 2);
    EXPECT_GT(opaque, 1000);
    EXPECT_GT(soft, 300) << "a key-like edge is soft, not binary";
    // A full body: most of the height, standing in the middle.
    EXPECT_GT(bottom - top, picture.height * 6 / 10);
    EXPECT_LT(left, picture.width / 2);
    EXPECT_GT(right, picture.width / 2);
    EXPECT_GT(left, 0);
    EXPECT_LT(right, picture.width - 1);
}

TEST(DancerTest, EdgeFlickersWhileThePoseHoldsStill) {
    // Two times in different flicker frames one loop apart: same pose, different edge noise.
    Image a(160, 90), b(160, 90);
    Dancer::Draw(0.30, a);
    // Adding kLoopSeconds brings back the same pose, so any difference between the two pictures
    // comes from the edge noise alone.
    Dancer::Draw(0.30 + Dancer::kLoopSeconds, b);
    EXPECT_NE(a.rgba, b.rgba);
    int bigDifferences = 0;
    // Counts alpha bytes (every fourth byte, starting at 3) that differ by more than 128 between
    // the two pictures. Fewer than 20 means only a thin rim changed, not the body.
    for (size_t i = 3; i < a.rgba.size(); i += 4) bigDifferences += std::abs(a.rgba[i] - b.rgba[i]) > 128;
    EXPECT_LT(bigDifferences, 20) << "only the rim may change";
}

struct PixelCase {
    uint8_t premultiplied[4];
    uint8_t straight[4];
};

// Each colour is divided by alpha and rounded: 64 * 255 / 128 = 127.5 gives 128, and 128 gives
// 255. Zero alpha clears the colour, and a colour above its alpha clamps to 255.
TEST(PixelTest, UnpremultiplyRoundsAndClamps) {
    const PixelCase cases[] = {
        {{128, 64, 0, 128}, {255, 128, 0, 128}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{10, 10, 10, 0}, {0, 0, 0, 0}},          // colour without coverage is dropped
        {{200, 0, 0, 100}, {255, 0, 0, 100}},     // colour above alpha clamps
        {{77, 150, 255, 255}, {77, 150, 255, 255}},
    };
    for (const PixelCase& c : cases) {
        Image image(1, 1);
        std::copy(c.premultiplied, c.premultiplied + 4, image.rgba.begin());
        Unpremultiply(image);
        EXPECT_EQ(std::vector<uint8_t>(image.rgba.begin(), image.rgba.end()),
                  std::vector<uint8_t>(c.straight, c.straight + 4));
    }
}

// Over opaque blue, the half-red pixel keeps red 128 and gains blue 255 * (255 - 128) / 255 = 127.
// The empty pixel becomes the background. ParseBackground wants #RRGGBB, so five digits or a
// colour name throw.
TEST(PixelTest, CompositeOverBackground) {
    Image image(2, 1);
    const uint8_t pixels[8] = {128, 0, 0, 128, 0, 0, 0, 0};  // half red, nothing
    std::copy(pixels, pixels + 8, image.rgba.begin());
    CompositeOver(image, ParseBackground("#0000FF"));
    EXPECT_EQ(image.rgba, (std::vector<uint8_t>{128, 0, 127, 255, 0, 0, 255, 255}));
    EXPECT_THROW(ParseBackground("#12345"), std::exception);
    EXPECT_THROW(ParseBackground("white"), std::exception);
}

// The conversions skip opaque rows whole: a row that is opaque but for its last pixel, beside
// one that is opaque throughout, must still have that pixel converted and nothing else touched.
TEST(PixelTest, OpaqueRowsAreSkippedButNotTheirTranslucentNeighbours) {
    struct Conversion {
        const char* name;
        void (*apply)(Image&);
        uint8_t before[4], after[4];  // the translucent pixel
    };
    // Premultiplying by alpha 100 gives 255 * 100 / 255 = 100 and 128 * 100 / 255, about 50.2,
    // giving 50. Compositing over the default Background, black, keeps the premultiplied colour
    // and only raises alpha to 255.
    const Conversion conversions[] = {
        {"premultiply", [](Image& i) { Premultiply(i); }, {255, 128, 0, 100}, {100, 50, 0, 100}},
        {"unpremultiply", [](Image& i) { Unpremultiply(i); }, {100, 50, 0, 100}, {255, 128, 0, 100}},
        {"over black", [](Image& i) { CompositeOver(i, Background()); }, {100, 50, 0, 100}, {100, 50, 0, 255}},
    };
    // An odd width makes the translucent pixel the lone pixel at the end of its row.
    constexpr int kWidth = 37;  // not a multiple of any vector width
    for (const Conversion& conversion : conversions) {
        Image image(kWidth, 2);
        // Every pixel starts opaque; row 1 then gets its last pixel replaced, so row 0 is opaque
        // throughout.
        for (size_t i = 0; i < image.rgba.size(); i += 4)
            image.rgba[i] = 255, image.rgba[i + 1] = 128, image.rgba[i + 2] = 0, image.rgba[i + 3] = 255;
        uint8_t* last = image.Row(1) + (kWidth - 1) * 4;
        std::copy(conversion.before, conversion.before + 4, last);
        // The expected image differs from the input only at that one pixel, so a change anywhere
        // else fails the comparison.
        Image expected = image;
        std::copy(conversion.after, conversion.after + 4, expected.Row(1) + (kWidth - 1) * 4);
        conversion.apply(image);
        EXPECT_EQ(image.rgba, expected.rgba) << conversion.name;
    }
}

// From 100 frames the sheet wants exactly kMaxPictures, with the first and last among them; with
// only 3 frames it wants every one.
TEST(ContactSheetTest, PicksEvenlySpacedFramesIncludingBothEnds) {
    ContactSheet sheet(100);
    std::vector<int64_t> wanted;
    for (int64_t f = 0; f < 100; ++f)
        if (sheet.Wants(f)) wanted.push_back(f);
    ASSERT_EQ(wanted.size(), size_t(ContactSheet::kMaxPictures));
    EXPECT_EQ(wanted.front(), 0);
    EXPECT_EQ(wanted.back(), 99);
    ContactSheet shortSheet(3);
    EXPECT_TRUE(shortSheet.Wants(0) && shortSheet.Wants(1) && shortSheet.Wants(2));
}

// Draws "#1" at the top-left corner and reads back alpha as '#' or '.'. Column 5 is the gap
// between the two glyphs and stays clear on every row.
TEST(ContactSheetTest, HashGlyphHasTwoBarsEachWayAndKeepsItsNeighbourClear) {
    Image image(9, 5);
    DrawText(image, 0, 0, "#1", 1, 255);
    const char* expected[5] = {
        ".#.#...#.",
        "#####.##.",
        ".#.#...#.",
        "#####..#.",
        ".#.#..###",
    };
    for (int y = 0; y < 5; ++y) {
        std::string row;
        for (int x = 0; x < 9; ++x) row += image.Row(y)[x * 4 + 3] ? '#' : '.';
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
}

// With length 0 the sheet still takes a bounded set of frames. The width is 8 + 4 * (64 + 8) =
// 296, and each row of thumbnails adds 36 + 16 + 8 = 60 to the height, so the height lies between
// two and three rows.
TEST(ContactSheetTest, UnknownLengthStillGivesABoundedEvenSheet) {
    ContactSheet sheet(0);
    Image picture(64, 36);
    for (int64_t f = 0; f < 200; ++f)
        if (sheet.Wants(f)) sheet.Add(f, f / 30.0, picture);
    const Image composed = sheet.Compose();
    // At most three rows of four thumbnails of 64x36 with captions and margins.
    EXPECT_EQ(composed.width, 8 + 4 * (64 + 8));
    EXPECT_LE(composed.height, 8 + 3 * (36 + 16 + 8));
    EXPECT_GE(composed.height, 8 + 2 * (36 + 16 + 8));
}

}  // namespace
}  // namespace vyr::render
