/*
 * Gives every GL test one headless OpenGL 4.1 core context for the whole process, created by the
 * first EnsureHeadlessGL call and made current again on each later one. SetUp skips a test when no
 * context exists, drains leftover GL errors, resets bindings and the framework's draw checks, and
 * TearDown fails the test if a checked draw raised an error. TestTarget owns a texture with its
 * framebuffer, MakeTexture and MakeFloatTexture build inputs, and GLStateSnapshot captures the
 * state compared before and after each effect frame.
 */
#include "support/GLTest.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "fx/FxDraw.h"
#include "platform/HeadlessGL.h"

namespace vyrtest {

namespace {
// Set once a context was created, and never deleted afterwards.
vyr::HeadlessGL* gContext = nullptr;

// Bilinear, clamped at the border: how hosts and the framework sample their textures.
void SetLinearClamp() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}
std::string gWhyNot;
// Creation is tried once per process; after a failure, later calls give back the stored reason
// without retrying.
bool gTried = false;
}  // namespace

bool EnsureHeadlessGL(std::string* whyNot) {
    if (!gTried) {
        gTried = true;
        // VYR_GL_DEVICE picks the device, as for vyr-render; the line below says which was used,
        // so a run on a GPU machine shows that it ran there.
        auto context = std::make_unique<vyr::HeadlessGL>();
        if (context->Create(4, 1)) {
            std::fprintf(stderr, "OpenGL: %s, from %s\n", context->renderer().c_str(), context->source().c_str());
            // Released from the unique_ptr only on success, so the context outlives this call; on
            // failure it is destroyed here.
            gContext = context.release();  // lives for the process: plugin programs are keyed by it
        } else {
            gWhyNot = context->error();
        }
    }
    if (whyNot) *whyNot = gWhyNot;
    // Made current on every call, not only the first, so each test starts with the shared context
    // current.
    return gContext && gContext->MakeCurrent();
}

void* SharedTestContext() { return gContext ? gContext->context() : nullptr; }

void GLTest::SetUp() {
    std::string whyNot;
    if (!EnsureHeadlessGL(&whyNot)) GTEST_SKIP() << "no headless OpenGL 4.1 core context: " << whyNot;
    // glGetError gives one flag per call, so it is polled until clear; an error left by an earlier
    // test would otherwise fail this one.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    // Checks are enabled and counters reset per test, so TearDown sees only this test's draws.
    fx::FxDrawChecks::Enable(true);
    fx::FxDrawChecks::Reset();
}

void GLTest::TearDown() {
    // Every draw of the framework during the test left no GL error.
    EXPECT_EQ(fx::FxDrawChecks::Failures(), 0)
        << "first failing draw: " << fx::FxDrawChecks::FirstFailedDraw() << ", GL error 0x" << std::hex
        << fx::FxDrawChecks::FirstError()
        << (fx::FxDrawChecks::FirstOverflowed() ? " (refused: more textures or uniforms than a record holds)" : "");
    // Reset again so a failure is reported only by the test that caused it.
    fx::FxDrawChecks::Reset();
}

void TestTarget::Create(int w, int h, GLenum format) {
    // Destroy first, so calling Create on a live target frees its old objects.
    Destroy();
    width = w;
    height = h;
    internalFormat = format;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // RGBA8 takes unsigned bytes, every other format floats; with no data given, contents are
    // undefined until cleared or drawn.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, GL_RGBA,
                 format == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
    SetLinearClamp();
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void TestTarget::Destroy() {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (texture) glDeleteTextures(1, &texture);
    // Names are zeroed, so a second Destroy, or the destructor after one, deletes nothing twice.
    framebuffer = texture = 0;
}

void TestTarget::Clear(float r, float g, float b, float a) {
    GLint previous = 0;
    // The previous framebuffer binding is saved and restored around the clear; the clear colour
    // stays changed.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

namespace {
template <typename T>
std::vector<T> ReadPixels(const TestTarget& target, GLenum type) {
    std::vector<T> pixels(static_cast<size_t>(target.width) * target.height * 4);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    // Pack alignment 1 keeps rows tightly packed in the vector; it is not restored.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, target.width, target.height, GL_RGBA, type, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixels;
}
}  // namespace

std::vector<float> TestTarget::ReadFloat() const { return ReadPixels<float>(*this, GL_FLOAT); }

std::vector<uint8_t> TestTarget::ReadBytes() const { return ReadPixels<uint8_t>(*this, GL_UNSIGNED_BYTE); }

GLuint MakeTexture(int width, int height, const std::vector<uint8_t>& rgba, int allocWidth, int allocHeight) {
    // Allocation sizes below the content size, including the default 0, are raised to it.
    if (allocWidth < width) allocWidth = width;
    if (allocHeight < height) allocHeight = height;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The whole allocation is zeroed first, so padding outside the content reads as transparent
    // black; the content lands at the bottom-left corner.
    std::vector<uint8_t> zero(static_cast<size_t>(allocWidth) * allocHeight * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, allocWidth, allocHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
    // An empty pixel vector leaves an all-zero texture.
    if (!rgba.empty())
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    SetLinearClamp();
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

GLuint MakeFloatTexture(int width, int height, const std::vector<float>& rgba) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, rgba.data());
    SetLinearClamp();
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

GLStateSnapshot GLStateSnapshot::Capture() {
    GLStateSnapshot s;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    // Units are walked by switching the active unit, so the unit in effect is saved and restored;
    // otherwise taking a snapshot would itself change the state it compares.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int unit = 0; unit < 16; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint binding = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
        s.textureBindings[static_cast<size_t>(unit)] = binding;
    }
    glActiveTexture(static_cast<GLenum>(active));
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor);
    s.blend = glIsEnabled(GL_BLEND);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    s.stencilTest = glIsEnabled(GL_STENCIL_TEST);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    return s;
}

bool GLStateSnapshot::operator==(const GLStateSnapshot& o) const {
    return drawFramebuffer == o.drawFramebuffer && readFramebuffer == o.readFramebuffer && program == o.program &&
           activeTexture == o.activeTexture && vertexArray == o.vertexArray && arrayBuffer == o.arrayBuffer &&
           viewport[0] == o.viewport[0] && viewport[1] == o.viewport[1] && viewport[2] == o.viewport[2] &&
           viewport[3] == o.viewport[3] && textureBindings == o.textureBindings &&
           std::equal(clearColor, clearColor + 4, o.clearColor) && blend == o.blend &&
           depthTest == o.depthTest && scissorTest == o.scissorTest && stencilTest == o.stencilTest &&
           cullFace == o.cullFace;
}

std::string GLStateSnapshot::Describe() const {
    std::ostringstream os;
    // The active unit is printed as an index counted from GL_TEXTURE0.
    os << "{draw fb " << drawFramebuffer << ", read fb " << readFramebuffer << ", program " << program
       << ", active unit " << (activeTexture - GL_TEXTURE0) << ", vao " << vertexArray << ", array buffer "
       << arrayBuffer << ", viewport " << viewport[0] << "," << viewport[1] << "," << viewport[2] << ","
       << viewport[3] << ", textures";
    for (GLint t : textureBindings) os << " " << t;
    os << ", clear colour " << clearColor[0] << "," << clearColor[1] << "," << clearColor[2] << "," << clearColor[3];
    os << ", blend " << int(blend) << " depth " << int(depthTest) << " scissor " << int(scissorTest) << " stencil "
       << int(stencilTest) << " cull " << int(cullFace) << "}";
    return os.str();
}

}  // namespace vyrtest
