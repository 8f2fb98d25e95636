/*
 * Runs an FXBase effect inside a test the way a host would, and moves the pictures around it.
 * TestEffect turns an Options record into framework switches before its one Setup call. InitEffect
 * and SetParam prepare an effect. Both frame functions build a one-input texture record and pass
 * it to ProcessRecord, which checks that each frame leaves the host's GL state and error flag as
 * it found them. ReadTarget and DiscPixels produce pixel data bottom row first, and WritePng,
 * ReadPng and DumpPicture move RGBA8 pictures to and from minimal PNG files.
 */
#include "support/EffectHarness.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace vyrtest {

// Every switch is applied before Setup, which receives the source, the 3D flag, the debris
// preference and the effect kind; a history of zero frames enables nothing, and each added
// parameter starts at 0.5 within 0 to 1.
TestEffect::TestEffect(const Options& options) {
    if (options.ownMotionSens) AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.0f, 1.0f}));
    if (options.extraParam) AddParam(ffglqs::ParamRange::Create(options.extraParam, 0.5f, {0.0f, 1.0f}));
    if (options.pre) EnablePre(options.preSettings);
    if (options.state) EnableState(options.stateSettings);
    if (options.history.frameCount > 0) EnableHistory(options.history);
    if (options.mainVariant) EnableMainVariant(options.mainVariant);
    if (options.sprites) EnableSprites();
    Setup(options.source, options.make3D, options.preferredDebris, options.effectKind);
}

bool InitEffect(fx::FXBase& effect, int width, int height) {
    FFGLViewportStruct viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    if (effect.InitGL(&viewport) != FF_SUCCESS) return false;
    // The viewport is handed to the effect only after InitGL succeeded; on failure false comes
    // back without it.
    effect.SetViewport(viewport);
    return true;
}

bool SetParam(fx::FXBase& effect, const char* name, float value) {
    const int index = effect.FindParamIndex(name);
    // An unknown name gives a negative index, so the short-circuit returns false without calling
    // SetFloatParameter.
    return index >= 0 && effect.SetFloatParameter(static_cast<uint32_t>(index), value) == FF_SUCCESS;
}

namespace {
// One processing call with `record` as the input, into `viewport` of `host`.
FFResult ProcessRecord(fx::FXBase& effect, TestTarget& host, const GLint viewport[4], FFGLTextureStruct& record,
                       double time) {
    FFGLTextureStruct* records[1] = {&record};
    ProcessOpenGLStruct process{1, records, host.framebuffer};
    // Binding and viewport are set before the snapshot so the captured state is the host's own,
    // which the effect must restore exactly.
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    effect.SetTime(time);
    // Every frame of every test: the host's state comes back exactly, and no GL error is left.
    const GLStateSnapshot before = GLStateSnapshot::Capture();
    const FFResult result = effect.ProcessOpenGL(&process);
    EXPECT_EQ(GLStateSnapshot::Capture(), before) << "GL state changed by a frame";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "GL error left by a frame";
    // The unbind follows both checks, so it cannot hide a binding the effect changed.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return result;
}
}  // namespace

FFResult ProcessFrame(fx::FXBase& effect, TestTarget& host, GLuint input, int w, int h, int hw, int hh,
                      double time) {
    // A zero hw or hh means no padding: for w = 100 and hw = 0 the recorded allocation width is
    // 100.
    FFGLTextureStruct record{static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                             static_cast<uint32_t>(hw ? hw : w), static_cast<uint32_t>(hh ? hh : h), input};
    const GLint viewport[4] = {0, 0, host.width, host.height};
    return ProcessRecord(effect, host, viewport, record, time);
}

FFResult ProcessFrameInto(fx::FXBase& effect, TestTarget& host, const GLint viewport[4], GLuint input, int hw,
                          int hh, double time) {
    // Content size comes from the viewport, hw and hh as given, so a 64 × 32 viewport inside a 256
    // × 256 host records 64 × 32 content.
    FFGLTextureStruct record{static_cast<uint32_t>(viewport[2]), static_cast<uint32_t>(viewport[3]),
                             static_cast<uint32_t>(hw), static_cast<uint32_t>(hh), input};
    return ProcessRecord(effect, host, viewport, record, time);
}

std::vector<float> ReadTarget(const fx::FxTarget& target) {
    std::vector<float> texels(static_cast<size_t>(target.width()) * target.height() * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    glReadPixels(0, 0, target.width(), target.height(), GL_RGBA, GL_FLOAT, texels.data());
    // The read framebuffer goes back to 0, not to whatever was bound before.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return texels;
}

std::vector<uint8_t> DiscPixels(int width, int height, float cx, float cy, float radius, uint8_t r, uint8_t g,
                                uint8_t b) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            // Coverage falls linearly across one pixel at the radius: for radius 3, a pixel centre
            // 3 away gets a = 0.5, so red 255 becomes 128 (lround of 127.5) and alpha 128, keeping
            // colour premultiplied.
            const float a = std::fmin(std::fmax(radius - d + 0.5f, 0.0f), 1.0f);
            // Row y sits at offset y × width, so the first row in memory is the bottom row.
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(std::lround(r * a));
            p[1] = static_cast<uint8_t>(std::lround(g * a));
            p[2] = static_cast<uint8_t>(std::lround(b * a));
            p[3] = static_cast<uint8_t>(std::lround(255 * a));
        }
    return pixels;
}

