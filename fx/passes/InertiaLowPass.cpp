/*
 * Low-passes the physics field into an RGBA16F target at the field size on big outputs when
 * inertia is above zero, then publishes that target as `inertiaField`; Allocate must succeed
 * before Run draws anything.
 */
#include "fx/passes/InertiaLowPass.h"

#include <algorithm>

#include "fx/ShaderText.h"

namespace fx {

bool InertiaLowPass::Init() {
    return CompileFramework(program_, ShaderTextOrEmpty("fx/passes/inertia_lowpass.glsl"));
}

bool InertiaLowPass::Allocate(FxSize field) {
    target_.Release();
    return target_.Allocate(field.width, field.height, GL_RGBA16F);
}

void InertiaLowPass::Run(FxFrame& frame) {
    if (!frame.bigOutput || !target_.valid()) return;
    if (frame.params.inertia > 0.0f) {
        // Height over width of the host viewport, with the width held at 1 or more so a zero-wide
        // viewport cannot divide by zero; 1920 × 1080 gives 0.5625.
        const float aspect = static_cast<float>(frame.hostViewport[3]) /
                             static_cast<float>(std::max(1, frame.hostViewport[2]));
        RunDraw(FxDraw("inertia low-pass", program_, target_)
                    .Texture(0, "physTex", frame.physField)
                    .Set("aspYX", aspect),
                *frame.quad);
    }
    // Published even when inertia is 0 and nothing was drawn this frame.
    frame.inertiaField = FxTextureRef{target_.texture()};
}

void InertiaLowPass::Release() {
    program_.Release();
    target_.Release();
}

}  // namespace fx
