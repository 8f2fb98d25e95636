#include "fx/passes/PrePass.h"

#include <algorithm>
#include <cmath>

#include "ffgl/ffglqs/Plugin.h"
#include "fx/passes/LibraryInputs.h"

namespace fx {

namespace {
// Below this many rendered rows the pre pass runs at the full render size; above it, it
// never drops under this many rows: smooth parts still need that much detail.
constexpr float kPreMinRows = 720.0f;
constexpr double kPreMinBudget = 4096.0;
}  // namespace

FxSize PreSizeFor(const RenderSize& render, const PreSettings& settings) {
    if (settings.fixedWidth > 0) return FxSize{settings.fixedWidth, settings.fixedHeight};
    const float height = static_cast<float>(render.height);
    float scale = settings.scale;
    float rows = height * scale;
    if (render.heightBeforeMinimum > static_cast<int>(kPreMinRows)) {
        if (!(rows >= kPreMinRows)) {
            scale = kPreMinRows / height;
            rows = height * scale;
        }
    } else if (!(rows >= height)) {
        scale = 1.0f;
        rows = height;
    }
    const FxSize size{ScaledSide(render.width, scale), RoundedSide(rows)};
    return CapPixels(size, std::max(kPreMinBudget, settings.pixelBudget));
}

GLenum PreFormatFor(const PreSettings& settings) { return settings.fixedWidth > 0 ? GL_RGBA32F : GL_RGBA16F; }

void PrePass::Run(FxFrame& frame, ffglqs::Plugin& kit, const LibraryInputs& library) {
    if (!program_.IsReady()) return;
    const FxSize size = PreSizeFor(frame.render, settings_);
    if (size != size_ || !target_.valid()) {
        target_.Release();
        size_ = FxSize{};
        if (!target_.Allocate(size.width, size.height, PreFormatFor(settings_))) return;
        size_ = size;
    }

    // `preTex` itself stays blank here (it is the target); `preTexel` is already this one's.
    frame.preSize = size_;
    FxDraw draw("pre", program_, target_);
    library.AddTo(draw, frame);
    draw.Set("resolution", static_cast<float>(frame.render.width), static_cast<float>(frame.render.height));
    {
        FxDrawScope scope(draw);
        kit.SendClockUniforms(program_);
        kit.SendParams(program_);
        scope.Draw(*frame.quad);
    }
    frame.preTex = FxTextureRef{target_.texture()};
}

void PrePass::Release() {
    program_.Release();
    target_.Release();
    size_ = FxSize{};
}

}  // namespace fx
