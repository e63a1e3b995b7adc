// Gradient library files: the "8BGR" signature, version 5 and one versioned descriptor whose "GrdL"
// list holds one object per gradient. Read into plain records; colours stay in the file's model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psd/descriptor.hpp"

namespace qv::presets {

// The tag order is the file model's: Rgb 0 … Background 6.
enum class GrdColorKind : uint8_t { Rgb, Hsb, Cmyk, Lab, Gray, Foreground, Background };

// Components as the kind reads them (unused ones 0): Rgb r, g, b 0..1; Hsb hue in degrees, s, b 0..1;
// Cmyk c, m, y, k 0..1; Lab l, a, b as stored; Gray the grey amount 0..1. Never clamped.
struct GrdStopColor {
  GrdColorKind kind = GrdColorKind::Rgb;
  std::array<float, 4> c{0, 0, 0, 0};
  friend bool operator==(const GrdStopColor&, const GrdStopColor&) = default;
};

struct GrdColorStop {
  GrdStopColor color;
  float location = 0;    // 0..1
  float midpoint = 0.5f;  // 0..1, 0.5 the centre
  friend bool operator==(const GrdColorStop&, const GrdColorStop&) = default;
};

struct GrdOpacityStop {
  float location = 0;
  float opacity = 1;
  float midpoint = 0.5f;
  friend bool operator==(const GrdOpacityStop&, const GrdOpacityStop&) = default;
};

struct GrdGradient {
  std::string name;  // empty when the file gives none
  std::vector<GrdColorStop> color_stops;     // file order
  std::vector<GrdOpacityStop> opacity_stops;  // file order
  bool noise = false;  // a colour-noise gradient; its parameters are not read
  friend bool operator==(const GrdGradient&, const GrdGradient&) = default;
};

inline constexpr size_t kMaxGrdGradients = 10000;
inline constexpr size_t kMaxGrdStops = 1000;

// The "GrdL" elements still to look at; `left` counts down from the 10000 that are ever examined.
struct GrdListCursor {
  std::span<const psd::DescValue> elements;
  size_t position = 0;
  size_t left = kMaxGrdGradients;
};

// The gradients of the file in list order (never empty), or the error.
psd::PsdResult<std::vector<GrdGradient>> read_grd_file(std::span<const uint8_t> bytes);
// The next element that is a gradient; nothing once the list or its allowance is used up.
std::optional<GrdGradient> next_grd_gradient(GrdListCursor& cursor);
// The first `key` item as a 32-bit float when it is a finite number, else 0.
float grd_number(std::span<const psd::DescItem> items, std::string_view key);

}  // namespace qv::presets
