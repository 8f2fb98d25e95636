// Size rules of a frame: render scale, render size, field height. Pure arithmetic, so it
// is shared by the frame driver and the tests.
#pragma once

#include <cstdint>

namespace fx {

// Pixel count "Auto" renders at most: that of 3840 × 2160.
constexpr double kAutoPixelBudget = 8294400.0;
// Outputs above this many rendered pixels low-pass the inertia once per frame instead of
// per pixel in the main shader.
constexpr double kBigOutputPixels = 4000000.0;
constexpr int kMinRenderSize = 16;

// `renderScaleOption` is the Render_Scale value (index) or NaN when the parameter is absent.
float RenderScaleFor(float renderScaleOption, int viewportWidth, int viewportHeight);

struct RenderSize {
    int width;
    int height;
    int heightBeforeMinimum;  // used only by the pre-pass sizing
};
RenderSize RenderSizeFor(int viewportWidth, int viewportHeight, float scale);

// Field height for a 480-wide field from the host's viewport record.
int FieldHeightFor(uint32_t hostWidth, uint32_t hostHeight);

}  // namespace fx
