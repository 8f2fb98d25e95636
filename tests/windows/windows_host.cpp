// A small Windows FFGL host for testing the plugin DLL, run under Wine in CI: it loads
// VyrPetla.dll with LoadLibrary, makes OpenGL 4.1 core contexts on hidden windows and drives
// the plugin through plugMain the way a VJ host does. It also exercises the Windows half of
// the platform layer directly. Prints one line per case and "N passed, M failed".
#include <windows.h>

#include "ffgl/FFGLAbi.h"
#include "platform/GL.h"
#include "platform/Platform.h"
#include "platform/UserFolders.h"
#include "support/PluginLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- checks ----

std::vector<std::string> gProblems;

// Records a formatted problem for the running case and returns; a failed check never stops the
// case. Text beyond 511 characters is cut off by vsnprintf.
void Expect(bool ok, const char* format, ...) {
    if (ok) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gProblems.emplace_back(text);
}

void ExpectNoGLError(const char* where) {
    // glGetError hands back one recorded error per call, so only the first pending error is
    // reported here.
    const GLenum error = glGetError();
    Expect(error == GL_NO_ERROR, "GL error 0x%04x %s", error, where);
}

struct Tally {
    int passed = 0;
    int failed = 0;
};

// A case passes when its body records no problems; each problem is printed indented under the FAIL
// line.
void RunCase(Tally& tally, const char* name, void (*body)()) {
    gProblems.clear();
    body();
    if (gProblems.empty()) {
        ++tally.passed;
        std::printf("ok    %s\n", name);
    } else {
        ++tally.failed;
        std::printf("FAIL  %s\n", name);
        for (const std::string& problem : gProblems) std::printf("        %s\n", problem.c_str());
    }
    // Flushed after every case, so the lines already printed reach the output even if a later case
    // ends the process.
    std::fflush(stdout);
}

// An exported or driver function as its real type (through void(*)(), which the compiler
// accepts as a generic function pointer).
template <typename Function>
Function As(FARPROC proc) {
    // Going through void(*)() first turns FARPROC into the wanted function type with two
    // reinterpret_casts.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

// ---- the plugin, as a host holds it ----

const vyrtest::PluginLibrary* gPlugin = nullptr;

// ---- a WGL 4.1 core context on a hidden window ----

constexpr int WGL_CONTEXT_MAJOR_VERSION_ARB = 0x2091;
constexpr int WGL_CONTEXT_MINOR_VERSION_ARB = 0x2092;
constexpr int WGL_CONTEXT_PROFILE_MASK_ARB = 0x9126;
constexpr int WGL_CONTEXT_CORE_PROFILE_BIT_ARB = 0x0001;
// Takes the device context, a context to share objects with, and a zero-terminated attribute list.
typedef HGLRC(WINAPI* CreateContextAttribsProc)(HDC, HGLRC, const int*);

// Owns a hidden window, its device context and a GL context. Destroy nulls every handle, so
// calling it again, or from the destructor after an explicit call, does nothing.
class WglContext {
public:
    ~WglContext() { Destroy(); }

    // A window that is never shown, a pixel format that supports OpenGL, a legacy context to
    // reach wglCreateContextAttribsARB, and the 4.1 core context made from it. Leaves the
    // new context current.
    bool Create(std::string* whyNot) {
        static const wchar_t* kClass = L"VyrPetlaTestHost";
        // The window class is registered once per process through a function-local static; if that
        // fails, every later Create fails the same way.
        static const bool registered = [] {
            WNDCLASSW windowClass = {};
            // CS_OWNDC gives the window its own device context that stays valid, which the pixel
            // format and the GL context are tied to.
            windowClass.style = CS_OWNDC;
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = kClass;
            return RegisterClassW(&windowClass) != 0;
        }();
        if (!registered) return Fail(whyNot, "RegisterClassW failed");
        // Created with no ShowWindow call, so the window stays hidden; 64x64 is only a size for
        // the window, not for rendering.
        window_ = CreateWindowExW(0, kClass, L"Vyr Petla test host", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!window_) return Fail(whyNot, "CreateWindowExW failed");
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR format = {};
        format.nSize = sizeof format;
        format.nVersion = 1;
        // Double-buffered RGBA with 32 colour bits, 8 of them alpha, and a 24-bit depth buffer.
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        format.cAlphaBits = 8;
        format.cDepthBits = 24;
        const int chosen = ChoosePixelFormat(dc_, &format);
        // ChoosePixelFormat returns 0 when nothing fits; a failure here tears down the window
        // through Fail.
        if (chosen == 0 || !SetPixelFormat(dc_, chosen, &format)) return Fail(whyNot, "no OpenGL pixel format");
        // A legacy context must be current before wglGetProcAddress can hand back
        // wglCreateContextAttribsARB.
        HGLRC legacy = wglCreateContext(dc_);
        if (!legacy || !wglMakeCurrent(dc_, legacy)) {
            if (legacy) wglDeleteContext(legacy);
            return Fail(whyNot, "wglCreateContext failed");
        }
        auto createContextAttribs =
            As<CreateContextAttribsProc>(wglGetProcAddress("wglCreateContextAttribsARB"));
        const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                                  4,
                                  WGL_CONTEXT_MINOR_VERSION_ARB,
                                  1,
                                  WGL_CONTEXT_PROFILE_MASK_ARB,
                                  WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                                  0};
        // The second argument is null, so each context made here shares no objects with any other;
        // the two-context case relies on that.
        context_ = createContextAttribs ? createContextAttribs(dc_, nullptr, attributes) : nullptr;
        wglMakeCurrent(nullptr, nullptr);
        // The legacy context is released and deleted whether or not the core context was made.
        wglDeleteContext(legacy);
        if (!context_) return Fail(whyNot, "no OpenGL 4.1 core context (wglCreateContextAttribsARB)");
        // Leaves the new core context current, as the callers expect.
        if (!MakeCurrent()) return Fail(whyNot, "wglMakeCurrent failed");
        return true;
    }

    // False when there is no context or wglMakeCurrent fails.
    bool MakeCurrent() const { return context_ && wglMakeCurrent(dc_, context_); }
    HGLRC context() const { return context_; }

    void Destroy() {
        if (context_) {
            // Unbound first only when this context is the current one, so deleting it leaves no
            // other context unbound.
            if (wglGetCurrentContext() == context_) wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context_);
        }
        if (dc_) ReleaseDC(window_, dc_);
        if (window_) DestroyWindow(window_);
        context_ = nullptr;
        dc_ = nullptr;
        window_ = nullptr;
    }

