/*
 * Draws lists of soft-edged segments and ellipses into a tiled surface, with repeatable noise and
 * a stroke check alongside. A primitive's bounding box, cut to the clip, puts its index into the
 * 128-pixel bins it meets. The bins are then rasterized in parallel: a bin blends its primitives
 * in list order into a premultiplied accumulator, lays that over the pixels it reads from the
 * surface, and encodes the result back. The memory estimate repeats the same boxes and bin size,
 * so the two must change together.
 */
#include "algo/render_primitives.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

#include "algo/filter_driver.hpp"
#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"

namespace qv::algo {

// r0 is the radius at (ax, ay) and r1 the one at (bx, by); the rasterizer interpolates between
// them, so unequal values give a taper.
RenderPrimitive RenderPrimitive::segment(float r0, float r1, float ax, float ay, float bx, float by) {
  RenderPrimitive p;
  p.shape = PrimitiveShape::Segment;
  p.r0 = r0, p.r1 = r1, p.x0 = ax, p.y0 = ay, p.x1 = bx, p.y1 = by;
  return p;
}

// The radii reuse the segment's r0 and r1, and the centre its first point. The angle is in
// radians, as it goes straight to cos and sin.
RenderPrimitive RenderPrimitive::ellipse(float rx, float ry, float angle, float cx, float cy) {
  RenderPrimitive p;
  p.shape = PrimitiveShape::Ellipse;
  p.r0 = rx, p.r1 = ry, p.angle = angle, p.x0 = cx, p.y0 = cy;
  return p;
}

geom::Rect primitive_bounds(const RenderPrimitive& p) {
  // A segment's coverage reaches zero half a softness past its radius, so this leaves room:
  // softness 4 fades out 2 pixels beyond the edge and the pad is 5.
  const double pad = std::max(static_cast<double>(p.softness), 1.0) + 1.0;
  double lx = 0, ly = 0, hx = 0, hy = 0;
  if (p.shape == PrimitiveShape::Segment) {
    // A NaN second radius yields the first.
    const double grow = (p.r1 > p.r0 || !(p.r0 == p.r0) ? p.r1 : p.r0) + pad;
    lx = std::min(p.x0, p.x1) - grow, ly = std::min(p.y0, p.y1) - grow;
    hx = std::max(p.x0, p.x1) + grow, hy = std::max(p.y0, p.y1) + grow;
    // std::min and std::max return their first argument when the second is NaN, so a NaN x1 or y1
    // would not show in the box and has to be caught here.
    if (!(p.x0 == p.x0) || !(p.x1 == p.x1) || !(p.y0 == p.y0) || !(p.y1 == p.y1)) return {};
  } else {
    const double c = std::cos(p.angle), s = std::sin(p.angle);
    // Half the width of a rotated ellipse's bounding box: at angle 0 it is r0, after a quarter
    // turn r1.
    const double ex = std::hypot(p.r0 * c, p.r1 * s) + pad;
    const double ey = std::hypot(p.r0 * s, p.r1 * c) + pad;
    lx = p.x0 - ex, hx = p.x0 + ex, ly = p.y0 - ey, hy = p.y0 + ey;
  }
  for (const double v : {lx, ly, hx, hy})
    if (!std::isfinite(v)) return {};
  // Converting a double outside the int32 range is undefined, so the value is limited before the
  // cast.
  const auto edge = [](double v) { return static_cast<int32_t>(std::clamp(v, -1e8, 1e8)); };
  return {edge(std::floor(lx)), edge(std::floor(ly)), edge(std::ceil(hx)), edge(std::ceil(hy))};
}

// Returns the finished samples of `rect`, row by row in the surface's format, without writing to
// the surface. The order of `indices` is the paint order, which matters for Over.
std::vector<float> rasterize_primitive_tile(const geom::Rect& rect, std::span<const uint32_t> indices,
                                            std::span<const RenderPrimitive> primitives,
                                            const raster::Surface& surface, const raster::Surface* selection) {
  const int64_t w = rect.width();
  std::vector<float> acc(static_cast<size_t>(rect.area()) * 4, 0.0f);
  for (const uint32_t index : indices) {
    if (index >= primitives.size()) continue;
    const RenderPrimitive& p = primitives[index];
    const geom::Rect area = geom::rect_intersect(primitive_bounds(p), rect);
    if (area.empty()) continue;
    const float soft = std::max(p.softness, 1.0f);
    const bool flat = p.color0 == p.color1 && p.alpha0 == p.alpha1;
    const float dx = p.x1 - p.x0, dy = p.y1 - p.y0;
    const float len2 = dx * dx + dy * dy;
    const float ca = std::cos(p.angle), sa = std::sin(p.angle);
    const float rx = std::max(p.r0, 0.05f), ry = std::max(p.r1, 0.05f);
    const float rmin = std::min(rx, ry);
    for (int32_t y = area.y0; y < area.y1; ++y) {
      const float py = static_cast<float>(y) + 0.5f;
      for (int32_t x = area.x0; x < area.x1; ++x) {
        const float px = static_cast<float>(x) + 0.5f;
        float cov = 0.0f, t = 0.0f;
        if (p.shape == PrimitiveShape::Segment) {
          // Position of the nearest point on the segment, 0 at the first end and 1 at the second.
          // A segment of almost no length would divide by about zero, so it becomes a dot with the
          // first end's radius and colour.
          t = len2 > 1e-9f ? std::clamp(((px - p.x0) * dx + (py - p.y0) * dy) / len2, 0.0f, 1.0f) : 0.0f;
          const float r = p.r0 + (p.r1 - p.r0) * t;
          const float e = std::hypot(p.x0 + dx * t - px, p.y0 + dy * t - py);
          // The edge ramp is centred on the radius, where coverage is 0.5. Strokes thinner than a
          // pixel are drawn at radius 0.5 and dimmed instead: r = 0.25 at the centre line with
          // softness 1 gives 1 x 0.5 = 0.5.
          cov = std::clamp((std::max(r, 0.5f) - e) / soft + 0.5f, 0.0f, 1.0f) * std::clamp(2.0f * r, 0.0f, 1.0f);
        } else {
          const float qx = px - p.x0, qy = py - p.y0;
          const float u = (ca * qx + sa * qy) / rx, v = (-sa * qx + ca * qy) / ry;
          // Distance scaled so that 1 is the outline; colours therefore run from the centre to the
          // edge.
          const float q = std::sqrt(u * u + v * v);
          t = std::min(q, 1.0f);
          // The shorter radius turns q back into pixels. For a circle of radius 10 with softness
          // 2, q = 1.05 gives -0.05 x 10 / 2 + 0.5 = 0.25.
          cov = std::clamp((1.0f - q) * rmin / soft + 0.5f, 0.0f, 1.0f) * std::min(1.0f, 2.0f * rmin);
        }
        // The negated comparison also drops NaN coverage, which `cov <= 0` would let through to
        // the accumulator.
        if (!(cov > 0.0f)) continue;
        std::array<float, 3> rgb = p.color0;
        float alpha = p.alpha0;
        if (!flat) {
          for (size_t c = 0; c < 3; ++c) rgb[c] = p.color0[c] + (p.color1[c] - p.color0[c]) * t;
          alpha = p.alpha0 + (p.alpha1 - p.alpha0) * t;
        }
        const float a = std::clamp(cov * alpha, 0.0f, 1.0f);
        if (!(a > 0.0f)) continue;
        const std::array<float, 4> src{rgb[0] * a, rgb[1] * a, rgb[2] * a, a};
        float* d = acc.data() + ((int64_t{y} - rect.y0) * w + (int64_t{x} - rect.x0)) * 4;
        switch (p.op) {
          case PrimitiveOp::Over:
            for (size_t c = 0; c < 4; ++c) d[c] = d[c] * (1.0f - a) + src[c];
            break;
          case PrimitiveOp::Add:
            for (size_t c = 0; c < 3; ++c) d[c] += src[c];
            // Alpha approaches 1 without passing it while the colours simply add: two white hits
            // at 0.5 give alpha 0.75 and colour 1.0. The division by alpha further down is clamped
            // for this reason.
            d[3] += a * (1.0f - d[3]);
            break;
          case PrimitiveOp::Lighten:
            for (size_t c = 0; c < 4; ++c) d[c] = std::max(d[c], src[c]);  // a NaN source keeps d
            break;
        }
      }
    }
  }
  auto pixels = raster::read_region(surface, rect);
  if (!pixels) base::raise_fault("primitive tile read: " + pixels.error().message);
  std::vector<float> out = std::move(*pixels);
  std::vector<float> mask;
  size_t mask_step = 0;
  if (selection) {
    auto m = raster::read_region(*selection, rect);
    if (!m) base::raise_fault("primitive selection read: " + m.error().message);
    mask = std::move(*m);
    mask_step = raster::samples_per_pixel(selection->format);
  }
  const raster::PixelFormat format = surface.format;
  const size_t ch = raster::samples_per_pixel(format);
  const size_t n = static_cast<size_t>(rect.area());
  for (size_t i = 0; i < n; ++i) {
    const float* d = acc.data() + i * 4;
    // Just the first sample of a selection pixel counts, whatever the selection's format; without
    // a selection the whole bin is open.
    const float m = selection && mask_step > 0 ? std::clamp(mask[i * mask_step], 0.0f, 1.0f) : 1.0f;
    const float j = std::clamp(d[3], 0.0f, 1.0f) * m;
    // Untouched pixels keep the samples that were read, with no round trip through RGBA.
    if (!(j > 0.0f)) continue;
    float* px = out.data() + i * ch;
    const color::Rgba old = color::pixel_to_rgba(format, {px, ch});
    const float k = format.alpha ? old[3] : 1.0f;
    // Source-over with straight alpha. For k = 0.5 and j = 0.5 the total is 0.75, and the old and
    // new colours weigh 0.25 / 0.75 and 0.5 / 0.75.
    const float total = (1.0f - j) * k + j;
    color::Rgba res{0, 0, 0, total};
    if (total > 1e-7f) {
      // Dividing by the accumulated alpha undoes the premultiplication; the selection acts through
      // j alone and does not darken the colour.
      const float q = std::max(d[3], 1e-6f);
      for (size_t c = 0; c < 3; ++c)
        res[c] = (k * old[c] * (1.0f - j) + std::clamp(d[c] / q, 0.0f, 1.0f) * j) / total;
    }
    const color::PixelSamples back = color::rgba_to_pixel(format, res);
    for (size_t c = 0; c < ch && c < back.count; ++c) px[c] = back.values[c];
  }
  return out;
}

namespace {

// Cells of a grid of 2^shift-pixel squares that at least one of `boxes` meets: per row of cells, the
// boxes' column spans marked in a difference row and summed, so each box costs its rows, not its cells.
uint64_t covered_cells(std::span<const geom::Rect> boxes, const geom::Rect& all, int32_t shift) {
  if (all.empty()) return 0;
  // The right shift rounds down, so x = -1 falls in cell -1, not 0. Ends are exclusive, hence the
  // - 1 on x1 and y1. `all` must enclose the boxes, or the row and column indices below leave
  // their arrays.
  const int64_t c0 = int64_t{all.x0} >> shift, r0 = int64_t{all.y0} >> shift;
  const size_t cols = static_cast<size_t>(((int64_t{all.x1} - 1) >> shift) - c0 + 1);
  const size_t rows = static_cast<size_t>(((int64_t{all.y1} - 1) >> shift) - r0 + 1);
  std::vector<std::vector<std::pair<int32_t, int32_t>>> spans(rows);
  for (const geom::Rect& b : boxes) {
    if (b.empty()) continue;
    const auto a = static_cast<int32_t>((int64_t{b.x0} >> shift) - c0);
    const auto z = static_cast<int32_t>(((int64_t{b.x1} - 1) >> shift) - c0 + 1);
    for (int64_t r = (int64_t{b.y0} >> shift) - r0; r <= ((int64_t{b.y1} - 1) >> shift) - r0; ++r)
      spans[static_cast<size_t>(r)].emplace_back(a, z);
  }
  uint64_t out = 0;
  // The extra slot takes the closing mark of a span that ends at the last column.
  std::vector<int32_t> diff(cols + 1);
  for (auto& row : spans) {
    if (row.empty()) continue;
    std::fill(diff.begin(), diff.end(), 0);
    // Spans [0, 3) and [2, 5) give running depths 1 1 2 1 1, so five cells count once each
    // although one is covered twice.
    for (const auto& [a, z] : row) ++diff[static_cast<size_t>(a)], --diff[static_cast<size_t>(z)];
    int32_t depth = 0;
    for (size_t c = 0; c < cols; ++c) out += (depth += diff[c]) > 0 ? 1 : 0;
    // Swapping with an empty vector releases the row's memory at once; clear() would keep its
    // capacity.
    std::vector<std::pair<int32_t, int32_t>>().swap(row);
  }
  return out;
}

}  // namespace

// Estimates the bytes render_primitives needs for the same arguments, without touching the
// surface; nullopt means the sum does not fit in 64 bits.
std::optional<uint64_t> render_primitives_bytes(const raster::Surface& surface,
                                                std::span<const RenderPrimitive> primitives,
                                                const geom::Rect& clip) {
  std::vector<geom::Rect> boxes(primitives.size());
  geom::Rect all{};
  uint64_t entries = 0;
  for (size_t i = 0; i < primitives.size(); ++i) {
    const geom::Rect b = geom::rect_intersect(primitive_bounds(primitives[i]), clip);
    if (b.empty()) continue;
    boxes[i] = b;
    all = all.empty() ? b : geom::rect_union(all, b);
    const auto cells =
        base::checked_mul(static_cast<uint64_t>(((int64_t{b.x1} - 1) >> 7) - (int64_t{b.x0} >> 7) + 1),
                          static_cast<uint64_t>(((int64_t{b.y1} - 1) >> 7) - (int64_t{b.y0} >> 7) + 1));
    // An overflowing count sticks at UINT64_MAX, and its multiplication below then fails, so the
    // result is nullopt and not a small wrapped number.
    entries = base::checked_add(entries, cells.value_or(UINT64_MAX)).value_or(UINT64_MAX);
  }
  // What the renderer holds: a tile made this surface's own for every surface tile a bin lies in (only
  // those: a flame along an arch touches a band of tiles, not the box around it), a map node per bin
  // and an index per bin a primitive meets (doubled for the lists' growth), and on every worker one
  // bin's accumulation, read and selection in f32.
  constexpr uint64_t kBinNodeBytes = 96;
  const uint64_t tiles = covered_cells(boxes, all, raster::kTileShift);
  const uint64_t bins = covered_cells(boxes, all, 7);
  const uint64_t workers = static_cast<uint64_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
  // With four samples per pixel, a worker's share is (4 + 4 + 1) x 128 x 128 x 4 = 589824 bytes.
  const uint64_t spp = raster::samples_per_pixel(surface.format);
  std::optional<uint64_t> total = 0;
  for (const std::optional<uint64_t> part :
       {base::checked_mul(tiles, raster::tile_byte_size(surface.format)),
        base::checked_mul(bins, kBinNodeBytes), base::checked_mul(entries, 2 * sizeof(uint32_t)),
        base::checked_mul(workers, (4 + spp + 1) * 128 * 128 * sizeof(float))})
    total = total && part ? base::checked_add(*total, *part) : std::nullopt;
  return total;
}

// Returns the union of the clipped boxes, which can be larger than the pixels that really changed,
// or an empty rectangle when nothing meets the clip.
geom::Rect render_primitives(raster::Surface& surface, std::span<const RenderPrimitive> primitives,
                             const geom::Rect& clip, const raster::Surface* selection) {
  if (primitives.empty()) return {};
  std::vector<geom::Rect> boxes(primitives.size());
  geom::Rect all{};
  for (size_t i = 0; i < primitives.size(); ++i) {
    geom::Rect b = geom::rect_intersect(primitive_bounds(primitives[i]), clip);
    if (b.empty()) b = {};
    boxes[i] = b;
    if (!b.empty()) all = all.empty() ? b : geom::rect_union(all, b);
  }
  if (all.empty()) return {};
  constexpr int32_t kShift = 7;  // 128-pixel tiles
  std::map<std::pair<int32_t, int32_t>, std::vector<uint32_t>> bins;  // (row, column): rows first
  // Walking the primitives in ascending order keeps every bin's list in paint order.
  for (uint32_t i = 0; i < boxes.size(); ++i) {
    const geom::Rect& b = boxes[i];
    if (b.empty()) continue;
    for (int32_t ty = b.y0 >> kShift; ty <= (b.y1 - 1) >> kShift; ++ty)
      for (int32_t tx = b.x0 >> kShift; tx <= (b.x1 - 1) >> kShift; ++tx) bins[{ty, tx}].push_back(i);
  }
  struct Job {
    geom::Rect rect;
    // Points into `bins`, so the map must stay unchanged until the parallel loop ends.
    const std::vector<uint32_t>* indices;
  };
  std::vector<Job> jobs;
  for (const auto& [key, indices] : bins) {
    const int64_t x0 = int64_t{key.second} << kShift, y0 = int64_t{key.first} << kShift;
    // A square at the top of the range would end at 2^31, one more than int32_t holds, hence the
    // 64-bit sums and the cap.
    const geom::Rect square{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                            static_cast<int32_t>(std::min<int64_t>(x0 + 128, INT32_MAX)),
                            static_cast<int32_t>(std::min<int64_t>(y0 + 128, INT32_MAX))};
    const geom::Rect r = geom::rect_intersect(square, clip);
    if (!r.empty()) jobs.push_back({r, &indices});
  }
  // Every bin lies inside one surface tile, whose bytes become this surface's own before the bins run;
  // each bin then encodes its pixels straight into its part of that tile on its own worker, while the
  // map of tiles stays as it is (bins read only their own pixels, so none sees another's writes).
  static_assert(raster::kTileSize % (int32_t{1} << kShift) == 0, "bins must not straddle surface tiles");
  std::vector<std::span<uint8_t>> target(jobs.size());
  std::vector<geom::Rect> target_area(jobs.size());
  std::map<std::pair<int32_t, int32_t>, std::span<uint8_t>> own;
  for (size_t k = 0; k < jobs.size(); ++k) {
    const raster::TileKey key = raster::tile_key_of(jobs[k].rect.x0, jobs[k].rect.y0);
    // Several bins can share a surface tile, so its bytes are requested once and the span reused.
    auto it = own.find({key.tx, key.ty});
    if (it == own.end()) it = own.emplace(std::pair{key.tx, key.ty}, raster::tile_mut(surface, key)).first;
    target[k] = it->second;
    target_area[k] = raster::tile_area(key);
  }
  const size_t spp = raster::samples_per_pixel(surface.format);
  // Grain size 1 lets the scheduler hand out single bins, as their cost varies with the number of
  // primitives.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, jobs.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t k = range.begin(); k != range.end(); ++k) {
      const std::vector<float> pixels =
          rasterize_primitive_tile(jobs[k].rect, *jobs[k].indices, primitives, surface, selection);
      // The last argument is the row length in samples: 128 pixels of four samples make 512.
      raster::encode_tile_part(surface.format, target[k], target_area[k], jobs[k].rect, pixels.data(),
                               static_cast<size_t>(jobs[k].rect.width()) * spp);
    }
  });
  return all;
}

