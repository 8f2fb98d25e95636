// A debris pass on its own, fed with field textures the test makes: the frame record a
// driver would fill, the debris picture filled in place of the main pass, piece state
// written and read back texel by texel, and the host framebuffer the render draws into.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "DebrisTestAccess.h"
#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "support/GLTest.h"


namespace vyrtest {

// One piece as the state textures hold it.
struct Piece {
    float x = 0, y = 0, vx = 0, vy = 0;            // s0
    float life = 0, grav = 0, angle = 0, spin = 0;  // s1
    float size = 0, sd = 0, spawned = 0, lifeS = 0; // s2
    float z = 0, vz = 0, tilt = 0, tiltSpeed = 0;   // s3
};

// `Material` option values.
enum MaterialOption {
    kNone = 0, kAuto, kFragment, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust, kDigital
};

// A field texture of w × h texels from a function of uv (texel centres) giving RGBA.
GLuint FieldTexture(int w, int h, const std::function<std::array<float, 4>(float u, float v)>& texel);

// A body for the mask field: a disc of radius `radius` (frame heights) at (cx, cy) in uv,
// its large blur going from 1 inside to 0 outside across `soft` frame heights, 0.5 on the
// outline; the small blur is the same at half the width.
struct DiscBody {
    float cx = 0.5f, cy = 0.5f, radius = 0.25f, soft = 0.08f;
    std::array<float, 4> At(float u, float v, float aspect) const;
};

class DebrisRig {
public:
    static constexpr int kFieldW = 96;

    DebrisRig(int width, int height);
    ~DebrisRig();

    // Preparation as the driver runs it; on success the main pass would draw into the picture.
    bool Ensure();
    // Fills the debris picture as the main pass would: one premultiplied colour.
    void FillPicture(float r, float g, float b, float a);
    // Fills the picture from RGBA8 pixels (bottom row first) of the picture's size.
    void FillPicture(const std::vector<uint8_t>& rgba);
    // Ensure, fill the picture with `fill` (opaque grey by default), then one frame of the pass.
    bool Frame(std::array<float, 4> fill = {0.5f, 0.5f, 0.5f, 1.0f});
    // The render alone, of the current state, into the host target.
    void Composite();

    std::vector<Piece> ReadPieces() const;
    void WritePiece(int index, const Piece& piece);
    void WritePieces(const std::vector<Piece>& pieces);
    // Fills the current atlas with one colour, so every piece's picture is known.
    void FillAtlas(float r, float g, float b, float a);

    // Replaces a field texture (the rig owns it). An empty texture leaves the slot unpublished.
    void SetMask(GLuint texture);
    void SetMotion(GLuint texture);
    void SetPhys(GLuint texture);

    float aspect() const { return static_cast<float>(width_) / static_cast<float>(height_); }
    fx::FxFrame frame;
    fx::DebrisPass pass;
    TestTarget host;

private:
    int width_, height_;
    ffglex::FFGLScreenQuad quad_;
    GLuint blank_ = 0;
    GLuint mask_ = 0, motion_ = 0, phys_ = 0;
};

int CountAlive(const std::vector<Piece>& pieces);

}  // namespace vyrtest
