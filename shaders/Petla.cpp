#include "shaders/Petla.h"

#include "shaders/FlowerTable.h"
#include "shaders/PetlaSource.h"

#include <algorithm>
#include <cmath>

namespace {
// Debris preset the effect prefers when Material is "Auto".
constexpr int kPreferredDebrisMaterial = 2;
constexpr int kEffectKindPerson = 0;
// The shader's build without the volume shading, for frames whose Volume_3D leaves the
// picture as it is: llvmpipe runs every line of a program for every pixel, whatever its
// branches decide, and the volume shading is a third of what each pixel costs.
constexpr const char* kFlatDefine = "PETLA_FLAT";
// Volume_3D at or below this leaves the picture untouched.
constexpr float kVolumeOff = 0.001f;

// The cells each layer draws as quads: every cell whose flower, wherever the body's spring
// carries it, could reach into a w × h picture (the rules are the flower table's). The
// shader's own arithmetic is in single precision; every bound here is widened by a cell, so
// no cell it could count is missed.
struct FlowerCells {
    double first[flowers::kLayers][2] = {};  // id of each layer's first cell
    int columns[flowers::kLayers] = {};
    int rows[flowers::kLayers] = {};
};

// A picture that would need more quads than the main pass draws (no host size with
// Flower_Size in its range comes near) draws no flowers rather than some.
constexpr double kMaxFlowerCells = fx::MainPass::kMaxSprites;

FlowerCells FlowerCellsFor(int w, int h, double flowerSize, double inertia) {
    FlowerCells cells;
    if (w < 1 || h < 1 || !std::isfinite(flowerSize) || !std::isfinite(inertia)) return cells;
    const double extent[2] = {static_cast<double>(w) / h, 1.0}, px = 1.0 / h;
    const double carry = flowers::kDisplacementLimit * flowers::kMassLimit * std::abs(inertia);
    double total = 0.0;
    for (int layer = 0; layer < flowers::kLayers; ++layer) {
        const double cell = flowers::LayerCell(layer, static_cast<float>(flowerSize));
        // A layer whose largest flower is under the pixel limit shows nothing.
        if (cell * flowers::kLargestRadius < flowers::kPixelLimit * px * 0.999) continue;
        const double reach = cell * flowers::kLargestRadius * flowers::kReach;
        double span[2];
        for (int axis = 0; axis < 2; ++axis) {
            // A centre lies within the centre span of its cell, then moves by up to the carry.
            const double along = carry * (axis == 0 ? extent[0] : 1.0);
            const double lo =
                std::floor((-reach - along) / cell - (flowers::kCentreLow + flowers::kCentreSpan)) - 1.0;
            const double hi = std::ceil((extent[axis] + reach + along) / cell - flowers::kCentreLow) + 1.0;
            cells.first[layer][axis] = lo;
            span[axis] = hi - lo + 1.0;
        }
        if (!(span[0] * span[1] + total <= kMaxFlowerCells)) return FlowerCells{};
        cells.columns[layer] = static_cast<int>(span[0]);
        cells.rows[layer] = static_cast<int>(span[1]);
        total += span[0] * span[1];
    }
    return cells;
}

}  // namespace

Petla::Petla() : Petla(fx::PetlaSource()) {}

Petla::Petla(const std::string& source, bool sprites) {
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
    if (sprites) {
        EnableSprites();
        // The pixel stays transparent where there is neither body nor flower (petla.glsl).
        EnableTiledFinish();
        EnableMainVariant(kFlatDefine);
    }
    Setup(source, false, kPreferredDebrisMaterial, kEffectKindPerson);
}

Petla::~Petla() = default;

bool Petla::UseMainVariant(const fx::FxFrame& /*frame*/) const {
    return !(ParamOr("Volume_3D", 1.0f) > kVolumeOff);
}

int Petla::SpriteCount(const fx::FxFrame& /*frame*/, int w, int h, fx::FxDraw& draw) const {
    const FlowerCells cells = FlowerCellsFor(w, h, ParamOr("Flower_Size", NAN), ParamOr("Inertia", NAN));
    static constexpr const char* kUniforms[flowers::kLayers] = {"flowerCells0", "flowerCells1", "flowerCells2"};
    int first = 0;
    for (int layer = 0; layer < flowers::kLayers; ++layer) {
        draw.Set(kUniforms[layer], static_cast<float>(cells.first[layer][0]), static_cast<float>(cells.first[layer][1]),
                 static_cast<float>(cells.columns[layer]), static_cast<float>(first));
        first += cells.columns[layer] * cells.rows[layer];
    }
    return first;
}