namespace {

// Each step can be inverted, so different inputs never give the same output. Zero maps to zero,
// which the callers avoid for a zero state or key by adding a constant first.
uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

// The sequence depends on the starting state alone, so adding or reordering draws changes all
// later values.
uint64_t RenderRandom::next_u64() {
  state += 0x9E3779B97F4A7C15ull;
  return mix64(state);
}

// Keeps the top 24 bits, which a float holds exactly, so the largest result is 16777215 / 16777216
// and rounding never yields 1.
float RenderRandom::next_unit() {
  return static_cast<float>(next_u64() >> 40) * (1.0f / 16777216.0f);
}

// A stateless value in [0, 1) for a lattice point: the same i and key always agree, in any call
// order. Negative i wraps to unsigned.
float lattice(int64_t i, uint64_t key) {
  const uint64_t z = (static_cast<uint64_t>(i) * 0xD6E8FEB86659FD93ull) ^ key;
  return static_cast<float>(mix64(z + 0x9E3779B97F4A7C15ull) >> 40) * (1.0f / 16777216.0f);
}

// Smooth noise in -1..1 that equals the lattice value at whole x. At x = 2.5 the weight is 0.25 x
// 2 = 0.5, the mean of points 2 and 3.
float value_noise(float x, uint64_t key) {
  const float fl = std::floor(x);
  int64_t i = 0;
  // Limits the cast to what int64_t can hold. For NaN, i stays 0 and the result is still NaN
  // through f.
  if (fl == fl) i = fl >= 9.2233720e18f ? INT64_MAX : (fl <= -9.2233720e18f ? INT64_MIN : static_cast<int64_t>(fl));
  const float f = x - fl;
  const float a = 2.0f * lattice(i, key) - 1.0f;
  // The unsigned addition wraps at INT64_MAX, where a signed one would be undefined.
  const float b = 2.0f * lattice(static_cast<int64_t>(static_cast<uint64_t>(i) + 1), key) - 1.0f;
  return a + (b - a) * f * f * (3.0f - 2.0f * f);
}

float fractal_noise(float x, uint64_t key1, uint64_t key2) {
  // The weights add up to 1.5, so the division keeps the sum in -1..1. The scale and offset shift
  // the second layer's lattice: at x = 0 it is read at 7.1.
  return (value_noise(x, key1) + 0.5f * value_noise(2.13f * x + 7.1f, key2)) / 1.5f;
}

// Returns the first problem as a message, or nullopt when the stroke is accepted; an empty list of
// points passes.
std::optional<std::string> validate_stroke(double size, std::span<const std::vector<double>> points) {
  if (!(std::isfinite(size) && size >= 1.0 && size <= 15000.0)) {
    // The message shows the number as the user typed it: shortest digits, no ".0" on whole numbers.
    std::array<char, 64> digits{};
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code is not needed. NaN and infinity print as words.
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), size).ptr;
    return "brush size " + std::string(digits.data(), end) + " out of range 1..15000";
  }
  for (const std::vector<double>& p : points) {
    bool ok = p.size() == 2 || p.size() == 3;
    for (const double v : p) ok = ok && std::isfinite(v);
    if (!ok) return std::string("stroke points are [x, y] or [x, y, pressure]");
  }
  return std::nullopt;
}

}  // namespace qv::algo
