// The SDL2 window and its context, the picture drawn to fit over the background, and Dear ImGui.
#include "live/Window.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostlib/Errors.h"
#include "hostlib/GlFrameHost.h"
#include "platform/GL.h"

namespace vyr::live {

using host::ToolError;

namespace {

// The context asked for is a 4.1 core, forward-compatible profile.
constexpr int kGlMajor = 4, kGlMinor = 1;  // what FFGL 2 plugins are promised

// One triangle that covers the window; the fragment stage does all the work.
constexpr const char* kPresentVertex = R"(#version 410 core
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The picture over the background. The picture is premultiplied, so "over" is a sum; outside
// its rectangle only the background shows. Square size and greys match vyr-render's checker,
// so a window and a rendered file look alike.
constexpr const char* kPresentFragment = R"(#version 410 core
uniform sampler2D picture;    // premultiplied, bottom row first, as the effect drew it
uniform vec4 pictureRect;     // x, y, width, height in window pixels from the bottom-left
uniform int checker;          // 1: checker background, 0: the solid colour
uniform vec3 solid;
out vec4 colour;

const float kCheckerCell = 16.0;
const vec3 kCheckerLight = vec3(153.0 / 255.0);
const vec3 kCheckerDark = vec3(102.0 / 255.0);

void main() {
    vec2 cell = floor(gl_FragCoord.xy / kCheckerCell);
    vec3 back = solid;
    if (checker == 1) back = mod(cell.x + cell.y, 2.0) < 0.5 ? kCheckerLight : kCheckerDark;
    vec4 front = vec4(0.0);
#ifdef PRESENT_EXACT
    // Pixel for pixel: the texel itself, which costs llvmpipe far less than a filtered read
    // and is what the filter would give at texel centres.
    ivec2 texel = ivec2(gl_FragCoord.xy - pictureRect.xy);
    if (all(greaterThanEqual(texel, ivec2(0))) && all(lessThan(texel, ivec2(pictureRect.zw))))
        front = texelFetch(picture, texel, 0);
#else
    vec2 at = (gl_FragCoord.xy - pictureRect.xy) / pictureRect.zw;
    if (all(greaterThanEqual(at, vec2(0.0))) && all(lessThan(at, vec2(1.0)))) front = texture(picture, at);
#endif
    colour = vec4(front.rgb + back * (1.0 - front.a), 1.0);
}
)";

// A failed compile deletes the shader and throws with up to 1023 characters of its log.
unsigned Compile(unsigned kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        throw ToolError(std::string("the window's drawing program does not compile: ") + log);
    }
    return shader;
}

// This adapts SDL's function lookup to the loader signature gladLoadGL takes.
GLADapiproc LoadGl(const char* name) { return reinterpret_cast<GLADapiproc>(SDL_GL_GetProcAddress(name)); }

}  // namespace

// The picture is fitted whole and centred. For 1920x1080 in a 1000x1000 window, 1000*1080 <=
// 1000*1920, so it is 1000 wide and 1000*1080/1920 = 562 high, at x 0 and y (1000-562)/2 = 219.
// Any size of zero or less returns a default Rect. The products are taken in long long so large
// sizes do not overflow int.
Rect FitRect(int width, int height, int windowWidth, int windowHeight) {
    Rect rect;
    if (width <= 0 || height <= 0 || windowWidth <= 0 || windowHeight <= 0) return rect;
    // Compared in integers so a window of the picture's own size gets it exactly, pixel for pixel.
    if (static_cast<long long>(windowWidth) * height <= static_cast<long long>(windowHeight) * width) {
        rect.width = windowWidth;
        // max(1, ...) keeps a very thin picture at least one pixel across.
        rect.height = std::max(1, static_cast<int>(static_cast<long long>(windowWidth) * height / width));
    } else {
        rect.height = windowHeight;
        rect.width = std::max(1, static_cast<int>(static_cast<long long>(windowHeight) * width / height));
    }
    rect.x = (windowWidth - rect.width) / 2;
    rect.y = (windowHeight - rect.height) / 2;
    return rect;
}

