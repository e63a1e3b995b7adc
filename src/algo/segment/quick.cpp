// Quick selection. The region analysed is the stroke's box plus a margin of at least 512 pixels,
// reduced to about the pixel budget, so a stroke costs the same on any document size.
#include "algo/segment/quick.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/segment/graph_cut.hpp"
#include "algo/segment/mask_components.hpp"
#include "algo/segment/upscale.hpp"

namespace qv::algo {

namespace {

// Caps the sample by taking evenly spaced entries instead of the first ones, so that every part of
// the region still contributes. The stride is rounded up, so the result stays within the limit:
// 50000 entries with a limit of 20000 give stride 3 and 16667 samples.
std::vector<Rgb> every_nth(const std::vector<Rgb>& s, size_t limit) {
  if (s.size() <= limit) return s;
  const size_t stride = (s.size() + limit - 1) / limit;
  std::vector<Rgb> out;
  for (size_t i = 0; i < s.size(); i += stride) out.push_back(s[i]);
  return out;
}

float dist2(const Rgb& a, const Rgb& b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

}  // namespace

std::vector<uint8_t> rasterize_stroke(std::span<const StrokePoint> points, float r, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out(size_t(width) * height, 0);
  // A single point is treated as one segment from the point to itself, which draws a disc; no
  // points give no segments and an all-zero mask.
  const size_t segments = points.size() == 1 ? 1 : (points.empty() ? 0 : points.size() - 1);
  for (size_t k = 0; k < segments; ++k) {
    const StrokePoint a = points[k], b = points.size() == 1 ? points[k] : points[k + 1];
    const float lox = std::floor(std::min(a.x, b.x) - r), loy = std::floor(std::min(a.y, b.y) - r);
    const float hix = std::ceil(std::max(a.x, b.x) + r), hiy = std::ceil(std::max(a.y, b.y) + r);
    if (!(hix > 0) || !(hiy > 0)) continue;  // wholly left of or above the image (or NaN)
    // Coordinates are limited to the image while still floats, because converting a negative or
    // too large float to an unsigned integer is undefined. A segment wholly right of or below the
    // image ends up with an empty loop range.
    const uint32_t x0 = lox > 0 ? uint32_t(std::min(lox, float(width))) : 0;
    const uint32_t y0 = loy > 0 ? uint32_t(std::min(loy, float(height))) : 0;
    const uint32_t x1 = uint32_t(std::min(hix, float(width))), y1 = uint32_t(std::min(hiy, float(height)));
    const float abx = b.x - a.x, aby = b.y - a.y, len2 = abx * abx + aby * aby;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) {
        const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
        float px = a.x, py = a.y;
        // Finds the point of the segment nearest to the pixel centre. For a = (0, 0), b = (10, 0)
        // and centre (12.5, 0.5), t is 1.25 and clamps to 1, so the squared distance to (10, 0) is
        // 6.5 and radius 3 covers the pixel. A segment of zero length keeps a, which avoids
        // dividing by zero.
        if (len2 > 0) {
          const float t = std::clamp(((cx - a.x) * abx + (cy - a.y) * aby) / len2, 0.0f, 1.0f);
          px = a.x + t * abx, py = a.y + t * aby;
        }
        const float dx = cx - px, dy = cy - py;
        if (dx * dx + dy * dy <= r * r) out[size_t(y) * width + x] = 1;
      }
  }
  // A radius below half a pixel can miss all pixel centres, so the pixel holding each point is set
  // as well. NaN coordinates fail these comparisons and are skipped.
  for (const StrokePoint& p : points)
    if (p.x >= 0 && p.y >= 0 && p.x < float(width) && p.y < float(height))
      out[size_t(p.y) * width + size_t(p.x)] = 1;
  return out;
}

RgbImage box3_blur_rgb(const RgbImage& image) {
  const size_t w = size_t(image.width), h = size_t(image.height);
  RgbImage rows = image, out = image;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const Rgb& l = image.pixels[y * w + (x > 0 ? x - 1 : x)];
      const Rgb& c = image.pixels[y * w + x];
      const Rgb& r = image.pixels[y * w + (x + 1 < w ? x + 1 : x)];
      for (size_t k = 0; k < 3; ++k) rows.pixels[y * w + x][k] = (l[k] + c[k] + r[k]) / 3.0f;
    }
  // The column pass reads the finished row means and writes to a separate image, so no pixel
  // averages neighbours that this pass has already changed.
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const Rgb& u = rows.pixels[(y > 0 ? y - 1 : y) * w + x];
      const Rgb& c = rows.pixels[y * w + x];
      const Rgb& d = rows.pixels[(y + 1 < h ? y + 1 : y) * w + x];
      for (size_t k = 0; k < 3; ++k) out.pixels[y * w + x][k] = (u[k] + c[k] + d[k]) / 3.0f;
    }
  return out;
}