private:
    // Sets the reason when the caller asked for one, and tears down whatever was made so far.
    bool Fail(std::string* whyNot, const char* what) {
        if (whyNot) *whyNot = what;
        Destroy();
        return false;
    }

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
};

// The context the GL cases run in; main destroys it before the plugin is deinitialised.
WglContext gMainContext;

// ---- GL helpers: the host's framebuffer, the keyed figure, state snapshots ----

struct HostTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;

    HostTarget(int w, int h) : width(w), height(h) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // An incomplete framebuffer is recorded as a problem, but the object is still built.
        Expect(glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE, "host framebuffer incomplete");
    }
    ~HostTarget() {
        // The default framebuffer is bound before deleting, so no deleted name stays bound.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    // Not copyable, since two copies would delete the same GL names.
    HostTarget(const HostTarget&) = delete;
    HostTarget& operator=(const HostTarget&) = delete;

    // Binds it as a host does before calling the plugin, filled with opaque grey so that
    // anything the plugin leaves unwritten shows.
    void BindAndClear() const {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Rows come back bottom row first as GL reads them; pack alignment 1 keeps them tightly packed
    // at width * 4 bytes. Leaves the framebuffer bound for reading.
    std::vector<uint8_t> Read() const {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

// A keyed performer: a head over a body, premultiplied, transparent around it. Distances
// are in pixels, negative inside.
struct Figure {
    // A circle for the head and an ellipse for the body: centres, the head's radius and the body's
    // two radii, in pixels.
    float headX, headY, headR, bodyX, bodyY, bodyRX, bodyRY;

    // The smaller of the two distances, so the figure is the union of head and body; at the head's
    // centre it is -14.
    float Distance(float x, float y) const {
        const float head = std::hypot(x - headX, y - headY) - headR;
        // Distance to an ellipse, scaled by its smaller radius: close enough near the outline.
        const float bodyNorm = std::hypot((x - bodyX) / bodyRX, (y - bodyY) / bodyRY);
        const float body = (bodyNorm - 1.0f) * std::fmin(bodyRX, bodyRY);
        return std::fmin(head, body);
    }

    std::vector<uint8_t> Pixels(int width, int height) const {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Alpha is 0.5 minus the distance, clamped to 0..1: pixel centres more than half a
                // pixel inside are opaque, more than half outside are clear, and a centre on the
                // outline gets 0.5.
                const float a = std::fmin(std::fmax(0.5f - Distance(x + 0.5f, y + 0.5f), 0.0f), 1.0f);
                uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
                // Premultiplied: the colour is scaled by alpha, so a pixel at alpha 0.5 is (30,
                // 65, 105, 128).
                p[0] = static_cast<uint8_t>(std::lround(60 * a));
                p[1] = static_cast<uint8_t>(std::lround(130 * a));
                p[2] = static_cast<uint8_t>(std::lround(210 * a));
                p[3] = static_cast<uint8_t>(std::lround(255 * a));
            }
        return pixels;
    }
};

// Uploaded with unpack alignment 1 so any width packs tightly; edges are clamped so sampling at
// the border never wraps to the opposite side.
GLuint MakeInputTexture(int width, int height, const std::vector<uint8_t>& pixels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// What the plugin must leave as the host had it, or at the baseline.
struct GLState {
    // Twelve queried values plus draw buffers 0 and 1; the 2D binding of each of 16 texture units;
    // six capabilities plus blending on draw buffer 1.
    GLint values[14] = {};
    GLint viewport[4] = {};
    GLint textures[16] = {};
    GLboolean enabled[7] = {};
    GLboolean colourMask[4] = {};
    GLfloat blendColour[4] = {};

    static GLState Capture() {
        static const GLenum kQueries[12] = {GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER_BINDING,
                                            GL_CURRENT_PROGRAM,          GL_ACTIVE_TEXTURE,
                                            GL_VERTEX_ARRAY_BINDING,     GL_ARRAY_BUFFER_BINDING,
                                            GL_BLEND_EQUATION_RGB,       GL_BLEND_EQUATION_ALPHA,
                                            GL_BLEND_SRC_RGB,            GL_BLEND_DST_RGB,
                                            GL_BLEND_SRC_ALPHA,          GL_BLEND_DST_ALPHA};
        static const GLenum kCapabilities[6] = {GL_BLEND,        GL_DEPTH_TEST, GL_SCISSOR_TEST,
                                                GL_STENCIL_TEST, GL_CULL_FACE,  GL_COLOR_LOGIC_OP};
        GLState s;
        for (int i = 0; i < 12; ++i) glGetIntegerv(kQueries[i], &s.values[i]);
        glGetIntegerv(GL_DRAW_BUFFER0, &s.values[12]);
        glGetIntegerv(GL_DRAW_BUFFER1, &s.values[13]);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        for (int unit = 0; unit < 16; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.textures[unit]);
        }
        // The unit loop changed the active texture unit; putting it back keeps the capture itself
        // from changing the state it records.
        glActiveTexture(static_cast<GLenum>(s.values[3]));
        for (int i = 0; i < 6; ++i) s.enabled[i] = glIsEnabled(kCapabilities[i]);
        // Blending on draw buffer 1 is read separately because glIsEnabled(GL_BLEND) reports draw
        // buffer 0 only.
        s.enabled[6] = glIsEnabledi(GL_BLEND, 1);
        glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask);
        glGetFloatv(GL_BLEND_COLOR, s.blendColour);
        return s;
    }
    bool operator==(const GLState& o) const {
        // Compared byte for byte, the blend colour's floats included.
        return std::memcmp(values, o.values, sizeof values) == 0 && std::memcmp(viewport, o.viewport, sizeof viewport) == 0 &&
               std::memcmp(textures, o.textures, sizeof textures) == 0 &&
               std::memcmp(enabled, o.enabled, sizeof enabled) == 0 &&
               std::memcmp(colourMask, o.colourMask, sizeof colourMask) == 0 &&
               std::memcmp(blendColour, o.blendColour, sizeof blendColour) == 0;
    }
};

// ---- cases: the module and its answers ----

void ModuleExportsExactlyTheTwoEntryPoints() {
    // The export directory as the Windows loader reads it.
    const auto* base = static_cast<const uint8_t*>(gPlugin->handle());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The export directory is found through the DOS header's offset to the NT headers, as the
    // loader does.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    Expect(entry.VirtualAddress != 0, "no export directory");
    if (entry.VirtualAddress == 0) return;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::vector<std::string> found;
    // Export names are kept in sorted order, which puts SetLogCallback before plugMain since
    // capitals sort before lower case.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) found.emplace_back(reinterpret_cast<const char*>(base + names[i]));
    Expect(found == std::vector<std::string>{"SetLogCallback", "plugMain"}, "exports: %zu names, first '%s'",
           found.size(), found.empty() ? "" : found[0].c_str());
    // Two functions as well as two names, so no export is reachable by ordinal alone.
    Expect(exports->NumberOfFunctions == 2, "%lu exported functions", exports->NumberOfFunctions);
}

void InformationRecordHasTheExactBytes() {
    const auto* info = static_cast<const PluginInfoStruct*>(gPlugin->Call(FF_GET_INFO).PointerValue);
    Expect(info != nullptr, "no information record");
    if (!info) return;
    Expect(info->APIMajorVersion == 2 && info->APIMinorVersion == 1, "API %u.%u", info->APIMajorVersion,
           info->APIMinorVersion);
    Expect(std::memcmp(info->PluginUniqueID, "VYRP", 4) == 0, "identifier");
    // The 16-byte name field is compared whole, so the zero padding after the nine characters is
    // checked too.
    const char expectedName[16] = {'V', 'y', 'r', ' ', 'P', 'e', 't', 'l', 'a', 0, 0, 0, 0, 0, 0, 0};
    Expect(std::memcmp(info->PluginName, expectedName, 16) == 0, "name field");
    Expect(info->PluginType == FF_EFFECT, "type %u", info->PluginType);
    const auto* extended =
        static_cast<const PluginExtendedInfoStruct*>(gPlugin->Call(FF_GET_EXTENDED_INFO).PointerValue);
    Expect(extended && extended->PluginMajorVersion == 1 && extended->PluginMinorVersion == 0, "version");
    // Initialised only after the information records have been read.
    Expect(gPlugin->CallU(FF_INITIALISE_V2) == FF_SUCCESS, "initialise");
}

void TwentyThreeParametersWithTheirDisplayNames() {
    struct Row {
        const char* name;
        uint32_t type;
    } rows[] = {
        {"Palette", FF_TYPE_OPTION},        {"Flower_Size", FF_TYPE_STANDARD},  {"Density", FF_TYPE_STANDARD},
        {"Petla_Speed", FF_TYPE_STANDARD},  {"Spin", FF_TYPE_STANDARD},         {"Edge_Spill", FF_TYPE_STANDARD},
        {"Body_Tint", FF_TYPE_STANDARD},    {"Petal_Detail", FF_TYPE_STANDARD}, {"Volume_3D", FF_TYPE_STANDARD},
        {"Motion_Mode", FF_TYPE_OPTION},    {"Motion", FF_TYPE_STANDARD},       {"Motion_Sens", FF_TYPE_STANDARD},
        {"Motion_Decay", FF_TYPE_STANDARD}, {"Debris", FF_TYPE_STANDARD},       {"Collide", FF_TYPE_STANDARD},
        {"Ground", FF_TYPE_STANDARD},       {"Material", FF_TYPE_OPTION},       {"Edge_Smooth", FF_TYPE_STANDARD},
        {"Inertia", FF_TYPE_STANDARD},      {"Scope", FF_TYPE_OPTION},          {"Mask_Source", FF_TYPE_OPTION},
        {"Luma_Key", FF_TYPE_STANDARD},     {"Render_Scale", FF_TYPE_OPTION},
    };
    const uint32_t count = gPlugin->CallU(FF_GET_NUM_PARAMETERS);
    Expect(count == 23, "%u parameters", count);
    // Bounded by both the reported count and the table's 23 rows, so a wrong count never reads
    // past the table.
    for (uint32_t i = 0; i < count && i < 23; ++i) {
        const char* name = static_cast<const char*>(gPlugin->Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(i)).PointerValue);
        Expect(name && std::strcmp(name, rows[i].name) == 0, "parameter %u is '%s', not %s", i, name ? name : "(null)",
               rows[i].name);
        // The display name is the name with underscores as spaces, so Flower_Size is shown as
        // Flower Size.
        std::string display = rows[i].name;
        for (char& c : display)
            if (c == '_') c = ' ';
        // Pre-filled with text so a buffer the plugin leaves unwritten fails the comparison.
        char buffer[64] = "unset";
        GetStringStruct request{i, {buffer, sizeof buffer}};
        Expect(gPlugin->CallP(FF_GET_PARAMETER_DISPLAY_NAME, &request) == FF_SUCCESS && display == buffer,
               "display name of %s is '%s'", rows[i].name, buffer);
        Expect(gPlugin->CallU(FF_GET_PARAMETER_TYPE, i) == rows[i].type, "type of %s", rows[i].name);
        // No sections: every control answers an empty group.
        char group[8] = "unset";
        GetStringStruct groupRequest{i, {group, sizeof group}};
        Expect(gPlugin->CallP(FF_GET_PARAMETER_GROUP, &groupRequest) == FF_SUCCESS && group[0] == 0,
               "group of %s is '%s', not empty", rows[i].name, group);
    }
    GetThumbnailStruct thumbnail{0, 0, nullptr};
    // An empty request; the plugin must answer FF_FAIL.
    Expect(gPlugin->CallP(FF_GET_THUMBNAIL, &thumbnail) == FF_FAIL, "the plugin offers no thumbnail");
}

