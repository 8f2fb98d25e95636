// Test support for real GL: one headless GL 4.1 core context per test process, small
// render targets, pixel read-back, and a snapshot of the GL state a host relies on.
#pragma once

#include "platform/GL.h"
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vyrtest {

// Makes the process's shared headless context current; false when none can be made. The
// context comes from the device VYR_GL_DEVICE names (an index or "software"), or the automatic
// choice; its renderer is printed once to standard error.
bool EnsureHeadlessGL(std::string* whyNot = nullptr);
// Context key of the shared test context.
void* SharedTestContext();

// Fixture: skips (not fails) when EGL or GL 4.1 core is not available.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

#define EXPECT_NO_GL_ERROR() EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR))

// An RGBA texture with its framebuffer, created and deleted with the test.
struct TestTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
    GLenum internalFormat = GL_RGBA8;

    TestTarget() = default;
    TestTarget(int w, int h, GLenum format = GL_RGBA8) { Create(w, h, format); }
    ~TestTarget() { Destroy(); }
    TestTarget(const TestTarget&) = delete;
    TestTarget& operator=(const TestTarget&) = delete;

    void Create(int w, int h, GLenum format = GL_RGBA8);
    void Destroy();
    void Clear(float r, float g, float b, float a);
    // Reads the whole target as RGBA floats (0..1 for RGBA8), bottom row first.
    std::vector<float> ReadFloat() const;
    std::vector<uint8_t> ReadBytes() const;
};

// A texture filled from RGBA8 pixels (bottom row first), optionally inside a larger
// allocation the way some hosts pad their textures.
GLuint MakeTexture(int width, int height, const std::vector<uint8_t>& rgba, int allocWidth = 0,
                   int allocHeight = 0);
GLuint MakeFloatTexture(int width, int height, const std::vector<float>& rgba);

// Everything the plugin promised to leave as it found it, or at the baseline.
struct GLStateSnapshot {
    GLint drawFramebuffer = 0, readFramebuffer = 0, program = 0, activeTexture = 0, vertexArray = 0,
          arrayBuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    std::array<GLint, 16> textureBindings{};  // GL_TEXTURE_BINDING_2D of units 0..15 (no heap: taken every frame)
    GLfloat clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GLboolean blend = GL_FALSE, depthTest = GL_FALSE, scissorTest = GL_FALSE, stencilTest = GL_FALSE,
              cullFace = GL_FALSE;

    static GLStateSnapshot Capture();
    bool operator==(const GLStateSnapshot& other) const;
    std::string Describe() const;
};

inline std::ostream& operator<<(std::ostream& os, const GLStateSnapshot& s) { return os << s.Describe(); }

}  // namespace vyrtest