LiveWindow::LiveWindow(const std::string& title, int width, int height, bool fullscreen, bool vsync) {
    // Without a display SDL would fall back to drawing nowhere; that is said instead.
    auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
        throw ToolError("no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                        "vyr-render renders without one");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw ToolError(std::string("cannot open a window: ") + SDL_GetError());
    // These attributes apply to the context SDL_GL_CreateContext makes below, so they are set
    // before the window and context are made.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // Opened as a window and then made full screen, the one way that works with or without a
    // window manager.
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    // Each failure from here on undoes what was already made, in reverse order, before throwing.
    if (!window_) {
        const std::string why = SDL_GetError();
        SDL_Quit();
        throw ToolError("cannot open a window: " + why);
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        const std::string why = SDL_GetError();
        SDL_DestroyWindow(window_);
        SDL_Quit();
        throw ToolError("the display gives no OpenGL " + std::to_string(kGlMajor) + "." + std::to_string(kGlMinor) +
                          " core context: " + why);
    }
    // A loader that succeeds but leaves these entry points null is treated as a failure too.
    if (gladLoadGL(LoadGl) == 0 || !glGenFramebuffers || !glCreateShader) {
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
        SDL_Quit();
        throw ToolError("cannot load the OpenGL functions of the window's context");
    }
    // 1 waits for the display's refresh at each swap; 0 swaps at once.
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    renderer_ = name ? name : "unknown renderer";
    // The programs need the current context and the loaded functions, so this comes after
    // gladLoadGL.
    CreatePresenter();
    if (fullscreen) SetFullscreen(true);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini left in the user's folder
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(window_, context_);
    ImGui_ImplOpenGL3_Init("#version 410 core");
    imgui_ = true;
}

// The ImGui backends and the GL objects are released while the context still exists. Only then are
// the context, the window and SDL ended.
LiveWindow::~LiveWindow() {
    if (imgui_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    for (const Presenter& presenter : {scaled_, exact_})
        if (presenter.program) glDeleteProgram(presenter.program);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
}

LiveWindow::Presenter LiveWindow::MakePresenter(bool exact) {
    const GLuint vertex = Compile(GL_VERTEX_SHADER, kPresentVertex);
    std::string source = kPresentFragment;
    // The define goes after the first line because "#version" must stay the shader's first line.
    if (exact) source.insert(source.find('\n') + 1, "#define PRESENT_EXACT\n");
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, source.c_str());
    Presenter presenter;
    presenter.program = glCreateProgram();
    glAttachShader(presenter.program, vertex);
    glAttachShader(presenter.program, fragment);
    glLinkProgram(presenter.program);
    // The linked program keeps what it needs, so the shader objects can be deleted straight away,
    // whether or not the link succeeded.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(presenter.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(presenter.program);
        throw ToolError("the window's drawing program does not link");
    }
    // The uniform locations are looked up once here, so Draw only sets values.
    presenter.picture = glGetUniformLocation(presenter.program, "picture");
    presenter.pictureRect = glGetUniformLocation(presenter.program, "pictureRect");
    presenter.checker = glGetUniformLocation(presenter.program, "checker");
    presenter.solid = glGetUniformLocation(presenter.program, "solid");
    return presenter;
}

// Both programs are built up front, so Draw can switch between them each frame at no cost. The
// vertex array stays empty, because the vertex shader uses only gl_VertexID, but a core profile
// draws only with one bound.
void LiveWindow::CreatePresenter() {
    scaled_ = MakePresenter(false);
    exact_ = MakePresenter(true);
    glGenVertexArrays(1, &vertexArray_);
}

void LiveWindow::ToggleFullscreen() { SetFullscreen(!fullscreen_); }

