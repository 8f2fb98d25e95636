// The tools' one error type: a one-line message for the user and the exit code to leave with.
#pragma once

#include <stdexcept>
#include <string>

namespace vyr::host {

constexpr int kExitFailure = 1;  // input, plugin, GL or output trouble
constexpr int kExitUsage = 2;    // the command line asked for something impossible
constexpr int kExitInterrupted = 130;  // as shells report SIGINT

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int exitCode = kExitFailure)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

inline ToolError UsageError(const std::string& message) { return ToolError(message, kExitUsage); }

// FFmpeg's text for an AVERROR code.
std::string AvErrorText(int code);

}  // namespace vyr::host
