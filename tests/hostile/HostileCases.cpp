#include "HostileCases.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/HeadlessGL.h"
#include "support/EffectHarness.h"
#include "support/GLTest.h"

namespace hostile {

using vyrtest::PluginLibrary;

void Report::Check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures_;
    std::printf("FAIL %s\n", what.c_str());
    std::fflush(stdout);
}

namespace {

// ---- host side helpers ----

long ResidentKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

std::string GLErrorText() {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return {};
    while (glGetError() != GL_NO_ERROR) {
    }
    std::ostringstream os;
    os << "GL error 0x" << std::hex << error;
    return os.str();
}

// The host's framebuffer: colour plus depth and stencil, so that a host's depth or
// stencil test has something to act on. With `samples` the host draws into a
// multisampled framebuffer (where sample coverage and alpha to coverage act) that is
// resolved into `colour` to be read.
struct HostTarget {
    vyrtest::TestTarget colour;
    GLuint depthStencil = 0;
    GLuint multisampled = 0;  // framebuffer, 0 when single-sampled
    GLuint multisampledColour = 0;

    HostTarget(int width, int height, int samples = 0) : colour(width, height) {
        glGenRenderbuffers(1, &depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
        if (samples > 0) {
            glGenRenderbuffers(1, &multisampledColour);
            glBindRenderbuffer(GL_RENDERBUFFER, multisampledColour);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
            glGenFramebuffers(1, &multisampled);
            glBindFramebuffer(GL_FRAMEBUFFER, multisampled);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, multisampledColour);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, colour.framebuffer);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~HostTarget() {
        glDeleteFramebuffers(1, &multisampled);
        glDeleteRenderbuffers(1, &multisampledColour);
        glDeleteRenderbuffers(1, &depthStencil);
    }
    // What the plugin is handed to draw into.
    GLuint framebuffer() const { return multisampled ? multisampled : colour.framebuffer; }
    // Binds and clears with default state, as a host does before handing the frame over.
    void Begin(int viewportWidth, int viewportHeight) const {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer());
        glViewport(0, 0, viewportWidth, viewportHeight);
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    // The picture, resolved first when multisampled. Run with default state.
    std::vector<uint8_t> ReadBytes() const {
        if (multisampled) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, multisampled);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, colour.framebuffer);
            glBlitFramebuffer(0, 0, colour.width, colour.height, 0, 0, colour.width, colour.height,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer());
        }
        return colour.ReadBytes();
    }
};

// Every piece of GL state a hostile case sets, plus what the plugin promises to restore,
// as labelled numbers so that a difference names itself.
using StateList = std::vector<std::pair<std::string, long long>>;