// ---- cases: GL ----

void ContextKeyIsTheCurrentWglContext() {
    // The platform layer's key for the current context is the HGLRC itself, and null with no
    // context current.
    Expect(platform::CurrentGLContextKey() == gMainContext.context(), "key is not the current context");
    wglMakeCurrent(nullptr, nullptr);
    Expect(platform::CurrentGLContextKey() == nullptr, "key without a current context");
    // The main context is made current again for the cases after this one.
    gMainContext.MakeCurrent();
}

constexpr int kW = 256, kH = 144;
// In GL's bottom-up rows the head at y 104 sits above the body at y 58, on a 256x144 picture.
const Figure kFigure{96.0f, 104.0f, 14.0f, 96.0f, 58.0f, 22.0f, 36.0f};

// Runs frames of one instance over the figure, checking the GL state the plugin leaves after
// each; returns the last picture.
// `hostile` sets state after the host's clear, `undo` takes it back after the frame.
std::vector<uint8_t> RenderFrames(FFInstanceID instance, GLuint input, const HostTarget& host, int frames,
                                  double startTime, void (*hostile)() = nullptr, void (*undo)() = nullptr) {
    for (int frame = 0; frame < frames; ++frame) {
        // Every frame starts from a bound, grey-cleared target, so only this frame's drawing shows
        // in what is read.
        host.BindAndClear();
        // Applied after the clear, so state such as a colour mask cannot change the clear itself.
        if (hostile) hostile();
        const GLState before = GLState::Capture();
        // Frame times run on from startTime at 30 per second: starting at 1.0, three frames are at
        // 1.0, about 1.033 and about 1.067 s.
        double time = startTime + frame / 30.0;
        Expect(gPlugin->CallP(FF_SET_TIME, &time, instance) == FF_SUCCESS, "set time");
        // Input and output are both kW by kH, drawn into the host's framebuffer.
        Expect(gPlugin->Process(instance, input, kW, kH, kW, kH, host.framebuffer) == FF_SUCCESS, "frame %d failed", frame);
        // The state after the frame must equal the state captured after the host's own setup,
        // hostile state included.
        Expect(GLState::Capture() == before, "GL state changed by frame %d", frame);
        ExpectNoGLError("after a frame");
        if (undo) undo();
    }
    // Each frame clears first, so only the last frame's picture is returned.
    return host.Read();
}