std::vector<float> stroke_geodesic_distance(const RgbImage& image, std::span<const uint8_t> stroke) {
  const int64_t w = int64_t(image.width), h = int64_t(image.height);
  const size_t n = size_t(w * h);
  const RgbImage b = box3_blur_rgb(box3_blur_rgb(image));
  // Marks the 5 x 5 surroundings of each stroke pixel; the gradients found there set the level
  // below which an edge is treated as the object's own texture.
  std::vector<uint8_t> near(n, 0);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      if (stroke[size_t(y * w + x)])
        for (int64_t yy = std::max<int64_t>(0, y - 2); yy <= std::min(h - 1, y + 2); ++yy)
          for (int64_t xx = std::max<int64_t>(0, x - 2); xx <= std::min(w - 1, x + 2); ++xx) near[size_t(yy * w + xx)] = 1;
  auto at = [&](int64_t x, int64_t y) -> const Rgb& {
    return b.pixels[size_t(std::clamp<int64_t>(y, 0, h - 1) * w + std::clamp<int64_t>(x, 0, w - 1))];
  };
  std::vector<float> cost(n), under;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      // Half the central differences in x and y, combined over the three channels. At the image
      // border the clamped lookup repeats the edge pixel.
      const float e = 0.5f * std::sqrt(dist2(at(x + 1, y), at(x - 1, y)) + dist2(at(x, y + 1), at(x, y - 1)));
      cost[size_t(y * w + x)] = e;
      if (near[size_t(y * w + x)]) under.push_back(e);
    }
  float t = 0.03f;
  if (!under.empty()) {
    const size_t mid = under.size() / 2;
    // The strong order is total even when NaN occurs, which the comparison given to nth_element
    // must be.
    std::nth_element(under.begin(), under.begin() + ptrdiff_t(mid), under.end(),
                     [](float a, float c) { return std::strong_order(a, c) < 0; });
    // A median of 0.05 gives t = 0.1, so an edge of 0.25 costs 0.15 and one of 0.08 costs nothing.
    // On a smooth stroke the floor of 0.03 keeps faint noise from counting as an edge.
    t = std::max(2.0f * under[mid], 0.03f);
  }
  for (float& c : cost) c = std::max(c - t, 0.0f);
  std::vector<float> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = stroke[i] ? 0.0f : std::numeric_limits<float>::infinity();
  auto relax = [&](size_t p, size_t q, bool diagonal) {
    // The tiny constant makes each step longer than zero, so distance still grows slightly across
    // flat areas.
    float step = (cost[p] + cost[q]) / 2.0f + 1e-6f;
    if (diagonal) step *= 1.4142135f;
    const float cand = d[q] + step;
    if (cand < d[p]) d[p] = cand;
  };
  // Each repetition sweeps down from the top left and then back up from the bottom right. A pixel
  // looks only at neighbours the current sweep has already updated, so one sweep can carry a
  // distance across the whole image. Repeating the pair lets paths that bend around edges improve;
  // the count is fixed, so the result approximates the shortest path.
  for (int rep = 0; rep < 3; ++rep) {
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x) {
        const size_t p = size_t(y * w + x);
        if (x > 0) relax(p, p - 1, false);
        if (y == 0) continue;
        if (x > 0) relax(p, p - size_t(w) - 1, true);
        relax(p, p - size_t(w), false);
        if (x + 1 < w) relax(p, p - size_t(w) + 1, true);
      }
    for (int64_t y = h - 1; y >= 0; --y)
      for (int64_t x = w - 1; x >= 0; --x) {
        const size_t p = size_t(y * w + x);
        if (x + 1 < w) relax(p, p + 1, false);
        if (y == h - 1) continue;
        if (x + 1 < w) relax(p, p + size_t(w) + 1, true);
        relax(p, p + size_t(w), false);
        if (x > 0) relax(p, p + size_t(w) - 1, true);
      }
  }
  return d;
}

std::vector<std::array<float, 2>> quick_selection_costs(std::span<const Rgb> colours, std::span<const float> distance,
                                                        const ColorGmm& fg, const ColorGmm* bg) {
  std::vector<std::array<float, 2>> out(std::min(colours.size(), distance.size()));
  // Each index writes only its own element, so the blocks can run in parallel without locking.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, out.size(), 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      // The distance term reaches its cap of 8 at distance 0.24, which also makes infinite
      // distances finite. A distance of 0.06 adds 2.
      const float f = float(std::clamp(-gmm_log_likelihood(fg, colours[i]), -50.0, 200.0)) +
                      2.0f * std::min(distance[i] / 0.06f, 4.0f);
      // The floor of 0.15 limits the background cost to about 1.9, however badly a colour fits the
      // background model.
      const float b = bg ? float(-std::log(0.85 * std::exp(gmm_log_likelihood(*bg, colours[i])) + 0.15)) : 0.0f;
      out[i] = {f, b};
    }
  });
  return out;
}

