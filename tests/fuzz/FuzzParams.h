// The parameter table the fuzz targets read text against: one of each kind a plugin offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/FFGLAbi.h"
#include "hostlib/Params.h"

namespace vyr::fuzz {

// Holds one parameter of each FFGL type, indexed 0 to 5. Palette's three element values 0, 1 and 2
// match its range, and Title is the only one with a text default.
inline std::vector<host::ParamInfo> Params() {
    std::vector<host::ParamInfo> params(6);
    params[0] = {0, "Flower_Size", "Flower Size", FF_TYPE_STANDARD, 0.015f, 0.25f, 0.06f, "", {}, {}};
    params[1] = {1, "Palette", "Palette", FF_TYPE_OPTION, 0.0f, 2.0f, 0.0f, "", {"Garden", "Candy: Pink", "Neon"}, {0.0f, 1.0f, 2.0f}};
    params[2] = {2, "Motion", "Motion", FF_TYPE_BOOLEAN, 0.0f, 1.0f, 1.0f, "", {}, {}};
    params[3] = {3, "Steps", "Steps", FF_TYPE_INTEGER, 0.0f, 10.0f, 3.0f, "", {}, {}};
    params[4] = {4, "Title", "Title", FF_TYPE_TEXT, 0.0f, 1.0f, 0.0f, "hello", {}, {}};
    params[5] = {5, "Go", "Go", FF_TYPE_EVENT, 0.0f, 1.0f, 0.0f, "", {}, {}};
    return params;
}

// Copies exactly `size` bytes, embedded zeros included, so the parsers see the raw input.
inline std::string Text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

}  // namespace vyr::fuzz