// Pixels near the figure where flowers change the picture, and pixels far from it that are
// not fully transparent.
struct Coverage {
    int flowered = 0;
    int nearby = 0;
    int farChecked = 0;
    int farVisible = 0;
};

// Pixels within 8 px of the outline, inside included, count as near; a change above 24 in any byte
// counts as flowered. Pixels beyond 40 px must be all zero; those between are not checked.
Coverage Compare(const std::vector<uint8_t>& flowers, const std::vector<uint8_t>& bare) {
    Coverage c;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
            const float distance = kFigure.Distance(x + 0.5f, y + 0.5f);
            if (distance < 8.0f) {
                ++c.nearby;
                int change = 0;
                for (int k = 0; k < 4; ++k) change = std::max(change, std::abs(flowers[i + k] - bare[i + k]));
                if (change > 24) ++c.flowered;
            } else if (distance > 40.0f) {
                // The wide mask blur reaches about 21 field texels; past 40 px nothing may show.
                ++c.farChecked;
                if (flowers[i] | flowers[i + 1] | flowers[i + 2] | flowers[i + 3]) ++c.farVisible;
            }
        }
    return c;
}

void FramesGrowFlowersOnTheFigureOnly() {
    const GLuint input = MakeInputTexture(kW, kH, kFigure.Pixels(kW, kH));
    HostTarget host(kW, kH);
    host.BindAndClear();
    // The target is bound before instantiating, as a host would have it.
    FFInstanceID instance = gPlugin->Instantiate(kW, kH);
    Expect(instance != nullptr, "instantiate failed");
    if (instance) {
        const int density = gPlugin->FindParam("Density");
        Expect(density >= 0 && gPlugin->SetParam(instance, density, 0.0f), "Density to 0");
        // Two frames at Density 0 from 1.0 s give the bare picture; three frames at Density 1 from
        // 2.0 s give the flowered one.
        const std::vector<uint8_t> bare = RenderFrames(instance, input, host, 2, 1.0);
        Expect(gPlugin->SetParam(instance, density, 1.0f), "Density to 1");
        const std::vector<uint8_t> flowers = RenderFrames(instance, input, host, 3, 2.0);
        const Coverage c = Compare(flowers, bare);
        // More than a fifth of the near pixels must change.
        Expect(c.flowered * 5 > c.nearby, "flowers change %d of %d pixels near the figure", c.flowered, c.nearby);
        // Of 36864 pixels, more than 5000 must lie beyond 40 px, so the check of transparency
        // covers a real area.
        Expect(c.farChecked > 5000 && c.farVisible == 0, "%d of %d pixels far from the figure are not transparent",
               c.farVisible, c.farChecked);
        // Released in the context it was made in, before the input texture is deleted.
        Expect(gPlugin->CallU(FF_DEINSTANTIATE_GL, 0, instance) == FF_SUCCESS, "de-instantiate");
        ExpectNoGLError("after release");
    }
    glDeleteTextures(1, &input);
}

