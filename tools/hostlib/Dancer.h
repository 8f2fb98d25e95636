// builtin:dancer, the default input: a procedurally animated figure drawn on the CPU so the
// effect can be seen with no footage at all. Premultiplied over transparency with a soft,
// slightly flickering edge like a real key; the same time always gives the same picture.
#pragma once

#include <memory>
#include <string>

#include "hostlib/FrameSource.h"

namespace vyr::host {

class Dancer : public FrameSource {
public:
    static constexpr int kDefaultWidth = 640;
    static constexpr int kDefaultHeight = 360;
    static constexpr double kDefaultFps = 30.0;
    static constexpr double kLoopSeconds = 2.0;  // one bar at 120 bpm

    int naturalWidth() const override { return kDefaultWidth; }
    int naturalHeight() const override { return kDefaultHeight; }
    double naturalFps() const override { return kDefaultFps; }
    double duration() const override { return -1.0; }  // dances for ever
    void SetOutputSize(int width, int height) override;
    bool FrameAt(double seconds, Image& picture) override;

    // Draws the figure at `seconds` into `picture` (which sets the size).
    static void Draw(double seconds, Image& picture);

private:
    int width_ = kDefaultWidth;
    int height_ = kDefaultHeight;
};

// The built-in input `input` names ("builtin:dancer"); nullptr when it names no built-in one.
// Usage errors for an unknown built-in name and for a filter graph, which applies to footage.
std::unique_ptr<FrameSource> OpenBuiltin(const std::string& input, const std::string& filterGraph);

}  // namespace vyr::host
