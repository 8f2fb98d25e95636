// Puts the flower effect's source together from the flower table and the embedded shaders.
#include "shaders/PetlaSource.h"

#include "fx/ShaderText.h"
#include "shaders/FlowerTable.h"

namespace fx {
std::string PetlaSource() { return PetlaSourceWithStages(ShaderTextOrEmpty("shaders/petla.glsl")); }

std::string PetlaSourceWithStages(const std::string& stages) {
    return flowers::FlowerDefines() + ShaderTextOrEmpty("shaders/flower.glsl") + stages;
}
}  // namespace fx
