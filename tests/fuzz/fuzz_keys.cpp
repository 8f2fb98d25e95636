// Keyframe files: "TIME NAME VALUE" a line.
#include "FuzzParams.h"
#include "hostlib/Errors.h"
#include "hostlib/Keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the table is built once per process rather than once per input.
    static const std::vector<vyr::host::ParamInfo> params = vyr::fuzz::Params();
    // ToolError is the expected rejection of bad text and is swallowed; any other exception
    // escapes the target.
    try {
        for (const vyr::host::KeyTrack& track : vyr::host::ParseKeys(vyr::fuzz::Text(data, size), "keys.txt", params))
            track.ValueAt(1.0);
    } catch (const vyr::host::ToolError&) {
    }
    return 0;
}
