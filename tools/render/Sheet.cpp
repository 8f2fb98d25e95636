// Contact sheet composition and its tiny bitmap font.
#include "render/Sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hostlib/Errors.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace vyr::render {

using namespace host;

namespace {

// 5-row glyphs, 3 columns wide unless they say otherwise; one row per entry, the highest of
// `width` bits is the left column. '#' needs five columns: in three its bars close up into an H.
struct Glyph {
    char c;
    uint8_t rows[5];
    int width = 3;
};
constexpr Glyph kFont[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'.', {0, 0, 0, 0, 2}}, {':', {0, 2, 0, 2, 0}},
    {'#', {0b01010, 0b11111, 0b01010, 0b11111, 0b01010}, 5},
    {'s', {0, 3, 4, 2, 6}}, {'x', {0, 5, 2, 5, 0}}, {'-', {0, 0, 7, 0, 0}},
};

constexpr int kMargin = 8;
constexpr int kCaptionHeight = 16;
constexpr int kTextScale = 2;

// Pictures narrower than kThumbWidth keep their width, so thumbnails are never enlarged. The
// height keeps the aspect ratio and is at least 1 pixel; for example, 1920x1080 becomes 240 * 1080
// / 1920 = 135, giving 240x135.
Image Thumbnail(const Image& picture) {
    const int width = std::min(picture.width, ContactSheet::kThumbWidth);
    const int height = std::max(1, static_cast<int>(std::lround(double(picture.height) * width / picture.width)));
    Image thumb(width, height);
    // Premultiplied colour averages correctly, so the area filter can work on it directly.
    SwsContext* scaler = sws_getContext(picture.width, picture.height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_RGBA,
                                        SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler) throw ToolError("cannot scale contact sheet pictures");
    const uint8_t* in[4] = {picture.rgba.data(), nullptr, nullptr, nullptr};
    const int inStride[4] = {picture.width * 4, 0, 0, 0};
    uint8_t* out[4] = {thumb.rgba.data(), nullptr, nullptr, nullptr};
    const int outStride[4] = {width * 4, 0, 0, 0};
    sws_scale(scaler, in, inStride, 0, picture.height, out, outStride);
    sws_freeContext(scaler);
    Background checker;
    checker.kind = Background::Kind::Checker;
    // Compositing over the checkerboard makes the thumbnail opaque, so transparent areas show as a
    // pattern. It also lets Compose copy rows with memcpy instead of blending.
    CompositeOver(thumb, checker);
    return thumb;
}

}  // namespace

void DrawText(Image& image, int x, int y, const std::string& text, int scale, uint8_t grey) {
    constexpr int kSpaceWidth = 3;
    for (char c : text) {
        // The search does not stop at the first match. A character missing from kFont leaves glyph
        // null; it then draws nothing but still advances by kSpaceWidth.
        const Glyph* glyph = nullptr;
        for (const Glyph& g : kFont)
            if (g.c == c) glyph = &g;
        const int width = glyph ? glyph->width : kSpaceWidth;
        for (int row = 0; glyph && row < 5; ++row)
            for (int column = 0; column < width; ++column) {
                // Bit (width - 1 - column) selects the column, counting from the left. For a
                // three-column glyph, column 0 tests bit 2.
                if (!(glyph->rows[row] & (1 << (width - 1 - column)))) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const int px = x + column * scale + dx, py = y + row * scale + dy;
                        // Pixels outside the image are skipped one by one, so text may start
                        // off-image or run past the right edge without writing out of bounds.
                        if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
                        uint8_t* p = image.Row(py) + static_cast<size_t>(px) * 4;
                        p[0] = p[1] = p[2] = grey;
                        p[3] = 255;
                    }
            }
        // Every glyph, blank or not, advances by its width plus one gap column. At scale 2 a digit
        // advances 8 pixels, a space 8 and '#' 12.
        x += (width + 1) * scale;
    }
}