// GL state a host leaves behind, each with the way back to the defaults.
struct HostileState {
    const char* name;
    void (*apply)();
    void (*undo)();
};

// The non-indexed calls apply to every draw buffer, so this also undoes the state set on draw
// buffer 1.
void UndoBlend() {
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
}

// Each state changes what a plugin that relies on the defaults would draw; each undo returns to
// them.
const HostileState kHostileStates[] = {
    {"blend equations, separate factors and a blend colour",
     [] {
         glEnable(GL_BLEND);
         glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MAX);
         glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_SRC_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_DST_ALPHA);
         glBlendColor(0.7f, 0.1f, 0.5f, 0.4f);
     },
     UndoBlend},
    {"blend on draw buffer 1",
     [] {
         glEnablei(GL_BLEND, 1);
         glBlendEquationi(1, GL_MIN);
         glBlendFunci(1, GL_SRC_ALPHA, GL_ONE);
     },
     UndoBlend},
    {"logic op",
     [] {
         glEnable(GL_COLOR_LOGIC_OP);
         glLogicOp(GL_XOR);
     },
     [] {
         glDisable(GL_COLOR_LOGIC_OP);
         glLogicOp(GL_COPY);
     }},
    {"colour mask without alpha", [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); },
     [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }},
    {"draw buffers: output 0 to none",
     [] {
         // Fragment output 0 goes nowhere and output 1 into attachment 0.
         const GLenum buffers[2] = {GL_NONE, GL_COLOR_ATTACHMENT0};
         glDrawBuffers(2, buffers);
     },
     [] { glDrawBuffer(GL_COLOR_ATTACHMENT0); }},
};

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // 256 is larger than any byte difference, so a size mismatch always fails the check below.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// Under each state the frames draw what a plain-state control draws on the same clock,
// and hand the state back as it was.
void HostStateDoesNotReachThePicture() {
    const GLuint input = MakeInputTexture(kW, kH, kFigure.Pixels(kW, kH));
    HostTarget host(kW, kH);
    host.BindAndClear();
    for (const HostileState& state : kHostileStates) {
        // Two fresh instances per state, so neither carries anything over from an earlier state.
        FFInstanceID plain = gPlugin->Instantiate(kW, kH);
        FFInstanceID hostile = gPlugin->Instantiate(kW, kH);
        Expect(plain && hostile, "%s: instantiate failed", state.name);
        if (plain && hostile) {
            const std::vector<uint8_t> expected = RenderFrames(plain, input, host, 3, 1.0);
            // Both render the same three times from 1.0 s; with the demo clock the pictures must
            // agree within 1/255.
            const std::vector<uint8_t> got = RenderFrames(hostile, input, host, 3, 1.0, state.apply, state.undo);
            const int worst = MaxDifference(expected, got);
            Expect(worst <= 1, "%s: the picture differs from plain state's by %d/255", state.name, worst);
        }
        // Whichever of the two was made is released, even when the other failed.
        for (FFInstanceID id : {plain, hostile})
            if (id) gPlugin->CallU(FF_DEINSTANTIATE_GL, 0, id);
        ExpectNoGLError(state.name);
    }
    glDeleteTextures(1, &input);
}

