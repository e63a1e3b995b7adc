// The colour-selective adjustments: Hue/Saturation (a global shift plus six hue ranges turned into
// tables over the hue circle) and Selective Color (nine colour ranges moved by CMYK percentages).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "doc/adjustment.hpp"

namespace qv::compose {

// Three tables of 4096 entries over the hue circle (entry i at i/4095·360 degrees): hue shift in
// degrees, saturation and lightness shifts as fractions. Ranges whose three values are all 0 add nothing.
struct HueRangeTables {
  std::vector<float> hue, saturation, lightness;
};

HueRangeTables build_hue_range_tables(std::span<const doc::HueRange> ranges);

// One pixel through the global edit: hue shift H in degrees, saturation and lightness as fractions in
// −1..1.
std::array<float, 3> hue_sat_pixel(float r, float g, float b, float hue_shift, float sat, float light,
                                   bool colorize);

std::array<float, 3> selective_color(float r, float g, float b, bool relative,
                                     const std::array<std::array<float, 4>, 9>& ranges);

// The prepared Hue/Saturation of one call: tables only when they can change something.
class HueSatProgram {
 public:
  explicit HueSatProgram(const doc::HueSaturation& hs);
  std::array<float, 3> operator()(float r, float g, float b) const;

 private:
  const doc::HueSaturation* hs_;
  bool use_tables_ = false;
  HueRangeTables tables_;
};

}  // namespace qv::compose