StateList CaptureHostState() {
    StateList s;
    auto integer = [&s](const char* label, GLenum name) {
        GLint v = 0;
        glGetIntegerv(name, &v);
        s.emplace_back(label, v);
    };
    auto enabled = [&s](const char* label, GLenum name) { s.emplace_back(label, glIsEnabled(name)); };
    integer("draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING);
    integer("read framebuffer", GL_READ_FRAMEBUFFER_BINDING);
    integer("program", GL_CURRENT_PROGRAM);
    integer("active texture", GL_ACTIVE_TEXTURE);
    integer("vertex array", GL_VERTEX_ARRAY_BINDING);
    integer("array buffer", GL_ARRAY_BUFFER_BINDING);
    integer("pixel unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (int i = 0; i < 4; ++i) s.emplace_back("viewport " + std::to_string(i), viewport[i]);
    GLint scissor[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    for (int i = 0; i < 4; ++i) s.emplace_back("scissor box " + std::to_string(i), scissor[i]);
    enabled("blend", GL_BLEND);
    enabled("cull face", GL_CULL_FACE);
    enabled("depth test", GL_DEPTH_TEST);
    enabled("stencil test", GL_STENCIL_TEST);
    enabled("scissor test", GL_SCISSOR_TEST);
    enabled("logic op", GL_COLOR_LOGIC_OP);
    enabled("rasterizer discard", GL_RASTERIZER_DISCARD);
    integer("blend src", GL_BLEND_SRC_RGB);
    integer("blend dst", GL_BLEND_DST_RGB);
    integer("depth func", GL_DEPTH_FUNC);
    integer("stencil func", GL_STENCIL_FUNC);
    integer("cull face mode", GL_CULL_FACE_MODE);
    integer("front face", GL_FRONT_FACE);
    integer("logic op mode", GL_LOGIC_OP_MODE);
    integer("blend equation", GL_BLEND_EQUATION_RGB);
    integer("blend equation alpha", GL_BLEND_EQUATION_ALPHA);
    integer("blend src alpha", GL_BLEND_SRC_ALPHA);
    integer("blend dst alpha", GL_BLEND_DST_ALPHA);
    GLfloat blendColour[4] = {};
    glGetFloatv(GL_BLEND_COLOR, blendColour);
    for (int i = 0; i < 4; ++i)
        s.emplace_back("blend colour " + std::to_string(i), std::lround(blendColour[i] * 1000));
    // Draw buffer 1 keeps a blend of its own.
    s.emplace_back("blend on buffer 1", glIsEnabledi(GL_BLEND, 1));
    const std::pair<const char*, GLenum> buffer1[] = {{"blend equation on buffer 1", GL_BLEND_EQUATION_RGB},
                                                      {"blend src on buffer 1", GL_BLEND_SRC_RGB},
                                                      {"blend dst on buffer 1", GL_BLEND_DST_RGB}};
    for (const auto& b : buffer1) {
        GLint v = 0;
        glGetIntegeri_v(b.second, 1, &v);
        s.emplace_back(b.first, v);
    }
    enabled("sample coverage", GL_SAMPLE_COVERAGE);
    enabled("sample alpha to coverage", GL_SAMPLE_ALPHA_TO_COVERAGE);
    enabled("sample alpha to one", GL_SAMPLE_ALPHA_TO_ONE);
    enabled("sample mask", GL_SAMPLE_MASK);
    enabled("multisample", GL_MULTISAMPLE);
    GLfloat coverage = 0.0f;
    glGetFloatv(GL_SAMPLE_COVERAGE_VALUE, &coverage);
    s.emplace_back("sample coverage value", std::lround(coverage * 1000));
    GLboolean invert = GL_FALSE;
    glGetBooleanv(GL_SAMPLE_COVERAGE_INVERT, &invert);
    s.emplace_back("sample coverage invert", invert);
    GLint sampleMask = 0;
    glGetIntegeri_v(GL_SAMPLE_MASK_VALUE, 0, &sampleMask);
    s.emplace_back("sample mask value", sampleMask);
    for (int i = 0; i < 4; ++i) integer(("draw buffer " + std::to_string(i)).c_str(), GL_DRAW_BUFFER0 + i);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (int i = 0; i < 4; ++i) s.emplace_back("colour mask " + std::to_string(i), mask[i]);
    GLint polygon[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    s.emplace_back("polygon mode", polygon[0]);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    for (int i = 0; i < 4; ++i) s.emplace_back("clear colour " + std::to_string(i), std::lround(clear[i] * 1000));
    const std::pair<const char*, GLenum> unpack[] = {
        {"unpack row length", GL_UNPACK_ROW_LENGTH}, {"unpack skip rows", GL_UNPACK_SKIP_ROWS},
        {"unpack skip pixels", GL_UNPACK_SKIP_PIXELS}, {"unpack alignment", GL_UNPACK_ALIGNMENT},
        {"unpack image height", GL_UNPACK_IMAGE_HEIGHT}, {"unpack skip images", GL_UNPACK_SKIP_IMAGES}};
    for (const auto& u : unpack) integer(u.first, u.second);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int unit = 0; unit < 16; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        integer(("texture on unit " + std::to_string(unit)).c_str(), GL_TEXTURE_BINDING_2D);
        integer(("sampler on unit " + std::to_string(unit)).c_str(), GL_SAMPLER_BINDING);
    }
    glActiveTexture(static_cast<GLenum>(active));
    return s;
}

std::string StateDifference(const StateList& before, const StateList& after) {
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i])
            return before[i].first + " was " + std::to_string(before[i].second) + ", now " +
                   std::to_string(after[i].second);
    return {};
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

int ParamIndex(PluginLibrary& plugin, const char* name) { return plugin.FindParam(name); }

void SetRenderScale(PluginLibrary& plugin, FFInstanceID id, float option) {
    const int index = ParamIndex(plugin, "Render_Scale");
    if (index >= 0) plugin.SetParam(id, static_cast<uint32_t>(index), option);
}

constexpr float kRenderScaleFull = 1.0f;
constexpr float kRenderScale75 = 2.0f;

// A keyed performer over transparency: what the effect is made for.
GLuint PerformerTexture(int width, int height, int allocWidth = 0, int allocHeight = 0,
                        uint8_t paddingAlpha = 0) {
    std::vector<uint8_t> disc =
        vyrtest::DiscPixels(width, height, width * 0.5f, height * 0.5f, height * 0.35f, 230, 120, 60);
    const int aw = std::max(allocWidth, width), ah = std::max(allocHeight, height);
    std::vector<uint8_t> all(static_cast<size_t>(aw) * ah * 4);
    // Padding: opaque noise when asked, so any tap that reaches it shows.
    uint32_t seed = 12345u;
    for (size_t i = 0; i < all.size(); i += 4) {
        seed = seed * 1664525u + 1013904223u;
        all[i] = static_cast<uint8_t>(seed >> 24);
        all[i + 1] = static_cast<uint8_t>(seed >> 16);
        all[i + 2] = static_cast<uint8_t>(seed >> 8);
        all[i + 3] = paddingAlpha;
        if (paddingAlpha < 255) all[i] = all[i + 1] = all[i + 2] = 0;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(&all[(static_cast<size_t>(y) * aw) * 4], &disc[static_cast<size_t>(y) * width * 4],
                    static_cast<size_t>(width) * 4);
    return vyrtest::MakeTexture(aw, ah, all);
}

// Frames of one instance into the host target: time advances by 1/30 s a frame; the
// picture of the last frame comes back. Every frame must succeed, leave no GL error and
// give back the host's state exactly as it was handed over (with `hostile` applied).
struct FrameRun {
    int frames = 3;
    int viewportWidth = -1, viewportHeight = -1;  // -1: the host target's size
    uint32_t width = 0, height = 0, allocWidth = 0, allocHeight = 0;  // input record
    GLuint input = 0;
    double startTime = 1.0;  // host time of the first frame
    double frameStep = 1.0 / 30.0;
    std::function<void()> hostile;  // sets state after the host's clear
    std::function<void()> undo;

    // `frames` frames of a w × h input that fills its texture.
    static FrameRun Of(GLuint texture, uint32_t w, uint32_t h, int frames) {
        FrameRun run;
        run.frames = frames;
        run.width = run.allocWidth = w;
        run.height = run.allocHeight = h;
        run.input = texture;
        return run;
    }
};

std::vector<uint8_t> RunFrames(PluginLibrary& plugin, FFInstanceID id, const HostTarget& host, const FrameRun& run,
                               Report& report, const std::string& label) {
    const int vw = run.viewportWidth >= 0 ? run.viewportWidth : host.colour.width;
    const int vh = run.viewportHeight >= 0 ? run.viewportHeight : host.colour.height;
    for (int frame = 0; frame < run.frames; ++frame) {
        double time = run.startTime + frame * run.frameStep;
        report.Check(plugin.CallP(FF_SET_TIME, &time, id) == FF_SUCCESS, label + ": set time");
        host.Begin(vw, vh);
        if (run.hostile) run.hostile();
        const StateList before = CaptureHostState();
        const uint32_t result = plugin.Process(id, run.input, run.width, run.height, run.allocWidth, run.allocHeight,
                                               host.framebuffer());
        report.Check(result == FF_SUCCESS, label + ": frame " + std::to_string(frame) + " failed");
        const std::string error = GLErrorText();
        report.Check(error.empty(), label + ": frame " + std::to_string(frame) + " left " + error);
        const std::string changed = StateDifference(before, CaptureHostState());
        report.Check(changed.empty(), label + ": frame " + std::to_string(frame) + " changed host state: " + changed);
        if (run.undo) run.undo();
    }
    return host.ReadBytes();
}

FFInstanceID Instantiate(PluginLibrary& plugin, uint32_t width, uint32_t height, Report& report) {
    FFInstanceID id = plugin.Instantiate(width, height);
    report.Check(id != nullptr, "instantiate " + std::to_string(width) + "x" + std::to_string(height));
    return id;
}

void Release(PluginLibrary& plugin, FFInstanceID id, Report& report) {
    if (!id) return;
    report.Check(plugin.CallU(FF_DEINSTANTIATE_GL, 0, id) == FF_SUCCESS, "de-instantiate");
    const std::string error = GLErrorText();
    report.Check(error.empty(), "de-instantiate left " + error);
}

// One instance drawing into a host target of its own size, with a performer as input.
struct Scene {
    PluginLibrary& plugin;
    Report& report;
    HostTarget host;
    GLuint texture;
    FFInstanceID id = nullptr;

    Scene(PluginLibrary& p, Report& r, int w, int h) : plugin(p), report(r), host(w, h), texture(PerformerTexture(w, h)) {
        host.Begin(w, h);
        id = Instantiate(p, static_cast<uint32_t>(w), static_cast<uint32_t>(h), r);
    }
    ~Scene() {
        Release(plugin, id, report);
        glDeleteTextures(1, &texture);
    }
};

// ---- codes with null and zero records ----

constexpr uint32_t kLastCode = 60;

// Every code with a null / zero input, without and with an instance. Codes that end an
// instance or the plugin come last so the sweep runs on a live instance throughout.
void EveryCodeWithEmptyRecords(PluginLibrary& plugin, Report& report, bool zeroRecords) {
    alignas(16) unsigned char zero[256];
    HostTarget host(32, 18);
    host.Begin(32, 18);
    FFInstanceID id = Instantiate(plugin, 32, 18, report);
    if (!id) return;
    auto input = [&]() {
        std::memset(zero, 0, sizeof zero);
        return zeroRecords ? FFMixedFromPointer(zero) : FFMixedFromUInt(0);
    };
    for (FFInstanceID instance : {static_cast<FFInstanceID>(nullptr), id}) {
        for (uint32_t code = 0; code <= kLastCode; ++code) {
            if (code == FF_DEINSTANTIATE_GL || code == FF_DEINITIALISE) continue;
            std::printf("code %u %s instance\n", code, instance ? "with" : "without");
            std::fflush(stdout);
            host.Begin(32, 18);
            const FFMixed result = plugin.Call(code, input(), instance);
            if (code == FF_INSTANTIATE_GL && zeroRecords) {
                // A 0 × 0 viewport is a legal record: an instance that must work.
                FFInstanceID made = result.PointerValue;
                report.Check(made != nullptr && result.UIntValue != FF_FAIL, "instantiate with a 0x0 viewport");
                if (made && result.UIntValue != FF_FAIL) Release(plugin, made, report);
            } else if (code == FF_INSTANTIATE_GL) {
                report.Check(result.UIntValue == FF_FAIL, "instantiate without a viewport must fail");
            }
            const std::string error = GLErrorText();
            report.Check(error.empty(), "code " + std::to_string(code) + " left " + error);
        }
    }
    // The instance still renders after the sweep (its viewport record may now be 0 × 0).
    GLuint texture = PerformerTexture(32, 18);
    FrameRun run = FrameRun::Of(texture, 32, 18, 2);
    RunFrames(plugin, id, host, run, report, "after the sweep");
    Release(plugin, id, report);
    glDeleteTextures(1, &texture);
    report.Check(plugin.CallU(FF_DEINITIALISE) == FF_SUCCESS, "de-initialise");
}

// ---- parameter indices past the end ----

void IndicesPastTheEnd(PluginLibrary& plugin, Report& report) {
    report.Check(plugin.CallU(FF_INITIALISE_V2) == FF_SUCCESS, "initialise");
    const uint32_t count = plugin.CallU(FF_GET_NUM_PARAMETERS);
    HostTarget host(16, 16);
    host.Begin(16, 16);
    FFInstanceID id = Instantiate(plugin, 16, 16, report);
    if (!id) return;
    for (uint32_t index : {count, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        const std::string at = " for index " + std::to_string(index);
        for (FFInstanceID instance : {static_cast<FFInstanceID>(nullptr), id}) {
            report.Check(plugin.Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(index), instance).PointerValue == nullptr,
                         "name" + at);
            report.Check(plugin.CallU(FF_GET_PARAMETER_DEFAULT, index, instance) == FF_FAIL, "default" + at);
            report.Check(plugin.CallU(FF_GET_PARAMETER_TYPE, index, instance) == FF_FAIL, "type" + at);
            report.Check(plugin.CallU(FF_GET_NUM_PARAMETER_ELEMENTS, index, instance) == FF_FAIL, "elements" + at);
            report.Check(plugin.CallU(FF_GET_PARAMETER_VISIBILITY, index, instance) == FF_FAIL, "visibility" + at);
            report.Check(plugin.CallU(FF_GET_PARAMETER_USAGE, index, instance) == FF_FAIL, "usage" + at);
            report.Check(plugin.CallU(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, index, instance) == FF_FAIL,
                         "file extensions" + at);
            report.Check(plugin.CallU(FF_GET_NUM_ELEMENT_SEPARATORS, index, instance) == FF_FAIL,
                         "element separators" + at);
            GetRangeStruct range{index, {5.0f, 6.0f}};
            report.Check(plugin.CallP(FF_GET_RANGE, &range, instance) == FF_FAIL, "range" + at);
            char text[16] = {'x', 0};
            GetStringStruct group{index, {text, sizeof text}};
            report.Check(plugin.CallP(FF_GET_PARAMETER_GROUP, &group, instance) == FF_FAIL, "group" + at);
            GetStringStruct display{index, {text, sizeof text}};
            report.Check(plugin.CallP(FF_GET_PARAMETER_DISPLAY_NAME, &display, instance) == FF_FAIL,
                         "display name" + at);
            GetParameterElementNameStruct element{index, 0};
            report.Check(plugin.Call(FF_GET_PARAMETER_ELEMENT_NAME, FFMixedFromPointer(&element), instance)
                                 .PointerValue == nullptr,
                         "element name" + at);
            report.Check(plugin.CallP(FF_GET_PARAMETER_ELEMENT_VALUE, &element, instance) == FF_FAIL,
                         "element value" + at);
        }
        report.Check(plugin.CallU(FF_GET_PARAMETER, index, id) == FF_FAIL, "get" + at);
        report.Check(plugin.CallU(FF_GET_PARAMETER_DISPLAY, index, id) == FF_FAIL, "display" + at);
        report.Check(!plugin.SetParam(id, index, 0.5f), "set" + at);
        SetParameterElementValueStruct setElement{index, 0, FFMixedFromFloat(1.0f)};
        report.Check(plugin.CallP(FF_SET_PARAMETER_ELEMENT_VALUE, &setElement, id) == FF_FAIL, "set element" + at);
    }
    // The last real index still answers.
    GetRangeStruct last{count - 1, {5.0f, 6.0f}};
    report.Check(plugin.CallP(FF_GET_RANGE, &last) == FF_SUCCESS, "range of the last parameter");
    report.Check(plugin.CallU(FF_GET_PARAMETER_VISIBILITY, count - 1) == FF_TRUE, "visibility of the last parameter");
    report.Check(plugin.CallU(FF_GET_PARAMETER_USAGE, count - 1) == FF_USAGE_STANDARD, "usage of the last parameter");
    report.Check(plugin.CallU(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, count - 1) == 0,
                 "file extensions of the last parameter");
    report.Check(plugin.CallU(FF_GET_NUM_ELEMENT_SEPARATORS, count - 1) == 0,
                 "element separators of the last parameter");
    Release(plugin, id, report);
}

// ---- non-finite values ----

void NonFiniteValues(PluginLibrary& plugin, Report& report) {
    constexpr int kW = 48, kH = 27;
    HostTarget host(kW, kH);
    GLuint texture = PerformerTexture(kW, kH);
    host.Begin(kW, kH);
    FFInstanceID plain = Instantiate(plugin, kW, kH, report);
    FFInstanceID poked = Instantiate(plugin, kW, kH, report);
    if (!plain || !poked) return;
    const float kBad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
    const uint32_t count = plugin.CallU(FF_GET_NUM_PARAMETERS);
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = static_cast<const char*>(plugin.Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(i)).PointerValue);
        const std::string label = std::string(name ? name : "?") + ": ";
        const uint32_t before = plugin.CallU(FF_GET_PARAMETER, i, poked);
        for (float bad : kBad) {
            report.Check(!plugin.SetParam(poked, i, bad), label + "a non-finite value must be refused");
            report.Check(plugin.CallU(FF_GET_PARAMETER, i, poked) == before, label + "the old value must stay");
            SetParameterElementValueStruct element{i, 0, FFMixedFromFloat(bad)};
            report.Check(plugin.CallP(FF_SET_PARAMETER_ELEMENT_VALUE, &element, poked) == FF_FAIL,
                         label + "a non-finite element value must be refused");
        }
    }
    // Time and beat follow the same rule: refused, the old values kept. Sent after every
    // frame's good time, so a stored NaN would reach the effect's clock.
    auto sendBadClock = [&plugin, &report, &kBad, poked] {
        for (float bad : kBad) {
            double time = bad;
            report.Check(plugin.CallP(FF_SET_TIME, &time, poked) == FF_FAIL, "a non-finite time must be refused");
            SetBeatinfoStruct tempo{bad, 0.25f};
            report.Check(plugin.CallP(FF_SET_BEATINFO, &tempo, poked) == FF_FAIL, "a non-finite tempo must be refused");
            SetBeatinfoStruct phase{120.0f, bad};
            report.Check(plugin.CallP(FF_SET_BEATINFO, &phase, poked) == FF_FAIL,
                         "a non-finite bar phase must be refused");
        }
    };
    FrameRun run = FrameRun::Of(texture, kW, kH, 3);
    const auto expected = RunFrames(plugin, plain, host, run, report, "plain");
    run.hostile = sendBadClock;
    const auto got = RunFrames(plugin, poked, host, run, report, "after non-finite sets");
    report.Check(MaxDifference(expected, got) <= 1, "the picture changed after refused non-finite values");
    Release(plugin, plain, report);
    Release(plugin, poked, report);
    glDeleteTextures(1, &texture);
}

// ---- viewports ----

// What one instance may add to the process's resident memory, counted from before its
// instantiation: its programs (compiled, and on llvmpipe their generated code; 46 to 76 MiB
// at small viewports, their targets included), plus the targets of the largest picture
// the plugin draws at "Auto", 3840 × 2160 pixels' worth whatever the viewport: 24 bytes a
// pixel for the sprites' full-float picture, the main target it is drawn into before the
// blit or the debris, and the tile grids.
constexpr long kProgramsMiB = 96;
constexpr double kLargestAutoPixels = 3840.0 * 2160.0;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks resident in its quarantine (256 MiB by default) and
// shadows every live byte: llvmpipe's textures are heap blocks, so a sanitized build pays both.
constexpr long kSanitizerMiB = 256 + static_cast<long>(kLargestAutoPixels * 24.0 / 8.0 / 1048576.0);
#else
constexpr long kSanitizerMiB = 0;
#endif
constexpr long kResidentBudgetMiB =
    kProgramsMiB + static_cast<long>(kLargestAutoPixels * 24.0 / 1048576.0) + kSanitizerMiB;

struct ViewportCase {
    const char* name;
    uint32_t recordWidth, recordHeight;  // what the host tells at instantiation
    float renderScale;
    // The live viewport; -1: the record's, within what GL accepts and at least 1.
    int liveWidth = -1, liveHeight = -1;
};

void Viewport(PluginLibrary& plugin, Report& report, const ViewportCase& c) {
    GLint maxViewport[2] = {};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    // The live viewport is what GL accepts; the record may say more (the field follows it).
    const int vw = c.liveWidth >= 0 ? c.liveWidth
                                    : static_cast<int>(std::min<uint32_t>(std::max(c.recordWidth, 1u), maxViewport[0]));
    const int vh = c.liveHeight >= 0
                       ? c.liveHeight
                       : static_cast<int>(std::min<uint32_t>(std::max(c.recordHeight, 1u), maxViewport[1]));
    // The host target stays small: a viewport larger than the framebuffer is legal and
    // draws are clipped to it. An empty viewport has a framebuffer around it that must
    // stay as the host cleared it.
    const bool empty = vw == 0 || vh == 0;
    HostTarget host(vw == 0 ? 64 : std::min(vw, 64), vh == 0 ? 64 : std::min(vh, 64));
    GLuint texture = PerformerTexture(64, 36);
    host.Begin(vw, vh);
    glFinish();
    // Counted from before instantiation: the programs it compiles, then what the frames
    // allocate for this viewport.
    const long residentBefore = ResidentKiB();
    FFInstanceID id = Instantiate(plugin, c.recordWidth, c.recordHeight, report);
    if (!id) return;
    SetRenderScale(plugin, id, c.renderScale);
    FrameRun run = FrameRun::Of(texture, 64, 36, 2);
    run.viewportWidth = vw;
    run.viewportHeight = vh;
    const std::vector<uint8_t> picture = RunFrames(plugin, id, host, run, report, c.name);
    glFinish();
    const long grownMiB = (ResidentKiB() - residentBefore) / 1024;
    std::printf("resident growth %ld MiB\n", grownMiB);
    report.Check(grownMiB < kResidentBudgetMiB, std::string(c.name) + ": resident memory grew by " +
                                                    std::to_string(grownMiB) + " MiB");
    if (empty) {
        bool untouched = true;
        for (size_t i = 0; i < picture.size(); i += 4)
            untouched = untouched && picture[i] == 51 && picture[i + 1] == 102 && picture[i + 2] == 153 &&
                        picture[i + 3] == 255;
        report.Check(untouched, std::string(c.name) + ": drew outside an empty viewport");
    }
    Release(plugin, id, report);
    glDeleteTextures(1, &texture);
}

// The host's record changes on resize (code 23) to extreme sizes between frames.
void ExtremeResizes(PluginLibrary& plugin, Report& report) {
    Scene scene(plugin, report, 32, 32);
    if (!scene.id) return;
    FrameRun run = FrameRun::Of(scene.texture, 32, 32, 1);
    const FFGLViewportStruct records[] = {
        {0, 0, 1, 69905}, {0, 0, 69905, 1}, {0, 0, 0, 0}, {0, 0, 1, 0xFFFFFFFFu}, {0, 0, 0xFFFFFFFFu, 1}, {0, 0, 32, 32}};
    for (const FFGLViewportStruct& record : records) {
        const std::string label = "resize to " + std::to_string(record.width) + "x" + std::to_string(record.height);
        report.Check(plugin.CallP(FF_RESIZE, &record, scene.id) == FF_SUCCESS, label);
        RunFrames(plugin, scene.id, scene.host, run, report, label);
    }
}

// ---- GL state the host leaves behind ----

struct HostileState {
    const char* name;
    void (*apply)();
    void (*undo)();
    int samples = 0;  // the host draws into a multisampled framebuffer
};

// Blending back at its defaults, on every draw buffer.
void UndoBlend() {
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
}

GLuint HostileSampler() {
    static GLuint sampler = 0;
    if (!sampler) {
        glGenSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
    }
    return sampler;
}

GLuint HostileUnpackBuffer() {
    static GLuint buffer = 0;
    if (!buffer) {
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        const unsigned char bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        glBufferData(GL_PIXEL_UNPACK_BUFFER, sizeof bytes, bytes, GL_STATIC_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    return buffer;
}

const HostileState kHostileStates[] = {
    {"cull_face", [] { glEnable(GL_CULL_FACE); }, [] { glDisable(GL_CULL_FACE); }},
    {"cull_front_cw",
     [] {
         glEnable(GL_CULL_FACE);
         glCullFace(GL_FRONT_AND_BACK);
         glFrontFace(GL_CW);
     },
     [] {
         glDisable(GL_CULL_FACE);
         glCullFace(GL_BACK);
         glFrontFace(GL_CCW);
     }},
    {"scissor",
     [] {
         glEnable(GL_SCISSOR_TEST);
         glScissor(1, 1, 3, 3);
     },
     [] {
         glDisable(GL_SCISSOR_TEST);
         glScissor(0, 0, 64, 64);
     }},
    {"blend_additive",
     [] {
         glEnable(GL_BLEND);
         glBlendFunc(GL_ONE, GL_ONE);
     },
     [] {
         glDisable(GL_BLEND);
         glBlendFunc(GL_ONE, GL_ZERO);
     }},
    {"depth_nearer",
     [] {
         glClearDepth(0.0);
         glClear(GL_DEPTH_BUFFER_BIT);
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_LESS);
     },
     [] {
         glDisable(GL_DEPTH_TEST);
         glClearDepth(1.0);
     }},
    {"stencil_never",
     [] {
         glEnable(GL_STENCIL_TEST);
         glStencilFunc(GL_EQUAL, 1, 0xFF);
     },
     [] {
         glDisable(GL_STENCIL_TEST);
         glStencilFunc(GL_ALWAYS, 0, 0xFF);
     }},
    {"colour_mask_no_alpha", [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); },
     [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }},
    // A second draw buffer's mask, set apart from the first's: a draw into several targets
    // writes that buffer too.
    {"colour_mask_nothing_on_buffer_1", [] { glColorMaski(1, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE); },
     [] { glColorMaski(1, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }},
    {"polygon_mode_line", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
     [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }},
    {"samplers_on_every_unit",
     [] {
         for (GLuint unit = 0; unit < 16; ++unit) glBindSampler(unit, HostileSampler());
     },
     [] {
         for (GLuint unit = 0; unit < 16; ++unit) glBindSampler(unit, 0);
     }},
    {"pixel_unpack_buffer", [] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, HostileUnpackBuffer()); },
     [] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0); }},
    {"unpack_row_length_and_skips",
     [] {
         // Far enough that an upload honouring them reads outside any small array.
         glPixelStorei(GL_UNPACK_ROW_LENGTH, 4096);
         glPixelStorei(GL_UNPACK_SKIP_ROWS, 4096);
         glPixelStorei(GL_UNPACK_SKIP_PIXELS, 5);
         glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
     },
     [] {
         glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
         glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
         glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
         glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
     }},
    {"logic_op_xor",
     [] {
         glEnable(GL_COLOR_LOGIC_OP);
         glLogicOp(GL_XOR);
     },
     [] {
         glDisable(GL_COLOR_LOGIC_OP);
         glLogicOp(GL_COPY);
     }},
    {"rasterizer_discard", [] { glEnable(GL_RASTERIZER_DISCARD); }, [] { glDisable(GL_RASTERIZER_DISCARD); }},
    {"blend_equations",
     [] {
         glEnable(GL_BLEND);
         glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MAX);
     },
     UndoBlend},
    {"blend_separate_factors",
     [] {
         glEnable(GL_BLEND);
         glBlendFuncSeparate(GL_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE);
     },
     UndoBlend},
    {"blend_colour",
     [] {
         glEnable(GL_BLEND);
         glBlendFunc(GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_ALPHA);
         glBlendColor(0.3f, 0.6f, 0.9f, 0.2f);
     },
     UndoBlend},
    {"blend_equations_factors_and_colour",
     [] {
         glEnable(GL_BLEND);
         glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MAX);
         glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_SRC_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_DST_ALPHA);
         glBlendColor(0.7f, 0.1f, 0.5f, 0.4f);
     },
     UndoBlend},
    // Blending of a second draw buffer, set apart from the first's.
    {"blend_on_buffer_1",
     [] {
         glEnablei(GL_BLEND, 1);
         glBlendEquationi(1, GL_MIN);
         glBlendFunci(1, GL_SRC_ALPHA, GL_ONE);
     },
     UndoBlend},
    {"sample_alpha_to_coverage", [] { glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE); },
     [] { glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE); }, 4},
    {"sample_coverage",
     [] {
         glEnable(GL_SAMPLE_COVERAGE);
         glSampleCoverage(0.3f, GL_TRUE);
     },
     [] {
         glDisable(GL_SAMPLE_COVERAGE);
         glSampleCoverage(1.0f, GL_FALSE);
     },
     4},
    {"sample_mask",
     [] {
         glEnable(GL_SAMPLE_MASK);
         glSampleMaski(0, 0x1u);
     },
     [] {
         glDisable(GL_SAMPLE_MASK);
         glSampleMaski(0, ~0u);
     },
     4},
    // Fragment output 0 goes nowhere, output 1 to the colour.
    {"draw_buffers",
     [] {
         const GLenum buffers[2] = {GL_NONE, GL_COLOR_ATTACHMENT0};
         glDrawBuffers(2, buffers);
     },
     [] { glDrawBuffer(GL_COLOR_ATTACHMENT0); }},
};

