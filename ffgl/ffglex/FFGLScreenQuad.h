// Two triangles covering clip space. Each vertex is (u, v, x, y, z): attribute 0 is
// the position, attribute 1 the texture coordinate with its origin bottom-left.
#pragma once

#include "platform/GL.h"

namespace ffglex {

class FFGLScreenQuad {
public:
    FFGLScreenQuad() = default;
    FFGLScreenQuad(const FFGLScreenQuad&) = delete;
    FFGLScreenQuad& operator=(const FFGLScreenQuad&) = delete;

    bool Initialise();
    bool IsReady() const { return vao_ != 0; }
    // One draw of six vertices; leaves vertex array 0 bound.
    void Draw() const;
    // `instances` quads as four-vertex triangle strips, for a vertex stage that places
    // them from the vertex and instance ids; leaves vertex array 0 bound.
    void DrawInstanced(int instances) const;
    // `quads` quads as one list of triangles, six vertices each, without vertex
    // attributes: for a vertex stage that places them from the vertex id alone. A software
    // GL sets every instance of an instanced draw up on its own, so thousands of small
    // quads cost it far less as one list. Leaves vertex array 0 bound.
    void DrawQuadList(int quads) const;
    void Release();

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
    GLuint emptyVao_ = 0;  // no attributes: the list's vertices are the vertex ids alone
};

}  // namespace ffglex
