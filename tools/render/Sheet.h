// The contact sheet: evenly spaced frames of a render over a checkerboard, each captioned with
// its frame number and time, saved as one PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/Image.h"

namespace vyr::render {

using host::Image;

class ContactSheet {
public:
    static constexpr int kMaxPictures = 12;
    static constexpr int kColumns = 4;
    static constexpr int kThumbWidth = 240;

    // `totalFrames` <= 0 when the render's length is not known in advance: the sheet then keeps
    // a thinning selection and ends up evenly spaced within a factor of two.
    explicit ContactSheet(int64_t totalFrames);

    bool Wants(int64_t frame) const;
    // `picture` is premultiplied, top-down.
    void Add(int64_t frame, double seconds, const Image& picture);
    Image Compose() const;

private:
    struct Entry {
        int64_t frame;
        double seconds;
        Image thumb;  // opaque, over the checkerboard
    };
    int64_t total_;
    std::vector<int64_t> chosen_;
    int64_t stride_ = 1;
    std::vector<Entry> entries_;
};

// Draws `text` (digits, '.', ':', '#', 's', 'x', '-' and spaces) with a built-in pixel font five
// rows high (3 columns a glyph, '#' 5) scaled by `scale`, top-left at (x, y), into an opaque
// picture. Each glyph is followed by one empty column.
void DrawText(Image& image, int x, int y, const std::string& text, int scale, uint8_t grey);

}  // namespace vyr::render
