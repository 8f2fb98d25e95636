// The render tool's built-in performer as a test input: a keyed figure over transparency.
#pragma once

#include <cstdint>
#include <vector>

namespace vyrtest {

// Premultiplied RGBA8 pixels of the dancing figure at `seconds`, bottom row first (as GL
// textures are uploaded).
std::vector<uint8_t> PerformerPixels(int width, int height, double seconds);

}  // namespace vyrtest