void LiveWindow::SetFullscreen(bool on) {
    if (on == fullscreen_) return;
    fullscreen_ = on;
    // With a window manager, SDL's desktop full screen is used. Without one, the window is made
    // borderless and sized to cover the display.
    if (on && HasWindowManager(window_)) {
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    if (on) {
        // SDL would only change the size it believes the window has, and draw a picture of the
        // display's size into the window's own: the window itself is made to cover the display.
        SDL_GetWindowPosition(window_, &restoreX_, &restoreY_);
        SDL_GetWindowSize(window_, &restoreWidth_, &restoreHeight_);
        SDL_Rect display{};
        // A negative display index, which is SDL's error value, is read as display 0. If the
        // bounds cannot be had, the window stays as it is and counts as not full screen.
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display) != 0) {
            fullscreen_ = false;
            return;
        }
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, display.x, display.y);
        SDL_SetWindowSize(window_, display.w, display.h);
        borderless_ = true;
        return;
    }
    // The borderless case puts back the size and position saved when it went full screen.
    // Otherwise SDL's own full screen is turned off.
    if (borderless_) {
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, restoreWidth_, restoreHeight_);
        SDL_SetWindowPosition(window_, restoreX_, restoreY_);
        borderless_ = false;
    } else {
        SDL_SetWindowFullscreen(window_, 0);
    }
}

void LiveWindow::DrawableSize(int& width, int& height) const { SDL_GL_GetDrawableSize(window_, &width, &height); }

void LiveWindow::HandleEvent(const SDL_Event& event) { ImGui_ImplSDL2_ProcessEvent(&event); }

// Every frame goes in this order: Draw, the overlay's ImGui calls, FinishText, an optional
// ReadBack, then Swap.
void LiveWindow::Draw(unsigned texture, int width, int height, const host::Background& background) {
    int windowWidth = 0, windowHeight = 0;
    DrawableSize(windowWidth, windowHeight);
    const Rect rect = FitRect(width, height, windowWidth, windowHeight);

    // Blending, scissor, depth, culling and the colour mask are set here, so the picture's pass
    // does not depend on what earlier GL work left set.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, windowWidth, windowHeight);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The exact program is used only when the fitted rectangle has the picture's own size, for
    // example a 1920x1080 picture in a 1920x1080 window. Any other size is filtered.
    const Presenter& presenter = rect.width == width && rect.height == height ? exact_ : scaled_;
    glUseProgram(presenter.program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(presenter.picture, 0);
    glUniform4f(presenter.pictureRect, float(rect.x), float(rect.y), float(rect.width), float(rect.height));
    const bool checker = background.kind == host::Background::Kind::Checker;
    glUniform1i(presenter.checker, checker ? 1 : 0);
    glUniform3f(presenter.solid, background.r / 255.0f, background.g / 255.0f, background.b / 255.0f);
    glBindVertexArray(vertexArray_);
    // Three vertices make the one triangle that covers the window.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);

    // The ImGui frame starts after the picture is drawn, so the text FinishText renders lands on
    // top of it.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void LiveWindow::FinishText() {
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// This reads the back buffer, so it must come after FinishText, to include the text, and before
// Swap.
void LiveWindow::ReadBack(host::Image& picture) {
    int width = 0, height = 0;
    DrawableSize(width, height);
    // Both images are reallocated only when the drawable size changes.
    if (flipped_.width != width || flipped_.height != height) flipped_ = host::Image(width, height);
    if (picture.width != width || picture.height != height) picture = host::Image(width, height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // An alignment of 1 packs rows tightly at width*4 bytes, which is the stride the copy below
    // relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, flipped_.rgba.data());
    const size_t stride = static_cast<size_t>(width) * 4;
    // glReadPixels gives the bottom row first, so rows are copied in reverse to put the top row
    // first. Alpha is then set to 255 in every pixel, whatever the back buffer held.
    for (int y = 0; y < height; ++y) {
        std::memcpy(picture.Row(y), flipped_.Row(height - 1 - y), stride);
        for (int x = 0; x < width; ++x) picture.Row(y)[x * 4 + 3] = 255;
    }
}

void LiveWindow::Swap() { SDL_GL_SwapWindow(window_); }

}  // namespace vyr::live
