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

}  // namespace fx
