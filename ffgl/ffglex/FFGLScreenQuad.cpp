/*
 * Owns a full-screen quad in a vertex buffer with its VAO, plus a VAO with no attributes, for
 * which the vertex shader must build positions from the vertex index. Initialise needs a current
 * context before any draw, and Release undoes it.
 */
#include "ffgl/ffglex/FFGLScreenQuad.h"

#include "ffgl/ffglex/ScopedBindings.h"

namespace ffglex {

namespace {
// u, v, x, y, z
constexpr GLfloat kQuadVertices[6 * 5] = {
    0, 1, -1, 1,  0,  //
    1, 1, 1,  1,  0,  //
    0, 0, -1, -1, 0,  //
    0, 0, -1, -1, 0,  //
    1, 1, 1,  1,  0,  //
    1, 0, 1,  -1, 0,  //
};
constexpr GLsizei kStride = 5 * sizeof(GLfloat);
}  // namespace

bool FFGLScreenQuad::Initialise() {
    // Releasing first means calling Initialise again does not leak the earlier objects.
    Release();
    glGenVertexArrays(1, &vao_);
    glGenVertexArrays(1, &emptyVao_);
    glGenBuffers(1, &vbo_);
    // If any generation returned 0, everything is undone, so the quad is either complete or
    // absent.
    if (!vao_ || !emptyVao_ || !vbo_) {
        Release();
        return false;
    }
    ScopedVAOBinding vaoBinding(vao_);
    ScopedVBOBinding vboBinding(vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuadVertices, kQuadVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Attribute 0 is the xyz position, starting two floats into each five-float vertex.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
    glEnableVertexAttribArray(1);
    // Attribute 1 is the uv pair at the start of each vertex.
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, nullptr);
    return true;
}

void FFGLScreenQuad::Draw() const {
    if (!vao_) return;
    ScopedVAOBinding vaoBinding(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void FFGLScreenQuad::DrawInstanced(int instances) const {
    // Nothing is drawn for fewer than one instance.
    if (!vao_ || instances < 1) return;
    ScopedVAOBinding vaoBinding(vao_);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, instances);
}

void FFGLScreenQuad::DrawQuadList(int quads) const {
    // Six vertices a quad; a count past the int range is not drawn at all.
    if (!emptyVao_ || quads < 1 || quads > 0x7fffffff / 6) return;
    ScopedVAOBinding vaoBinding(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, quads * 6);
}

void FFGLScreenQuad::Release() {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
    // Zeroing makes a second Release harmless and makes the draws return early.
    vbo_ = vao_ = emptyVao_ = 0;
}

}  // namespace ffglex
