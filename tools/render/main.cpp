// vyr-render: renders footage or the built-in performer through an FFGL 2.x effect, headless.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "render/Errors.h"
#include "render/Options.h"
#include "render/Render.h"
#include "vyr/Version.h"

namespace {

void OnSignal(int) { vyr::render::RequestStop(); }

std::string ExecutablePath(const char* argv0) {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<size_t>(length));
    return argv0 ? argv0 : "vyr-render";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vyr::render;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    try {
        const RenderOptions options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        // FFmpeg's own messages (encoder statistics, demuxer complaints) would bury the one
        // line the tool prints; --verbose shows its warnings for footage that misbehaves.
        av_log_set_level(options.verbose ? AV_LOG_WARNING : AV_LOG_QUIET);
        if (options.help) {
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::fputs("vyr-render " VYR_VERSION "\n", stdout);
            return 0;
        }
        return RunRender(options, ExecutablePath(argv[0]));
    } catch (const RenderError& error) {
        std::fprintf(stderr, "vyr-render: %s\n", error.what());
        return error.exitCode();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vyr-render: %s\n", error.what());
        return kExitFailure;
    }
}
