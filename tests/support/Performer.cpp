/*
 * Renders the built-in dancer at a given time, then flips the rows so the buffer starts with the
 * picture's bottom row.
 */
#include "support/Performer.h"

#include <algorithm>

#include "hostlib/Dancer.h"

namespace vyrtest {

std::vector<uint8_t> PerformerPixels(int width, int height, double seconds) {
    vyr::host::Image picture(width, height);
    vyr::host::Dancer::Draw(seconds, picture);
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> bottomUp(picture.rgba.size());
    for (int y = 0; y < height; ++y)
        std::copy(picture.Row(y), picture.Row(y) + row, bottomUp.begin() + static_cast<long>((height - 1 - y) * row));
    return bottomUp;
}

}  // namespace vyrtest
