// The rules of where Vyr Petla's flowers lie, how large they grow and how far the body's
// spring carries them, declared once. The flower shader reads them as defines
// (FlowerDefines); the quads' cell bound (Petla::SpriteCount) and the tests read them here.
#pragma once

#include <string>

#include "fx/passes/PhysicsPass.h"

namespace flowers {

constexpr int kLayers = 3;
// Each layer's cell edge is Flower_Size × kCellPerSize × its scale: larger flowers below,
// smaller ones over them.
constexpr double kCellPerSize = 2.0;
constexpr double kLayerScale[kLayers] = {1.0, 0.62, 0.4};
// Smallest cell edge: keeps the grid finite when Flower_Size is at or near zero; every
// flower of such a cell is below the pixel limit anyway.
constexpr double kMinCell = 1e-4;
// A centre lies kCentreLow + kCentreSpan × (its hash) cell edges into its cell on each
// axis: the middle 60 % of the cell.
constexpr double kCentreLow = 0.2;
constexpr double kCentreSpan = 0.6;
// Radius at full growth and presence, in cell edges: kRadiusLow + kRadiusSpan × (its hash).
constexpr double kRadiusLow = 0.5;
constexpr double kRadiusSpan = 0.35;
// Mass, the factor on the spring's displacement at the centre: kMassLow + kMassSpan × (its
// hash), so neighbouring flowers lag and overshoot by different amounts.
constexpr double kMassLow = 0.6;
constexpr double kMassSpan = 0.8;
// Beyond this many radii neither a flower nor its contact shadow draws anything.
constexpr double kReach = 1.25;
// A flower whose radius is under this many pixels is not drawn.
constexpr double kPixelLimit = 1.5;
// Added per layer to a cell's id before its first hash, so the layers' grids differ.
constexpr double kLayerHash = 37.17;
// The body physics clamps the spring's displacement to this much of the picture on each
// axis; Inertia scales it, up to 2.
constexpr double kDisplacementLimit = fx::PhysicsPass::kMaxDisplacement;

// The largest radius, in cell edges, and the heaviest flower's mass.
constexpr double kLargestRadius = kRadiusLow + kRadiusSpan;
constexpr double kMassLimit = kMassLow + kMassSpan;

// The cell edge of `layer` for a Flower_Size, in single precision as the shader works it out.
inline float LayerCell(int layer, float flowerSize) {
    const float cell = flowerSize * static_cast<float>(kCellPerSize) * static_cast<float>(kLayerScale[layer]);
    return cell > static_cast<float>(kMinCell) ? cell : static_cast<float>(kMinCell);
}

// The table as GLSL defines, one line each: FLOWER_CELL_PER_SIZE, FLOWER_LAYER_SCALES (a
// float[3] constructor), FLOWER_MIN_CELL, FLOWER_CENTRE_LOW, FLOWER_CENTRE_SPAN,
// FLOWER_RADIUS_LOW, FLOWER_RADIUS_SPAN, FLOWER_MASS_LOW, FLOWER_MASS_SPAN, FLOWER_REACH,
// FLOWER_PIXEL_LIMIT and FLOWER_LAYER_HASH. Each number is written as the shortest text
// that reads back as the same double, so the shader sees the literal the table holds.
std::string FlowerDefines();

}  // namespace flowers
