// The shared frame of both tools' main().
#include "hostlib/Main.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "hostlib/Errors.h"
#include "vyr/Version.h"

namespace vyr::host {

namespace {

// Shared by the signal handler, RequestStop and StopRequested; nothing here clears it once set.
std::atomic<bool> stopRequested{false};

// Only sets the flag; the stop happens wherever StopRequested is polled.
void OnSignal(int) { stopRequested = true; }

std::string ExecutablePath(const char* argv0, const char* tool) {
    char buffer[4096];
    // readlink adds no terminator, so the string is built from the returned length; on failure
    // argv[0] is used, or the tool name when that is null.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<size_t>(length));
    return argv0 ? argv0 : tool;
}

}  // namespace

void RequestStop() { stopRequested = true; }

bool StopRequested() { return stopRequested; }

int RunMain(const char* tool, int argc, char** argv, const ToolBody& body) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A ToolError returns its own exit code and any other std::exception gives kExitFailure, each
    // after "tool: message" on stderr.
    try {
        return body(std::vector<std::string>(argv + 1, argv + argc), ExecutablePath(argv[0], tool));
    } catch (const ToolError& error) {
        std::fprintf(stderr, "%s: %s\n", tool, error.what());
        return error.exitCode();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", tool, error.what());
        return kExitFailure;
    }
}

bool AnswerHelpOrVersion(const char* tool, const CommonOptions& options, std::string (*usage)()) {
    // --help wins when both are given.
    if (options.help)
        std::fputs(usage().c_str(), stdout);
    else if (options.version)
        std::printf("%s %s\n", tool, VYR_VERSION);
    return options.help || options.version;
}

}  // namespace vyr::host
