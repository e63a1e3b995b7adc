// Working copies, the commit through the selection, the smudge dab and the stamp of a prepared source.
#include "paint/retouch.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"

namespace qv::paint {

namespace {
// Moves pixels between a surface and float working copies and mixes them there. A stroke reads its
// rectangle with read_pixel_region, edits a copy, and hands both versions to commit_region, which
// weighs them by selection and opacity. smudge_dab carries colour from dab to dab in a
// SmudgeState, so the dabs of a stroke must run in order on the same state. stamp_region reads,
// composites and writes in a single call, with composite_normal doing the Normal case. A failed
// region read or write raises a fault.
int32_t floor_sat(double v) {
  return base::saturate_cast<int32_t>(std::floor(v));
}
}  // namespace

PixelRegion read_pixel_region(const raster::Surface& surface, const geom::Rect& rect) {
  PixelRegion r;
  r.channels = static_cast<uint32_t>(raster::samples_per_pixel(surface.format));
  // The channel count is set before this return, so even an empty region reports the surface's
  // layout.
  if (rect.empty()) return r;
  r.rect = rect;
  // A big brush's working copy spans many tiles: they decode on the pool.
  auto read = raster::read_region_parallel(surface, rect);
  if (!read) base::raise_fault("read_pixel_region: " + read.error().message);
  r.samples = std::move(*read);
  return r;
}

PixelRegion crop_region(const PixelRegion& region, const geom::Rect& rect) {
  PixelRegion out;
  out.channels = region.channels;
  const geom::Rect r = geom::rect_intersect(region.rect, rect);
  if (r.empty()) return out;
  out.rect = r;
  // Rows are copied one at a time because the crop's rows are packed to its own width, which may
  // be narrower than the region's.
  const size_t row = static_cast<size_t>(r.width()) * region.channels;
  out.samples.resize(row * static_cast<size_t>(r.height()));
  for (int32_t y = r.y0; y < r.y1; ++y)
    std::copy_n(region.px(r.x0, y), row, out.samples.data() + static_cast<size_t>(y - r.y0) * row);
  return out;
}

float selection_coverage(const raster::Surface* selection, int32_t x, int32_t y) {
  if (!selection) return 1.0f;
  std::array<float, 5> v{};
  raster::sample_pixel(*selection, x, y, v);
  return v[0];
}

std::vector<float> selection_coverage(const raster::Surface* selection, const geom::Rect& rect) {
  const size_t n = static_cast<size_t>(rect.area());
  if (!selection) return std::vector<float>(n, 1.0f);
  auto read = raster::read_region(*selection, rect);
  if (!read) base::raise_fault("selection_coverage: " + read.error().message);
  // The selection may store several samples per pixel, and the stride steps over the others to
  // reach the first one of each pixel.
  const size_t stride = std::max<size_t>(raster::samples_per_pixel(selection->format), 1);
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = (*read)[i * stride];
  return out;
}

void commit_region(raster::Surface& surface, const PixelRegion& unedited, const PixelRegion& edited,
                   const raster::Surface* selection, float opacity, bool preserve_transparency) {
  if (unedited.rect.empty()) return;
  // The loop below uses one index for both buffers, so a size mismatch would read past the end of
  // one of them.
  if (!(unedited.rect == edited.rect) || unedited.samples.size() != edited.samples.size())
    base::raise_fault("commit_region: the edited region does not cover the unedited one");
  const geom::Rect& rect = unedited.rect;
  const bool alpha = surface.format.alpha;
  const size_t spp = unedited.channels;
  // A NaN opacity becomes 0; the unedited samples are then written back as they were read.
  const float op = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  const std::vector<float> sel = selection_coverage(selection, rect);
  // Starting from the unedited samples lets pixels without weight be skipped, and keeps the old
  // alpha under the transparency lock.
  std::vector<float> out = unedited.samples;
  // Every pixel mixes on its own, so the rows split across the pool and the tiles encode in parallel.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, sel.size(), 4096), [&](const tbb::blocked_range<size_t>& part) {
    for (size_t i = part.begin(); i < part.end(); ++i) {
      const float w = sel[i] * op;
      // The negated test also skips a NaN weight, which a plain comparison with <= 0 would let
      // through.
      if (!(w > 0.0f)) continue;
      const float* o = unedited.samples.data() + i * spp;
      const float* e = edited.samples.data() + i * spp;
      float* r = out.data() + i * spp;
      if (!alpha || preserve_transparency) {
        const size_t n = alpha ? spp - 1 : spp;
        for (size_t c = 0; c < n; ++c) r[c] = o[c] + (e[c] - o[c]) * w;
        continue;
      }
      const float oa = o[spp - 1], ea = e[spp - 1];
      // Colours are mixed in proportion to their alpha. From colour 0.2 at alpha 0 to colour 0.8
      // at alpha 1 with w = 0.5, a is 0.5 and the colour is 0.4 / 0.5 = 0.8; a plain mix would
      // give 0.5 and let the invisible colour show. Near zero alpha the division is avoided and
      // the plain mix is used.
      const float a = oa + (ea - oa) * w;
      for (size_t c = 0; c + 1 < spp; ++c)
        r[c] = a > 0.000001f ? ((e[c] * ea - o[c] * oa) * w + o[c] * oa) / a : o[c] + (e[c] - o[c]) * w;
      r[spp - 1] = a;
    }
  });
  if (auto w = raster::write_region_parallel(surface, rect, out); !w)
    base::raise_fault("commit_region: " + w.error().message);
}