void InstancesInTwoContextsKeepTheirOwnObjects() {
    // Programs and targets are shared per context. A second, unshared context where the host
    // already made programs of its own must get the plugin's own there: borrowing the first
    // context's program names would draw with whatever those names mean in the second.
    // With the demo clock, equal host times give equal pictures in both.
    const std::vector<uint8_t> figure = kFigure.Pixels(kW, kH);
    const GLuint inputA = MakeInputTexture(kW, kH, figure);
    std::vector<uint8_t> pictureA;
    {
        HostTarget hostA(kW, kH);
        hostA.BindAndClear();
        FFInstanceID a = gPlugin->Instantiate(kW, kH);
        Expect(a != nullptr, "instantiate in the first context");
        if (a) pictureA = RenderFrames(a, inputA, hostA, 2, 1.0);

        // Create leaves the second context current, so the instance made below and its objects
        // live there.
        WglContext second;
        std::string whyNot;
        Expect(second.Create(&whyNot), "second context: %s", whyNot.c_str());
        if (a && second.context()) {
            // Twelve program names taken in the second context before the plugin makes any there.
            GLuint hostPrograms[12];
            for (GLuint& program : hostPrograms) program = glCreateProgram();
            const GLuint inputB = MakeInputTexture(kW, kH, figure);
            {
                HostTarget hostB(kW, kH);
                hostB.BindAndClear();
                FFInstanceID b = gPlugin->Instantiate(kW, kH);
                Expect(b != nullptr, "instantiate in the second context");
                if (b) {
                    // Compared byte for byte with the first context's picture at the same times.
                    Expect(RenderFrames(b, inputB, hostB, 2, 1.0) == pictureA, "the pictures of the two contexts differ");
                    Expect(gPlugin->CallU(FF_DEINSTANTIATE_GL, 0, b) == FF_SUCCESS, "de-instantiate in the second context");
                    ExpectNoGLError("in the second context");
                }
            }
            glDeleteTextures(1, &inputB);
            for (GLuint program : hostPrograms) glDeleteProgram(program);
            // Destroyed before switching back, which leaves no context current.
            second.Destroy();
        }
        // Current again before the first instance draws or is released.
        gMainContext.MakeCurrent();
        if (a) {
            // The first context's instance goes on after the second context is gone.
            const std::vector<uint8_t> later = RenderFrames(a, inputA, hostA, 1, 2.0);
            int covered = 0;
            // Alpha above 0 counts as covered.
            for (size_t i = 3; i < later.size(); i += 4) covered += later[i] > 0;
            Expect(covered > 1000, "the first context shows %d covered pixels afterwards", covered);
            Expect(gPlugin->CallU(FF_DEINSTANTIATE_GL, 0, a) == FF_SUCCESS, "de-instantiate in the first context");
        }
    }
    glDeleteTextures(1, &inputA);
    ExpectNoGLError("in the first context");
}

// ---- cases: text and files ----

void Utf8AndUtf16RoundTrip() {
    const std::string utf8 = "Vyr Petla \xE2\x80\x94 kv\xC4\x9Btina \xE2\x9C\xBF \xF0\x9D\x84\x9E";  // — ě ✿ 𝄞
    const std::wstring wide = platform::WideFromUtf8(utf8);
    const std::wstring expected = L"Vyr Petla \u2014 kv\u011Btina \u273F \U0001D11E";
    Expect(wide == expected, "UTF-16 of the sample has %zu units", wide.size());
    Expect(platform::Utf8FromWide(wide) == utf8, "back to UTF-8");
    // Empty text converts to empty text both ways.
    Expect(platform::WideFromUtf8("").empty() && platform::Utf8FromWide(L"").empty(), "empty text");

    // A byte that is not UTF-8 is read in the ANSI code page, as narrow Windows calls give it.
    const std::wstring ansi = platform::WideFromUtf8("caf\xE9");
    wchar_t expectedAnsi[8] = {};
    // The same four bytes read by Windows in the ANSI code page; the zeroed buffer leaves the
    // result terminated.
    MultiByteToWideChar(CP_ACP, 0, "caf\xE9", 4, expectedAnsi, 8);
    Expect(ansi.size() == 4 && ansi == expectedAnsi, "invalid UTF-8 is not read as ANSI");
    Expect(ansi.size() == 4 && ansi[3] != 0xFFFD, "invalid UTF-8 became a replacement character");
}

