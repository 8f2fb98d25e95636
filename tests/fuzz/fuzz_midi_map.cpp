// MIDI maps ("CC NAME", "note N preset K") and the raw messages a controller sends.
#include "FuzzParams.h"
#include "hostlib/Errors.h"
#include "live/Midi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<vyr::host::ParamInfo> params = vyr::fuzz::Params();
    try {
        const vyr::live::MidiMap map = vyr::live::MidiMap::Parse(vyr::fuzz::Text(data, size), "map.txt", params);
        map.Format(params);
    } catch (const vyr::host::ToolError&) {
    }
    const std::vector<unsigned char> message(data, data + size);
    int control = 0, value = 0, note = 0;
    vyr::live::ControlChange(message, control, value);
    vyr::live::NoteOn(message, note);
    return 0;
}
