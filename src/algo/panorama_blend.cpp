// Pyramid halving and enlargement, pull-push filling and the level-by-level panorama blend.
#include "algo/panorama_blend.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "algo/pixel_rows_p.hpp"
#include "base/fault.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "base/uninit_buffer.hpp"

namespace qv::algo {

namespace {

// gcc's cheapest cost model at -O2 leaves the loops along rows scalar.
#if defined(__GNUC__) && !defined(__clang__)
#define QV_PYRAMID_VECTORIZE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define QV_PYRAMID_VECTORIZE
#endif

// The (1 4 6 4 1) / 16 sum of five samples, in the one order every path takes.
inline float five_tap(float a, float b, float m, float d, float e) {
  return (a + 4.0f * b + 6.0f * m + 4.0f * d + e) * 0.0625f;
}

QV_PYRAMID_VECTORIZE void five_tap_rows(const float* __restrict a, const float* __restrict b,
                                        const float* __restrict m, const float* __restrict d,
                                        const float* __restrict e, float* __restrict o, size_t n) {
  for (size_t i = 0; i < n; ++i) o[i] = five_tap(a[i], b[i], m[i], d[i], e[i]);
}

// Outputs lo .. hi of a row halved along x whose taps all lie inside the row, `Ch` channels a pixel.
template <size_t Ch>
QV_PYRAMID_VECTORIZE void reduce_inside(const float* __restrict in, float* __restrict out, size_t lo, size_t hi) {
  for (size_t x = lo; x < hi; ++x) {
    const float* p = in + (2 * x - 2) * Ch;
    for (size_t k = 0; k < Ch; ++k)
      out[x * Ch + k] = five_tap(p[k], p[Ch + k], p[2 * Ch + k], p[3 * Ch + k], p[4 * Ch + k]);
  }
}

// One input row halved along x: output x takes input 2x - 2 .. 2x + 2, ends clamped. The usual channel
// counts get a loop without clamps over the pixels whose taps all lie inside the row.
QV_PYRAMID_VECTORIZE void reduce_row(const float* __restrict in, float* __restrict out, size_t w, size_t ow,
                                     size_t ch) {
  auto cx = [w](int64_t x) {
    return static_cast<size_t>(std::clamp<int64_t>(x, 0, static_cast<int64_t>(w) - 1));
  };
  auto clamped = [&](size_t x) {
    const auto c = static_cast<int64_t>(2 * x);
    const size_t a = cx(c - 2), b = cx(c - 1), m = cx(c), d = cx(c + 1), e = cx(c + 2);
    for (size_t k = 0; k < ch; ++k)
      out[x * ch + k] =
          five_tap(in[a * ch + k], in[b * ch + k], in[m * ch + k], in[d * ch + k], in[e * ch + k]);
  };
  // Inside: 2x - 2 >= 0 and 2x + 2 <= w - 1.
  const size_t lo = std::min<size_t>(1, ow), hi = w >= 3 ? std::max(lo, std::min(ow, (w - 3) / 2 + 1)) : lo;
  size_t x = 0;
  for (; x < lo; ++x) clamped(x);
  switch (ch) {
    case 1: reduce_inside<1>(in, out, lo, hi); x = hi; break;
    case 3: reduce_inside<3>(in, out, lo, hi); x = hi; break;
    case 4: reduce_inside<4>(in, out, lo, hi); x = hi; break;
    default: break;
  }
  for (; x < ow; ++x) clamped(x);
}

// o = top + (bottom - top) f along a row; the form below takes that value u from the row instead,
// o - u, the operation a separate enlarged plane would have been subtracted with.
QV_PYRAMID_VECTORIZE void lerp_rows(const float* __restrict top, const float* __restrict bottom,
                                    float* __restrict o, size_t n, float f) {
  for (size_t i = 0; i < n; ++i) o[i] = top[i] + (bottom[i] - top[i]) * f;
}
QV_PYRAMID_VECTORIZE void lerp_subtract_rows(const float* __restrict top, const float* __restrict bottom,
                                             float* __restrict o, size_t n, float f) {
  for (size_t i = 0; i < n; ++i) o[i] = o[i] - (top[i] + (bottom[i] - top[i]) * f);
}

// o = c - (top + (bottom - top) f): a band-pass row from its level's row and the enlarged halving.
QV_PYRAMID_VECTORIZE void lerp_difference_rows(const float* __restrict c, const float* __restrict top,
                                               const float* __restrict bottom, float* __restrict o, size_t n,
                                               float f) {
  for (size_t i = 0; i < n; ++i) o[i] = c[i] - (top[i] + (bottom[i] - top[i]) * f);
}

// sums += band x weight and weights += weight over pixels first .. end of a row, for the pixels whose
// weight is above zero (`Ch` band values a pixel).
template <size_t Ch>
QV_PYRAMID_VECTORIZE void add_weighted(const float* __restrict band, const float* __restrict weight,
                                       float* __restrict sums, float* __restrict weights, size_t first, size_t end) {
  for (size_t x = first; x < end; ++x) {
    const float v = weight[x];
    const bool on = v > 0.0f;
    weights[x] += on ? v : 0.0f;
    for (size_t q = 0; q < Ch; ++q) sums[x * Ch + q] += on ? band[x * Ch + q] * v : 0.0f;
  }
}

// The enlargement of pyramid_expand with each output row j handed to `rows` (top, bottom, j, f): the
// two source rows widened to the target's width, and the weight of the bottom one.
template <class Rows>
void expand_rows(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> samples,
                 uint32_t target_width, uint32_t target_height, Rows rows) {
  const size_t ch = channels, row = size_t{target_width} * ch;
  QV_ASSERT(samples.size() >= size_t{width} * height * ch,
            "pyramid expansion: samples smaller than their size");
  struct Tap {
    size_t a, b;
    float f;
  };
  auto taps = [](uint32_t n, uint32_t src) {
    std::vector<Tap> t(n);
    for (uint32_t i = 0; i < n; ++i) {
      const float s =
          std::clamp((static_cast<float>(i) + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(src - 1));
      const auto a = static_cast<size_t>(s);
      t[i] = {a, std::min<size_t>(a + 1, src - 1), s - static_cast<float>(a)};
    }
    return t;
  };
  const std::vector<Tap> tx = taps(target_width, width), ty = taps(target_height, height);
  // Source rows are enlarged along x once per band into a small cache (consecutive output rows share
  // them); each output row then mixes two of them, the lerp running in vectors across the row.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, target_height, 16),
                    [&](const tbb::blocked_range<size_t>& r) {
                      constexpr size_t kCache = 4;
                      base::UninitVector<float> cache(kCache * row);
                      size_t held[kCache];
                      std::fill_n(held, kCache, SIZE_MAX);
                      auto widened = [&](size_t y) {
                        float* slot = cache.data() + (y % kCache) * row;
                        if (held[y % kCache] != y) {
                          const float* in = samples.data() + y * width * ch;
                          for (size_t i = 0; i < target_width; ++i) {
                            const size_t xa = tx[i].a * ch, xb = tx[i].b * ch;
                            const float fx = tx[i].f;
                            for (size_t k = 0; k < ch; ++k)
                              slot[i * ch + k] = in[xa + k] + (in[xb + k] - in[xa + k]) * fx;
                          }
                          held[y % kCache] = y;
                        }
                        return slot;
                      };
                      for (size_t j = r.begin(); j < r.end(); ++j) {
                        const float* top = widened(ty[j].a);
                        rows(top, widened(ty[j].b), j, ty[j].f);
                      }
                    });
}

// `target` (target_width x target_height x channels) minus the enlargement of `samples`, with the bits
// of pyramid_expand followed by the subtraction, without the enlarged plane.
void expand_subtract(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> samples,
                     uint32_t target_width, uint32_t target_height, std::span<float> target) {
  QV_ASSERT(target.size() >= size_t{target_width} * target_height * channels,
            "expand_subtract: target too small");
  if (width == 0 || height == 0) return;  // the enlargement is all zeros: target - 0 is target
  const size_t row = size_t{target_width} * channels;
  expand_rows(width, height, channels, samples, target_width, target_height,
              [&](const float* top, const float* bottom, size_t j, float f) {
                lerp_subtract_rows(top, bottom, target.data() + j * row, row, f);
              });
}

}  // namespace

namespace {

// pyramid_reduce of a w x h plane into `out`, which holds ceil(w / 2) x ceil(h / 2) x channels.
void reduce_into(size_t w, size_t h, size_t ch, const float* samples, float* out) {
  const size_t ow = w - w / 2, oh = h - h / 2, row = ow * ch;
  auto cy = [h](int64_t y) {
    return static_cast<size_t>(std::clamp<int64_t>(y, 0, static_cast<int64_t>(h) - 1));
  };
  // Each band of output rows halves the input rows it needs along x into a ring of eight, which stays
  // in cache: output row y reads rows 2y - 2 .. 2y + 2, and the next one reuses three of them.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, oh, 16), [&](const tbb::blocked_range<size_t>& r) {
    constexpr size_t kRing = 8;
    base::UninitVector<float> ring(kRing * row);
    size_t held[kRing];
    std::fill_n(held, kRing, SIZE_MAX);
    auto halved = [&](size_t y) {
      float* slot = ring.data() + (y % kRing) * row;
      if (held[y % kRing] != y) {
        reduce_row(samples + y * w * ch, slot, w, ow, ch);
        held[y % kRing] = y;
      }
      return slot;
    };
    for (size_t y = r.begin(); y < r.end(); ++y) {
      const auto c = static_cast<int64_t>(2 * y);
      const float* a = halved(cy(c - 2));
      const float* b = halved(cy(c - 1));
      const float* m = halved(cy(c));
      const float* d = halved(cy(c + 1));
      const float* e = halved(cy(c + 2));
      five_tap_rows(a, b, m, d, e, out + y * row, row);
    }
  });
}

}  // namespace

