// Size rules of a frame: render scale, render size, field height. Pure arithmetic, so it
// is shared by the frame driver and the tests.
#pragma once

#include <cstdint>

#include "fx/FxTarget.h"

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

// Field textures are this many texels across whatever the output size (only pictures
// more than twice as tall as wide get a narrower field, see FieldSizeFor).
constexpr int kFieldWidth = 480;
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

// ---- sizes of the memory services (echo history, pre and state passes) ----

// Smallest side of an echo frame, a pre target or a state target.
constexpr int kMinMemorySide = 8;
// Echo frames and state targets never hold more pixels than 1920 × 1080.
constexpr double kMemoryPixelCap = 2073600.0;

// max(8, round(value)), halves away from zero. A value that is not a number, or one
// beyond int range, is held at the ends.
int RoundedSide(float value);
// RoundedSide(side × scale), the product in single precision.
inline int ScaledSide(int side, float scale) { return RoundedSide(static_cast<float>(side) * scale); }
// Scales both sides down together so that the area is at most `maxPixels`: factor in
// double precision, sides truncated and raised to at least 8.
FxSize CapPixels(FxSize size, double maxPixels);
// Size of an echo frame or of the state pair for a viewport: scaled, at least 8 × 8, at
// most the pixels of 1920 × 1080.
FxSize ViewportMemorySize(int viewportWidth, int viewportHeight, float scale);

}  // namespace fx
