# The OpenGL loader, generated at build time by Debian's glad 2 for exactly OpenGL 4.1 core
# and no extensions: a call beyond 4.1 core is a compile error rather than a crash on a
# driver that stops there. --reproducible keeps glad offline, reading only the Khronos GL registry (gl.xml) packaged with it.
find_program(VYR_GLAD glad REQUIRED)
set(VYR_GLAD_DIR ${CMAKE_BINARY_DIR}/glad)
add_custom_command(
  OUTPUT ${VYR_GLAD_DIR}/src/gl.c ${VYR_GLAD_DIR}/include/glad/gl.h
  COMMAND ${VYR_GLAD} --api gl:core=4.1 --extensions= --out-path ${VYR_GLAD_DIR} --quiet --reproducible c
  COMMENT "Generating the OpenGL 4.1 core loader")
add_library(vyr_gl STATIC ${VYR_GLAD_DIR}/src/gl.c)
target_include_directories(vyr_gl PUBLIC ${VYR_GLAD_DIR}/include)