PyramidLevel pyramid_reduce(uint32_t width, uint32_t height, uint32_t channels,
                            std::span<const float> samples) {
  const size_t w = width, h = height, ch = channels;
  PyramidLevel out{width - width / 2, height - height / 2, {}};
  if (w == 0 || h == 0) return out;
  QV_ASSERT(samples.size() >= w * h * ch, "pyramid_reduce: samples smaller than their size");
  const size_t n = size_t{out.width} * out.height * ch;
  base::prefault_plane(out.samples, n);
  out.samples.resize(n);
  reduce_into(w, h, ch, samples.data(), out.samples.data());
  return out;
}

std::vector<float> pyramid_expand(uint32_t width, uint32_t height, uint32_t channels,
                                  std::span<const float> samples, uint32_t target_width,
                                  uint32_t target_height) {
  const size_t ch = channels, row = size_t{target_width} * ch;
  std::vector<float> out;
  if (width == 0 || height == 0 || row == 0 || target_height == 0) {
    out.resize(row * target_height, 0.0f);
    return out;
  }
  QV_ASSERT(samples.size() >= size_t{width} * height * ch, "pyramid_expand: samples smaller than their size");
  base::prefault_plane(out, row * target_height);
  out.resize(row * target_height);
  expand_rows(width, height, channels, samples, target_width, target_height,
              [&](const float* top, const float* bottom, size_t j, float f) {
                lerp_rows(top, bottom, out.data() + j * row, row, f);
              });
  return out;
}

