// RGBA8 pictures as the tools pass them around: rows top-down, colour premultiplied by alpha
// unless a function says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::host {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, top row first

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}
    uint8_t* Row(int y) { return rgba.data() + static_cast<size_t>(y) * width * 4; }
    const uint8_t* Row(int y) const { return rgba.data() + static_cast<size_t>(y) * width * 4; }
    bool empty() const { return rgba.empty(); }
};

void Premultiply(Image& image);
// Straight alpha for codecs that store it that way (PNG, ProRes 4444, VP9 alpha). Fully
// transparent pixels become transparent black.
void Unpremultiply(Image& image);
void FlipRows(Image& image);

// What formats without alpha are composited over.
struct Background {
    enum class Kind { Solid, Checker } kind = Kind::Solid;
    uint8_t r = 0, g = 0, b = 0;
};
// "black", "checker" or "#RRGGBB"; throws a usage error for anything else.
Background ParseBackground(const std::string& text);
// Premultiplied image over the background: the result is opaque.
void CompositeOver(Image& image, const Background& background);

}  // namespace vyr::host