void ApplyAllStates() {
    for (const HostileState& s : kHostileStates) s.apply();
}
void UndoAllStates() {
    for (const HostileState& s : kHostileStates) s.undo();
}

// One instance under plain state, one with `state` set before instantiation and before
// every frame: same answers, same picture within 1/255, the host's state untouched.
void UnderHostState(PluginLibrary& plugin, Report& report, const HostileState& state) {
    constexpr int kW = 48, kH = 27;
    HostTarget host(kW, kH, state.samples);
    GLuint texture = PerformerTexture(kW, kH);
    host.Begin(kW, kH);
    FFInstanceID plain = Instantiate(plugin, kW, kH, report);

    host.Begin(kW, kH);
    state.apply();
    const StateList before = CaptureHostState();
    FFInstanceID hostile = Instantiate(plugin, kW, kH, report);
    report.Check(GLErrorText().empty(), "instantiation left a GL error");
    report.Check(StateDifference(before, CaptureHostState()).empty(), "instantiation changed host state");
    state.undo();
    if (!plain || !hostile) return;

    FrameRun run = FrameRun::Of(texture, kW, kH, 3);
    const auto expected = RunFrames(plugin, plain, host, run, report, "plain");
    run.hostile = state.apply;
    run.undo = state.undo;
    const auto got = RunFrames(plugin, hostile, host, run, report, state.name);
    report.Check(MaxDifference(expected, got) <= 1, std::string(state.name) + ": picture differs from plain state");
    Release(plugin, plain, report);
    Release(plugin, hostile, report);
    glDeleteTextures(1, &texture);
}

