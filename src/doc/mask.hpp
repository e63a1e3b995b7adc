// What a layer carries besides its content: the pixel layer mask, the Blend If ranges and the
// artboard record of a top-level group.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "color/color.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::doc {

// A mask value v acts as 1 - (1 - v) * density; a disabled mask reveals everything.
struct Mask {
  raster::Surface surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  bool enabled = true;
  bool linked = true;
  float density = 1.0f;
  float feather = 0.0f;  // pixels; the compositors soften by it when finite and > 0
  friend bool operator==(const Mask&, const Mask&) = default;
};

// 8-bit grey masks without tiles whose default pixel reveals everything (white) or hides everything.
Mask new_white_mask();
Mask new_hide_all_mask();

// Replaces `out` with one value per pixel of `rect`, row by row: 1.0 everywhere for a disabled mask,
// otherwise the first sample of each pixel with the density applied (empty when the rectangle is too
// large to read at all). A density outside 0..1 (a value
// read from a file) is taken as clamped to 0..1; NaN leaves the values as read.
void read_mask_region(const Mask& mask, const geom::Rect& rect, std::vector<float>& out);

// One end of the split sliders on the 0..255 scale.
struct BlendRange {
  std::array<uint8_t, 2> black{0, 0};      // (b0, b1): excluded at or below b0, included at or above b1
  std::array<uint8_t, 2> white{255, 255};  // (w0, w1): included at or below w0, excluded at or above w1
  friend constexpr bool operator==(const BlendRange&, const BlendRange&) = default;
};

// Inclusion (0..1) of an 8-bit value by a range: the product of the black and white ends.
float blend_range_inclusion(const BlendRange& range, float v);

// This layer's range, then the underlying layers' range.
struct BlendIfChannel {
  BlendRange this_layer;
  BlendRange underlying;
  friend constexpr bool operator==(const BlendIfChannel&, const BlendIfChannel&) = default;
};

// Entry i applies to channel i (0 = composite grey of a colour document); missing entries are default.
// Canonical form: the list never ends with a default entry.
struct BlendIf {
  std::vector<BlendIfChannel> ranges;
  friend bool operator==(const BlendIf&, const BlendIf&) = default;
};

// Inline so that the manifest readers, which test it, need nothing else of this module's sources.
inline bool blend_if_is_default(const BlendIf& blend_if) {
  for (const BlendIfChannel& e : blend_if.ranges)
    if (!(e == BlendIfChannel{})) return false;
  return true;
}
// Stores `entry` at `channel` (appending defaults as needed) and trims trailing default entries.
void set_blend_if_channel(BlendIf& blend_if, uint32_t channel, const BlendIfChannel& entry);

// Channel index of a Blend If channel name for a document mode ("gray"/"grey", "red", "cyan",
// "lightness", ...), matched without regard to ASCII case; absent for a name the mode does not have.
std::optional<uint32_t> blend_if_channel_for_name(raster::ColorMode mode, std::string_view name);
// Whether a numeric channel is valid for the mode: 0 up to the mode's colour channel count.
bool blend_if_channel_valid(raster::ColorMode mode, uint32_t channel);

struct ArtboardBackground {
  struct White {
    friend constexpr bool operator==(const White&, const White&) = default;
  };
  struct Black {
    friend constexpr bool operator==(const Black&, const Black&) = default;
  };
  struct Transparent {
    friend constexpr bool operator==(const Transparent&, const Transparent&) = default;
  };
  struct Custom {
    color::Color color;
    friend constexpr bool operator==(const Custom&, const Custom&) = default;
  };
  std::variant<White, Black, Transparent, Custom> value;

  ArtboardBackground() = default;
  ArtboardBackground(White v) : value(v) {}
  ArtboardBackground(Black v) : value(v) {}
  ArtboardBackground(Transparent v) : value(v) {}
  ArtboardBackground(Custom v) : value(v) {}
  friend bool operator==(const ArtboardBackground&, const ArtboardBackground&) = default;
};

struct Artboard {
  geom::Rect rect;
  ArtboardBackground background;
  std::string preset;  // size preset the board was made from; empty when none
  friend bool operator==(const Artboard&, const Artboard&) = default;
};

inline constexpr const char* kArtboardNestedMessage = "artboards must be top-level: select a group that is not nested";

}  // namespace qv::doc