void composite_normal(float* dst, const float* paint, float weight, uint32_t color_channels, bool has_alpha,
                      bool preserve_transparency) {
  float f = weight;
  if (!has_alpha) {
    for (uint32_t c = 0; c < color_channels; ++c) dst[c] += (paint[c] - dst[c]) * f;
    return;
  }
  // The paint's alpha sits right after its colour channels, so `paint` needs color_channels + 1
  // values when has_alpha is set.
  f *= paint[color_channels];
  const float k = 1.0f - f;
  const float da = dst[color_channels];
  // For a destination alpha of 0.5 and f = 0.5, l is 0.25 + 0.5 = 0.75; a colour going from 0
  // towards 1 becomes 0.5 / 0.75, about 0.67. When l is 0 the colour stays as it is.
  const float l = da * k + f;
  if (l > 0.0f)
    for (uint32_t c = 0; c < color_channels; ++c) dst[c] = (dst[c] * da * k + paint[c] * f) / l;
  // The lock holds back just the alpha; the colour above has already been mixed with l.
  if (!preserve_transparency) dst[color_channels] = l;
}

SmudgeState new_smudge_state(bool has_alpha, uint32_t alpha_index, float size, float strength,
                             std::optional<std::vector<float>> finger_color) {
  SmudgeState s;
  s.has_alpha = has_alpha;
  s.alpha_index = alpha_index;
  s.finger_color = std::move(finger_color);
  s.strength = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
  // A size of 9 gives ceil(4.5) + 2 = 7. The sum is clamped as a double, before the cast, so an
  // infinite size saturates.
  const double half = std::isnan(size) ? 0.0 : std::ceil(double{size} * 0.5);
  s.pickup_radius = static_cast<int32_t>(std::clamp(half + 2.0, -2147483648.0, 2147483647.0));
  return s;
}

