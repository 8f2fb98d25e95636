// Preset files (keyframe text at time 0) and --morph lengths.
#include "FuzzParams.h"
#include "hostlib/Errors.h"
#include "live/Presets.h"

// The same text goes to both parsers, each in its own try block, so a preset rejection still lets
// the morph-length parser run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<vyr::host::ParamInfo> params = vyr::fuzz::Params();
    const std::string text = vyr::fuzz::Text(data, size);
    try {
        vyr::live::ParsePreset(text, "1.txt", params);
    } catch (const vyr::host::ToolError&) {
    }
    try {
        vyr::live::ParseMorphLength(text);
    } catch (const vyr::host::ToolError&) {
    }
    return 0;
}
