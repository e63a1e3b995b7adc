// The window system's events as SDL queues them, for the window tests that push a slow window's poll
// (several gestures at once) into the real frame loop, and the options of such a window on SDL's
// offscreen driver.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ui/shell/window_shell.hpp"

namespace qv::test {

inline SDL_Event sdl_motion(std::array<float, 2> at) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = static_cast<int>(std::lround(at[0]));
  e.motion.y = static_cast<int>(std::lround(at[1]));
  return e;
}

// The primary button (or `button`) pressed (`down`) or let go at `at`.
inline SDL_Event sdl_button(bool down, std::array<float, 2> at, uint8_t button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = static_cast<int>(std::lround(at[0]));
  e.button.y = static_cast<int>(std::lround(at[1]));
  return e;
}

inline SDL_Event sdl_key(SDL_Keycode sym, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  return e;
}

// Queues `events` in order, as one poll of the window system finds them.
inline void push_events(std::vector<SDL_Event> events) {
  for (SDL_Event& e : events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// A 1200 × 800 window on SDL's offscreen driver, for at most `frames` frames.
inline ui::WindowOptions offscreen_window(uint64_t frames) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ui::WindowOptions o;
  o.width = 1200;
  o.height = 800;
  o.max_frames = frames;
  return o;
}

}  // namespace qv::test
