// The plugin's information record and factory, registered during static
// initialisation, before any host call.
#include "ffgl/FFGLPlugin.h"
#include "platform/Platform.h"
#include "platform/UserFolders.h"
#include "shaders/Petla.h"
#include "vyr/Version.h"

namespace {

FFResult CreatePetla(CFFGLPlugin** instance) {
    if (!instance) return FF_FAIL;
    *instance = new Petla();
    return FF_SUCCESS;
}

const CFFGLPluginInfo gPluginInfo(CreatePetla, "VYRP", "Vyr Petla", 2, 1, 1, 0, FF_EFFECT, "", "");

// One line at load, so a bug report can quote the build. Outside Windows the debugger
// output is the host's own standard error, so there it is written only while a
// diagnostics switch is on.
[[maybe_unused]] const bool gAnnounced = [] {
#if !defined(_WIN32)
    if (!platform::EnvironmentHas("FX_PASS_TIMES") && !platform::EnvironmentHas("FX_PERF")) return false;
#endif
    platform::DebuggerOutput("Vyr Petla " VYR_VERSION " loaded\n");
    return true;
}();

}  // namespace
