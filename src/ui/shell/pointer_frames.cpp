/*
 * Cuts a queue of input events into pieces a frame can take, counts presses into series and works
 * out when a button event was made. The cutting functions keep no state: they return a count from
 * the front, and the tail is carried over in order. The two classes remember only the last press
 * or note, so their calls must come in the order of the events.
 */
#include "ui/shell/pointer_frames.hpp"

#include <cmath>
#include <iterator>
#include <utility>

namespace qv::ui {

// A move, a press and a release take three calls: the move alone, then the press, then the
// release. A cut before an event needs an earlier move, so a queue that isn't empty always gives
// up at least one event.
size_t pointer_frame_end(std::span<const InputEvent> events, bool button_down) {
  bool moved = false;
  for (size_t i = 0; i < events.size(); ++i) {
    if (std::holds_alternative<PointerMove>(events[i])) {
      moved = true;
    } else if (std::holds_alternative<PointerButton>(events[i])) {
      return moved ? i : i + 1;
    } else if (std::holds_alternative<WheelEvent>(events[i])) {
      // Cuts after the last notch of a run: two notches and a move give 2.
      if (i + 1 < events.size() && !std::holds_alternative<WheelEvent>(events[i + 1])) return i + 1;
    } else if (const auto* k = std::get_if<WindowKeyEvent>(&events[i]); k && !k->repeat && moved && button_down) {
      return i;
    }
  }
  return events.size();
}

std::vector<InputEvent> take_pointer_for_next_frame(std::vector<InputEvent>& events, bool button_down) {
  const auto end = events.begin() + static_cast<std::ptrdiff_t>(pointer_frame_end(events, button_down));
  std::vector<InputEvent> rest(std::make_move_iterator(end), std::make_move_iterator(events.end()));
  events.erase(end, events.end());
  return rest;
}

// Returns 0 when a button event comes first, leaving the frame none of these events.
size_t settling_frame_end(std::span<const InputEvent> events) {
  for (size_t i = 0; i < events.size(); ++i)
    if (std::holds_alternative<PointerButton>(events[i])) return i;
  return events.size();
}

uint8_t PressSeries::press(uint8_t button, double time_s, float x, float y, double interval_s,
                           float max_distance) {
  // A time that runs backwards starts a new series, and so does a press after the 255th, which
  // would otherwise wrap the count to 0.
  const bool goes_on = last && last->button == button && !last->dragged && time_s >= last->time_s &&
                       time_s - last->time_s < interval_s &&
                       std::hypot(x - last->x, y - last->y) < max_distance && last->count < 255;
  const uint8_t count = goes_on ? static_cast<uint8_t>(last->count + 1) : 1;
  last = Last{button, time_s, x, y, count};
  return count;
}

void PressSeries::move(float x, float y, float drag_threshold) {
  // Travel counts only while held, so moving between two clicks does not break the series.
  if (last && last->held && std::hypot(x - last->x, y - last->y) >= drag_threshold) last->dragged = true;
}

void PressSeries::release(uint8_t button, float x, float y, float drag_threshold) {
  // Must run before `held` is cleared, or a drag seen only in the release's position would be
  // missed.
  move(x, y, drag_threshold);
  if (last && last->button == button) last->held = false;
}

void ButtonTimes::note(uint8_t button, bool pressed, uint32_t server_ms, uint32_t read_ms) {
  // Both clocks count milliseconds in 32 bits and wrap; their gap is taken modulo 2^32, so a wrap of
  // either changes nothing. A read later than any before it shows a wider gap, which is its wait.
  const uint32_t gap = read_ms - server_ms;
  // The signed difference orders gaps across a wrap: server 4294967290 read at 10 is a gap of 16.
  if (!gap_ || static_cast<int32_t>(gap - *gap_) < 0) gap_ = gap;
  pending_ = Pending{button, pressed, server_ms};
}

uint32_t ButtonTimes::made_ms(uint8_t button, bool pressed, uint32_t read_ms) {
  const std::optional<Pending> p = std::exchange(pending_, std::nullopt);
  if (!p || p->button != button || p->pressed != pressed || !gap_) return read_ms;
  // With a least gap of 16, an event of server time 1000 read at 1050 was made at 1016.
  const uint32_t made = p->server_ms + *gap_;
  // Never after SDL read it: the least gap is at most this event's own.
  return static_cast<int32_t>(read_ms - made) < 0 ? read_ms : made;
}

}  // namespace qv::ui