// ---- input records ----

// 160 × 90 inside a 256 × 128 texture whose padding is opaque noise, against the same
// picture in a texture of its own size.
void PaddedInput(PluginLibrary& plugin, Report& report) {
    constexpr int kW = 160, kH = 90;
    HostTarget host(kW, kH);
    GLuint tight = PerformerTexture(kW, kH);
    GLuint padded = PerformerTexture(kW, kH, 256, 128, 255);
    host.Begin(kW, kH);
    FFInstanceID a = Instantiate(plugin, kW, kH, report);
    FFInstanceID b = Instantiate(plugin, kW, kH, report);
    if (!a || !b) return;
    FrameRun run = FrameRun::Of(tight, kW, kH, 2);
    const auto expected = RunFrames(plugin, a, host, run, report, "tight");
    run.input = padded;
    run.allocWidth = 256;
    run.allocHeight = 128;
    const auto got = RunFrames(plugin, b, host, run, report, "padded");
    const int worst = MaxDifference(expected, got);
    report.Check(worst <= 1, "padding leaks into the picture: differs by " + std::to_string(worst) + "/255");
    Release(plugin, a, report);
    Release(plugin, b, report);
    glDeleteTextures(1, &tight);
    glDeleteTextures(1, &padded);
}

// ---- records that cannot be drawn ----

