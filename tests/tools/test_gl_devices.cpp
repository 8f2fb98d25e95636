// Where the headless context comes from: the order of the automatic choice on made-up device
// lists, the fallbacks on this machine's own EGL with whole paths switched off, and the choice
// as vyr-render's user makes it.
#include "RenderTool.h"

#include "platform/HeadlessGL.h"

namespace vyr {
namespace {

// ---- the plan, on made-up device lists ----

std::string PlanText(const std::vector<GLSource>& plan) {
    std::string text;
    for (const GLSource& source : plan) {
        if (!text.empty()) text += ", ";
        text += source.kind == GLSource::Kind::Device        ? "device " + std::to_string(source.device)
                : source.kind == GLSource::Kind::Surfaceless ? std::string("surfaceless")
                                                             : std::string("default");
    }
    return text;
}

GLChoice Choice(const char* device, bool devices = true, bool surfaceless = true, bool defaultDisplay = true) {
    return GLChoice{device, devices, surfaceless, defaultDisplay};
}

struct PlanCase {
    const char* what;
    std::vector<GLDevice> devices;
    GLChoice choice;
    const char* plan;   // empty: no plan, and `error` is in the reason
    const char* error;
};

const GLDevice kSoftware0{0, true, "software"};
const GLDevice kGpu0{0, false, "/dev/dri/renderD128"};
const GLDevice kSoftware1{1, true, "software"};
const GLDevice kGpu1{1, false, "/dev/dri/renderD128"};
const GLDevice kGpu2{2, false, "/dev/dri/renderD129"};

TEST(GLSourcePlan, HardwareFirstThenMesaPlatformsThenTheCpuDevice) {
    const PlanCase cases[] = {
        {"GPUs in list order, the software device last", {kSoftware0, kGpu1, kGpu2}, Choice(""),
         "device 1, device 2, surfaceless, default, device 0", ""},
        {"only Mesa's software device, as here", {kSoftware0}, Choice("auto"), "surfaceless, default, device 0", ""},
        {"no device extensions", {}, Choice(""), "surfaceless, default", ""},
        {"device path off", {kGpu0, kSoftware1}, Choice("", false), "surfaceless, default", ""},
        {"device and surfaceless paths off", {kGpu0, kSoftware1}, Choice("", false, false), "default", ""},
        {"Mesa's platforms off", {kGpu0, kSoftware1}, Choice("", true, false, false), "device 0, device 1", ""},
        {"everything off", {kGpu0}, Choice("", false, false, false), "", "switched off"},
        {"software picks the software device alone", {kGpu0, kSoftware1}, Choice("software"), "device 1", ""},
        {"an index picks that device alone", {kSoftware0, kGpu1}, Choice("1"), "device 1", ""},
        {"an index ignores the switches", {kGpu0}, Choice("0", false), "device 0", ""},
        {"an index past the list", {kSoftware0, kGpu1}, Choice("2"), "",
         "no GL device 2: EGL lists 2: 0 software, 1 /dev/dri/renderD128"},
        {"an index with no devices at all", {}, Choice("0"), "", "no GL device 0: EGL lists no devices here"},
        {"software where there is none", {kGpu0}, Choice("software"), "", "no software GL device"},
        {"a word that is no choice", {kGpu0}, Choice("gpu"), "", "'gpu' is not a device number"},
        {"a negative index", {kGpu0}, Choice("-1"), "", "is not a device number"},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        const std::vector<GLSource> plan = PlanGLSources(c.choice, c.devices, &why);
        EXPECT_EQ(PlanText(plan), c.plan);
        if (*c.error) {
            EXPECT_NE(why.find(c.error), std::string::npos) << why;
        }
    }
}

// ---- this machine's EGL ----

TEST(HeadlessGLSources, FallBackInOrderWhenPathsAreSwitchedOff) {
    // Mesa offers the surfaceless platform wherever it runs; with the device path off it is
    // what the automatic choice takes.
    HeadlessGL surfaceless;
    if (!surfaceless.Create(4, 1, Choice("auto", false)))
        GTEST_SKIP() << "no Mesa surfaceless platform here: " << surfaceless.error();
    EXPECT_EQ(surfaceless.source(), "the surfaceless platform");
    EXPECT_FALSE(surfaceless.renderer().empty());
    surfaceless.Destroy();

    // Next comes the default display, which needs a display server; without one the error
    // says what was tried and why it failed.
    HeadlessGL fallback;
    if (fallback.Create(4, 1, Choice("auto", false, false))) {
        EXPECT_EQ(fallback.source(), "the default display");
    } else {
        EXPECT_NE(fallback.error().find("no OpenGL 4.1 core context from the default display: "), std::string::npos)
            << fallback.error();
        EXPECT_EQ(fallback.error().find("surfaceless"), std::string::npos) << fallback.error();
    }
    fallback.Destroy();

    HeadlessGL none;
    EXPECT_FALSE(none.Create(4, 1, Choice("auto", false, false, false)));
    EXPECT_FALSE(none.valid());
}

TEST(HeadlessGLSources, MesaListsItsSoftwareDeviceAndItMakesAContext) {
    const std::vector<GLDevice> devices = ListGLDevices();
    const auto software = std::find_if(devices.begin(), devices.end(), [](const GLDevice& d) { return d.software; });
    if (software == devices.end()) GTEST_SKIP() << "this EGL lists no software device";
    HeadlessGL context;
    ASSERT_TRUE(context.Create(4, 1, Choice("software"))) << context.error();
    EXPECT_EQ(context.source(), "EGL device " + std::to_string(software->index) + " (" + software->name + ")");
    EXPECT_NE(context.renderer().find("llvmpipe"), std::string::npos) << context.renderer();

    HeadlessGL missing;
    EXPECT_FALSE(missing.Create(4, 1, Choice(std::to_string(devices.size()).c_str())));
    EXPECT_NE(missing.error().find("no GL device " + std::to_string(devices.size())), std::string::npos)
        << missing.error();
}

}  // namespace

// ---- vyr-render's --device and --list-devices ----

namespace render {
namespace {

// The automatic choice's renderer, as the tool will see it.
std::string AutomaticRenderer() {
    HeadlessGL context;
    return context.Create(4, 1) ? context.renderer() : std::string();
}

TEST_F(RenderTool, ListsDevicesWithTheirRenderers) {
    const RunResult run = Run({"--list-devices"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // A line per device: its number, its kind and the renderer a context on it reports.
    for (const GLDevice& device : ListGLDevices()) {
        HeadlessGL context;
        const bool made = context.Create(4, 1, GLChoice{std::to_string(device.index)});
        const std::string line = std::to_string(device.index) + "  " + (device.software ? "software" : "hardware");
        const size_t at = run.output.find(line);
        ASSERT_NE(at, std::string::npos) << run.output;
        const std::string rest = run.output.substr(at, run.output.find('\n', at) - at);
        EXPECT_NE(rest.find(made ? context.renderer() : "no OpenGL 4.1 core context"), std::string::npos) << rest;
    }
    const std::string renderer = AutomaticRenderer();
    ASSERT_FALSE(renderer.empty());
    EXPECT_NE(run.output.find("auto: " + renderer + ", from "), std::string::npos) << run.output;
    EXPECT_EQ(FilesExcept({}), std::vector<std::string>{});
}

// Six frames of the performer through the pass-through effect, encoded on one x264 thread:
// the file the tool wrote before it chose devices or read back a frame later, byte for byte.
TEST_F(RenderTool, EveryWayToTheSameRendererWritesTodaysFile) {
    const std::string today = ReadText(fs::path(VYR_TOOLS_FIXTURES) / "dancer_96x54_passthrough.mp4");
    ASSERT_FALSE(today.empty());
    std::vector<std::vector<std::string>> devices = {{}, {"--device", "auto"}};
    const std::vector<GLDevice> listed = ListGLDevices();
    if (std::any_of(listed.begin(), listed.end(), [](const GLDevice& d) { return d.software; }))
        devices.push_back({"--device", "software"});
    const std::string renderer = AutomaticRenderer();
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string name = "out" + std::to_string(i) + ".mp4";
        std::vector<std::string> arguments = {"builtin:dancer", Path(name).string(), "--plugin", VYR_PASSTHROUGH_PATH,
                                              "--size", "96x54", "--frames", "6", "--threads", "1"};
        arguments.insert(arguments.end(), devices[i].begin(), devices[i].end());
        const RunResult run = Run(arguments);
        SCOPED_TRACE(name);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_TRUE(ReadText(Path(name)) == today) << "the file differs from the one rendered before";
        if (devices[i].empty()) {
            EXPECT_NE(run.errors.find("6 frames 96x54 through Pass Through on " + renderer + " in "), std::string::npos)
                << "the summary names the renderer: " << run.errors;
        }
    }
}

}  // namespace
}  // namespace render
}  // namespace vyr
