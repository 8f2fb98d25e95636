// A minimal host for the diagnostics tests: loads the plugin module fresh in its own
// process (so switches read at library load see the environment the test chose),
// renders a keyed disc through one or more instances and reports on standard output how
// many GL query objects exist afterwards. The module's own reports go to standard error.
//
//   diag_module_host PLUGIN [--instances N] [--frames N] [--seconds S] [--size WxH]
//                    [--render-scale INDEX] [--pass-times-after-load]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/EffectHarness.h"
#include "support/GLTest.h"
#include "support/PluginLibrary.h"

namespace {

int Fail(const char* why) {
    std::fprintf(stdout, "error %s\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail("usage: diag_module_host PLUGIN [options]");
    int instances = 1, frames = 30, width = 64, height = 36, renderScale = -1;
    double seconds = 0.0;
    bool passTimesAfterLoad = false;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--instances") instances = std::atoi(value), ++i;
        else if (option == "--frames") frames = std::atoi(value), ++i;
        else if (option == "--seconds") seconds = std::atof(value), ++i;
        else if (option == "--render-scale") renderScale = std::atoi(value), ++i;
        else if (option == "--size") std::sscanf(value, "%dx%d", &width, &height), ++i;
        else if (option == "--pass-times-after-load") passTimesAfterLoad = true;
        else return Fail("unknown option");
    }

    std::string whyNot;
    if (!vyrtest::EnsureHeadlessGL(&whyNot)) {
        std::fprintf(stdout, "skip %s\n", whyNot.c_str());
        return 0;
    }
    vyrtest::PluginLibrary plugin(argv[1]);
    if (!plugin.loaded()) return Fail(plugin.error().c_str());
    if (passTimesAfterLoad) ::setenv("FX_PASS_TIMES", "1", 1);
    if (plugin.CallU(FF_INITIALISE_V2) != FF_SUCCESS) return Fail("initialise");

    vyrtest::TestTarget host(width, height);
    GLuint input = vyrtest::MakeTexture(
        width, height, vyrtest::DiscPixels(width, height, width * 0.5f, height * 0.5f, height * 0.4f, 90, 160, 220));
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glViewport(0, 0, width, height);
    std::vector<FFInstanceID> ids;
    const int scaleIndex = plugin.FindParam("Render_Scale");
    for (int i = 0; i < instances; ++i) {
        FFInstanceID id = plugin.Instantiate(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        if (!id) return Fail("instantiate");
        if (renderScale >= 0 && scaleIndex >= 0) 
            plugin.SetParam(id, static_cast<uint32_t>(scaleIndex), static_cast<float>(renderScale));
        ids.push_back(id);
    }

    // Rounds of one frame per instance: a number of them, or as many as fit in `seconds`
    // with a pause between rounds so a long run stays light on the machine.
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0;; ++round) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0.0 ? elapsed >= seconds : round >= frames) break;
        for (FFInstanceID id : ids) {
            double time = round / 30.0;
            plugin.CallP(FF_SET_TIME, &time, id);
            glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
            glViewport(0, 0, width, height);
            if (plugin.Process(id, input, width, height, width, height, host.framebuffer) != FF_SUCCESS)
                return Fail("process");
        }
        if (seconds > 0.0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    glFinish();

    int queries = 0;
    for (GLuint name = 1; name <= 4096; ++name) queries += glIsQuery(name) ? 1 : 0;
    const GLenum error = glGetError();
    for (FFInstanceID id : ids) plugin.CallU(FF_DEINSTANTIATE_GL, 0, id);
    std::fprintf(stdout, "queries %d\nglerror %u\n", queries, static_cast<unsigned>(error));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &input);
    return 0;
}
