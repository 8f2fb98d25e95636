// The live window: an SDL2 window with an OpenGL 4.1 core context, the effect's picture drawn
// into it scaled with its aspect kept over the background, and Dear ImGui for the text on top.
#pragma once

#include <string>

#include "hostlib/Image.h"

struct SDL_Window;
union SDL_Event;

namespace vyr::live {

// Where a picture of `width` x `height` lands in a window of `windowWidth` x `windowHeight`:
// as large as fits with its aspect kept, centred, in whole pixels from the bottom-left.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
Rect FitRect(int width, int height, int windowWidth, int windowHeight);

// False on an X server that no window manager runs on (a kiosk, Xvfb); true elsewhere.
bool HasWindowManager(SDL_Window* window);

class LiveWindow {
public:
    // Opens the window and makes its context current with the GL entry points loaded. Throws a
    // ToolError when the display cannot be opened or gives no OpenGL 4.1 core context.
    LiveWindow(const std::string& title, int width, int height, bool fullscreen, bool vsync);
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    const std::string& renderer() const { return renderer_; }  // GL_RENDERER
    // Full screen through the window manager; without one, a borderless window the size of
    // the display, and back to the window's own size and place.
    void ToggleFullscreen();
    void DrawableSize(int& width, int& height) const;

    // Dear ImGui sees every event first; true when it wants the keyboard for itself.
    void HandleEvent(const SDL_Event& event);
    // Starts a frame of the window: the background and the picture in `texture` (premultiplied,
    // bottom row first, `width` x `height`), then an ImGui frame opened for the caller's text.
    void Draw(unsigned texture, int width, int height, const host::Background& background);
    // Draws the text the caller added since Draw.
    void FinishText();
    // The window's picture as drawn so far (before Swap): opaque, top-down.
    void ReadBack(host::Image& picture);
    void Swap();

private:
    void CreatePresenter();

    void SetFullscreen(bool on);

    SDL_Window* window_ = nullptr;
    bool fullscreen_ = false;
    bool borderless_ = false;  // full screen by hand, for want of a window manager
    int restoreX_ = 0, restoreY_ = 0, restoreWidth_ = 0, restoreHeight_ = 0;
    void* context_ = nullptr;
    std::string renderer_;
    // The picture scaled to the window, and shown pixel for pixel (the window its size).
    struct Presenter {
        unsigned program = 0;
        int pictureRect = -1, checker = -1, solid = -1, picture = -1;
    };
    static Presenter MakePresenter(bool exact);
    Presenter scaled_, exact_;
    unsigned vertexArray_ = 0;
    bool imgui_ = false;
    host::Image flipped_;
};

}  // namespace vyr::live
