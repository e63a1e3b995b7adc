// Selection edges refined into a matte, and a matte applied to alpha.
#include "edit/selection/refine_edge.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/coverage.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "edit/pixels/row_pass.hpp"
#include "edit/selection/selection.hpp"
#include "raster/box_blur.hpp"
#include "raster/pixel_format.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using engine::CommandError;

namespace {

// Working bytes a pixel of the refine area may take: coverage, colour, the band, the two grown copies
// and the eight-channel box sums twice.
constexpr uint64_t kRefineBytesPerPixel = 4 + 12 + 1 + 8 + 64;

int32_t shift_pixels(const RefineParams& p) {
  const float s = std::round(p.shift_edge / 100.0f * std::max(p.radius, 4.0f));
  return static_cast<int32_t>(std::clamp(s, -64.0f, 64.0f));
}

// Box means of interleaved channels over a width x height raster, radius r, rows then columns.
void box_mean(std::vector<float>& values, uint32_t width, uint32_t height, uint32_t channels, uint32_t r) {
  std::vector<float> tmp(values.size());
  const size_t row = size_t{width} * channels;
  tbb::parallel_for(size_t{0}, size_t{height}, [&](size_t y) {
    const float* src = values.data() + y * row;
    float* dst = tmp.data() + y * row;
    raster::box_mean_lines(&src, &dst, 1, width, channels, r, raster::BoxSum::F32Scaled);
  });
  // Columns: the raster taken as one line whose "pixels" are its rows.
  const float* src = tmp.data();
  float* dst = values.data();
  raster::box_mean_lines(&src, &dst, 1, height, static_cast<uint32_t>(row), r, raster::BoxSum::F32Scaled);
}

// Coverage re-estimated from colour inside `band`: each band pixel's colour is placed between the mean
// colour of the surely covered and surely uncovered pixels around it (outside the band) by projection;
// where one side has no such pixel nearby, or the two means are alike, the coverage stays.
void colour_matte(std::vector<float>& m, const RgbImage& rgb, const std::vector<uint8_t>& band, uint32_t window,
                  bool snap) {
  const uint32_t w = static_cast<uint32_t>(rgb.width), h = static_cast<uint32_t>(rgb.height);
  std::vector<float> sums(size_t{w} * h * 8, 0.0f);
  for (size_t i = 0; i < m.size(); ++i) {
    if (band[i]) continue;
    const float* c = rgb.pixels[i].data();
    const size_t side = m[i] >= 0.99f ? 0 : m[i] <= 0.01f ? 4 : 8;
    if (side == 8) continue;
    float* s = sums.data() + 8 * i + side;
    s[0] = c[0], s[1] = c[1], s[2] = c[2], s[3] = 1.0f;
  }
  box_mean(sums, w, h, 8, window);
  tbb::parallel_for(size_t{0}, m.size(), [&](size_t i) {
    if (!band[i]) return;
    const float* s = sums.data() + 8 * i;
    if (!(s[3] > 1e-6f) || !(s[7] > 1e-6f)) return;
    const float* c = rgb.pixels[i].data();
    float num = 0, den = 0;
    for (int k = 0; k < 3; ++k) {
      const float fg = s[k] / s[3], bg = s[4 + k] / s[7];
      num += (c[k] - bg) * (fg - bg);
      den += (fg - bg) * (fg - bg);
    }
    if (!(den > 1e-4f)) return;
    float a = std::clamp(num / den, 0.0f, 1.0f);
    if (snap) a = a < 0.1f ? 0.0f : a > 0.9f ? 1.0f : a;
    m[i] = a;
  });
}

// Marks the pixels within `radius` of the 0.5 contour of `m`.
void mark_edge_band(const std::vector<float>& m, uint32_t w, uint32_t h, float radius, std::vector<uint8_t>& band) {
  const std::vector<float> grown = algo::expand_mask(m, w, h, radius);
  const std::vector<float> shrunk = algo::contract_mask(m, w, h, radius);
  for (size_t i = 0; i < m.size(); ++i)
    if (grown[i] > 0.0f && shrunk[i] < 1.0f) band[i] = 1;
}

}  // namespace

