// OSC messages and bundles made with liblo, as a controller would send them.
#pragma once

#include <lo/lo.h>

#include <cstdint>
#include <vector>

namespace vyr::live::osctest {

// `path` with the arguments `add` puts in `message`.
template <typename Add>
std::vector<uint8_t> Message(const char* path, Add add) {
    lo_message message = lo_message_new();
    add(message);
    size_t size = lo_message_length(message, path);
    std::vector<uint8_t> bytes(size);
    lo_message_serialise(message, path, bytes.data(), &size);
    lo_message_free(message);
    return bytes;
}
inline std::vector<uint8_t> Message(const char* path) {
    return Message(path, [](lo_message) {});
}
inline std::vector<uint8_t> Float(const char* path, float value) {
    return Message(path, [&](lo_message m) { lo_message_add_float(m, value); });
}
inline std::vector<uint8_t> Int(const char* path, int value) {
    return Message(path, [&](lo_message m) { lo_message_add_int32(m, value); });
}
inline std::vector<uint8_t> String(const char* path, const char* value) {
    return Message(path, [&](lo_message m) { lo_message_add_string(m, value); });
}

}  // namespace vyr::live::osctest