// The window travels with the brush: its middle entry (p, p) belongs to the pixel under the dab's
// centre. The deposit must come before the pickup, because it lays down what earlier dabs carried
// and the pickup then overwrites part of that.
void smudge_dab(SmudgeState& state, PixelRegion& region, const Dab& dab, const geom::Rect& dab_rect,
                std::span<const float> mask) {
  // A negative size can make the radius negative, which would leave no window to work with.
  if (region.rect.empty() || state.pickup_radius < 0) return;
  const uint32_t ch = region.channels;
  const int64_t p = state.pickup_radius;
  const int64_t side = 2 * p + 1;
  const int32_t cx = floor_sat(dab.x), cy = floor_sat(dab.y);
  const geom::Rect& rr = region.rect;
  auto premultiply = [&](float* v) {
    if (!state.has_alpha) return;
    for (uint32_t c = 0; c < ch; ++c)
      if (c != state.alpha_index) v[c] *= v[state.alpha_index];
  };
  // The window is filled on the first dab alone. Without a finger colour it holds the very pixels
  // beneath it, so that dab's deposit changes nothing beyond rounding; smearing starts once the
  // brush moves.
  if (!state.pickup) {
    std::vector<float> window(static_cast<size_t>(side * side) * ch);
    for (int64_t j = 0; j < side; ++j)
      for (int64_t i = 0; i < side; ++i) {
        float* w = window.data() + static_cast<size_t>(j * side + i) * ch;
        if (state.finger_color) {
          // Channels the finger colour does not supply become 1, so a colour given without alpha
          // counts as opaque.
          for (uint32_t c = 0; c < ch; ++c)
            w[c] = c < state.finger_color->size() ? (*state.finger_color)[c] : 1.0f;
        } else {
          // Positions outside the region repeat its nearest edge pixel, so a stroke starting at
          // the border does not drag in blank values.
          const int64_t x = std::clamp<int64_t>(int64_t{cx} - p + i, rr.x0, int64_t{rr.x1} - 1);
          const int64_t y = std::clamp<int64_t>(int64_t{cy} - p + j, rr.y0, int64_t{rr.y1} - 1);
          std::copy_n(region.px(static_cast<int32_t>(x), static_cast<int32_t>(y)), ch, w);
        }
        premultiply(w);
      }
    state.pickup = std::move(window);
  }
  std::vector<float>& window = *state.pickup;
  const float strength = state.strength;
  const uint32_t ai = state.alpha_index;
  // Deposit.
  const geom::Rect d = geom::rect_intersect(dab_rect, rr);
  for (int32_t y = d.y0; y < d.y1; ++y)
    for (int32_t x = d.x0; x < d.x1; ++x) {
      // Turns a surface position into a window index: with p = 7 and the centre at 100, x = 103
      // maps to 10.
      const int64_t wx = int64_t{x} - cx + p, wy = int64_t{y} - cy + p;
      if (wx < 0 || wy < 0 || wx >= side || wy >= side) continue;
      // The mask covers the whole dab rectangle, so its index uses dab_rect and not the clipped d.
      const size_t m = static_cast<size_t>(int64_t{y} - dab_rect.y0) * static_cast<size_t>(dab_rect.width()) +
                       static_cast<size_t>(int64_t{x} - dab_rect.x0);
      const float l = mask[m] * strength;
      if (!(l > 0.0f)) continue;
      const float* w = window.data() + static_cast<size_t>(wy * side + wx) * ch;
      float* dst = region.px(x, y);
      if (state.has_alpha) {
        const float pa = w[ai];
        std::array<float, 5> s{};
        // The window is premultiplied but the region is straight, so the colour is divided by its
        // alpha first. The array has five slots, which limits a pixel with alpha to five channels.
        for (uint32_t c = 0; c < ch; ++c) s[c] = (c != ai && pa > 0.000001f) ? w[c] / pa : w[c];
        const float da = dst[ai];
        const float a = da + (pa - da) * l;
        for (uint32_t c = 0; c < ch; ++c) {
          if (c == ai) continue;
          // The same alpha-weighted mix as in commit_region, with l as the weight; dst[ai] is
          // replaced after the loop because each channel still needs the old alpha.
          dst[c] = a > 0.000001f ? ((s[c] * pa - dst[c] * da) * l + dst[c] * da) / a
                                 : dst[c] + (s[c] - dst[c]) * l;
        }
        dst[ai] = a;
      } else {
        for (uint32_t c = 0; c < ch; ++c) dst[c] += (w[c] - dst[c]) * l;
      }
    }
  // Pick up from what the deposit left.
  for (int64_t j = 0; j < side; ++j) {
    const int64_t y = int64_t{cy} - p + j;
    // Window entries that fall outside the region keep what they carry, since there is no pixel to
    // pick up.
    if (y < rr.y0 || y >= rr.y1) continue;
    for (int64_t i = 0; i < side; ++i) {
      const int64_t x = int64_t{cx} - p + i;
      if (x < rr.x0 || x >= rr.x1) continue;
      const float* cur = region.px(static_cast<int32_t>(x), static_cast<int32_t>(y));
      float* w = window.data() + static_cast<size_t>(j * side + i) * ch;
      for (uint32_t c = 0; c < ch; ++c) {
        const float v = state.has_alpha && c != ai ? cur[c] * cur[ai] : cur[c];
        // Strength is the share kept: at 0.8 the window holds 80% of its old content and takes 20%
        // from the region. At 1 it takes up nothing new, so a finger colour lasts the whole
        // stroke.
        w[c] = w[c] * strength + v * (1.0f - strength);
      }
    }
  }
}