// What the host hands over in a bad frame: the input record and the framebuffer to draw into.
struct BadFrame {
    GLuint input = 0;
    uint32_t width = 32, height = 18, allocWidth = 32, allocHeight = 18;
    GLuint framebuffer = 0;
};

struct BadInput {
    const char* name;
    // Fills in the frame, which starts as a good one: `good` (32 × 18) in the host's framebuffer.
    void (*make)(const HostTarget& host, BadFrame* frame);
};

constexpr uint32_t kMaxSize = 0xFFFFFFFFu;

const BadInput kBadInputs[] = {
    {"texture_zero", [](const HostTarget&, BadFrame* f) { f->input = 0; }},
    {"texture_never_created", [](const HostTarget&, BadFrame* f) { f->input = 987654; }},
    {"texture_generated_not_made", [](const HostTarget&, BadFrame* f) { glGenTextures(1, &f->input); }},
    {"texture_deleted",
     [](const HostTarget&, BadFrame* f) {
         f->input = PerformerTexture(32, 18);
         glDeleteTextures(1, &f->input);
     }},
    {"texture_3d",
     [](const HostTarget&, BadFrame* f) {
         glGenTextures(1, &f->input);
         glBindTexture(GL_TEXTURE_3D, f->input);
         glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         glBindTexture(GL_TEXTURE_3D, 0);
     }},
    {"texture_without_storage",
     [](const HostTarget&, BadFrame* f) {
         glGenTextures(1, &f->input);
         glBindTexture(GL_TEXTURE_2D, f->input);
         glBindTexture(GL_TEXTURE_2D, 0);
     }},
    {"framebuffer_incomplete",
     [](const HostTarget&, BadFrame* f) {
         glGenFramebuffers(1, &f->framebuffer);
         glBindFramebuffer(GL_FRAMEBUFFER, f->framebuffer);
     }},
    {"framebuffer_zero",
     [](const HostTarget&, BadFrame* f) {
         f->framebuffer = 0;
         glBindFramebuffer(GL_FRAMEBUFFER, 0);
     }},
    // The host's own colour attachment as the input.
    {"feedback_loop", [](const HostTarget& host, BadFrame* f) { f->input = host.colour.texture; }},
    {"content_width_zero", [](const HostTarget&, BadFrame* f) { f->width = 0; }},
    {"content_height_zero", [](const HostTarget&, BadFrame* f) { f->height = 0; }},
    {"allocation_width_zero", [](const HostTarget&, BadFrame* f) { f->allocWidth = 0; }},
    {"allocation_height_zero", [](const HostTarget&, BadFrame* f) { f->allocHeight = 0; }},
    {"content_wider_than_allocation", [](const HostTarget&, BadFrame* f) { f->allocWidth = 31; }},
    {"content_taller_than_allocation", [](const HostTarget&, BadFrame* f) { f->allocHeight = 17; }},
    {"allocation_larger_than_texture",
     [](const HostTarget&, BadFrame* f) {
         f->allocWidth = 64;
         f->allocHeight = 36;
     }},
    {"all_sizes_max",
     [](const HostTarget&, BadFrame* f) { f->width = f->height = f->allocWidth = f->allocHeight = kMaxSize; }},
};

