// Scoped GL bindings. The contract every pass keeps with the host:
//   restored on exit  - draw and read framebuffer bindings, viewport;
//   left at baseline  - program 0, texture unit 0 active, nothing bound on the units a
//                       pass used, vertex array 0, array buffer 0.
// Host state a pass relies on but a host may leave changed (blend, depth, stencil,
// scissor, culling, colour mask, sample coverage, draw buffers, polygon mode, sampler
// objects) is set to what the passes need once at frame entry and put back as found on
// exit; fx/FxHostState.h names the owner of each piece of state. Pixel uploads run inside
// ScopedDefaultUnpack.
#pragma once

#include "platform/GL.h"

namespace ffglex {

class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
    ~ScopedShaderBinding() { glUseProgram(0); }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// Binds a texture on the active unit; unbinds it on exit.
class ScopedTextureBinding {
public:
    ScopedTextureBinding(GLenum target, GLuint texture) : target_(target) { glBindTexture(target, texture); }
    ~ScopedTextureBinding() { glBindTexture(target_, 0); }
    ScopedTextureBinding(const ScopedTextureBinding&) = delete;
    ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

private:
    GLenum target_;
};

// Makes a texture unit active; unit 0 is active again on exit.
class ScopedSamplerActivation {
public:
    explicit ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
    ~ScopedSamplerActivation() { glActiveTexture(GL_TEXTURE0); }
    ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
    ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;
};

// Binds a 2D texture on a given unit and leaves unit 0 active; on exit the unit is
// emptied and unit 0 is active again.
class ScopedUnitTexture {
public:
    ScopedUnitTexture(GLuint unit, GLuint texture) : unit_(unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        glActiveTexture(GL_TEXTURE0);
    }
    ~ScopedUnitTexture() {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    ScopedUnitTexture(const ScopedUnitTexture&) = delete;
    ScopedUnitTexture& operator=(const ScopedUnitTexture&) = delete;

private:
    GLuint unit_;
};

// Binds a framebuffer for drawing and reading; the previous draw and read bindings
// come back on exit.
class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint framebuffer) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
    ~ScopedFBOBinding() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
    }
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    GLint previousDraw_ = 0;
    GLint previousRead_ = 0;
};

class ScopedVAOBinding {
public:
    explicit ScopedVAOBinding(GLuint vao) { glBindVertexArray(vao); }
    ~ScopedVAOBinding() { glBindVertexArray(0); }
    ScopedVAOBinding(const ScopedVAOBinding&) = delete;
    ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;
};

class ScopedVBOBinding {
public:
    explicit ScopedVBOBinding(GLuint vbo) { glBindBuffer(GL_ARRAY_BUFFER, vbo); }
    ~ScopedVBOBinding() { glBindBuffer(GL_ARRAY_BUFFER, 0); }
    ScopedVBOBinding(const ScopedVBOBinding&) = delete;
    ScopedVBOBinding& operator=(const ScopedVBOBinding&) = delete;
};

// Sets a viewport and restores the one found on entry.
class ScopedViewport {
public:
    ScopedViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
        glGetIntegerv(GL_VIEWPORT, previous_);
        glViewport(x, y, width, height);
    }
    ~ScopedViewport() { glViewport(previous_[0], previous_[1], previous_[2], previous_[3]); }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint previous_[4] = {0, 0, 0, 0};
};

// Pixel uploads read client memory with the default unpack state: no pixel unpack buffer
// (a null pointer would otherwise be an offset into the host's buffer), tightly packed
// rows from the first pixel. The host's settings come back on exit; only the ones that
// differ are touched.
class ScopedDefaultUnpack {
public:
    ScopedDefaultUnpack() {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer_);
        if (buffer_) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        for (int i = 0; i < kCount; ++i) {
            glGetIntegerv(kNames[i], &saved_[i]);
            if (saved_[i] != kDefaults[i]) glPixelStorei(kNames[i], kDefaults[i]);
        }
    }
    ~ScopedDefaultUnpack() {
        for (int i = 0; i < kCount; ++i)
            if (saved_[i] != kDefaults[i]) glPixelStorei(kNames[i], saved_[i]);
        if (buffer_) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer_));
    }
    ScopedDefaultUnpack(const ScopedDefaultUnpack&) = delete;
    ScopedDefaultUnpack& operator=(const ScopedDefaultUnpack&) = delete;

private:
    static constexpr int kCount = 8;
    static constexpr GLenum kNames[kCount] = {GL_UNPACK_ROW_LENGTH,   GL_UNPACK_SKIP_ROWS,   GL_UNPACK_SKIP_PIXELS,
                                              GL_UNPACK_ALIGNMENT,    GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES,
                                              GL_UNPACK_SWAP_BYTES,   GL_UNPACK_LSB_FIRST};
    static constexpr GLint kDefaults[kCount] = {0, 0, 0, 4, 0, 0, GL_FALSE, GL_FALSE};
    GLint buffer_ = 0;
    GLint saved_[kCount] = {};
};

}  // namespace ffglex
