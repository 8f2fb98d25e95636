// A library that answers get-info like an FFGL 1.x plugin and fails everything else: the
// host must refuse it by its API version.
#include "ffgl/FFGLAbi.h"

namespace {
const PluginInfoStruct kInfo = {1, 5, {'O', 'L', 'D', '1'}, {'O', 'l', 'd', ' ', 'A', 'P', 'I'}, FF_EFFECT};
}

FFGL_EXPORT FFMixed FFGL_CALL plugMain(uint32_t functionCode, FFMixed, FFInstanceID) {
    FFMixed result;
    result.PointerValue = nullptr;
    if (functionCode == FF_GET_INFO)
        result.PointerValue = const_cast<PluginInfoStruct*>(&kInfo);
    else
        result.UIntValue = FF_FAIL;
    return result;
}
