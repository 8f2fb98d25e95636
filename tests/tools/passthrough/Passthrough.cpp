// A pass-through effect built from our own kit: it draws its input unchanged, times a gain
// (1 by default), so the host's upload, content area and read-back can be checked pixel for
// pixel. Channel "Clock" shows the plugin's time instead: the input's red, the fraction of a
// second in green and whole seconds in blue, opaque; "Beat" shows the beat info the host sent: the
// bar phase in green and the tempo in blue (one step a beat per minute). VYR_PASSTHROUGH_FAIL_INIT in the
// environment makes GL instantiation fail.
#include <cstdlib>

#include "ffgl/FFGLPlugin.h"
#include "ffgl/ffglqs/Plugin.h"

namespace {

class Passthrough : public ffglqs::Effect {
public:
    Passthrough() {
        AddParam(ffglqs::ParamRange::Create("Gain", 1.0f, RangeStruct{0.0f, 2.0f}));
        SetParamDisplayName(0, "Output Gain");
        AddParam(ffglqs::ParamOption::Create("Channel", {"All", "Alpha Only", "Clock", "Beat"}, 0));
        SetFragmentShader(
            "void main()\n"
            "{\n"
            "    vec4 colour = texture(inputTexture, i_uv) * Gain;\n"
            "    if (Channel > 2.5)\n"
            "        fragColor = vec4(colour.r, phase, bpm / 255.0, 1.0);\n"
            "    else if (Channel > 1.5)\n"
            "        fragColor = vec4(colour.r, fract(time), floor(time) / 255.0, 1.0);\n"
            "    else\n"
            "        fragColor = Channel > 0.5 ? colour.aaaa : colour;\n"
            "}\n");
    }

    FFResult Init() override { return std::getenv("VYR_PASSTHROUGH_FAIL_INIT") ? FF_FAIL : FF_SUCCESS; }
};

const CFFGLPluginInfo gInfo(CreateInstance<Passthrough>, "VPTH", "Pass Through", 2, 1, 1, 0, FF_EFFECT, "", "");

}  // namespace
