// The window's size as the window system holds it (kept out of unity batches: the X headers' macros).
#include "ui/shell/window_extent.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace qv::ui {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// XGetGeometry from the Xlib that SDL itself runs on, looked up once: the program links no X library of
// its own, and runs where SDL has none.
using GetGeometry = decltype(&XGetGeometry);
GetGeometry x_get_geometry() {
  static const GetGeometry found = [] {
    void* lib = SDL_LoadObject("libX11.so.6");
    return lib ? reinterpret_cast<GetGeometry>(SDL_LoadFunction(lib, "XGetGeometry")) : nullptr;
  }();
  return found;
}

// The X window's own size; false off X11 or when the server does not answer.
bool x11_size(SDL_Window* window, int& w, int& h) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  const GetGeometry get = x_get_geometry();
  if (!get || !info.info.x11.display) return false;
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!get(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height, &border, &depth))
    return false;
  if (width == 0 || height == 0 || width > 65535 || height > 65535) return false;
  w = static_cast<int>(width);
  h = static_cast<int>(height);
  return true;
}
#else
bool x11_size(SDL_Window*, int&, int&) {
  return false;
}
#endif

}  // namespace

WindowExtent window_extent(SDL_Window* window) {
  WindowExtent e;
  SDL_GetWindowSize(window, &e.width, &e.height);
  SDL_GL_GetDrawableSize(window, &e.drawable_width, &e.drawable_height);
  int w = 0, h = 0;
  if (!x11_size(window, w, h) || (w == e.width && h == e.height)) return e;
  // X11 draws a window point as one pixel; a drawable that SDL counts otherwise keeps its ratio.
  const double ratio_x = e.width > 0 ? static_cast<double>(e.drawable_width) / e.width : 1.0;
  const double ratio_y = e.height > 0 ? static_cast<double>(e.drawable_height) / e.height : 1.0;
  e.width = w;
  e.height = h;
  e.drawable_width = static_cast<int>(w * ratio_x + 0.5);
  e.drawable_height = static_cast<int>(h * ratio_y + 0.5);
  return e;
}

}  // namespace qv::ui
