// Vyr Petla: three layers of animated flowers grown over the performer. All the work is
// the framework's; this class registers the effect's nine parameters and its shader.
#pragma once

#include "fx/FXBase.h"

#include <string>

class Petla : public fx::FXBase {
public:
    Petla();
    ~Petla() override;

    // The build without the volume shading, when Volume_3D is off.
    bool UseMainVariant(const fx::FxFrame& frame) const override;
    // One quad per cell of each layer a flower could reach the picture from.
    int SpriteCount(const fx::FxFrame& frame, int w, int h, fx::FxDraw& draw) const override;

protected:
    // The same effect and parameters on another flower source, for tests and benchmarks
    // that compare a variant of the shader with the real one. Without `sprites` the flowers
    // are not drawn as quads and the shader's own main does all, for a source that draws
    // every flower per pixel (the plain reference).
    explicit Petla(const std::string& source, bool sprites = true);
};
