#include "shaders/Petla.h"

#include "shaders/PetlaSource.h"

namespace {
// Debris preset the effect prefers when Material is "Auto".
constexpr int kPreferredDebrisMaterial = 2;
constexpr int kEffectKindPerson = 0;
}  // namespace

Petla::Petla() : Petla(fx::PetlaSource()) {}

Petla::Petla(const std::string& source) {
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
    Setup(source, false, kPreferredDebrisMaterial, kEffectKindPerson);
}

Petla::~Petla() = default;
