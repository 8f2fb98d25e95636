// The project's one OpenGL header: exactly OpenGL 4.1 core, declared by the loader that
// cmake/GladLoader.cmake generates, so a call beyond 4.1 core does not compile.
#pragma once

#include <glad/gl.h>
