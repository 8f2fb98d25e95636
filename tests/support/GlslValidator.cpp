/*
 * Runs the reference GLSL validator on shader text. It writes the text to a temporary file and
 * runs the tool through the shell, sending its standard output and errors to a log file. It then
 * reads that log back and removes both files before returning. GlslValidatorInstalled only checks
 * that the executable opens for reading, so callers can skip when it is absent.
 */
#include "support/GlslValidator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace vyrtest {

bool GlslValidatorInstalled() {
    std::FILE* f = std::fopen(kGlslValidator, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

GlslValidation ValidateGlsl(const std::string& text, const char* stage, const std::string& name) {
    // The process id keeps concurrent runs on a shared machine from reading each other's files.
    const std::string path =
        testing::TempDir() + "vyr_" + std::to_string(getpid()) + "_" + name + "." + stage;
    const std::string logPath = path + ".log";
    std::ofstream(path, std::ios::binary) << text;
    const std::string command =
        std::string(kGlslValidator) + " -S " + stage + " \"" + path + "\" > \"" + logPath + "\" 2>&1";
    GlslValidation result;
    // Only zero means the validator accepted the text; any other value covers both rejection and a
    // failure to run.
    result.status = std::system(command.c_str());
    std::stringstream log;
    // A log that could not be opened leaves the text empty.
    log << std::ifstream(logPath).rdbuf();
    result.log = log.str();
    std::remove(path.c_str());
    std::remove(logPath.c_str());
    return result;
}

}  // namespace vyrtest
