// OSC datagrams as they arrive: a message or a bundle of them, nested.
#include "FuzzParams.h"
#include "live/Osc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<vyr::host::ParamInfo> params = vyr::fuzz::Params();
    static const vyr::live::OscDecoder decoder(params);
    std::vector<vyr::live::OscCommand> commands;
    std::vector<vyr::live::OscFault> faults;
    decoder.Decode(data, size, commands, faults);
    return 0;
}