base::expected<std::optional<algo::RegionMask>, CommandError> refine_selection_region(
    const doc::Document& document, const raster::Surface* layer_pixels, const RefineParams& p, bool refine_hair,
    std::span<const RefineStroke> strokes) {
  if (!document.selection) return std::nullopt;
  const geom::Rect canvas = doc::canvas_rect(document);
  const geom::Rect bounds = geom::rect_intersect(raster::surface_content_bounds(*document.selection), canvas);
  if (bounds.empty()) return std::nullopt;
  const int64_t margin = (p.radius > 0 ? static_cast<int64_t>(std::ceil(p.radius)) + 1 : 1) +
                         static_cast<int64_t>(std::ceil(1.5f * p.feather)) +
                         static_cast<int64_t>(std::ceil(0.12f * p.smooth)) + std::max(0, shift_pixels(p));
  // The colour estimate near the edge compares each pixel with the surely covered and uncovered
  // pixels within `window` of it, so the area reaches that far past the band (which the hair band
  // widens); brush strokes reach beyond the edge too: their discs join with the same room around them.
  const float hair =
      refine_hair ? std::clamp(0.025f * static_cast<float>(std::max(document.width, document.height)), 4.0f, 200.0f)
                  : 0.0f;
  uint32_t window = 8;
  if (p.radius > 0) window = std::max(window, static_cast<uint32_t>(std::ceil(p.radius)));
  if (refine_hair) window = std::max(window, static_cast<uint32_t>(hair));
  const bool banded = p.radius > 0 || refine_hair;
  geom::Rect reach = geom::rect_grown(bounds, margin + (banded ? static_cast<int64_t>(std::ceil(hair)) + window : 0));
  for (const RefineStroke& s : strokes) {
    const int64_t grow = static_cast<int64_t>(std::ceil(s.radius)) * 2 + 8;
    for (const auto& [px, py] : s.points) {
      const int32_t x = static_cast<int32_t>(std::clamp(std::floor(px), -2e9f, 2e9f));
      const int32_t y = static_cast<int32_t>(std::clamp(std::floor(py), -2e9f, 2e9f));
      reach = geom::rect_union(reach, geom::rect_grown({x, y, x + 1, y + 1}, grow));
    }
  }
  const geom::Rect region = geom::rect_intersect(reach, canvas);
  if (auto short_of = base::memory_shortfall("Select and Mask", region.area() * kRefineBytesPerPixel))
    return base::unexpected(CommandError::failed(*short_of));
  const uint32_t w = static_cast<uint32_t>(region.width()), h = static_cast<uint32_t>(region.height());
  std::vector<float> m = algo::mask_region_f32(&*document.selection, region);

  // The band whose coverage is re-estimated from colour.
  std::vector<uint8_t> band(m.size(), 0);
  if (p.radius > 0) mark_edge_band(m, w, h, p.radius, band);
  if (refine_hair) mark_edge_band(m, w, h, hair, band);
  const std::vector<float> original = m;
  std::vector<uint8_t> erased(strokes.empty() ? 0 : m.size(), 0);
  for (const RefineStroke& s : strokes) {
    const int32_t r = static_cast<int32_t>(std::ceil(s.radius));
    for (const auto& [px, py] : s.points) {
      const int64_t cx = static_cast<int64_t>(std::clamp(std::floor(px), -4e9f, 4e9f));
      const int64_t cy = static_cast<int64_t>(std::clamp(std::floor(py), -4e9f, 4e9f));
      for (int64_t y = std::max<int64_t>(region.y0, cy - r); y < std::min<int64_t>(region.y1, cy + r + 1); ++y)
        for (int64_t x = std::max<int64_t>(region.x0, cx - r); x < std::min<int64_t>(region.x1, cx + r + 1); ++x) {
          const double dx = double(x) + 0.5 - px, dy = double(y) + 0.5 - py;
          if (dx * dx + dy * dy > double(s.radius) * s.radius) continue;
          const size_t i = size_t(y - region.y0) * w + size_t(x - region.x0);
          band[i] = s.erase ? 0 : 1;
          erased[i] = s.erase;
        }
    }
    window = std::max(window, static_cast<uint32_t>(r));
  }
  if (std::any_of(band.begin(), band.end(), [](uint8_t b) { return b != 0; })) {
    auto rgb = layer_pixels ? read_layer_region_rgb(*layer_pixels, region, 1)
                            : read_composite_region_rgb(document, region, 1);
    if (!rgb) return base::unexpected(rgb.error());
    colour_matte(m, *rgb, band, window, p.smart_radius);
  }
  for (size_t i = 0; i < erased.size(); ++i)
    if (erased[i]) m[i] = original[i];

  if (p.smooth > 0) {
    // Soften by the smoothing radius, then steepen around the middle again: corners round, the edge
    // stays about as hard as it was.
    m = algo::feather_mask(m, w, h, 0.12f * p.smooth);
    for (float& v : m) v = std::clamp((v - 0.5f) * 2.0f + 0.5f, 0.0f, 1.0f);
  }
  if (p.feather > 0) m = algo::feather_mask(m, w, h, p.feather);
  if (p.contrast > 0) {
    const float k = 1.0f + p.contrast / 100.0f * 9.0f;
    for (float& v : m) v = std::clamp((v - 0.5f) * k + 0.5f, 0.0f, 1.0f);
  }
  if (const int32_t s = shift_pixels(p); s > 0)
    m = algo::expand_mask(m, w, h, static_cast<float>(s));
  else if (s < 0)
    m = algo::contract_mask(m, w, h, static_cast<float>(-s));

  // Bytes, trimmed to what is above zero.
  int64_t x0 = w, y0 = h, x1 = 0, y1 = 0;
  std::vector<uint8_t> bytes(m.size());
  for (size_t i = 0; i < m.size(); ++i) {
    bytes[i] = raster::encode_u8(m[i]);
    if (!bytes[i]) continue;
    const int64_t x = int64_t(i % w), y = int64_t(i / w);
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
  }
  if (x1 <= x0) return std::nullopt;
  algo::RegionMask out;
  out.rect = {static_cast<int32_t>(region.x0 + x0), static_cast<int32_t>(region.y0 + y0),
              static_cast<int32_t>(region.x0 + x1), static_cast<int32_t>(region.y0 + y1)};
  out.coverage.reserve(size_t(x1 - x0) * size_t(y1 - y0));
  for (int64_t y = y0; y < y1; ++y)
    out.coverage.insert(out.coverage.end(), bytes.begin() + y * w + x0, bytes.begin() + y * w + x1);
  return out;
}

