// The flower table written out as GLSL defines.
#include "shaders/FlowerTable.h"

#include <charconv>

namespace flowers {
namespace {

// The shortest text that reads back as `value`, as a GLSL float literal. to_chars ignores
// the locale, which a host may have set to write decimal commas.
std::string Literal(double value) {
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    std::string literal(text, written.ptr);
    if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
    return literal;
}

void Define(std::string& text, const char* name, const std::string& value) {
    text += "#define ";
    text += name;
    text += ' ';
    text += value;
    text += '\n';
}

}  // namespace

std::string FlowerDefines() {
    std::string scales = "float[" + std::to_string(kLayers) + "](";
    for (int layer = 0; layer < kLayers; ++layer) scales += (layer ? ", " : "") + Literal(kLayerScale[layer]);
    scales += ')';

    std::string text;
    Define(text, "FLOWER_CELL_PER_SIZE", Literal(kCellPerSize));
    Define(text, "FLOWER_LAYER_SCALES", scales);
    Define(text, "FLOWER_MIN_CELL", Literal(kMinCell));
    Define(text, "FLOWER_CENTRE_LOW", Literal(kCentreLow));
    Define(text, "FLOWER_CENTRE_SPAN", Literal(kCentreSpan));
    Define(text, "FLOWER_RADIUS_LOW", Literal(kRadiusLow));
    Define(text, "FLOWER_RADIUS_SPAN", Literal(kRadiusSpan));
    Define(text, "FLOWER_MASS_LOW", Literal(kMassLow));
    Define(text, "FLOWER_MASS_SPAN", Literal(kMassSpan));
    Define(text, "FLOWER_REACH", Literal(kReach));
    Define(text, "FLOWER_PIXEL_LIMIT", Literal(kPixelLimit));
    Define(text, "FLOWER_LAYER_HASH", Literal(kLayerHash));
    return text;
}

}  // namespace flowers
