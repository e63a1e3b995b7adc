// The number keys as an opacity entry: one digit is a multiple of ten percent ("0" is 100), two digits
// typed within 0.8 s with the same Shift state an exact percentage. The active tool decides what takes
// it: the brush's opacity (its flow with Shift) for the Brush and Eraser, the Pencil's opacity, the
// Gradient and Paint Bucket's fill opacity, and for the tools that paint no opacity of their own the
// active layer's opacity (its fill with Shift), one undo step each.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// How long the first digit of an entry waits for the second, in milliseconds.
inline constexpr double kOpacityKeyWindowMs = 800;

// The percentage the digit `digit` typed at `now_ms` with Shift `shift` gives, and the entry it leaves
// waiting (none when it completed a two-digit entry).
struct OpacityKeyStep {
  double percent = 0;
  std::optional<OpacityKeyPending> pending;
};
OpacityKeyStep opacity_key_step(const std::optional<OpacityKeyPending>& pending, uint8_t digit, bool shift,
                                double now_ms);

// Takes every press of "0" to "9" without Alt, Ctrl or Command out of `keys` and applies each in order
// to what the active tool's opacity is, reading the clock as `now_ms`; true when a digit was taken.
// Failed commands show their text in the status line.
bool number_key_opacity(AppState& state, std::vector<KeyEvent>& keys, double now_ms);

}  // namespace qv::ui