geom::Rect stamp_region(raster::Surface& surface, const geom::Rect& rect, std::span<const float> mask,
                        float opacity, const raster::Surface* selection, bool preserve_transparency,
                        const PixelRegion& source, color::BlendMode mode) {
  if (rect.empty()) return {};
  const raster::PixelFormat f = surface.format;
  const uint32_t spp = static_cast<uint32_t>(raster::samples_per_pixel(f));
  const uint32_t cc = raster::channel_count(f.mode);
  // The loop walks mask, selection, source and destination with one pixel index, so their sizes
  // and layouts have to agree.
  if (mask.size() != rect.area() || !(source.rect == rect) || source.channels != spp ||
      source.samples.size() != rect.area() * spp)
    base::raise_fault("stamp_region: mask or source does not cover the rectangle");
  PixelRegion dst = read_pixel_region(surface, rect);
  const std::vector<float> sel = selection_coverage(selection, rect);
  const bool normal = mode == color::BlendMode::Normal;
  for (size_t u = 0; u < mask.size(); ++u) {
    const float w = std::min(mask[u] * opacity * sel[u], 1.0f);
    if (!(w > 0.0f)) continue;
    float* d = dst.samples.data() + u * spp;
    const float* s = source.samples.data() + u * spp;
    // cc is also the index of the alpha sample. Without this skip, a locked pixel with zero alpha
    // would still have its hidden colour changed.
    if (preserve_transparency && f.alpha && !(d[cc] > 0.0f)) continue;
    // Normal mixes the stored channels directly and needs no conversion to display RGBA.
    if (normal) {
      composite_normal(d, s, w, cc, f.alpha, preserve_transparency);
      continue;
    }
    const color::Rgba dr = color::pixel_to_rgba(f, {d, spp});
    const color::Rgba sr = color::pixel_to_rgba(f, {s, spp});
    const float a = w * sr[3];
    // Nothing of the source lands here: the stored samples stay as they are rather than going through
    // display RGBA and back.
    if (!(a > 0.0f)) continue;
    const std::array<float, 3> b = color::blend_rgb(mode, {dr[0], dr[1], dr[2]}, {sr[0], sr[1], sr[2]});
    const float da = dr[3];
    // Three parts make up the result: a * da where both overlap and the blended colour shows, q
    // for the source alone and o for the destination alone. With a = da = 0.5 each is 0.25, and
    // they add up to out_a = 0.75, which is why dividing by it normalises the colour.
    const float o = (1.0f - a) * da;
    const float out_a = a + o;
    color::Rgba res{0, 0, 0, 0};
    if (out_a > 0.0f) {
      const float q = (1.0f - da) * a;
      for (int c = 0; c < 3; ++c) res[c] = (a * da * b[c] + q * sr[c] + o * dr[c]) / out_a;
      res[3] = out_a;
    }
    // The colour stays as composited; just the alpha goes back to the destination's.
    if (preserve_transparency) res[3] = da;
    const color::PixelSamples px = color::rgba_to_pixel(f, res);
    std::copy_n(px.values.begin(), spp, d);
  }
  if (auto wr = raster::write_region(surface, rect, dst.samples); !wr)
    base::raise_fault("stamp_region: " + wr.error().message);
  return rect;
}

void keep_connected_matches(std::vector<float>& match, const geom::Rect& dr, double seed_x, double seed_y,
                            std::vector<uint8_t>& visited, std::vector<std::pair<int32_t, int32_t>>& stack) {
  if (dr.empty()) return;
  const size_t dw = static_cast<size_t>(dr.width());
  // The inner clamp keeps the cast to int64 defined for huge seeds, and 4e9 lies beyond the int32
  // range, so no valid coordinate is altered by it.
  const int64_t sx =
      std::clamp<int64_t>(int64_t(std::clamp(std::floor(seed_x), -4e9, 4e9)), dr.x0, dr.x1 - 1);
  const int64_t sy =
      std::clamp<int64_t>(int64_t(std::clamp(std::floor(seed_y), -4e9, 4e9)), dr.y0, dr.y1 - 1);
  // Each pixel is marked when it is pushed, so the stack never holds more than the rectangle's pixels.
  visited.assign(match.size(), 0);
  stack.clear();
  auto visit = [&](int64_t x, int64_t y) {
    if (x < dr.x0 || y < dr.y0 || x >= dr.x1 || y >= dr.y1) return;
    const size_t m = size_t(y - dr.y0) * dw + size_t(x - dr.x0);
    // Marked pixels are turned away here, which is what ends the fill; a non-positive or NaN match
    // acts as a wall.
    if (visited[m] || !(match[m] > 0.0f)) return;
    visited[m] = 1;
    stack.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y));
  };
  visit(sx, sy);
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    // The step is taken in 64 bits so that a neighbour of the smallest or largest int32 coordinate
    // cannot overflow before the bounds check.
    visit(int64_t{x} - 1, y);
    visit(int64_t{x} + 1, y);
    visit(x, int64_t{y} - 1);
    visit(x, int64_t{y} + 1);
  }
  // Reached pixels keep their own value, so soft matches stay soft. A row of 1, 0.5, 0, 1 seeded
  // at the first pixel becomes 1, 0.5, 0, 0.
  for (size_t m = 0; m < match.size(); ++m)
    if (!visited[m]) match[m] = 0.0f;
}

}  // namespace qv::paint
