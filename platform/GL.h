// The project's one OpenGL header. On Windows it declares exactly OpenGL 4.1 core through
// the generated loader, so a call beyond 4.1 core does not compile there.
#pragma once

#if defined(_WIN32)
#include <glad/gl.h>
#else
#include <GL/glew.h>
#endif
