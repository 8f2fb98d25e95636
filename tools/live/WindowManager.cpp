// Whether the window's display has a window manager, asked of X11 itself: SDL's full screen
// is a request to one, and on a bare X server (a kiosk, Xvfb) nothing carries it out.
#include "live/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>

// Xlib last: its macros (None, Status, Bool) would rename words in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vyr::live {

bool HasWindowManager(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Wayland and the rest: the compositor is the window manager.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    ::Display* display = info.info.x11.display;
    // An EWMH window manager names its own window in this property of the root window.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &remaining, &data);
    const bool named = status == Success && type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return named;
}

}  // namespace vyr::live
