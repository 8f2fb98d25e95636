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

// Longest side a field may have. Square field texels over the picture, 480 across for
// every aspect up to twice as tall as wide (1080 × 1920 gives 480 × 853); taller pictures
// (LED columns) keep the height at this bound and narrow the width instead, so a 32 × 1080
// strip costs a 28 × 960 field and not a 480 × 16200 one.
constexpr int kFieldMaxSide = 960;

struct FieldSize {
    int width;
    int height;
};
// Field size from the host's viewport record: 480 × round(480 × h / w), bounded as above,
// each side at least 16.
FieldSize FieldSizeFor(uint32_t hostWidth, uint32_t hostHeight);

}  // namespace fx