// Two bad frames fail cleanly (FF_FAIL, no GL error, the host's state as handed over) and
// leave no trace: the next good frame equals, within 1/255, that of a control instance
// which saw only the good frames, on the same clock.
void BadInputRecord(PluginLibrary& plugin, Report& report, const BadInput& bad) {
    constexpr int kW = 32, kH = 18;
    constexpr int kGoodBefore = 3, kBad = 2;
    Scene scene(plugin, report, kW, kH);
    FFInstanceID control = Instantiate(plugin, kW, kH, report);
    if (!scene.id || !control) return;
    const HostTarget& host = scene.host;
    FrameRun good = FrameRun::Of(scene.texture, kW, kH, kGoodBefore);
    RunFrames(plugin, control, host, good, report, "control");
    RunFrames(plugin, scene.id, host, good, report, "before the bad frames");
    for (int frame = kGoodBefore; frame < kGoodBefore + kBad; ++frame) {
        double time = 1.0 + frame / 30.0;
        report.Check(plugin.CallP(FF_SET_TIME, &time, scene.id) == FF_SUCCESS, "set time");
        host.Begin(kW, kH);
        BadFrame f;
        f.input = scene.texture;
        f.framebuffer = host.colour.framebuffer;
        bad.make(host, &f);
        // A host may leave a texture bound and another unit active: a refused frame hands
        // both back as they were.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, scene.texture);
        glActiveTexture(GL_TEXTURE3);
        report.Check(GLErrorText().empty(), "the host's set-up left an error");
        const StateList before = CaptureHostState();
        report.Check(plugin.Process(scene.id, f.input, f.width, f.height, f.allocWidth, f.allocHeight,
                                    f.framebuffer) == FF_FAIL,
                     std::string(bad.name) + ": the frame must fail");
        const std::string error = GLErrorText();
        report.Check(error.empty(), std::string(bad.name) + ": left " + error);
        const std::string changed = StateDifference(before, CaptureHostState());
        report.Check(changed.empty(), std::string(bad.name) + ": changed host state: " + changed);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (f.framebuffer && f.framebuffer != host.framebuffer()) glDeleteFramebuffers(1, &f.framebuffer);
        if (f.input != scene.texture && f.input != host.colour.texture && glIsTexture(f.input))
            glDeleteTextures(1, &f.input);
    }
    good.frames = 1;
    good.startTime = 1.0 + (kGoodBefore + kBad) / 30.0;
    const auto expected = RunFrames(plugin, control, host, good, report, "control");
    const auto got = RunFrames(plugin, scene.id, host, good, report, std::string(bad.name) + ", then a good frame");
    const int worst = MaxDifference(expected, got);
    report.Check(worst <= 1, std::string(bad.name) + ": the first good frame differs from the control's by " +
                                 std::to_string(worst) + "/255");
    Release(plugin, control, report);
}

// Odd but legal records: a picture of one texel or one row inside a larger allocation, and
// an allocation the record gives smaller than the texture's own.
void OddSizeRecords(PluginLibrary& plugin, Report& report) {
    Scene scene(plugin, report, 32, 18);
    if (!scene.id) return;
    const uint32_t records[][4] = {{1, 1, 32, 18}, {32, 1, 32, 18}, {1, 18, 32, 18}, {16, 9, 16, 9}};
    for (const auto& r : records) {
        FrameRun run;
        run.frames = 1;
        run.width = r[0];
        run.height = r[1];
        run.allocWidth = r[2];
        run.allocHeight = r[3];
        run.input = scene.texture;
        RunFrames(plugin, scene.id, scene.host, run, report,
                  "record " + std::to_string(r[0]) + "x" + std::to_string(r[1]) + " in " + std::to_string(r[2]) +
                      "x" + std::to_string(r[3]));
    }
}

// ---- float inputs with non-finite texels ----

struct NonFiniteInput {
    const char* name;
    // Scope "Full Frame": no input stabiliser, so the mask, the motion history and the
    // effect read the input themselves instead of the stabilised copy.
    bool fullFrame;
    void (*poison)(std::vector<float>& rgba);
};

void PoisonEverything(std::vector<float>& rgba) {
    std::fill(rgba.begin(), rgba.end(), std::numeric_limits<float>::quiet_NaN());
}

// Every seventh texel, inside the performer and around it: NaN, +inf or -inf in one
// channel, or NaN in all four.
void PoisonScattered(std::vector<float>& rgba) {
    const float kValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    for (size_t texel = 0; texel * 4 < rgba.size(); texel += 7) {
        const size_t kind = (texel / 7) % 5;
        if (kind == 4)
            std::fill_n(&rgba[texel * 4], 4, kValues[0]);
        else
            rgba[texel * 4 + kind] = kValues[(texel / 7) % 3];
    }
}

