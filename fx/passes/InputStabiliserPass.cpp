/*
 * Keeps the steadied host picture in a ping-pong pair of RGBA8 targets. Ensure sizes the pair for
 * the frame. Run draws from the host picture and the pair's current member into the other member,
 * flips the pair, and publishes the result as the working input. Reallocation, and activation
 * after a frame without the pass, reset the warm-up the shader is given.
 */
#include "fx/passes/InputStabiliserPass.h"

#include <algorithm>
#include <cmath>

#include "fx/ShaderText.h"
#include "fx/passes/InputTilesPass.h"

namespace fx {

// Edge_Smooth 1 at 60 fps (dt 1/60) gives 1 − 0.9¹ = 0.1; at 30 fps the exponent is 2, giving 1 −
// 0.81 = 0.19, the same decay per second. Edge_Smooth 0 makes the base 0 and amin 1 for any
// positive dt, while dt 0 gives amin 0.
double StabiliserAmin(float edgeSmooth, float dt) {
    const float base = 0.9f * edgeSmooth;
    const float exponent = 60.0f * dt;
    return 1.0 - std::pow(static_cast<double>(base), static_cast<double>(exponent));
}

bool InputStabiliserPass::Init() {
    return CompileTiled(program_, ShaderTextOrEmpty("fx/passes/input_stabiliser.glsl"));
}

FxSize InputStabiliserPass::SizeFor(const FxFrame& frame) {
    FxSize size = frame.inputAllocated;
    if (frame.scale < 0.999f) {
        size.width = std::min(size.width, frame.render.width);
        size.height = std::min(size.height, frame.render.height);
    }
    return size;
}

bool InputStabiliserPass::Activate() {
    // True only on the first frame of a run of active frames; later calls return false until
    // Deactivate.
    const bool activated = !activeLastFrame_;
    activeLastFrame_ = true;
    if (activated) warmup_.Reset();
    return activated;
}

bool InputStabiliserPass::Ensure(const FxFrame& frame, bool* reallocated) {
    *reallocated = false;
    const FxSize size = SizeFor(frame);
    if (size == size_ && pair_.member[0].valid()) return pair_.valid();
    // The size is recorded even on failure; target 0 being invalid makes the next frame retry.
    size_ = size;
    *reallocated = true;
    warmup_.Reset();
    // Cleared: where the input is transparent the shader falls back to the previous colour.
    return pair_.Allocate(size.width, size.height, GL_RGBA8, true);
}

void InputStabiliserPass::Run(FxFrame& frame, const TileGrid* tiles) {
    // Reads the current member and writes the other, so the flip after the draw makes this frame's
    // output current for the next frame.
    const double amin = StabiliserAmin(frame.params.edgeSmooth, frame.dt);
    DrawTiledPass(FxDraw("input stabiliser", program_, pair_.Other())
                      .Texture(0, "inputTexture", frame.input)
                      .Texture(1, "prevTex", pair_.Current().texture())
                      .Set("amin", static_cast<float>(amin))
                      .Set("warm", warmup_.Warm()),
                  tiles, InputTilesPass::kInputStabiliser, *frame.quad);
    pair_.Flip();
    warmup_.Ran();
    frame.workingInput = FxTextureRef{pair_.Current().texture()};
    frame.workingInputFinite = true;  // RGBA8
}

void InputStabiliserPass::Release() {
    program_.Release();
    pair_.Release();
    size_ = FxSize{};
    warmup_ = FxWarmup{};
    activeLastFrame_ = false;
}

}  // namespace fx
