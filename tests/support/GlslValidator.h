// The reference GLSL front end (glslangValidator, a Debian package) run on one stage text:
// a driver stricter than Mesa is held to what it accepts.
#pragma once

#include <string>

namespace vyrtest {

constexpr const char kGlslValidator[] = "/usr/bin/glslangValidator";

bool GlslValidatorInstalled();

struct GlslValidation {
    int status = -1;  // 0: accepted
    std::string log;  // everything the validator wrote; empty when it had nothing to say
};

// `stage` is the validator's stage name ("vert", "frag"); `name` keeps the temporary file
// apart from other cases in the same run.
GlslValidation ValidateGlsl(const std::string& text, const char* stage, const std::string& name);

}  // namespace vyrtest
