// Drives an FXBase effect in process the way the kit's dispatch does: GL initialisation
// with a viewport, time and parameters, and one processing call into a host target.
#pragma once

#include <string>
#include <vector>

#include "fx/FXBase.h"
#include "support/GLTest.h"

namespace vyrtest {

// A small effect of the tests' own, built on the framework with chosen switches.
class TestEffect : public fx::FXBase {
public:
    struct Options {
        std::string source = "void main() { fragColor = srcPM( i_uv / maxUV ); }\n";
        bool make3D = false;
        int effectKind = 0;
        int preferredDebris = 0;
        bool pre = false;
        bool state = false;
        fx::PreSettings preSettings;      // used when `pre` is set
        fx::StateSettings stateSettings;  // used when `state` is set
        fx::HistorySettings history{0};   // frame count 0: no history
        bool ownMotionSens = false;
        const char* extraParam = nullptr;  // a ranged parameter registered before Setup
        const char* mainVariant = nullptr;  // the define of a second build of the main program
        bool sprites = false;               // EnableSprites; `spriteCount` of them a frame
    };
    explicit TestEffect(const Options& options);

    // Whether frames draw with the second build (Options::mainVariant).
    bool useMainVariant = false;
    bool UseMainVariant(const fx::FxFrame& /*frame*/) const override { return useMainVariant; }
    // How many sprites frames draw (Options::sprites).
    int spriteCount = 0;
    int SpriteCount(const fx::FxFrame& /*frame*/, int /*w*/, int /*h*/, fx::FxDraw& /*draw*/) const override {
        return spriteCount;
    }
};

// Initialises `effect` for GL with a viewport of width × height; false on failure.
bool InitEffect(fx::FXBase& effect, int width, int height);
bool SetParam(fx::FXBase& effect, const char* name, float value);

// One host frame: binds `host`, sets the viewport to it, sets the time and processes
// `input` (content w × h inside an allocation hw × hh).
FFResult ProcessFrame(fx::FXBase& effect, TestTarget& host, GLuint input, int w, int h, int hw = 0, int hh = 0,
                      double time = 0.0);
// The same into `viewport` of `host` (x, y, width, height), which may be larger; the input
// record's content size is the viewport's.
FFResult ProcessFrameInto(fx::FXBase& effect, TestTarget& host, const GLint viewport[4], GLuint input, int hw,
                          int hh, double time);

// Every texel of a framework target as RGBA floats, bottom row first (a two-channel
// target reads b = 0, a = 1).
std::vector<float> ReadTarget(const fx::FxTarget& target);

// Pixels of a premultiplied disc (centre cx, cy and radius r in pixels) with a
// one-pixel soft edge, colour (r, g, b) straight, over transparency. Bottom row first.
std::vector<uint8_t> DiscPixels(int width, int height, float cx, float cy, float radius, uint8_t r, uint8_t g,
                                uint8_t b);

// Names of every live GL object of the common kinds among the first `limit` names.
struct GLNameCensus {
    std::vector<GLuint> textures, framebuffers, programs, shaders, buffers, vertexArrays;
    static GLNameCensus Take(GLuint limit = 4096);
    bool operator==(const GLNameCensus& o) const {
        return textures == o.textures && framebuffers == o.framebuffers && programs == o.programs &&
               shaders == o.shaders && buffers == o.buffers && vertexArrays == o.vertexArrays;
    }
    size_t Total() const {
        return textures.size() + framebuffers.size() + programs.size() + shaders.size() + buffers.size() +
               vertexArrays.size();
    }
};

// Writes RGBA8 pixels as a PNG when VYR_TEST_DUMP names a folder (for looking at a
// failing picture); does nothing otherwise.
void DumpPicture(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba);

// RGBA8 pictures (bottom row first) as PNG files with stored (uncompressed) deflate
// blocks. ReadPng reads back what WritePng writes, and nothing more general: 8-bit RGBA,
// no interlace, filter 0, stored blocks. Both return false on any failure.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba);

}  // namespace vyrtest