void FilesWithNamesOutsideTheAnsiCodePage() {
    wchar_t temp[MAX_PATH];
    Expect(GetTempPathW(MAX_PATH, temp) > 0, "no temporary folder");
    const std::wstring folder = std::wstring(temp) + L"vyr \u2740 \u043F\u0435\u0442\u043B\u044F";  // ❀ петля
    // The result is not checked, so a folder left by an earlier run is reused.
    CreateDirectoryW(folder.c_str(), nullptr);
    // The path goes through UTF-8 into the platform layer's native path, as the plugin builds its
    // own paths.
    const platform::NativePath file = platform::ToNativePath(platform::Utf8FromWide(folder) + "\\perf.log");

    Expect(!platform::PathExists(file), "file exists before it is made");
    std::FILE* out = platform::OpenForAppend(file);
    Expect(out != nullptr, "cannot open the log");
    if (out) {
        std::fputs("line\n", out);
        std::fclose(out);
    }
    // The wide name is the real one, and the bytes went in untranslated.
    const std::wstring wideFile = folder + L"\\perf.log";
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Five bytes: had the newline been written as CR LF the size would be 6.
    Expect(GetFileAttributesExW(wideFile.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow == 5,
           "the file under its UTF-16 name is missing or not 5 bytes long");
    Expect(platform::PathExists(file), "made file not found");
    DeleteFileW(wideFile.c_str());
    RemoveDirectoryW(folder.c_str());
    // Once deleted through its wide name, the platform layer must no longer find it.
    Expect(!platform::PathExists(file), "file still found after deleting it");
}

// Sets an environment variable for the life of the object (null: unset), then puts back
// what was there.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[1024];
        // Returns the length without the terminator when the value fits, the needed size when it
        // does not, and 0 when the variable is unset; only a value that fits is kept.
        const DWORD size = GetEnvironmentVariableW(name, old, 1024);
        had_ = size > 0 && size < 1024;
        if (had_) old_.assign(old, size);
        SetEnvironmentVariableW(name, value);
    }
    // A null value removes the variable, so an unset variable is left unset again.
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the calls here pass literals.
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

void DocumentsFolderCandidatesInOrder() {
    // The shell's documents folder as this program sees it; the plugin asks shell32 at run time.
    typedef HRESULT(WINAPI * GetFolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);
    const HMODULE shell = LoadLibraryW(L"shell32.dll");
    const auto getFolderPath = shell ? As<GetFolderPathW>(GetProcAddress(shell, "SHGetFolderPathW")) : nullptr;
    wchar_t documents[MAX_PATH + 1] = {};
    Expect(getFolderPath && SUCCEEDED(getFolderPath(nullptr, 0x0005, nullptr, 0, documents)),
           "the shell reports no documents folder");
    // The shell's candidate comes first in every expected list.
    const std::string shellCandidate = platform::Utf8FromWide(documents) + "\\VyrFX\\";

    struct Case {
        const char* what;
        const wchar_t *oneDrive, *userProfile, *publicFolder;  // null: unset
        std::vector<std::string> expected;
    } cases[] = {
        {"every source, names outside the ANSI code page kept",
         L"D:\\\u041E\u0434\u0438\u043D", L"C:\\Users\\Zo\u00EB", L"C:\\Users\\Public",
         {shellCandidate, "D:\\\xD0\x9E\xD0\xB4\xD0\xB8\xD0\xBD\\Documents\\VyrFX\\",
          "C:\\Users\\Zo\xC3\xAB\\Documents\\VyrFX\\", "C:\\Users\\Public\\Documents\\VyrFX\\"}},
        {"a missing variable drops its candidate", nullptr, L"C:\\Users\\ann", nullptr,
         {shellCandidate, "C:\\Users\\ann\\Documents\\VyrFX\\"}},
        {"an empty variable drops its candidate", L"", nullptr, L"P:",
         {shellCandidate, "P:\\Documents\\VyrFX\\"}},
    };
    // The three variables are set for one case and put back when the iteration ends, in reverse
    // order.
    for (const Case& c : cases) {
        ScopedVariable oneDrive(L"OneDrive", c.oneDrive);
        ScopedVariable userProfile(L"USERPROFILE", c.userProfile);
        ScopedVariable publicFolder(L"PUBLIC", c.publicFolder);
        const std::vector<std::string> found = platform::DocumentsFolderCandidates();
        std::string list;
        for (const std::string& folder : found) list += " [" + folder + "]";
        Expect(found == c.expected, "%s:%s", c.what, list.c_str());
    }
    if (shell) FreeLibrary(shell);
}

// What reaches a debugger: OutputDebugString raises a printing exception, which a vectored
// handler sees before the system's own handler swallows it when no debugger is attached.
std::vector<std::wstring> gDebuggerWide;
std::vector<std::string> gDebuggerNarrow;