void pull_push_fill(uint32_t width, uint32_t height, uint32_t channels, std::span<float> colour,
                    std::span<const float> weight) {
  if (width <= 1 && height <= 1) return;
  const size_t w = width, h = height, ch = channels;
  QV_ASSERT(colour.size() >= w * h * ch && weight.size() >= w * h,
            "pull_push_fill: buffers smaller than their size");
  const size_t cw = w - w / 2, chh = h - h / 2;
  // Each coarse row's sums start from zero in the task that makes them, rather than in a zeroed plane
  // filled on the calling thread first.
  base::UninitVector<float> sum(cw * chh * ch), wsum(cw * chh), cweight(cw * chh);
  // By coarse rows on the pool: each coarse pixel still sums its fine pixels in row order, so the sums
  // are the same bits as one pass over the plane.
  std::atomic<bool> empty = false, full = false;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, chh, 8), [&](const tbb::blocked_range<size_t>& rows) {
    bool any_empty = false, any_full = false;
    for (size_t py = rows.begin(); py < rows.end(); ++py) {
      std::fill_n(sum.data() + py * cw * ch, cw * ch, 0.0f);
      std::fill_n(wsum.data() + py * cw, cw, 0.0f);
      for (size_t y = 2 * py; y < std::min(h, 2 * py + 2); ++y)
        for (size_t x = 0; x < w; ++x) {
          const size_t p = py * cw + x / 2;
          const float v = weight[y * w + x];
          wsum[p] += v;
          for (size_t k = 0; k < ch; ++k) sum[p * ch + k] += colour[(y * w + x) * ch + k] * v;
        }
      for (size_t p = py * cw; p < (py + 1) * cw; ++p) {
        if (wsum[p] > 0.0f) {
          for (size_t k = 0; k < ch; ++k) sum[p * ch + k] /= wsum[p];
          cweight[p] = 1.0f;
          any_full = true;
        } else {
          for (size_t k = 0; k < ch; ++k) sum[p * ch + k] = 0.0f;
          cweight[p] = 0.0f;
          any_empty = true;
        }
      }
    }
    if (any_empty) empty.store(true, std::memory_order_relaxed);
    if (any_full) full.store(true, std::memory_order_relaxed);
  });
  if (empty && full)
    pull_push_fill(static_cast<uint32_t>(cw), static_cast<uint32_t>(chh), channels, sum, cweight);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, h, 16), [&](const tbb::blocked_range<size_t>& rows) {
    for (size_t y = rows.begin(); y < rows.end(); ++y)
      for (size_t x = 0; x < w; ++x) {
        const float v = weight[y * w + x];
        if (!(v < 1.0f)) continue;
        const size_t p = (y / 2) * cw + x / 2;
        for (size_t k = 0; k < ch; ++k) {
          float& c = colour[(y * w + x) * ch + k];
          c = sum[p * ch + k] * (1.0f - v) + c * v;
        }
      }
  });
}

