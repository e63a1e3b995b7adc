// A frame's pointer events as the toolkit can take them: it holds one pointer position and one state
// of each button a frame, so a press, the moves of its drag and its release must reach it in frames
// of their own to be seen where and in the order the hand made them; and the clicks of a series are
// counted by the times the window system gave them, not by the frames they fell in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// The toolkit's index of one of our pointer buttons (the window system's order less one: primary,
// middle, secondary); the toolkit counts primary, secondary, middle.
constexpr size_t toolkit_button(size_t button) { return button == 1 ? 2 : button == 2 ? 1 : button; }

// How many of `events` the frame takes. A pointer button's press or release is the last event of its
// frame (the toolkit sees it at its own position, and a release and the next press never share a frame,
// where the button would read as never let go), and one that follows moves starts a frame of its own:
// the moves of a drag are seen with the button still down and the release where it came, and a press
// finds the items hovered where it was made. The toolkit gives an item drawn over another (a Layers
// row's eye over the row) the press by what was hovered in the frame before, so a press that came with
// the move onto a row from its own eye went to neither. A wheel turn ends its frame too, with the
// notches that follow it straight away: the toolkit adds up a frame's notches and reads them with the
// frame's last modifiers and pointer place, so a Ctrl let go or pressed, or a move, after a notch would
// change what the notch before it did (a zoom read as a scroll, a scroll as a zoom, at the place the
// pointer went on to). With a button down as the events begin (`button_down`: a drag goes on), a key
// that follows moves starts a frame of its own: the keys act before the toolkit takes the frame's
// pointer, so an Enter pressed with a handle held would apply the box as it was before the moves that
// came first (the drag lost), and a Shift pressed after them would constrain the moves made without it.
// A held key's repeats stay with the moves: the Space held through a pan repeats all along, and a frame
// for each repeat would leave a slow window ever further behind the hand. Everything else stays with its
// frame.
size_t pointer_frame_end(std::span<const InputEvent> events, bool button_down = false);

// Takes out of `events`, for the next frame, what `pointer_frame_end` leaves, in order.
std::vector<InputEvent> take_pointer_for_next_frame(std::vector<InputEvent>& events, bool button_down = false);

// How many frames in a row a press or release waits while the windows stay settling: a window that
// never settles (an animation) must not hold the pointer for good.
inline constexpr uint8_t kPointerSettleWaits = 2;

// How many of `events` a frame takes while the last frame left windows settling (a pop-up opened in
// it, measured but not yet shown; a menu level that appeared and may still move): the events before
// the first pointer button. The toolkit hit-tests a press against the windows as the frame before
// left them, so a press that came with the click that opened a pop-up, meant for the row the person
// saw appear, would land on what lay under it, and close it.
size_t settling_frame_end(std::span<const InputEvent> events);

// How many of `events` a frame takes when a pointer move before the first button ends it: the first
// move for which `stops` (at its place) is true, unless it is the last event. A menu's submenu row
// opens its level when the pointer rests on it in a frame; moves past it in the same frame would never
// be seen there.
template <class Stops>
size_t move_frame_end(std::span<const InputEvent> events, const Stops& stops) {
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    if (std::holds_alternative<PointerButton>(events[i])) break;
    if (const auto* m = std::get_if<PointerMove>(&events[i]); m && stops(m->x, m->y)) return i + 1;
  }
  return events.size();
}

// The window system's presses counted into series (a double click is a press's second): a press of
// the same button within `interval_s` of the last one and nearer than `max_distance` points to it
// goes on that series, any other starts a new one. So does a press whose last one was dragged (moved
// `drag_threshold` points or more from where it was made before its release): two quick drags from
// one spot (a move, a marquee, a row dragged twice) are two gestures, and the second must not open
// what a double click there opens. Times are the events' own, in seconds.
struct PressSeries {
  struct Last {
    uint8_t button = 0;
    double time_s = 0;
    float x = 0, y = 0;
    uint8_t count = 0;
    bool held = true, dragged = false;
  };
  std::optional<Last> last;
  // The press's place in its series, from 1 (at most 255).
  uint8_t press(uint8_t button, double time_s, float x, float y, double interval_s, float max_distance);
  // The pointer moved to (`x`, `y`), with or without a button held.
  void move(float x, float y, float drag_threshold);
  // `button` let go at (`x`, `y`), where the pointer went with it.
  void release(uint8_t button, float x, float y, float drag_threshold);
};

// The times of the window system's presses and releases on SDL's clock. SDL stamps an event when it
// reads it from the window system, which a slow window does once a frame: after the window rested, the
// first press of a double click is read at once and the second a frame later, a frame's length after it
// however quick the hand was, and the pair is no double click; a quick click's release read a frame
// after its press looks held that long. The server's own time of the event (its note, queued just ahead
// of SDL's event) tells when it was made; it is put on SDL's clock by the least gap seen between the two
// clocks, the gap of an event read as soon as it came.
class ButtonTimes {
 public:
  // The server's press or release of `button` (SDL's numbering) at `server_ms`, read at `read_ms`
  // (SDL's stamp).
  void note(uint8_t button, bool pressed, uint32_t server_ms, uint32_t read_ms);
  // When SDL's press or release of `button`, stamped `read_ms`, was made, on SDL's clock: by its note
  // when the last note is of that button and way, else the stamp. The note is used up.
  uint32_t made_ms(uint8_t button, bool pressed, uint32_t read_ms);
  // A note no event of SDL's will follow (the window system took the press: a move of the window).
  void forget() { pending_.reset(); }

 private:
  std::optional<uint32_t> gap_;  // SDL's clock less the server's, modulo 2^32, the least seen
  struct Pending {
    uint8_t button;
    bool pressed;
    uint32_t server_ms;
  };
  std::optional<Pending> pending_;
};

}  // namespace qv::ui