raster::Surface apply_mask_to_alpha(const raster::Surface& pixels, const algo::RegionMask* mask) {
  const raster::PixelFormat f{pixels.format.mode, pixels.format.sample, true};
  raster::Surface out = pixels.format.alpha ? pixels : color::convert_surface_format(pixels, f);
  const size_t spp = raster::samples_per_pixel(f);
  raster::for_each_tile_row_band(raster::surface_content_bounds(out), [&](const geom::Rect& band) {
    auto v = raster::read_region(out, band);
    if (!v) return;
    for (int64_t y = band.y0; y < band.y1; ++y)
      for (int64_t x = band.x0; x < band.x1; ++x) {
        float cov = 0.0f;
        if (mask && mask->rect.contains(int32_t(x), int32_t(y)))
          cov = mask->coverage[size_t(y - mask->rect.y0) * size_t(mask->rect.width()) + size_t(x - mask->rect.x0)] / 255.0f;
        float* px = v->data() + (size_t(y - band.y0) * size_t(band.width()) + size_t(x - band.x0)) * spp;
        px[spp - 1] *= cov;
        if (!(px[spp - 1] > 0.0f)) std::fill_n(px, spp, 0.0f);
      }
    (void)raster::write_region(out, band, *v);
  });
  raster::drop_default_tiles(out);
  return out;
}

}  // namespace qv::edit