namespace {

// The padded rectangle of one image's pyramids on the canvas, its corner a multiple of 2^(levels - 1).
struct BlendRegion {
  int64_t x0 = 0, y0 = 0;
  uint32_t width = 1, height = 1;
};

BlendRegion blend_region(const WarpedImage& im, uint32_t canvas_width, uint32_t canvas_height, uint32_t levels) {
  const int64_t align = int64_t{1} << (levels - 1);
  const int64_t pad = 4 * align;
  int64_t x0 = std::max<int64_t>(int64_t{im.x} - pad, 0), y0 = std::max<int64_t>(int64_t{im.y} - pad, 0);
  x0 -= x0 % align;
  y0 -= y0 % align;
  const int64_t x1 = std::min<int64_t>(int64_t{im.x} + im.width + pad, canvas_width);
  const int64_t y1 = std::min<int64_t>(int64_t{im.y} + im.height + pad, canvas_height);
  return {x0, y0, static_cast<uint32_t>(std::max<int64_t>(x1 - x0, 1)),
          static_cast<uint32_t>(std::max<int64_t>(y1 - y0, 1))};
}

// The planes one image's pyramid walk works in, kept from image to image of a blend: fresh planes of
// a region's size for every image cost the kernel clearing their pages, more than the walk's own work.
struct PyramidScratch {
  base::UninitVector<float> colour, next_colour, weight, next_weight, known;
};

// `v` sized to n values, its old contents dropped (never copied into a larger block).
void size_scratch(base::UninitVector<float>& v, size_t n) {
  if (v.capacity() < n) v.clear();
  v.resize(n);
}

// Walks image `im`'s pyramids over region `g`: the colour (unknown pixels filled by pull-push) and its
// weight, min(mask, 1) x weight map, each level halved from the one above. `level(k, w, h, colour,
// down, dw, dh, weight)` sees level k's colour and weight (w x h) and its halving (dw x dh), null at
// the last level, whose colour is the low-pass residual; the level's band-pass values are colour minus
// the enlargement of `down`. Where `coverage` is given (canvas_width x canvas_height), each pixel of
// the image takes the largest of its value and the image's mask there.
template <class Level>
void walk_blend_pyramid(const WarpedImage& im, const std::vector<float>& wmap, const BlendRegion& g, uint32_t levels,
                        PyramidScratch& s, float* coverage, uint32_t canvas_width, uint32_t canvas_height,
                        Level level) {
  const size_t ch = im.channels, rw = g.width, rh = g.height;
  QV_ASSERT(im.colour.size() >= size_t{im.width} * im.height * ch &&
                im.mask.size() >= size_t{im.width} * im.height && wmap.size() >= size_t{im.width} * im.height,
            "build_blend_pyramid: image buffers smaller than their size");
  // The walk's halvings swap each plane with its partner, so the larger block may be either.
  if (s.colour.capacity() < s.next_colour.capacity()) std::swap(s.colour, s.next_colour);
  if (s.weight.capacity() < s.next_weight.capacity()) std::swap(s.weight, s.next_weight);
  size_scratch(s.colour, rw * rh * ch);
  size_scratch(s.weight, rw * rh);
  size_scratch(s.known, rw * rh);
  // Every region pixel is written, zero outside the image, so the planes need no clearing first.
  const int64_t lo = std::clamp<int64_t>(int64_t{im.x} - g.x0, 0, int64_t(rw));
  const int64_t hi = std::clamp<int64_t>(int64_t{im.x} + im.width - g.x0, lo, int64_t(rw));
  tbb::parallel_for(tbb::blocked_range<size_t>(0, rh, 16), [&](const tbb::blocked_range<size_t>& rows) {
    for (size_t ry = rows.begin(); ry < rows.end(); ++ry) {
      float* colour = s.colour.data() + ry * rw * ch;
      float* weight = s.weight.data() + ry * rw;
      float* known = s.known.data() + ry * rw;
      const int64_t cy = g.y0 + int64_t(ry), iy = cy - im.y;
      if (iy < 0 || iy >= im.height || lo == hi) {
        std::fill_n(colour, rw * ch, 0.0f);
        std::fill_n(weight, rw, 0.0f);
        std::fill_n(known, rw, 0.0f);
        continue;
      }
      const auto first = static_cast<size_t>(lo), end = static_cast<size_t>(hi);
      std::fill_n(colour, first * ch, 0.0f);
      std::fill_n(weight, first, 0.0f);
      std::fill_n(known, first, 0.0f);
      std::fill_n(colour + end * ch, (rw - end) * ch, 0.0f);
      std::fill_n(weight + end, rw - end, 0.0f);
      std::fill_n(known + end, rw - end, 0.0f);
      const size_t src0 = size_t(iy) * im.width + static_cast<size_t>(g.x0 + lo - im.x);
      const float* mask = im.mask.data() + src0;
      const float* wm = wmap.data() + src0;
      for (size_t i = 0; i < end - first; ++i) {
        const float m = mask[i];
        weight[first + i] = std::min(m, 1.0f) * wm[i];
        known[first + i] = m > 0.5f ? 1.0f : 0.0f;
      }
      std::copy_n(im.colour.data() + src0 * ch, (end - first) * ch, colour + first * ch);
      if (coverage && cy < canvas_height) {
        float* cov = coverage + size_t(cy) * canvas_width + static_cast<size_t>(g.x0 + lo);
        const size_t n = std::min<size_t>(end - first, size_t(std::max<int64_t>(canvas_width - (g.x0 + lo), 0)));
        for (size_t i = 0; i < n; ++i)
          if (mask[i] > cov[i]) cov[i] = mask[i];
      }
    }
  });
  pull_push_fill(g.width, g.height, static_cast<uint32_t>(ch), s.colour, s.known);
  uint32_t w = g.width, h = g.height;
  for (uint32_t k = 0; k < levels; ++k) {
    if (k + 1 == levels) {
      level(k, w, h, s.colour.data(), static_cast<const float*>(nullptr), 0u, 0u, s.weight.data());
      break;
    }
    const uint32_t dw = w - w / 2, dh = h - h / 2;
    size_scratch(s.next_colour, size_t{dw} * dh * ch);
    reduce_into(w, h, ch, s.colour.data(), s.next_colour.data());
    level(k, w, h, s.colour.data(), static_cast<const float*>(s.next_colour.data()), dw, dh, s.weight.data());
    size_scratch(s.next_weight, size_t{dw} * dh);
    reduce_into(w, h, 1, s.weight.data(), s.next_weight.data());
    std::swap(s.colour, s.next_colour);
    std::swap(s.weight, s.next_weight);
    w = dw;
    h = dh;
  }
}

// body(image index, canvas index) for every pixel of `im` that lies on the canvas, rows on the pool.
template <class Body>
void for_canvas_pixels(const WarpedImage& im, uint32_t canvas_width, uint32_t canvas_height, const Body& body) {
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, im.height, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
    for (uint32_t row = rows.begin(); row < rows.end(); ++row)
      for (uint32_t col = 0; col < im.width; ++col) {
        const int64_t cx = int64_t{im.x} + col, cy = int64_t{im.y} + row;
        if (cx < 0 || cy < 0 || cx >= canvas_width || cy >= canvas_height) continue;
        body(size_t{row} * im.width + col, static_cast<size_t>(cy) * canvas_width + static_cast<size_t>(cx));
      }
  });
}

}  // namespace