const NonFiniteInput kNonFiniteInputs[] = {
    {"all_nan", false, PoisonEverything},
    {"scattered_nan_and_infinity", false, PoisonScattered},
    {"scattered_nan_and_infinity_full_frame", true, PoisonScattered},
};

// The performer as a float picture, with values as an 8-bit one would read.
std::vector<float> FloatPerformer(int width, int height) {
    const std::vector<uint8_t> bytes =
        vyrtest::DiscPixels(width, height, width * 0.5f, height * 0.5f, height * 0.35f, 230, 120, 60);
    std::vector<float> rgba(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) rgba[i] = bytes[i] / 255.0f;
    return rgba;
}

// Frames with non-finite texels are drawn, each such texel read as transparent black. The
// control is a twin instance shown the same frames with those texels at (0, 0, 0, 0): on
// the bad frames and once 2 s of good frames have passed, the two pictures are equal within
// 1/255, so nothing non-finite reached a history, the spring or the picture. (A control
// shown the clean picture instead differs for seconds even from the twin: the effect's
// memory answers a body that loses texels, which is what it is for.)
void NonFiniteTexels(PluginLibrary& plugin, Report& report, const NonFiniteInput& c) {
    constexpr int kW = 48, kH = 27;
    // At 15 frames per second, the longest step the frame step takes as it comes.
    constexpr double kStep = 1.0 / 15.0;
    constexpr int kGoodBefore = 3, kBad = 2, kGoodAfter = 30;
    HostTarget host(kW, kH);
    const std::vector<float> clean = FloatPerformer(kW, kH);
    std::vector<float> poisoned = clean;
    c.poison(poisoned);
    std::vector<float> zeroed = poisoned;
    for (size_t i = 0; i < zeroed.size(); i += 4)
        if (!std::all_of(&zeroed[i], &zeroed[i] + 4, [](float v) { return std::isfinite(v); }))
            std::fill_n(&zeroed[i], 4, 0.0f);
    const GLuint good = vyrtest::MakeFloatTexture(kW, kH, clean);
    const GLuint bad = vyrtest::MakeFloatTexture(kW, kH, poisoned);
    const GLuint transparent = vyrtest::MakeFloatTexture(kW, kH, zeroed);
    host.Begin(kW, kH);
    FFInstanceID twin = Instantiate(plugin, kW, kH, report);
    FFInstanceID tested = Instantiate(plugin, kW, kH, report);
    if (twin && tested) {
        const int scope = ParamIndex(plugin, "Scope");
        if (c.fullFrame && scope >= 0)
            for (FFInstanceID id : {twin, tested}) plugin.SetParam(id, static_cast<uint32_t>(scope), 0.0f);
        FrameRun run = FrameRun::Of(good, kW, kH, kGoodBefore);
        run.frameStep = kStep;
        for (FFInstanceID id : {twin, tested}) RunFrames(plugin, id, host, run, report, "before");

        run.frames = kBad;
        run.startTime += kGoodBefore * kStep;
        run.input = transparent;
        std::vector<uint8_t> expected = RunFrames(plugin, twin, host, run, report, "twin");
        run.input = bad;
        std::vector<uint8_t> got = RunFrames(plugin, tested, host, run, report, c.name);
        int worst = MaxDifference(expected, got);
        report.Check(worst <= 1, std::string(c.name) + ": differs from the picture with those texels transparent by " +
                                     std::to_string(worst) + "/255");

        run.frames = kGoodAfter;
        run.startTime += kBad * kStep;
        run.input = good;
        expected = RunFrames(plugin, twin, host, run, report, "twin");
        got = RunFrames(plugin, tested, host, run, report, std::string(c.name) + ", then good frames");
        worst = MaxDifference(expected, got);
        report.Check(worst <= 1, std::string(c.name) + ": 2 s later the picture differs from the twin's by " +
                                     std::to_string(worst) + "/255");
    }
    for (FFInstanceID id : {twin, tested}) Release(plugin, id, report);
    for (GLuint texture : {good, bad, transparent}) glDeleteTextures(1, &texture);
}

// ---- threads ----

