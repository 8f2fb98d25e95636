// A small framework effect with one of the memory services switched on, driven frame
// by frame into a full-float host target so its output can be read back exactly.
#pragma once

#include <array>
#include <vector>

#include "fx/FxTarget.h"
#include "support/EffectHarness.h"
#include "support/GLTest.h"

namespace vyrtest {

// An opaque picture of one colour, (r, g, b) as bytes.
inline GLuint SolidTexture(int width, int height, uint8_t r, uint8_t g = 0, uint8_t b = 0) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b, pixels[i + 3] = 255;
    return MakeTexture(width, height, pixels);
}

// One texel of a framework target, as floats.
inline std::array<float, 4> TargetTexel(const fx::FxTarget& target, int x, int y) {
    std::array<float, 4> texel{};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, texel.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return texel;
}

struct EffectRun {
    TestEffect effect;
    TestTarget host;
    bool ready = false;

    EffectRun(const TestEffect::Options& options, int width, int height)
        : effect(options), host(width, height, GL_RGBA32F) {
        ready = InitEffect(effect, width, height);
    }
    ~EffectRun() {
        host.Destroy();
        effect.DeInitGL();
    }

    // One host frame of `input` (content w × h in an allocation hw × hh) at host time `time`.
    FFResult Frame(GLuint input, int w, int h, double time, int hw = 0, int hh = 0) {
        return ProcessFrame(effect, host, input, w, h, hw, hh, time);
    }
    // One frame of a solid 8 × 8 input whose red byte is `red`.
    FFResult SolidFrame(uint8_t red, double time) {
        const GLuint input = SolidTexture(8, 8, red);
        const FFResult result = Frame(input, 8, 8, time);
        glDeleteTextures(1, &input);
        return result;
    }
    // The host pixel at (x, y), bottom row first.
    std::array<float, 4> Pixel(int x, int y) const {
        const std::vector<float> texels = host.ReadFloat();
        const float* p = &texels[(static_cast<size_t>(y) * host.width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // A new host size: the live viewport of the next frame.
    void ResizeHost(int width, int height) {
        host.Destroy();
        host.Create(width, height, GL_RGBA32F);
    }
};

}  // namespace vyrtest
