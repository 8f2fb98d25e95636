#include "shaders/Petla.h"

#include "shaders/PetlaSource.h"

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
    }
    Setup(source, false, kPreferredDebrisMaterial, kEffectKindPerson);
}

Petla::~Petla() = default;