// Two host threads with a GL context each instantiate at the same moment on a freshly
// loaded module (no initialise call first), then render at 75 % (shared targets) with
// the viewport changing every frame, so the shared-target list is walked, grown and
// shrunk from both threads at once.
void TwoThreads(PluginLibrary& plugin, Report& report) {
    constexpr int kThreads = 2;
    constexpr int kFrames = 12;
    std::mutex contextMutex, reportMutex;
    std::mutex gate;
    std::condition_variable opened;
    int arrived[2] = {0, 0};
    // Every thread waits at a meeting point until all have reached it.
    auto meet = [&](int point) {
        std::unique_lock<std::mutex> lock(gate);
        if (++arrived[point] == kThreads) opened.notify_all();
        opened.wait(lock, [&] { return arrived[point] == kThreads; });
    };
    auto worker = [&](int index) {
        vyr::HeadlessGL context;
        {
            // The test's own GL loading writes process-wide pointers: one thread at a time,
            // and nobody draws until every thread has loaded.
            std::lock_guard<std::mutex> lock(contextMutex);
            if (!context.Create(4, 1)) {
                std::lock_guard<std::mutex> r(reportMutex);
                report.Check(false, "thread " + std::to_string(index) + ": no context: " + context.error());
            }
        }
        meet(0);
        if (!context.valid()) {
            meet(1);
            return;
        }
        HostTarget host(48, 27);
        GLuint texture = PerformerTexture(48, 27);
        host.Begin(48, 27);
        meet(1);
        std::vector<std::string> failures;
        FFInstanceID id = plugin.Instantiate(48, 27);
        if (!id) failures.push_back("instantiate");
        if (id) {
            SetRenderScale(plugin, id, kRenderScale75);
            for (int frame = 0; frame < kFrames; ++frame) {
                const int vw = 40 + 4 * ((frame + index) % 3), vh = 27;
                double time = frame / 30.0;
                plugin.CallP(FF_SET_TIME, &time, id);
                host.Begin(vw, vh);
                if (plugin.Process(id, texture, 48, 27, 48, 27, host.framebuffer()) != FF_SUCCESS)
                    failures.push_back("frame " + std::to_string(frame));
                const std::string error = GLErrorText();
                if (!error.empty()) failures.push_back("frame " + std::to_string(frame) + " left " + error);
            }
            if (plugin.CallU(FF_DEINSTANTIATE_GL, 0, id) != FF_SUCCESS) failures.push_back("de-instantiate");
        }
        glDeleteTextures(1, &texture);
        glFinish();
        std::lock_guard<std::mutex> r(reportMutex);
        for (const std::string& f : failures) report.Check(false, "thread " + std::to_string(index) + ": " + f);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    for (std::thread& t : threads) t.join();
}

// ---- resources over many instances ----

void Cycles(PluginLibrary& plugin, Report& report, int cycles, bool print) {
    HostTarget host(32, 18);
    GLuint texture = PerformerTexture(32, 18);
    host.Begin(32, 18);
    glFinish();
    const vyrtest::GLNameCensus before = vyrtest::GLNameCensus::Take();
    const long residentBefore = ResidentKiB();
    long residentAfterFirst = 0;
    // Resident memory after a twentieth, half and all of the cycles: the points a soak compares.
    long residentAt[3] = {};
    const int sampleAt[3] = {std::max(1, cycles / 20), std::max(1, cycles / 2), cycles};
    for (int cycle = 0; cycle < cycles; ++cycle) {
        FFInstanceID id = plugin.Instantiate(32, 18);
        if (!id) {
            report.Check(false, "instantiate in cycle " + std::to_string(cycle));
            break;
        }
        // Alternate the render scale so the shared targets are made and dropped too.
        SetRenderScale(plugin, id, cycle % 2 ? kRenderScale75 : kRenderScaleFull);
        host.Begin(32, 18);
        if (plugin.Process(id, texture, 32, 18, 32, 18, host.framebuffer()) != FF_SUCCESS)
            report.Check(false, "frame in cycle " + std::to_string(cycle));
        plugin.CallU(FF_DEINSTANTIATE_GL, 0, id);
        if (cycle == 0) residentAfterFirst = ResidentKiB();
        for (int i = 0; i < 3; ++i)
            if (cycle + 1 == sampleAt[i]) residentAt[i] = ResidentKiB();
    }
    glFinish();
    const vyrtest::GLNameCensus after = vyrtest::GLNameCensus::Take();
    report.Check(GLErrorText().empty(), "the cycles left a GL error");
    report.Check(after == before, "GL names left behind: " + std::to_string(before.Total()) + " before, " +
                                      std::to_string(after.Total()) + " after");
    if (print) {
        std::printf("cycles %d\n", cycles);
        std::printf("census before: textures %zu framebuffers %zu programs %zu shaders %zu buffers %zu vertex arrays %zu\n",
                    before.textures.size(), before.framebuffers.size(), before.programs.size(), before.shaders.size(),
                    before.buffers.size(), before.vertexArrays.size());
        std::printf("census after:  textures %zu framebuffers %zu programs %zu shaders %zu buffers %zu vertex arrays %zu\n",
                    after.textures.size(), after.framebuffers.size(), after.programs.size(), after.shaders.size(),
                    after.buffers.size(), after.vertexArrays.size());
        std::printf("resident KiB: before %ld, after the first cycle %ld, after the last %ld\n", residentBefore,
                    residentAfterFirst, ResidentKiB());
        std::printf("resident KiB at cycles %d %d %d: %ld %ld %ld\n", sampleAt[0], sampleAt[1], sampleAt[2],
                    residentAt[0], residentAt[1], residentAt[2]);
    }
    glDeleteTextures(1, &texture);
}

std::vector<Case> MakeCases() {
    std::vector<Case> cases;
    cases.push_back({"every_code_null_records", [](PluginLibrary& p, Report& r) { EveryCodeWithEmptyRecords(p, r, false); }});
    cases.push_back({"every_code_zero_records", [](PluginLibrary& p, Report& r) { EveryCodeWithEmptyRecords(p, r, true); }});
    cases.push_back({"indices_past_the_end", IndicesPastTheEnd});
    cases.push_back({"non_finite_values", NonFiniteValues});
    static const ViewportCase kViewports[] = {
        {"viewport_1x1", 1, 1, 0.0f},
        {"viewport_16x16", 16, 16, 0.0f},
        {"viewport_32x1080", 32, 1080, 0.0f},
        {"viewport_1080x32", 1080, 32, 0.0f},
        {"viewport_128x1080", 128, 1080, 0.0f},
        {"viewport_1x8192", 1, 8192, 0.0f},
        {"viewport_8192x1", 8192, 1, 0.0f},
        {"viewport_1x16384", 1, 16384, kRenderScaleFull},
        // Drawn at full scale: beyond the largest picture the sprites are drawn for.
        {"viewport_16384x16384", 16384, 16384, kRenderScaleFull},
        // "Auto": 2880 × 2880 flowers, the largest picture the plugin draws.
        {"viewport_16384x16384_auto", 16384, 16384, 0.0f},
        {"viewport_record_1x69905", 1, 69905, kRenderScaleFull},
        {"viewport_record_0x0", 0, 0, 0.0f},
        // Empty live viewports: nothing drawn, nothing failed.
        {"viewport_0x0", 64, 36, 0.0f, 0, 0},
        {"viewport_0x36", 64, 36, 0.0f, 0, 36},
        {"viewport_64x0", 64, 36, 0.0f, 64, 0},
        {"viewport_0x0_at_75", 64, 36, kRenderScale75, 0, 0},
        {"viewport_0x0_record_0x0", 0, 0, kRenderScaleFull, 0, 0},
    };
    for (const ViewportCase& v : kViewports)
        cases.push_back({v.name, [&v](PluginLibrary& p, Report& r) { Viewport(p, r, v); }});
    cases.push_back({"viewport_extreme_resizes", ExtremeResizes});
    for (const HostileState& s : kHostileStates)
        cases.push_back({std::string("host_state_") + s.name,
                         [&s](PluginLibrary& p, Report& r) { UnderHostState(p, r, s); }});
    static const HostileState kAll = {"all_at_once", ApplyAllStates, UndoAllStates, 4};
    cases.push_back({"host_state_all_at_once", [](PluginLibrary& p, Report& r) { UnderHostState(p, r, kAll); }});
    cases.push_back({"padded_input", PaddedInput});
    for (const BadInput& b : kBadInputs)
        cases.push_back({std::string("bad_input_") + b.name,
                         [&b](PluginLibrary& p, Report& r) { BadInputRecord(p, r, b); }});
    cases.push_back({"odd_size_records", OddSizeRecords});
    for (const NonFiniteInput& n : kNonFiniteInputs)
        cases.push_back({std::string("non_finite_texels_") + n.name,
                         [&n](PluginLibrary& p, Report& r) { NonFiniteTexels(p, r, n); }});
    cases.push_back({"two_threads", TwoThreads});
    cases.push_back({"instance_cycles", [](PluginLibrary& p, Report& r) { Cycles(p, r, 20, false); }});
    return cases;
}

}  // namespace

const std::vector<Case>& AllCases() {
    static const std::vector<Case> cases = MakeCases();
    return cases;
}

int MeasureCensus(PluginLibrary& plugin, int cycles) {
    Report report;
    Cycles(plugin, report, cycles, true);
    return report.failures() ? 1 : 0;
}

int MeasureMemory(PluginLibrary& plugin, int width, int height, int instances) {
    HostTarget host(width, height);
    GLuint texture = PerformerTexture(width, height);
    host.Begin(width, height);
    // One instance first, so the shared programs and the driver's own start-up are not
    // counted against the instances measured.
    FFInstanceID first = plugin.Instantiate(width, height);
    if (!first) return 1;
    plugin.Process(first, texture, width, height, width, height, host.framebuffer());
    glFinish();
    const long base = ResidentKiB();
    std::vector<FFInstanceID> ids;
    for (int i = 0; i < instances; ++i) {
        FFInstanceID id = plugin.Instantiate(width, height);
        if (!id) return 1;
        host.Begin(width, height);
        if (plugin.Process(id, texture, width, height, width, height, host.framebuffer()) != FF_SUCCESS) return 1;
        ids.push_back(id);
    }
    glFinish();
    const long after = ResidentKiB();
    std::printf("viewport %dx%d: resident %ld KiB with 1 instance, %ld KiB with %d more: %.1f MiB per instance\n",
                width, height, base, after, instances, (after - base) / 1024.0 / instances);
    for (FFInstanceID id : ids) plugin.CallU(FF_DEINSTANTIATE_GL, 0, id);
    plugin.CallU(FF_DEINSTANTIATE_GL, 0, first);
    glDeleteTextures(1, &texture);
    return 0;
}

}  // namespace hostile
