// The arithmetic of the value-entry widgets, apart from their drawing: how a pointer position on a
// slider's track becomes a value and back, which ranges count as small, and the two number formats the
// numeric field shows.
#pragma once

#include <optional>
#include <string>

namespace qv::ui {

struct ValueRange {
  float min = 0, max = 1;
  // Spans of 10 or less are edited in hundredths, larger ones in halves.
  bool small() const { return max - min <= 10.0f; }
  float drag_speed() const { return small() ? 0.01f : 0.5f; }
  // One press of an arrow key on a slider over the range: a hundredth where the field shows hundredths,
  // else a whole unit.
  float key_step() const { return small() ? 0.01f : 1.0f; }
};

// The value `steps` presses of an arrow key take a slider to from `value`: to the next multiple of the
// range's key step in their direction (a value between two is taken to the one it is heading for), then
// a step for each further press, kept within the range. A value that is no number starts from the
// range's end the steps come from.
float stepped_slider_value(float value, ValueRange range, int steps);

// The handle's place along the track, 0 to 1. An empty range (min = max) puts it at the start instead
// of dividing by zero.
float slider_fraction(float value, ValueRange range);
// The value a pointer at x on a track from `left` to `right` asks for, or nothing when it is within
// 1.1920929e-7 of `current` (the slider then neither writes nor reports a change).
std::optional<float> slider_value_at(float x, float left, float right, float current, ValueRange range);

// One decimal, a whole number without one: 2.25 → "2.3", 3.96 → "4", -0.04 → "0".
std::string format_one_decimal(double x);
// At most two decimals, trailing zeros and point dropped: 2.0 → "2", 0.125 → "0.13".
std::string format_two_decimals(double x);
// The text a numeric field shows: with `fine` (the field edited in hundredths) two decimals at most,
// else one, a whole number written without a point: 12.5 → "12.5", 12.04 → "12", 12.25 → "12.3".
inline std::string number_field_format(bool fine, double x) {
  return fine ? format_two_decimals(x) : format_one_decimal(x);
}
// The field's text for a value in the range: ranges of 10 or less are edited in hundredths.
inline std::string format_for_range(double x, ValueRange r) { return number_field_format(r.small(), x); }

}  // namespace qv::ui