BlendPyramid build_blend_pyramid(size_t index, std::span<const WarpedImage> images,
                                 std::span<const std::vector<float>> weights, uint32_t canvas_width,
                                 uint32_t canvas_height, uint32_t levels) {
  const uint32_t l = std::max(levels, 1u);
  const WarpedImage& im = images[index];
  const size_t ch = im.channels;
  const BlendRegion g = blend_region(im, canvas_width, canvas_height, l);
  BlendPyramid out;
  out.x = static_cast<int32_t>(g.x0);
  out.y = static_cast<int32_t>(g.y0);
  PyramidScratch scratch;
  walk_blend_pyramid(im, weights[index], g, l, scratch, nullptr, canvas_width, canvas_height,
                     [&](uint32_t, uint32_t w, uint32_t h, const float* colour, const float* down, uint32_t dw,
                         uint32_t dh, const float* weight) {
                       const size_t n = size_t{w} * h;
                       std::vector<float> band(colour, colour + n * ch);
                       if (down)
                         expand_subtract(dw, dh, static_cast<uint32_t>(ch), {down, size_t{dw} * dh * ch}, w, h,
                                         band);
                       out.laplacian.push_back({w, h, std::move(band)});
                       out.weights.push_back({w, h, std::vector<float>(weight, weight + n)});
                     });
  return out;
}

