// Exposes the embedded flower shader under a stable name.
#include "shaders/PetlaSource.h"

#include "fx/ShaderText.h"


namespace fx {
const char* PetlaSource() { return ShaderTextOrEmpty("shaders/petla.glsl"); }
}  // namespace fx
