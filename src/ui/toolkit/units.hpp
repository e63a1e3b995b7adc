// Lengths in the physical units the size fields offer: the table of units (pixels, inches,
// centimetres, millimetres, points, picas) and the conversions between pixels and a unit at a
// resolution. The size dialogs and New Document share the table for their unit boxes and "__unit".
#pragma once

#include <span>
#include <string_view>

namespace qv::ui {

struct LengthUnit {
  std::string_view id;
  std::string_view label;
  float per_inch = 0;  // 0 for pixels, which have no physical size of their own
};

// "px", "in", "cm", "mm", "pt", "pica", in that order.
std::span<const LengthUnit> length_units();
// The row whose id is `id` exactly (case counts), or none.
const LengthUnit* find_length_unit(std::string_view id);

// `pixels` in the unit at `ppi` pixels per inch; a resolution below 1 or not a number counts as 1. Pixels
// and unknown units give the pixels unchanged; the result is not rounded.
float pixels_to_unit(float pixels, std::string_view unit, float ppi);
// A length in the unit as whole pixels (halves away from zero), by the same table and resolution rule.
float unit_to_pixels(float value, std::string_view unit, float ppi);

}  // namespace qv::ui
