/*
 * Size arithmetic of a frame: the render scale from the option or the auto pixel budget, render
 * and field sizes from the viewport, and clamped sides for the memory services.
 */
#include "fx/passes/FrameSizes.h"

#include <algorithm>
#include <cmath>

namespace fx {

float RenderScaleFor(float renderScaleOption, int viewportWidth, int viewportHeight) {
    // Indices 1 to 3 pick fixed scales; NaN or any other index falls through to auto.
    const long option = std::isfinite(renderScaleOption) ? std::lround(renderScaleOption) : 0;
    switch (option) {
        case 1:
            return 1.0f;
        case 2:
            return 0.75f;
        case 3:
            return 0.5f;
        default:
            break;
    }
    const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
    if (pixels > 1.0) {
        // Auto fits the pixel budget: 7680 × 4320 gives sqrt(8294400 / 33177600) = 0.5; scales
        // from 0.92 up stay at 1.
        const double a = std::sqrt(kAutoPixelBudget / pixels);
        if (a < 0.92) return static_cast<float>(a);
    }
    return 1.0f;
}

RenderSize RenderSizeFor(int viewportWidth, int viewportHeight, float scale) {
    // Single precision, halves away from zero.
    const int w = static_cast<int>(std::round(static_cast<float>(viewportWidth) * scale));
    const int h = static_cast<int>(std::round(static_cast<float>(viewportHeight) * scale));
    // The third member keeps the height before the 16 minimum.
    return RenderSize{std::max(kMinRenderSize, w), std::max(kMinRenderSize, h), h};
}

FieldSize FieldSizeFor(uint32_t hostWidth, uint32_t hostHeight) {
    const double w = std::max<uint32_t>(hostWidth, 1u);
    const double h = std::max<uint32_t>(hostHeight, 1u);
    double fw = kFieldWidth;
    // A 1920 × 1080 host gives 480 × 270; a 32 × 1080 strip gives 16200, over the bound, so the
    // width becomes round(28.44) = 28.
    double fh = std::round(static_cast<double>(kFieldWidth) * h / w);
    if (fh > kFieldMaxSide) {
        fh = kFieldMaxSide;
        fw = std::round(static_cast<double>(kFieldMaxSide) * w / h);
    }
    return FieldSize{std::max(kMinRenderSize, static_cast<int>(fw)), std::max(kMinRenderSize, static_cast<int>(fh))};
}

int RoundedSide(float value) {
    const float scaled = std::round(value);
    if (!(scaled >= static_cast<float>(kMinMemorySide))) return kMinMemorySide;  // NaN too
    // Held at 2^30 so the cast to int cannot overflow.
    return scaled < 1073741824.0f ? static_cast<int>(scaled) : 1073741824;
}

FxSize CapPixels(FxSize size, double maxPixels) {
    const double pixels = static_cast<double>(size.width) * static_cast<double>(size.height);
    if (!(pixels > maxPixels)) return size;
    // 3840 × 2160 against 2073600 pixels gives a factor of 0.5, so 1920 × 1080.
    const double factor = 1.0 / std::sqrt(pixels / maxPixels);
    return FxSize{std::max(kMinMemorySide, static_cast<int>(size.width * factor)),
                  std::max(kMinMemorySide, static_cast<int>(size.height * factor))};
}

FxSize ViewportMemorySize(int viewportWidth, int viewportHeight, float scale) {
    return CapPixels(FxSize{ScaledSide(viewportWidth, scale), ScaledSide(viewportHeight, scale)}, kMemoryPixelCap);
}

}  // namespace fx
