// The pieces gradient and pattern fills and overlays share in their descriptors: the gradient object's
// colour and opacity stops, the pattern reference and the pattern placement.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "psd/descriptor.hpp"
#include "vector/fill.hpp"

namespace qv::io {

// A gradient object as read: colour stops sorted by location, one midpoint (0..1, 0.5 even) per segment
// between them, opacity stops in file order, smoothness 0..1.
struct PsdGradientStops {
  std::vector<vector::ColorStop> colors;
  std::vector<float> midpoints;
  std::vector<vector::OpacityStop> opacities;
  float smoothness = 0;
  friend bool operator==(const PsdGradientStops&, const PsdGradientStops&) = default;
};

struct PatternPlacement {
  float angle = 0;  // degrees
  bool align = true;
  float phase_x = 0, phase_y = 0;
  friend bool operator==(const PatternPlacement&, const PatternPlacement&) = default;
};

// "Grdn": colour stops (sorted by location when midpoints are given), each with the midpoint of the
// segment it ends (0.5 for the first and where none is given), then the opacity stops, or one per colour
// stop from its alpha when there are none.
psd::Descriptor gradient_to_descriptor(std::span<const vector::ColorStop> colors,
                                       std::span<const vector::OpacityStop> opacities,
                                       std::span<const float> midpoints);

// Never fails: a stop without a readable colour is dropped, other missing items take their defaults.
PsdGradientStops gradient_from_descriptor(std::span<const psd::DescItem> items);

// "Ptrn": the name, then the id only when there is one.
psd::Descriptor pattern_ref_descriptor(std::string_view name, std::string_view id);

// Appends the angle (only when not zero), the alignment flag and the phase.
psd::Descriptor pattern_placement_to_descriptor(psd::Descriptor d, float angle, bool align, float phase_x,
                                                float phase_y);
PatternPlacement pattern_placement_from_descriptor(std::span<const psd::DescItem> items);

}  // namespace qv::io
