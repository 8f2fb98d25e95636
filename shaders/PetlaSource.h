// The flower effect's GLSL source, as handed to the framework's shader assembly.
#pragma once

#include <string>

namespace fx {
// The flower table's defines (shaders/FlowerTable.h), one flower (shaders/flower.glsl), then
// the stages that draw the flowers (shaders/petla.glsl).
std::string PetlaSource();
// The same flowers under other stages: a source whose own main draws them, such as the
// plain per-pixel reference that benchmarks and tests compare the effect with.
std::string PetlaSourceWithStages(const std::string& stages);
}  // namespace fx
