// The event sequences the canvas gesture targets read: per event a kind (press, drag, release), a
// document point as two doubles (any bits: NaN, infinities, huge values) and a modifier byte.
#pragma once

#include <cstdint>

#include "fuzz_take.hpp"
#include "ui/state/key_records.hpp"

namespace qv::fuzz {

struct GestureEvent {
  uint8_t kind = 0;
  double x = 0, y = 0;
  ui::KeyMods mods;
  bool flag = false;  // the target's own extra bit
};

inline GestureEvent take_gesture_event(const uint8_t*& data, size_t& size) {
  GestureEvent e;
  e.kind = static_cast<uint8_t>(take<uint8_t>(data, size) % 3);
  e.x = take<double>(data, size);
  e.y = take<double>(data, size);
  const auto m = take<uint8_t>(data, size);
  e.mods = {(m & 1) != 0, (m & 2) != 0, (m & 4) != 0, false, (m & 2) != 0};
  e.flag = (m & 8) != 0;
  return e;
}

}  // namespace qv::fuzz
