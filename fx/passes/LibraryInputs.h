// The textures and uniforms of the shader library, bound for any program compiled with
// it (the main program, and the pre and state programs), from one table of fixed units.
// A sampler whose texture this frame did not produce reads a 1 × 1 transparent texture,
// so every sampler of the library always has a valid texture.
#pragma once

#include "fx/FxDraw.h"
#include "fx/passes/FxFrame.h"

namespace fx {

// Fixed texture units of the programs built with the shader library.
enum LibraryUnit : GLuint {
    kUnitInput = 0,
    kUnitMaskField = 1,
    kUnitSpriteTable = 2,
    kUnitMotionField = 3,
    kUnitPreTex = 4,
    kUnitPhysField = 5,
    kUnitRevealField = 6,
    kUnitSpriteTex = 7,
    kUnitStateTex = 8,
    kUnitEchoTex0 = 9,  // to 12
    kUnitInertiaField = 15,
};

class LibraryInputs {
public:
    // Makes the blank texture on first need; false when it cannot be made.
    bool Ensure();
    void Release();

    // Adds every library texture and uniform of this frame to a draw record.
    void AddTo(FxDraw& draw, const FxFrame& frame) const;

    FxTextureRef blank() const { return FxTextureRef{blank_}; }

private:
    GLuint blank_ = 0;
};

}  // namespace fx
