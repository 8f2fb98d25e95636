#include "shaders/Petla.h"

#include "shaders/PetlaSource.h"

#include <algorithm>
#include <cmath>

namespace {
// Debris preset the effect prefers when Material is "Auto".
constexpr int kPreferredDebrisMaterial = 2;
constexpr int kEffectKindPerson = 0;
// The flowers' cell table (one full-float texel per grid cell, see the shader's `fxPre`):
// room for the three layers at the smallest Flower_Size on pictures up to about four
// times as wide as they are tall, and at the default size up to about fifty; on wider
// pictures every pixel works its flowers out itself. Every texel costs the pre pass some
// work, hence no bigger.
constexpr int kCellTableWidth = 256;
constexpr int kCellTableHeight = 192;

// The shader's own switch for its table-only build.
constexpr const char* kFromTableDefine = "PETLA_FROM_TABLE";

// How many texels the cell table of a w × h picture takes with the margins for all the
// body's spring can carry, the stamp row included: the shader's layout (`cellTableFor`)
// counted again, each count rounded up a step and a layer near the pixel limit counted as
// live, so never fewer than the shader's own float arithmetic counts. Infinite for sizes
// or values that describe no table.
double CarriedTableTexels(int w, int h, double flowerSize, double inertia) {
    if (w < 1 || h < 1 || !std::isfinite(flowerSize) || !std::isfinite(inertia)) return INFINITY;
    constexpr double kLayerScale[3] = {1.0, 0.62, 0.4};
    constexpr double kMinCell = 1e-4, kLiveRadius = 0.86, kCellSpan = 0.8 + 1.25 * 0.85;
    constexpr double kSpanLimit = 126.0;
    const double aspect = static_cast<double>(w) / h, px = 1.0 / h;
    const double carry = 0.08 * 1.4 * std::abs(inertia) * 1.001;
    double used = kCellTableWidth;
    for (int layer = 0; layer < 3; ++layer) {
        const double cell = std::max(flowerSize * 2.0 * kLayerScale[layer], kMinCell);
        if (layer == 0) used += (std::floor(aspect / cell) + 2.0) * (std::floor(1.0 / cell) + 2.0);
        if (cell * kLiveRadius < 1.5 * px * 0.999) continue;
        const double marginX = std::min(std::floor(kCellSpan + carry * aspect / cell) + 1.0, kSpanLimit) + 2.0;
        const double marginY = std::min(std::floor(kCellSpan + carry / cell) + 1.0, kSpanLimit) + 2.0;
        used += (std::floor(aspect / cell) + 2.0 + 2.0 * marginX) * (std::floor(1.0 / cell) + 2.0 + 2.0 * marginY);
    }
    return used;
}

constexpr double kCellTableTexels = static_cast<double>(kCellTableWidth) * kCellTableHeight;
}  // namespace

Petla::Petla() : Petla(fx::PetlaSource()) {}

Petla::Petla(const std::string& source, bool cellTable) {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;
    AddParam(ParamOption::Create("Palette", {"Garden", "Candy", "Sunset", "Pastel", "Ivory", "Neon"}, 0));
    AddParam(ParamRange::Create("Flower_Size", 0.06f, {0.015f, 0.25f}));
    AddParam(ParamRange::Create("Density", 0.9f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Petla_Speed", 0.4f, {0.0f, 3.0f}));
    AddParam(ParamRange::Create("Spin", 0.3f, {0.0f, 3.0f}));
    AddParam(ParamRange::Create("Edge_Spill", 0.45f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Body_Tint", 0.6f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Petal_Detail", 0.7f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    if (cellTable) {
        fx::PreSettings table;
        table.fixedWidth = kCellTableWidth;
        table.fixedHeight = kCellTableHeight;
        EnablePre(table);
        EnableMainVariant(kFromTableDefine);
    }
    Setup(source, false, kPreferredDebrisMaterial, kEffectKindPerson);
}

Petla::~Petla() = default;

bool Petla::UseMainVariant(const fx::FxFrame& frame) const {
    // The table is this frame's only when the pre pass drew it at the size the main pass
    // draws at.
    if (!frame.preTex) return false;
    const int w = frame.mainTarget ? frame.mainTarget->width() : frame.hostViewport[2];
    const int h = frame.mainTarget ? frame.mainTarget->height() : frame.hostViewport[3];
    if (w != frame.render.width || h != frame.render.height) return false;
    return CarriedTableTexels(w, h, ParamOr("Flower_Size", NAN), ParamOr("Inertia", NAN)) <= kCellTableTexels;
}

int Petla::PreRowsToDraw(const fx::FxFrame& frame) const {
    // Only where the table surely takes the carried margins is it sure how far it reaches;
    // otherwise every row is drawn.
    const double texels =
        CarriedTableTexels(frame.render.width, frame.render.height, ParamOr("Flower_Size", NAN), ParamOr("Inertia", NAN));
    if (!(texels <= kCellTableTexels)) return 0;
    return static_cast<int>(std::ceil(texels / kCellTableWidth));
}