// Picks count frames spread evenly from first to last, rounded to the nearest frame. With 100
// frames, k = 1 gives 99 / 11 = 9, so the picks are 0, 9, 18 … 99. Because count never exceeds
// total_, the spacing is at least 1. The picks are therefore ascending and distinct, which the
// binary_search in Wants relies on.
ContactSheet::ContactSheet(int64_t totalFrames) : total_(totalFrames) {
    if (total_ <= 0) return;
    const int64_t count = std::min<int64_t>(kMaxPictures, total_);
    for (int64_t k = 0; k < count; ++k)
        chosen_.push_back(count == 1 ? 0 : static_cast<int64_t>(std::llround(double(k) * (total_ - 1) / (count - 1))));
}

bool ContactSheet::Wants(int64_t frame) const {
    if (total_ > 0) return std::binary_search(chosen_.begin(), chosen_.end(), frame);
    // Used only when the length is unknown: every stride_-th frame is taken, and the stride
    // doubles each time Add thins the list.
    return frame % stride_ == 0;
}

void ContactSheet::Add(int64_t frame, double seconds, const Image& picture) {
    if (!Wants(frame)) return;
    entries_.push_back({frame, seconds, Thumbnail(picture)});
    // With a known length, chosen_ already caps the entries at kMaxPictures. Otherwise thinning
    // starts once 24 pictures are held. With stride 1 and frames 0 to 23, the even positions 0, 2
    // … 22 remain, and frame 24 is the next one wanted.
    if (total_ > 0 || static_cast<int>(entries_.size()) < 2 * kMaxPictures) return;
    // Unknown length: keep every other picture and take half as many from now on.
    std::vector<Entry> kept;
    for (size_t i = 0; i < entries_.size(); i += 2) kept.push_back(std::move(entries_[i]));
    entries_ = std::move(kept);
    stride_ *= 2;
}

Image ContactSheet::Compose() const {
    std::vector<const Entry*> shown;
    // Thinning can leave up to 23 entries. The step is then (23 + 11) / 12 = 2, which shows 12 of
    // them, evenly spaced.
    const size_t step = entries_.size() > kMaxPictures ? (entries_.size() + kMaxPictures - 1) / kMaxPictures : 1;
    for (size_t i = 0; i < entries_.size(); i += step) shown.push_back(&entries_[i]);
    if (shown.empty()) return Image();
    // The cell size comes from the first thumbnail. Frames of one render share a size, so all
    // thumbnails come out alike.
    const int thumbWidth = shown.front()->thumb.width, thumbHeight = shown.front()->thumb.height;
    const int columns = std::min<int>(kColumns, static_cast<int>(shown.size()));
    const int rows = static_cast<int>((shown.size() + columns - 1) / columns);
    const int cellWidth = thumbWidth + kMargin, cellHeight = thumbHeight + kCaptionHeight + kMargin;
    // For 12 thumbnails of 240x135: 4 columns by 3 rows, cells of 248x159, and a sheet of 4 * 248
    // + 8 = 1000 by 3 * 159 + 8 = 485 pixels.
    Image sheet(columns * cellWidth + kMargin, rows * cellHeight + kMargin);
    // Fills every pixel with an opaque grey background before the cells are drawn.
    for (size_t i = 0; i < sheet.rgba.size(); i += 4)
        sheet.rgba[i] = sheet.rgba[i + 1] = sheet.rgba[i + 2] = 28, sheet.rgba[i + 3] = 255;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int left = kMargin + static_cast<int>(i % columns) * cellWidth;
        const int top = kMargin + static_cast<int>(i / columns) * cellHeight;
        const Image& thumb = shown[i]->thumb;
        for (int y = 0; y < thumb.height; ++y)
            std::memcpy(sheet.Row(top + y) + static_cast<size_t>(left) * 4, thumb.Row(y),
                        static_cast<size_t>(thumb.width) * 4);
        char caption[64];
        // Gives a caption such as "#42  1.75s". The two spaces between the fields render as two
        // blank advances.
        std::snprintf(caption, sizeof caption, "#%lld  %.2fs", static_cast<long long>(shown[i]->frame),
                      shown[i]->seconds);
        // The 10-pixel-high text starts 3 pixels below the thumbnail, inside the kCaptionHeight
        // band of the cell.
        DrawText(sheet, left, top + thumbHeight + 3, caption, kTextScale, 220);
    }
    return sheet;
}

}  // namespace vyr::render
