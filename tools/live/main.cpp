// vyr-live: an FFGL 2.x effect live in a window, from a camera, a file or the built-in performer.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "live/Live.h"
#include "live/LiveOptions.h"
#include "render/Errors.h"
#include "vyr/Version.h"

namespace {

void OnSignal(int) { vyr::live::RequestStop(); }

std::string ExecutablePath(const char* argv0) {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<size_t>(length));
    return argv0 ? argv0 : "vyr-live";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vyr::live;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    try {
        const LiveOptions options = ParseLiveOptions(std::vector<std::string>(argv + 1, argv + argc));
        av_log_set_level(AV_LOG_QUIET);
        if (options.help) {
            std::fputs(LiveUsageText().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::fputs("vyr-live " VYR_VERSION "\n", stdout);
            return 0;
        }
        return RunLive(options, ExecutablePath(argv[0]));
    } catch (const vyr::render::RenderError& error) {
        std::fprintf(stderr, "vyr-live: %s\n", error.what());
        return error.exitCode();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vyr-live: %s\n", error.what());
        return vyr::render::kExitFailure;
    }
}
