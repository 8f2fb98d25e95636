// The GLSL files of the source tree, embedded at build time and named by their path
// from the source root, for example "fx/passes/blit.glsl".
#pragma once

namespace fx {

// The text of an embedded GLSL file, or null when no file has that path.
const char* ShaderText(const char* path);

// Path of the index-th embedded file in path order, or null past the last: lets a test
// reach every file, including ones added after it was written.
const char* ShaderTextPath(unsigned index);

// Shorthand for texts that must exist; an unknown path gives an empty text, which then
// fails to compile with a message instead of crashing.
inline const char* ShaderTextOrEmpty(const char* path) {
    const char* text = ShaderText(path);
    return text ? text : "";
}

}  // namespace fx
