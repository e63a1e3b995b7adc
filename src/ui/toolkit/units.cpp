#include "ui/toolkit/units.hpp"

#include <algorithm>
#include <cmath>

namespace qv::ui {

namespace {

constexpr LengthUnit kUnits[] = {{"px", "Pixels", 0},         {"in", "Inches", 1},  {"cm", "Centimeters", 2.54f},
                                 {"mm", "Millimeters", 25.4f}, {"pt", "Points", 72}, {"pica", "Picas", 6}};

// A resolution that is not a number, or below one pixel per inch, would blow a length up or make it
// NaN: it counts as one.
float usable_ppi(float ppi) { return std::isnan(ppi) ? 1.0f : std::max(ppi, 1.0f); }

}  // namespace

std::span<const LengthUnit> length_units() { return kUnits; }

const LengthUnit* find_length_unit(std::string_view id) {
  const auto it = std::find_if(std::begin(kUnits), std::end(kUnits), [&](const LengthUnit& u) { return u.id == id; });
  return it == std::end(kUnits) ? nullptr : it;
}

float pixels_to_unit(float pixels, std::string_view unit, float ppi) {
  const LengthUnit* u = find_length_unit(unit);
  if (!u || u->per_inch == 0) return pixels;
  return pixels / usable_ppi(ppi) * u->per_inch;
}

float unit_to_pixels(float value, std::string_view unit, float ppi) {
  const LengthUnit* u = find_length_unit(unit);
  if (!u || u->per_inch == 0) return std::round(value);
  return std::round(value / u->per_inch * usable_ppi(ppi));
}

}  // namespace qv::ui
