#include "shaders/Petla.h"

Petla::Petla() {
    SetFragmentShader("void main() { fragColor = texture( inputTexture, i_uv ); }\n");
}

Petla::~Petla() = default;
