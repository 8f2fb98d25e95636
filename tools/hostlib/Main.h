// What both tools' main() does around its own work: SIGINT and SIGTERM turned into a stop
// request the frame loops poll, the running executable's path (the plugin is looked for beside
// it), and an escaping error printed as "tool: message" with its exit code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostlib/CommandLine.h"

namespace vyr::host {

// Set by the signal handler (or a test); the frame loops stop at the next frame and clean up.
void RequestStop();
bool StopRequested();

// Runs `body` with the words after the program name and the executable's path; returns its
// exit code, or the code of the error it threw after printing the error.
using ToolBody = std::function<int(const std::vector<std::string>& arguments, const std::string& executable)>;
int RunMain(const char* tool, int argc, char** argv, const ToolBody& body);

// Prints the usage for --help or "tool VERSION" for --version; false when neither was asked.
bool AnswerHelpOrVersion(const char* tool, const CommonOptions& options, std::string (*usage)());

// A whole tool: its command line read by `parse`, --help and --version answered, else `run`.
template <typename Options>
int RunMain(const char* tool, int argc, char** argv, Options (*parse)(const std::vector<std::string>&),
            std::string (*usage)(), int (*run)(const Options&, const std::string&)) {
    return RunMain(tool, argc, argv, [&](const std::vector<std::string>& arguments, const std::string& executable) {
        const Options options = parse(arguments);
        return AnswerHelpOrVersion(tool, options, usage) ? 0 : run(options, executable);
    });
}

}  // namespace vyr::host