QuickSegmentation quick_select_lowres(const RgbImage& image, std::span<const uint8_t> stroke) {
  const size_t n = image.pixels.size();
  const std::vector<float> d = stroke_geodesic_distance(image, stroke);
  std::vector<Rgb> fg_s, bg_s;
  for (size_t i = 0; i < n; ++i) {
    if (stroke[i]) fg_s.push_back(image.pixels[i]);
    // Background samples are chosen by distance from the stroke, not by colour, so an object
    // colour may still occur among them; the mixed floor in the background cost softens the
    // effect.
    if (d[i] > 0.06f) bg_s.push_back(image.pixels[i]);
  }
  fg_s = every_nth(fg_s, 20000);
  bg_s = every_nth(bg_s, 20000);
  QuickSegmentation seg;
  // One mixture component per 40 samples, from 1 to 4: 100 samples give 2, and 160 or more give 4.
  const size_t k = fg_s.size() < 40 ? 1 : std::min<size_t>(fg_s.size() / 40, 4);
  std::optional<ColorGmm> fg = fit_gmm(fg_s, k, 6e-4f, 3);
  seg.fg_model = fg ? std::move(*fg) : uniform_color_gmm();
  // With fewer than 30 samples no background model is fitted, and the cost function then receives
  // null and charges 0 for background.
  std::optional<ColorGmm> bg = bg_s.size() >= 30 ? fit_gmm(bg_s, 6, 6e-4f, 3) : std::nullopt;
  const std::vector<std::array<float, 2>> costs = quick_selection_costs(image.pixels, d, seg.fg_model, bg ? &*bg : nullptr);
  std::vector<float> fc(n), bc(n);
  for (size_t i = 0; i < n; ++i) fc[i] = costs[i][0], bc[i] = costs[i][1];
  std::vector<uint8_t> seeds(stroke.begin(), stroke.begin() + ptrdiff_t(n));
  // The stroke may use any nonzero value as set; the seeds are reduced to 0 and 1 before the cut.
  for (uint8_t& s : seeds) s = s ? 1 : 0;
  const std::vector<uint8_t> cut = graph_cut_labels(image, fc, bc, seeds, 50.0f, contrast_beta(image));
  seg.mask = keep_seeded_components(cut, uint32_t(image.width), uint32_t(image.height), stroke);
  // The background model is moved out only here, since the cost calculation above works through a
  // pointer to it.
  seg.bg_model = bg ? std::move(*bg) : uniform_color_gmm();
  return seg;
}

std::optional<RegionMask> quick_select(const PixelSource& source, const geom::Rect& bounds,
                                       std::span<const StrokePoint> points, float brush_size, size_t pixel_budget) {
  if (points.empty()) return std::nullopt;
  const float b = std::max(brush_size, 1.0f), half = b / 2.0f;
  float lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (const StrokePoint& p : points) {
    // NaN coordinates are left out of the box, separately for x and y. If one axis has no usable
    // value, its limits stay inverted and the check below returns nothing.
    if (!std::isnan(p.x)) lx = std::min(lx, p.x - half), hx = std::max(hx, p.x + half);
    if (!std::isnan(p.y)) ly = std::min(ly, p.y - half), hy = std::max(hy, p.y + half);
  }
  // The upper limit is the largest float below 2^31. Returning 64 bits leaves room for the + 1
  // that follows.
  auto clamp_i32 = [](float v) { return int64_t(std::clamp(v, -2147483648.0f, 2147483520.0f)); };
  if (!(lx <= hx) || !(ly <= hy)) return std::nullopt;
  const geom::Rect box{int32_t(std::max<int64_t>(clamp_i32(std::floor(lx)), bounds.x0)),
                       int32_t(std::max<int64_t>(clamp_i32(std::floor(ly)), bounds.y0)),
                       int32_t(std::min<int64_t>(clamp_i32(std::ceil(hx)) + 1, bounds.x1)),
                       int32_t(std::min<int64_t>(clamp_i32(std::ceil(hy)) + 1, bounds.y1))};
  if (box.empty()) return std::nullopt;
  // Six brush diameters, but at least 512 pixels: a brush of 100 gives 600, one of 20 gives 512.
  const int64_t margin = int64_t(std::max(6.0f * b, 512.0f) >= 2147483520.0f ? 2147483520.0f : std::max(6.0f * b, 512.0f));
  const geom::Rect region = grown_within(box, margin, bounds);
  const uint32_t factor = analysis_factor(region, pixel_budget);
  const RgbImage image = source.read_rgb_downsampled(region, factor);
  std::vector<StrokePoint> low(points.size());
  for (size_t i = 0; i < points.size(); ++i)
    low[i] = {(points[i].x - float(region.x0)) / float(factor), (points[i].y - float(region.y0)) / float(factor)};
  const std::vector<uint8_t> stroke =
      rasterize_stroke(low, std::max(half / float(factor), 0.75f), uint32_t(image.width), uint32_t(image.height));
  // Without a marked pixel there would be no foreground samples and no seeds to start from.
  if (std::none_of(stroke.begin(), stroke.end(), [](uint8_t v) { return v != 0; })) return std::nullopt;
  QuickSegmentation seg = quick_select_lowres(image, stroke);
  if (std::none_of(seg.mask.begin(), seg.mask.end(), [](uint8_t v) { return v != 0; })) return std::nullopt;
  return upscale_labels_refined(region, source, factor, seg.mask, uint32_t(image.width), uint32_t(image.height),
                                std::make_pair(std::move(seg.fg_model), std::move(seg.bg_model)));
}

}  // namespace qv::algo
