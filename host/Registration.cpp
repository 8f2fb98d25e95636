// The plugin's information record and factory, registered during static
// initialisation, before any host call.
#include "ffgl/FFGLPlugin.h"
#include "shaders/Petla.h"

namespace {

FFResult CreatePetla(CFFGLPlugin** instance) {
    if (!instance) return FF_FAIL;
    *instance = new Petla();
    return FF_SUCCESS;
}

const CFFGLPluginInfo gPluginInfo(CreatePetla, "VYRP", "Vyr Petla", 2, 1, 1, 0, FF_EFFECT, "", "");

}  // namespace
