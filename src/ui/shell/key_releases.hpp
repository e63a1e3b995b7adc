// The key releases the window system reported, which SDL may keep from the window: a key let go and a
// key pressed straight after are a release and a press, not a key still held.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ui/state/app_state.hpp"

union SDL_Event;

namespace qv::ui {

// On X11 SDL drops a key's release that any key's press follows within a couple of milliseconds, taking
// the pair for a held key's repeat. The key stays down for SDL: its next press, however much later, comes
// as a repeat (two taps of one key sent at once, "10", Tab, "1.5" typed fast). The server itself reports
// a held key's repeats with no release between them (SDL asks it for detectable autorepeat), so every
// release it sent means the key was let go.
// Asks SDL, after its start, to queue a note of each key event and button press the server sends, ahead
// of SDL's own event for it; nothing off X11.
void hear_key_releases();

// The window system's note of a key's press or release, by its own key code.
struct KeyNote {
  bool pressed = false;
  uint32_t code = 0;
};
// `e` as such a note; none for every other event.
std::optional<KeyNote> key_note(const SDL_Event& e);

// The window system's own time of a pointer button's press (SDL's number for the button; seconds on
// the server's clock), from its note; none for every other event. SDL stamps an event when it reads it
// from the server, which on a slow frame can be a whole frame after the press: a double click whose two
// presses were read in different frames would look as far apart as the frames, and count as two clicks.
struct ButtonNote {
  uint8_t button = 0;
  double time_s = 0;
};
std::optional<ButtonNote> button_press_note(const SDL_Event& e);

// Puts SDL's dropped releases back, from the notes and SDL's key events in the order they were queued.
class KeyReleaseMend {
 public:
  void note(const KeyNote& note);
  // Appends `k` to `out`, after the releases SDL dropped before it (with its modifiers, as the window
  // system stamps a key's events). A press of a key let go that way is a press, not a repeat; SDL's own
  // late release of it is not passed on twice.
  void key(WindowKeyEvent k, std::vector<InputEvent>& out);

 private:
  std::optional<int32_t> name(uint32_t code) const;
  std::vector<std::pair<uint32_t, int32_t>> names_;  // key codes to SDL's keys, as their presses showed
  std::optional<uint32_t> press_;                    // a press noted, SDL's event for it still to come
  std::optional<uint32_t> release_;                  // likewise a release, which SDL may drop
  std::vector<uint32_t> dropped_;                    // releases SDL dropped, to put back
  std::vector<int32_t> let_go_;                      // keys put back up that SDL still holds down
};

}  // namespace qv::ui
