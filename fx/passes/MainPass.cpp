#include "fx/passes/MainPass.h"

#include "fx/FXBase.h"

namespace fx {

void MainPass::Run(FxFrame& frame, FXBase& effect, FxProgram& program, const LibraryInputs& library) {
    FxDraw draw = frame.mainTarget ? FxDraw("main", program, *frame.mainTarget)
                                   : FxDraw("main", program, frame.hostViewport);
    if (frame.mainTarget) {
        // Offscreen: transparent first, and the effect sees the target's size.
        draw.clear = true;
        draw.Set("resolution", static_cast<float>(frame.mainTarget->width()),
                 static_cast<float>(frame.mainTarget->height()));
    }
    library.AddTo(draw, frame);
    if (effect.genericInertiaSwitch()) draw.Set("fxInertiaPre", frame.bigOutput ? 1.0f : 0.0f);

    FxDrawScope scope(draw);
    if (effect.brandSwitch()) effect.BrandUniforms(program.GetGLID());
    effect.BeforeDraw();
    scope.Draw(*frame.quad);
    effect.AfterDraw();
    if (effect.brandSwitch()) effect.BrandFinish();
}

}  // namespace fx
