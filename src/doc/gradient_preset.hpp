// Gradient presets: named gradient recipes whose colour stops may stand for the current foreground or
// background colour, kept in a grouped library.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "vector/fill.hpp"

namespace qv::doc {

struct PresetStop {
  enum class Ref : uint8_t { Foreground, Background, Rgb };
  float location = 0;
  Ref ref = Ref::Rgb;
  std::array<float, 3> rgb{0, 0, 0};  // Rgb only
  friend bool operator==(const PresetStop&, const PresetStop&) = default;
};

struct GradientPreset {
  std::string name;
  std::vector<PresetStop> stops;                    // sorted by location
  std::vector<vector::OpacityStop> opacity_stops;  // empty: fully opaque
  friend bool operator==(const GradientPreset&, const GradientPreset&) = default;
};

struct GradientPresetGroup {
  std::string name;
  std::vector<GradientPreset> presets;
  friend bool operator==(const GradientPresetGroup&, const GradientPresetGroup&) = default;
};

// "Foreground to Background": the foreground at 0, the background at 1, no opacity stops.
inline GradientPreset default_gradient_preset() {
  return {"Foreground to Background",
          {{0, PresetStop::Ref::Foreground, {}}, {1, PresetStop::Ref::Background, {}}},
          {}};
}

}  // namespace qv::doc