LONG CALLBACK CaptureDebuggerOutput(EXCEPTION_POINTERS* pointers) {
    constexpr DWORD kPrintWide = 0x4001000A, kPrintNarrow = 0x40010006;
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    // For both codes the second parameter points at the text.
    if (record->ExceptionCode == kPrintWide && record->NumberParameters >= 2)
        gDebuggerWide.emplace_back(reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]));
    else if (record->ExceptionCode == kPrintNarrow && record->NumberParameters >= 2)
        gDebuggerNarrow.emplace_back(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
    // Continuing the search lets the system's own handling go on as it would without this handler.
    return EXCEPTION_CONTINUE_SEARCH;
}

void DebuggerOutputCarriesUtf8Text() {
    // Compile logs are UTF-8. Windows 10 hands a debugger the UTF-16 text; Wine and older
    // systems only the ANSI text made from it, which must not be the raw UTF-8 bytes.
    const std::wstring expected = L"Fragment Shader error: \u273F petla\n";
    // Put first in the handler chain and removed right after the one call, so only that call's
    // output is collected.
    void* handler = AddVectoredExceptionHandler(1, CaptureDebuggerOutput);
    platform::DebuggerOutput("Fragment Shader error: \xE2\x9C\xBF petla\n");
    RemoveVectoredExceptionHandler(handler);
    Expect(!gDebuggerWide.empty() || !gDebuggerNarrow.empty(), "nothing reached the debugger");
    for (const std::wstring& wide : gDebuggerWide) Expect(wide == expected, "wide text differs");
    char ansi[128] = {};
    // The ANSI form of the expected UTF-16 text, terminator included since the length is -1.
    WideCharToMultiByte(CP_ACP, 0, expected.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
    for (const std::string& narrow : gDebuggerNarrow)
        Expect(narrow == ansi, "narrow text '%s' is not the ANSI form of the UTF-16 text", narrow.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // The DLL beside this program, or the one named on the command line.
    std::string path;
    if (argc > 1) {
        path = argv[1];
    } else {
        wchar_t self[MAX_PATH];
        // GetModuleFileNameW returns the length it wrote, which sizes the string; cutting after
        // the last separator keeps it, and with no separator the prefix is empty.
        const std::wstring program(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
        path = platform::Utf8FromWide(program.substr(0, program.find_last_of(L"\\/") + 1)) + "VyrPetla.dll";
    }

    // The plugin's animation clock follows the host's time, so equal times give equal pictures.
    _putenv("FX_DEMO_CLOCK=1");

    const vyrtest::PluginLibrary plugin(path.c_str());
    // A load without the SetLogCallback export counts as a failed load, and no case runs.
    if (!plugin.loaded() || !plugin.logCallbackSetter()) {
        std::printf("FAIL  load %s: %s\n0 passed, 1 failed\n", path.c_str(),
                    plugin.error().empty() ? "no SetLogCallback export" : plugin.error().c_str());
        return 1;
    }
    // Points at the local plugin, which lives until main returns.
    gPlugin = &plugin;

    Tally tally;
    // These cases need no GL context and run first.
    RunCase(tally, "the DLL exports exactly plugMain and SetLogCallback", ModuleExportsExactlyTheTwoEntryPoints);
    RunCase(tally, "information record", InformationRecordHasTheExactBytes);
    RunCase(tally, "23 parameters with names, display names, types and no groups",
            TwentyThreeParametersWithTheirDisplayNames);
    RunCase(tally, "UTF-8 and UTF-16", Utf8AndUtf16RoundTrip);
    RunCase(tally, "debugger output", DebuggerOutputCarriesUtf8Text);
    RunCase(tally, "files named outside the ANSI code page", FilesWithNamesOutsideTheAnsiCodePage);
    RunCase(tally, "per-user folder candidates", DocumentsFolderCandidatesInOrder);

    std::string whyNot;
    // When the context cannot be made, the entry points are not loaded and whyNot holds the
    // reason; an empty reason means the entry points failed.
    if (!gMainContext.Create(&whyNot) || !platform::LoadGLEntryPointsOnce()) {
        std::printf("FAIL  OpenGL 4.1 core context: %s\n", whyNot.empty() ? "entry points did not load" : whyNot.c_str());
        ++tally.failed;
    } else {
        std::printf("      OpenGL %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                    reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        RunCase(tally, "context key is the current WGL context", ContextKeyIsTheCurrentWglContext);
        RunCase(tally, "frames grow flowers on the keyed figure, transparency far away",
                FramesGrowFlowersOnTheFigureOnly);
        RunCase(tally, "instances in two GL contexts", InstancesInTwoContextsKeepTheirOwnObjects);
        RunCase(tally, "GL state the host leaves behind does not reach the picture", HostStateDoesNotReachThePicture);
        // The context goes before the plugin is deinitialised.
        gMainContext.Destroy();
    }
    // Deinitialised whether or not the GL cases ran.
    gPlugin->CallU(FF_DEINITIALISE);

    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    // Exit code 0 only when no case failed.
    return tally.failed == 0 ? 0 : 1;
}
