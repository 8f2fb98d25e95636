// --param values and sound mappings: "NAME=VALUE", "NAME=A..B", "NAME=SOURCE[>T]:A..B".
#include "FuzzParams.h"
#include "hostlib/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<vyr::host::ParamInfo> params = vyr::fuzz::Params();
    try {
        // A setting that parses is also evaluated at 0.5, which exercises its value path as well
        // as the parser.
        const vyr::host::ParamSetting setting = vyr::host::ResolveParam(params, vyr::fuzz::Text(data, size));
        setting.ValueAt(0.5);
    } catch (const vyr::host::ToolError&) {
    }
    return 0;
}
