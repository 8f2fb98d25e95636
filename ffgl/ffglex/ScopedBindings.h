// Scoped GL bindings. The contract every pass keeps with the host:
//   restored on exit  - draw and read framebuffer bindings, viewport;
//   left at baseline  - program 0, texture unit 0 active, nothing bound on the units a
//                       pass used, vertex array 0, array buffer 0.
// Blend, depth, stencil and scissor state are never touched: every pass overwrites its
// target completely.
#pragma once

#include <GL/glew.h>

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

}  // namespace ffglex
