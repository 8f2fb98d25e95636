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
    void Release();

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
};

}  // namespace ffglex
