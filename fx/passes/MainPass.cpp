#include "fx/passes/MainPass.h"

#include "fx/FXBase.h"

namespace fx {

void MainPass::Run(FxFrame& frame, FXBase& effect, FxProgram& kitProgram, const LibraryInputs& library,
                   bool useVariant) {
    const bool variant = useVariant && variant_.IsReady();
    FxProgram& program = variant ? variant_ : kitProgram;
    FxDraw draw = frame.mainTarget ? FxDraw("main", program, *frame.mainTarget)
                                   : FxDraw("main", program, frame.hostViewport);
    if (frame.mainTarget) {
        // Offscreen: transparent first, and the effect sees the target's size.
        draw.clear = true;
        draw.Set("resolution", static_cast<float>(frame.mainTarget->width()),
                 static_cast<float>(frame.mainTarget->height()));
    } else {
        // Into the host's framebuffer: the effect sees the viewport it draws into, which
        // the passes before it were sized from too. The host's viewport record can lag
        // behind it (a host that resized without telling the plugin).
        draw.Set("resolution", static_cast<float>(frame.hostViewport[2]), static_cast<float>(frame.hostViewport[3]));
    }
    library.AddTo(draw, frame);
    if (effect.genericInertiaSwitch()) draw.Set("fxInertiaPre", frame.bigOutput ? 1.0f : 0.0f);

    FxDrawScope scope(draw);
    if (variant) {
        effect.SendClockUniforms(variant_);
        effect.SendParams(variant_);
    }
    if (effect.brandSwitch()) effect.BrandUniforms(program.GetGLID());
    effect.BeforeDraw();
    scope.Draw(*frame.quad);
    effect.AfterDraw();
    if (effect.brandSwitch()) effect.BrandFinish();
}

}  // namespace fx