GLNameCensus GLNameCensus::Take(GLuint limit) {
    GLNameCensus census;
    // Name 0 is never an object, so probing starts at 1; each list comes out ascending, which lets
    // operator== compare censuses element by element.
    for (GLuint name = 1; name < limit; ++name) {
        if (glIsTexture(name)) census.textures.push_back(name);
        if (glIsFramebuffer(name)) census.framebuffers.push_back(name);
        if (glIsProgram(name)) census.programs.push_back(name);
        if (glIsShader(name)) census.shaders.push_back(name);
        if (glIsBuffer(name)) census.buffers.push_back(name);
        if (glIsVertexArray(name)) census.vertexArrays.push_back(name);
    }
    return census;
}

namespace {
// Bitwise CRC-32 as PNG chunks use it; the caller applies the final inversion.
uint32_t Crc(const uint8_t* data, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is xored in only then.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}
void Be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
// Length counts only the data, while the CRC covers the four type bytes and the data, which is why
// both are gathered into body first.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    Be32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    Be32(out, Crc(body.data(), body.size()) ^ 0xFFFFFFFFu);
}
}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return false;
    // Top row first in the file, each row behind filter byte 0.
    std::vector<uint8_t> raw;
    // Rows are walked from the top so the file gets the top row first, while the input is bottom
    // row first.
    for (int y = height - 1; y >= 0; --y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + static_cast<long>(y) * width * 4,
                   rgba.begin() + static_cast<long>(y + 1) * width * 4);
    }
    // zlib stream header, then stored deflate blocks, then the Adler-32 of the uncompressed bytes.
    std::vector<uint8_t> z = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
    for (size_t pos = 0; pos < raw.size();) {
        // A stored block holds at most 65535 bytes: a 2 × 1 picture gives 9 raw bytes and one
        // final block with LEN bytes 09 00 and NLEN bytes F6 FF.
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        z.push_back(pos + n >= raw.size() ? 1 : 0);
        z.push_back(n & 255), z.push_back(n >> 8), z.push_back(~n & 255), z.push_back((~n >> 8) & 255);
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    }
    Be32(z, (b << 16) | a);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    Be32(header, width), Be32(header, height);
    // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace methods 0.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // The close result counts too, since buffered bytes may fail to reach the file only then.
    return std::fclose(f) == 0 && written;
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> file;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) file.insert(file.end(), buffer, buffer + n);
    std::fclose(f);
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    };
    if (file.size() < 8 || std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    std::vector<uint8_t> z;
    width = height = 0;
    // Each chunk is 12 bytes plus its data; a length running past the file end fails, and other
    // chunk types are skipped, with no CRC checked.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32(at);
        if (length > file.size() - at - 12) return false;
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = &file[at + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // Accepts only what WritePng writes: a 13-byte header with bit depth 8, colour type 6
            // and no interlace.
            if (length != 13 || data[8] != 8 || data[9] != 6 || data[12] != 0) return false;
            width = static_cast<int>(be32(at + 8));
            height = static_cast<int>(be32(at + 12));
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            z.insert(z.end(), data, data + length);
        }
        at += 12 + length;
    }
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || z.size() < 2) return false;
    std::vector<uint8_t> raw;
    // Skips the two-byte zlib header and copies stored blocks up to the final one; the Adler-32
    // trailer is not checked.
    for (size_t at = 2; at + 5 <= z.size();) {
        const bool last = z[at] & 1;
        if ((z[at] >> 1) != 0) return false;  // only stored blocks
        const size_t n = z[at + 1] | z[at + 2] << 8;
        if (at + 5 + n > z.size()) return false;
        raw.insert(raw.end(), z.begin() + at + 5, z.begin() + at + 5 + n);
        at += 5 + n;
        if (last) break;
    }
    const size_t stride = static_cast<size_t>(width) * 4 + 1;
    // Each row is one filter byte plus width × 4 bytes: for width 2 the stride is 9, so height 3
    // needs exactly 27 bytes.
    if (raw.size() != stride * height) return false;
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    for (int row = 0; row < height; ++row) {
        // Only filter type 0 is accepted, and rows are flipped back so the output is bottom row
        // first.
        if (raw[row * stride] != 0) return false;
        std::copy(raw.begin() + row * stride + 1, raw.begin() + (row + 1) * stride,
                  rgba.begin() + static_cast<long>(height - 1 - row) * width * 4);
    }
    return true;
}

void DumpPicture(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba) {
    // With VYR_TEST_DUMP unset nothing is written, and a failed write is not reported.
    const char* folder = std::getenv("VYR_TEST_DUMP");
    if (folder) WritePng(std::string(folder) + "/" + name + ".png", width, height, rgba);
}

}  // namespace vyrtest
