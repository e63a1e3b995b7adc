/*
 * Makes default masks, turns a mask region into coverage values, and evaluates and edits Blend If
 * ranges. Reading goes from the surface through one sample per pixel to the density step; the
 * mask's feather is not applied here. The channel numbers that names resolve to are the indexes
 * under which range entries are stored.
 */
#include "doc/mask.hpp"

#include <algorithm>
#include <cmath>

#include "base/text.hpp"

namespace qv::doc {

namespace {
constexpr raster::PixelFormat kMaskFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

Mask mask_with_default(float value) {
  Mask m;
  const float v[1] = {value};
  m.surface = raster::new_surface_with_default(kMaskFormat, v);
  return m;
}
}  // namespace

Mask new_white_mask() { return mask_with_default(1.0f); }
Mask new_hide_all_mask() { return mask_with_default(0.0f); }

void read_mask_region(const Mask& mask, const geom::Rect& rect, std::vector<float>& out) {
  const size_t w = static_cast<size_t>(rect.width()), h = static_cast<size_t>(rect.height());
  if (!mask.enabled) {
    out.assign(w * h, 1.0f);
    return;
  }
  out.clear();
  if (w == 0 || h == 0) return;
  if (!raster::read_region_into(mask.surface, rect, out)) {
    // A rectangle too large to read at all: the mask cannot hide anything we could draw either.
    out.clear();
    return;
  }
  const size_t spp = raster::samples_per_pixel(mask.surface.format);
  if (spp > 1) {
    // Compacting in place works because the read index i * spp is never behind the write index i,
    // so no sample is overwritten before it is used.
    for (size_t i = 0; i < w * h; ++i) out[i] = out[i * spp];
    out.resize(w * h);
  }
  if (mask.density < 1.0f) {
    // A negative density counts as 0, which turns every value into 1. With density 0.5, a mask
    // value of 0 becomes 1 - 1 * 0.5 = 0.5, while 1 stays 1.
    const float d = std::max(mask.density, 0.0f);
    for (float& v : out) v = 1.0f - (1.0f - v) * d;
  }
}

float blend_range_inclusion(const BlendRange& r, float v) {
  const float b0 = r.black[0], b1 = r.black[1], w0 = r.white[0], w1 = r.white[1];
  // Equal ends give a hard step that includes the end itself and avoid dividing by zero. With
  // black ends 50 and 100, v = 75 gives 25 / 50 = 0.5.
  const float black = b1 > b0 ? std::clamp((v - b0) / (b1 - b0), 0.0f, 1.0f) : (v >= b0 ? 1.0f : 0.0f);
  const float white = w1 > w0 ? std::clamp((w1 - v) / (w1 - w0), 0.0f, 1.0f) : (v <= w1 ? 1.0f : 0.0f);
  return black * white;
}

void set_blend_if_channel(BlendIf& b, uint32_t channel, const BlendIfChannel& entry) {
  if (channel < b.ranges.size()) {
    // Writing a default over the last entry can expose earlier defaults, so the trimming loop
    // below may drop several entries.
    b.ranges[channel] = entry;
  } else if (!(entry == BlendIfChannel{})) {
    // A default entry past the end would be trimmed again at once, so only a real one grows the list.
    b.ranges.resize(size_t{channel} + 1);
    b.ranges[channel] = entry;
  }
  while (!b.ranges.empty() && b.ranges.back() == BlendIfChannel{}) b.ranges.pop_back();
}

std::optional<uint32_t> blend_if_channel_for_name(raster::ColorMode mode, std::string_view name) {
  using M = raster::ColorMode;
  const bool grey = base::ascii_iequal(name, "gray") || base::ascii_iequal(name, "grey");
  if (mode == M::Bitmap || mode == M::Grayscale || mode == M::Duotone) {
    if (grey) return 1u;
    return std::nullopt;
  }
  if (grey) return 0u;
  const char* const* names = nullptr;
  static constexpr const char* kRgb[] = {"red", "green", "blue", nullptr};
  static constexpr const char* kCmyk[] = {"cyan", "magenta", "yellow", "black", nullptr};
  static constexpr const char* kLab[] = {"lightness", "a", "b", nullptr};
  switch (mode) {
    case M::Rgb:
    case M::Indexed: names = kRgb; break;
    case M::Cmyk: names = kCmyk; break;
    case M::Lab: names = kLab; break;
    default: return std::nullopt;
  }
  // Index 0 belongs to composite grey, so table places shift by one: "blue" at place 2 gives
  // channel 3. The null entry ends each table.
  for (uint32_t i = 0; names[i]; ++i)
    if (base::ascii_iequal(name, names[i])) return i + 1;
  return std::nullopt;
}

bool blend_if_channel_valid(raster::ColorMode mode, uint32_t channel) {
  return channel <= raster::channel_count(mode);
}

}  // namespace qv::doc
