// The flower effect's GLSL source, as handed to the framework's shader assembly.
#pragma once

namespace fx {
const char* PetlaSource();
}  // namespace fx
