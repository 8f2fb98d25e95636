#include "fx/FxProgram.h"

namespace fx {

const char* const kFullscreenVertexSource =
    "#version 410 core\n"
    "layout( location = 0 ) in vec4 vPosition;\n"
    "layout( location = 1 ) in vec2 vUV;\n"
    "out vec2 uv;\n"
    "void main()\n"
    "{\n"
    "\tgl_Position = vPosition;\n"
    "\tuv = vUV;\n"
    "}\n";

FxPass::FxPass(FxProgram& program, const FxTarget& target) : program_(program) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    boundFramebuffer_ = true;
    glViewport(0, 0, target.width(), target.height());
    glUseProgram(program.GetGLID());
}

FxPass::FxPass(FxProgram& program, GLint x, GLint y, GLsizei width, GLsizei height) : program_(program) {
    glViewport(x, y, width, height);
    glUseProgram(program.GetGLID());
}

FxPass::~FxPass() {
    for (int i = 0; i < unitCount_; ++i) {
        glActiveTexture(GL_TEXTURE0 + units_[i]);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
    if (boundFramebuffer_) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
    }
}

FxPass& FxPass::Texture(GLuint unit, const char* sampler, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE0);
    program_.SetInt(sampler, static_cast<int>(unit));
    if (unitCount_ < kMaxUnits) units_[unitCount_++] = unit;
    return *this;
}

}  // namespace fx
