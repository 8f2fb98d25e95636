/*
 * Supplies the fullscreen vertex stage and splices text into a fragment source just after its
 * #version line. The splice ends with a #line directive, so compiler messages still count the
 * source's own lines.
 */
#include "fx/FxProgram.h"

#include <algorithm>

#include "fx/ShaderAssembly.h"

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

std::string WithInputRead(const char* fragmentSource) { return WithPrelude(fragmentSource, InputReadText()); }

std::string WithPrelude(const char* fragmentSource, const char* prelude) {
    std::string text = fragmentSource ? fragmentSource : "";
    // Only comments may stand before #version, so the prelude goes after that line.
    size_t version = text.compare(0, 8, "#version") == 0 ? 0 : text.find("\n#version");
    size_t at = 0;
    if (version != std::string::npos) {
        if (version > 0) ++version;
        if (text.find('\n', version) == std::string::npos) text += '\n';
        at = text.find('\n', version) + 1;
    }
    const long nextLine = 1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n');
    text.insert(at, std::string(prelude ? prelude : "") + "#line " + std::to_string(nextLine) + "\n");
    return text;
}

}  // namespace fx
