// Exposes the embedded flower shader under a stable name.
#include "shaders/PetlaSource.h"

extern const char kGlsl_petla[];

namespace fx {
const char* PetlaSource() { return kGlsl_petla; }
}  // namespace fx
