// The host's log callback, stored by SetLogCallback. The plugin never calls it: kit
// diagnostics go to the debugger output and standard output instead.
#pragma once

#include "ffgl/FFGLAbi.h"

FFGLLogCallback StoredLogCallback();