BlendResult multiband_blend(uint32_t canvas_width, uint32_t canvas_height,
                            std::span<const WarpedImage> images, std::span<const std::vector<float>> weights,
                            uint32_t levels) {
  QV_ASSERT(weights.size() >= images.size(), "multiband_blend: one weight map per image");
  const uint32_t l = std::max(levels, 1u);
  const size_t ch = images.empty() ? 1 : images[0].channels;
  std::vector<std::array<uint32_t, 2>> sizes(l);
  sizes[0] = {canvas_width, canvas_height};
  for (uint32_t k = 1; k < l; ++k)
    sizes[k] = {sizes[k - 1][0] - sizes[k - 1][0] / 2, sizes[k - 1][1] - sizes[k - 1][1] / 2};
  std::vector<base::UninitVector<float>> csum(l), wsum(l);
  for (uint32_t k = 0; k < l; ++k) {
    csum[k] = zeroed_plane(size_t{sizes[k][0]} * sizes[k][1] * ch);
    wsum[k] = zeroed_plane(size_t{sizes[k][0]} * sizes[k][1]);
  }
  BlendResult result;
  result.coverage = zeroed_plane(size_t{canvas_width} * canvas_height);
  // The images one after another, each walk on the pool, every level's weighted band-pass values added
  // into the canvas's sums as the level is made, so no image's pyramids are ever held whole and every
  // sum still adds its images in order.
  PyramidScratch scratch;
  for (size_t i = 0; i < images.size(); ++i) {
    const WarpedImage& im = images[i];
    if (im.channels != ch) {
      // A different channel count cannot share the accumulators; its mask still covers the canvas.
      for_canvas_pixels(im, canvas_width, canvas_height, [&](size_t src, size_t at) {
        const float m = im.mask[src];
        if (m > result.coverage[at]) result.coverage[at] = m;
      });
      continue;
    }
    const BlendRegion g = blend_region(im, canvas_width, canvas_height, l);
    walk_blend_pyramid(
        im, weights[i], g, l, scratch, result.coverage.data(), canvas_width, canvas_height,
        [&](uint32_t k, uint32_t w, uint32_t h, const float* colour, const float* down, uint32_t dw, uint32_t dh,
            const float* weight) {
          const int64_t aw = sizes[k][0], ah = sizes[k][1];
          const int64_t ox = g.x0 >> k, oy = g.y0 >> k;
          const size_t row = size_t{w} * ch;
          float* cs = csum[k].data();
          float* ws = wsum[k].data();
          // Row j of the level's band-pass values (`band`) added into the sums, each weighted by its
          // pixel's weight where that is above zero. Adding +0 elsewhere changes no sum (a sum that
          // starts at +0 is never -0), so the loop needs no branch.
          auto add_row = [&](size_t j, const float* band) {
            const int64_t cy = oy + int64_t(j);
            if (cy < 0 || cy >= ah) return;
            const int64_t first = std::clamp<int64_t>(-ox, 0, w), end = std::clamp<int64_t>(aw - ox, first, w);
            const float* wl = weight + j * w;
            const size_t a0 = static_cast<size_t>(cy * aw + ox);
            switch (ch) {
              case 1: add_weighted<1>(band, wl, cs + a0, ws + a0, size_t(first), size_t(end)); break;
              case 3: add_weighted<3>(band, wl, cs + a0 * 3, ws + a0, size_t(first), size_t(end)); break;
              case 4: add_weighted<4>(band, wl, cs + a0 * 4, ws + a0, size_t(first), size_t(end)); break;
              default:
                for (size_t x = size_t(first); x < size_t(end); ++x) {
                  const float v = wl[x];
                  if (!(v > 0.0f)) continue;
                  ws[a0 + x] += v;
                  for (size_t q = 0; q < ch; ++q) cs[(a0 + x) * ch + q] += band[x * ch + q] * v;
                }
            }
          };
          if (down && dw > 0 && dh > 0) {
            tbb::enumerable_thread_specific<base::UninitVector<float>> bands;
            expand_rows(dw, dh, static_cast<uint32_t>(ch), {down, size_t{dw} * dh * ch}, w, h,
                        [&](const float* top, const float* bottom, size_t j, float f) {
                          base::UninitVector<float>& band = bands.local();
                          if (band.size() < row) band.resize(row);
                          lerp_difference_rows(colour + j * row, top, bottom, band.data(), row, f);
                          add_row(j, band.data());
                        });
          } else {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, h, 8), [&](const tbb::blocked_range<size_t>& r) {
              for (size_t j = r.begin(); j < r.end(); ++j) add_row(j, colour + j * row);
            });
          }
        });
  }
  result.image_weights.resize(images.size());
  tbb::parallel_for(size_t{0}, images.size(), [&](size_t i) {
    const WarpedImage& im = images[i];
    const std::vector<float>& wmap = weights[i];
    base::UninitVector<float>& share = result.image_weights[i];
    share = zeroed_plane(size_t{im.width} * im.height);
    if (im.channels != ch) return;
    // Its finest weight, min(mask, 1) x weight map, over every image's there.
    for_canvas_pixels(im, canvas_width, canvas_height, [&](size_t src, size_t at) {
      const float total = wsum[0][at];
      const float own = std::min(im.mask[src], 1.0f) * wmap[src];
      if (total > 1e-8f && own > 0.0f) share[src] = own / total;
    });
  });
  // Each level's sums become means, and the levels collapse from the coarsest, each enlargement added
  // into the next finer level's means in the pass that makes them.
  auto mean = [](float sum, float weight) { return weight <= 1e-8f ? 0.0f : sum / weight; };
  for_each_index(wsum[l - 1].size(), [&](uint64_t a) {
    for (size_t c = 0; c < ch; ++c) csum[l - 1][a * ch + c] = mean(csum[l - 1][a * ch + c], wsum[l - 1][a]);
  });
  for (uint32_t k = l - 1; k-- > 0;) {
    const uint32_t aw = sizes[k][0];
    const size_t row = size_t{aw} * ch;
    if (sizes[k + 1][0] == 0 || sizes[k + 1][1] == 0) continue;  // an empty canvas has no samples
    expand_rows(sizes[k + 1][0], sizes[k + 1][1], static_cast<uint32_t>(ch), csum[k + 1], aw, sizes[k][1],
                [&](const float* top, const float* bottom, size_t j, float f) {
                  float* o = csum[k].data() + j * row;
                  const float* ws = wsum[k].data() + j * aw;
                  for (size_t x = 0; x < aw; ++x)
                    for (size_t c = 0; c < ch; ++c) {
                      const size_t s = x * ch + c;
                      o[s] = (top[s] + (bottom[s] - top[s]) * f) + mean(o[s], ws[x]);
                    }
                });
  }
  result.colour = std::move(csum[0]);
  return result;
}

