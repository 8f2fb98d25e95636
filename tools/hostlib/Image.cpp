// Pixel conversions between the premultiplied form the plugin speaks and what files store.
#include "hostlib/Image.h"

#include <cctype>
#include <cstdio>

#include "hostlib/Errors.h"

extern "C" {
#include <libavutil/error.h>
}

namespace vyr::host {

// av_strerror writes a description of the code into the buffer, which is zero-initialised.
std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

namespace {

// Most footage and most effect output is opaque: rows whose alpha is all 255 are skipped
// after one pass the compiler vectorises, and `visit(pixel, x, y)` sees only the pixels
// below full alpha.
template <typename Visit>
void ForEachTranslucentPixel(Image& image, Visit visit) {
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = image.Row(y);
        unsigned all = 255;
        // ANDing every alpha leaves 255 only when each one is 255; a single 254 clears the low
        // bit.
        for (int x = 0; x < image.width; ++x) all &= row[x * 4 + 3];
        if (all == 255) continue;
        for (int x = 0; x < image.width; ++x)
            if (row[x * 4 + 3] != 255) visit(row + x * 4, x, y);
    }
}

}  // namespace

// Rounds to nearest: colour 200 at alpha 128 becomes (25600+127)/255 = 100. Opaque pixels are
// skipped, where the result would be unchanged anyway.
void Premultiply(Image& image) {
    ForEachTranslucentPixel(image, [](uint8_t* p, int, int) {
        const unsigned a = p[3];
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
    });
}

void Unpremultiply(Image& image) {
    ForEachTranslucentPixel(image, [](uint8_t* p, int, int) {
        const unsigned a = p[3];
        for (int c = 0; c < 3; ++c) {
            // A plugin may hand back colour above alpha; clamp rather than wrap.
            const unsigned v = a == 0 ? 0 : (p[c] * 255u + a / 2) / a;
            p[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    });
}

void FlipRows(Image& image) {
    const size_t stride = static_cast<size_t>(image.width) * 4;
    std::vector<uint8_t> row(stride);
    // Swaps rows from both ends inward; the middle row of an odd height stays put, and a height of
    // 0 or 1 does nothing.
    for (int top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom) {
        std::copy(image.Row(top), image.Row(top) + stride, row.begin());
        std::copy(image.Row(bottom), image.Row(bottom) + stride, image.Row(top));
        std::copy(row.begin(), row.end(), image.Row(bottom));
    }
}

Background ParseBackground(const std::string& text) {
    Background background;
    // black is the default-constructed Background.
    if (text == "black") return background;
    if (text == "checker") {
        background.kind = Background::Kind::Checker;
        return background;
    }
    // Only # followed by exactly six hex digits passes: #ff8000 gives r 255, g 128, b 0.
    bool hex = text.size() == 7 && text[0] == '#';
    for (size_t i = 1; hex && i < text.size(); ++i) hex = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!hex) throw UsageError("background '" + text + "' is not black, checker or #RRGGBB");
    const unsigned long value = std::stoul(text.substr(1), nullptr, 16);
    background.r = static_cast<uint8_t>(value >> 16);
    background.g = static_cast<uint8_t>(value >> 8);
    background.b = static_cast<uint8_t>(value);
    return background;
}

void CompositeOver(Image& image, const Background& background) {
    constexpr int kCheckerCell = 16;
    ForEachTranslucentPixel(image, [&](uint8_t* p, int x, int y) {
        uint8_t under[3] = {background.r, background.g, background.b};
        if (background.kind == Background::Kind::Checker) {
            // Cells of 16 pixels alternate between 153 and 102 grey, with 153 in the top-left
            // cell.
            const uint8_t grey = ((x / kCheckerCell + y / kCheckerCell) & 1) ? 102 : 153;
            under[0] = under[1] = under[2] = grey;
        }
        const unsigned keep = 255 - p[3];
        for (int c = 0; c < 3; ++c) {
            // Premultiplied over: the picture plus the background scaled by what alpha leaves. At
            // alpha 128 over white, keep is 127 and adds 127, so colour 100 becomes 227.
            const unsigned v = p[c] + (under[c] * keep + 127) / 255;
            p[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
        // The result is opaque, so a later pass over this image skips the pixel.
        p[3] = 255;
    });
}

}  // namespace vyr::host
