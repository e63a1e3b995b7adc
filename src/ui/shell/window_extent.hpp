// The size the window really has on the screen, which is what each frame lays out for and draws into.
#pragma once

struct SDL_Window;

namespace qv::ui {

// The window in its own coordinates (the pointer's) and its drawable in pixels.
struct WindowExtent {
  int width = 0, height = 0;
  int drawable_width = 0, drawable_height = 0;
};

// SDL's figures keep what it last asked the window system for: a full-screen request on an X server
// without a window manager makes them the display's size while the window stays as it was, and the
// interface would lay out for a screen it does not have, its top cut off. On X11 the window's own
// geometry is read from the server and wins; elsewhere SDL's figures are the window's.
WindowExtent window_extent(SDL_Window* window);

}  // namespace qv::ui