namespace {
// The cost of a seam at the last position inside an overlap, falling as 1 / distance: about 2.5
// levels of difference at the edge, a thousandth of that in the middle of a 160-pixel overlap.
constexpr float kEdgeCost = 0.01f;
}  // namespace

std::vector<int32_t> panorama_seam_labels(uint32_t width, uint32_t height,
                                          std::span<const std::vector<float>> planes,
                                          std::span<const std::vector<uint8_t>> masks,
                                          std::span<const size_t> order) {
  const size_t w = width, h = height, n = w * h;
  std::vector<int32_t> label(n, -1);
  for (const size_t img : order) {
    QV_ASSERT(img < masks.size() && img < planes.size() && masks[img].size() >= n && planes[img].size() >= n,
              "panorama_seam_labels: image without a full mask and plane");
    const std::vector<uint8_t>& mask = masks[img];
    std::vector<uint8_t> overlap(n, 0);
    double ax = 0, ay = 0, ox = 0, oy = 0;
    size_t covered = 0, overlapping = 0;
    for (size_t k = 0; k < n; ++k) {
      if (mask[k] == 0) continue;
      const auto x = static_cast<double>(k % w), y = static_cast<double>(k / w);
      ax += x, ay += y, ++covered;
      if (label[k] < 0) {
        label[k] = static_cast<int32_t>(img);
      } else {
        overlap[k] = 1;
        ox += x, oy += y, ++overlapping;
      }
    }
    if (overlapping == 0 || overlapping == covered) continue;
    const double max_x = ax / static_cast<double>(covered), may = ay / static_cast<double>(covered);
    const double mox = ox / static_cast<double>(overlapping), moy = oy / static_cast<double>(overlapping);
    const bool vertical = std::fabs(may - moy) <= std::fabs(max_x - mox);
    const size_t lines = vertical ? h : w, positions = vertical ? w : h;
    const bool high = vertical ? mox < max_x : moy < may;
    auto index = [&](size_t line, size_t pos) { return vertical ? line * w + pos : pos * w + line; };
    std::vector<float> cost(n, INFINITY);
    std::vector<int64_t> back(n, -1), seam(lines, -1);
    std::vector<uint8_t> processed(lines, 0), has(lines, 0);
    // Along each line, how far an overlap position lies from the overlap's end (1 at the last
    // position inside). A seam on an image's edge leaves the multi-band blend nothing of that image
    // to blend with beyond it, which shows as a dark line; a small cost that falls with this distance
    // keeps seams inside the overlap, in its middle where the images agree everywhere.
    std::vector<uint32_t> inside(positions, 0);
    for (size_t line = 0; line < lines; ++line) {
      for (size_t c = 0; c < positions; ++c)
        if (overlap[index(line, c)]) has[line] = 1;
      if (!has[line]) continue;
      for (size_t c = 0, run = 0; c < positions; ++c)
        inside[c] = overlap[index(line, c)] ? uint32_t(++run) : uint32_t(run = 0);
      for (size_t c = positions, run = 0; c-- > 0;)
        inside[c] = overlap[index(line, c)] ? std::min(inside[c], uint32_t(++run)) : uint32_t(run = 0);
      processed[line] = 1;
      const bool chain = line > 0 && processed[line - 1];
      for (size_t c = 0; c < positions; ++c) {
        const size_t k = index(line, c);
        if (!overlap[k]) continue;
        float base = INFINITY;
        int64_t from = -1;
        if (chain) {
          for (int64_t d = -1; d <= 1; ++d) {
            const int64_t q = static_cast<int64_t>(c) + d;
            if (q < 0 || q >= static_cast<int64_t>(positions)) continue;
            const float v = cost[index(line - 1, static_cast<size_t>(q))];
            if (v < base) {
              base = v;
              from = q;
            }
          }
        }
        if (!std::isfinite(base)) {
          base = 0;
          from = -1;
        }
        back[k] = from;
        const auto owner = static_cast<size_t>(label[k]);
        cost[k] = base + std::fabs(planes[img][k] - planes[owner][k]) + 0.002f + kEdgeCost / float(inside[c]);
      }
    }
    for (size_t line = lines; line-- > 0;) {
      if (seam[line] != -1 || !has[line]) continue;
      int64_t best = -1;
      for (size_t c = 0; c < positions; ++c) {
        const size_t k = index(line, c);
        if (!overlap[k]) continue;
        if (best < 0 || base::total_order_key(cost[k]) <
                            base::total_order_key(cost[index(line, static_cast<size_t>(best))]))
          best = static_cast<int64_t>(c);
      }
      size_t l = line;
      int64_t pos = best;
      for (;;) {
        seam[l] = pos;
        const int64_t prev = back[index(l, static_cast<size_t>(pos))];
        if (l == 0 || prev == -1 || seam[l - 1] != -1) break;
        --l;
        pos = prev;
      }
    }
    for (size_t line = 0; line < lines; ++line) {
      if (seam[line] < 0) continue;
      for (size_t c = 0; c < positions; ++c) {
        const size_t k = index(line, c);
        if (!overlap[k]) continue;
        const auto pos = static_cast<int64_t>(c);
        if ((pos > seam[line] && high) || (pos < seam[line] && !high)) label[k] = static_cast<int32_t>(img);
      }
    }
  }
  return label;
}

}  // namespace qv::algo
