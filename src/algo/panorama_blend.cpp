// Pyramid halving and enlargement, pull-push filling and the level-by-level panorama blend.
#include "algo/panorama_blend.hpp"

#include <tbb/blocked_range.h>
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

// One input row halved along x: output x takes input 2x - 2 .. 2x + 2, ends clamped. One channel gets
// a loop without clamps over the pixels whose taps all lie inside the row.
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
  if (ch == 1) {
    for (; x < hi; ++x)
      out[x] = five_tap(in[2 * x - 2], in[2 * x - 1], in[2 * x], in[2 * x + 1], in[2 * x + 2]);
  }
  for (; x < ow; ++x) clamped(x);
}

// o = top + (bottom - top) f along a row; the two forms below combine that value u into the row
// instead, o - u and u + o, the operations a separate enlarged plane would have been combined with.
QV_PYRAMID_VECTORIZE void lerp_rows(const float* __restrict top, const float* __restrict bottom,
                                    float* __restrict o, size_t n, float f) {
  for (size_t i = 0; i < n; ++i) o[i] = top[i] + (bottom[i] - top[i]) * f;
}
QV_PYRAMID_VECTORIZE void lerp_subtract_rows(const float* __restrict top, const float* __restrict bottom,
                                             float* __restrict o, size_t n, float f) {
  for (size_t i = 0; i < n; ++i) o[i] = o[i] - (top[i] + (bottom[i] - top[i]) * f);
}
QV_PYRAMID_VECTORIZE void lerp_add_rows(const float* __restrict top, const float* __restrict bottom,
                                        float* __restrict o, size_t n, float f) {
  for (size_t i = 0; i < n; ++i) o[i] = (top[i] + (bottom[i] - top[i]) * f) + o[i];
}

// The enlargement of pyramid_expand with each output row handed to `rows` (top, bottom, out, n, f).
template <class Rows>
void expand_rows(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> samples,
                 uint32_t target_width, uint32_t target_height, float* out, Rows rows) {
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
                        rows(top, widened(ty[j].b), out + j * row, row, ty[j].f);
                      }
                    });
}

// `target` (target_width x target_height x channels) minus, or plus, the enlargement of `samples`,
// with the bits of pyramid_expand followed by the element-wise step, without the enlarged plane.
void expand_subtract(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> samples,
                     uint32_t target_width, uint32_t target_height, std::span<float> target) {
  QV_ASSERT(target.size() >= size_t{target_width} * target_height * channels,
            "expand_subtract: target too small");
  if (width == 0 || height == 0) return;  // the enlargement is all zeros: target - 0 is target
  expand_rows(width, height, channels, samples, target_width, target_height, target.data(),
              lerp_subtract_rows);
}
void expand_add(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> samples,
                uint32_t target_width, uint32_t target_height, std::span<float> target) {
  QV_ASSERT(target.size() >= size_t{target_width} * target_height * channels, "expand_add: target too small");
  if (width == 0 || height == 0) {
    for (float& v : target) v = 0.0f + v;
    return;
  }
  expand_rows(width, height, channels, samples, target_width, target_height, target.data(), lerp_add_rows);
}

}  // namespace

PyramidLevel pyramid_reduce(uint32_t width, uint32_t height, uint32_t channels,
                            std::span<const float> samples) {
  const size_t w = width, h = height, ch = channels;
  PyramidLevel out{width - width / 2, height - height / 2, {}};
  if (w == 0 || h == 0) return out;
  QV_ASSERT(samples.size() >= w * h * ch, "pyramid_reduce: samples smaller than their size");
  const size_t ow = out.width, oh = out.height, row = ow * ch;
  base::prefault_plane(out.samples, row * oh);
  out.samples.resize(row * oh);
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
        reduce_row(samples.data() + y * w * ch, slot, w, ow, ch);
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
      five_tap_rows(a, b, m, d, e, out.samples.data() + y * row, row);
    }
  });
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
  expand_rows(width, height, channels, samples, target_width, target_height, out.data(), lerp_rows);
  return out;
}

void pull_push_fill(uint32_t width, uint32_t height, uint32_t channels, std::span<float> colour,
                    std::span<const float> weight) {
  if (width <= 1 && height <= 1) return;
  const size_t w = width, h = height, ch = channels;
  QV_ASSERT(colour.size() >= w * h * ch && weight.size() >= w * h,
            "pull_push_fill: buffers smaller than their size");
  const size_t cw = w - w / 2, chh = h - h / 2;
  std::vector<float> sum = new_plane(cw * chh * ch), wsum = new_plane(cw * chh),
                     cweight = new_plane(cw * chh);
  // By coarse rows on the pool: each coarse pixel still sums its fine pixels in row order, so the sums
  // are the same bits as one pass over the plane.
  std::atomic<bool> empty = false, full = false;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, chh, 8), [&](const tbb::blocked_range<size_t>& rows) {
    bool any_empty = false, any_full = false;
    for (size_t py = rows.begin(); py < rows.end(); ++py) {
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

BlendPyramid build_blend_pyramid(size_t index, std::span<const WarpedImage> images,
                                 std::span<const std::vector<float>> weights, uint32_t canvas_width,
                                 uint32_t canvas_height, uint32_t levels) {
  const uint32_t l = std::max(levels, 1u);
  const WarpedImage& im = images[index];
  const std::vector<float>& wmap = weights[index];
  const size_t ch = im.channels;
  QV_ASSERT(im.colour.size() >= size_t{im.width} * im.height * ch &&
                im.mask.size() >= size_t{im.width} * im.height && wmap.size() >= size_t{im.width} * im.height,
            "build_blend_pyramid: image buffers smaller than their size");
  const int64_t align = int64_t{1} << (l - 1);
  const int64_t pad = 4 * align;
  int64_t x0 = std::max<int64_t>(int64_t{im.x} - pad, 0), y0 = std::max<int64_t>(int64_t{im.y} - pad, 0);
  x0 -= x0 % align;
  y0 -= y0 % align;
  const int64_t x1 = std::min<int64_t>(int64_t{im.x} + im.width + pad, canvas_width);
  const int64_t y1 = std::min<int64_t>(int64_t{im.y} + im.height + pad, canvas_height);
  const auto rw = static_cast<uint32_t>(std::max<int64_t>(x1 - x0, 1));
  const auto rh = static_cast<uint32_t>(std::max<int64_t>(y1 - y0, 1));
  std::vector<float> colour = new_plane(size_t{rw} * rh * ch), weight = new_plane(size_t{rw} * rh),
                     known = new_plane(size_t{rw} * rh);
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, im.height, 16),
                    [&](const tbb::blocked_range<uint32_t>& rows) {
                      for (uint32_t row = rows.begin(); row < rows.end(); ++row)
                        for (uint32_t col = 0; col < im.width; ++col) {
                          const int64_t cx = int64_t{im.x} + col - x0, cy = int64_t{im.y} + row - y0;
                          if (cx < 0 || cy < 0 || cx >= rw || cy >= rh) continue;
                          const size_t src = size_t{row} * im.width + col,
                                       dst = static_cast<size_t>(cy) * rw + static_cast<size_t>(cx);
                          const float m = im.mask[src];
                          weight[dst] = std::min(m, 1.0f) * wmap[src];
                          known[dst] = m > 0.5f ? 1.0f : 0.0f;
                          std::copy_n(im.colour.data() + src * ch, ch, colour.data() + dst * ch);
                        }
                    });
  pull_push_fill(rw, rh, static_cast<uint32_t>(ch), colour, known);
  BlendPyramid out;
  out.x = static_cast<int32_t>(x0);
  out.y = static_cast<int32_t>(y0);
  uint32_t w = rw, h = rh;
  for (uint32_t level = 0; level < l; ++level) {
    if (level + 1 == l) {
      out.laplacian.push_back({w, h, std::move(colour)});
      out.weights.push_back({w, h, std::move(weight)});
      break;
    }
    PyramidLevel down = pyramid_reduce(w, h, static_cast<uint32_t>(ch), colour);
    expand_subtract(down.width, down.height, static_cast<uint32_t>(ch), down.samples, w, h, colour);
    out.laplacian.push_back({w, h, std::move(colour)});
    PyramidLevel wdown = pyramid_reduce(w, h, 1, weight);
    out.weights.push_back({w, h, std::move(weight)});
    colour = std::move(down.samples);
    weight = std::move(wdown.samples);
    w = down.width;
    h = down.height;
  }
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
  std::vector<std::vector<float>> csum(l), wsum(l);
  for (uint32_t k = 0; k < l; ++k) {
    csum[k] = new_plane(size_t{sizes[k][0]} * sizes[k][1] * ch);
    wsum[k] = new_plane(size_t{sizes[k][0]} * sizes[k][1]);
  }
  std::vector<BlendPyramid> pyramids(images.size());
  tbb::parallel_for(size_t{0}, images.size(), [&](size_t i) {
    pyramids[i] = build_blend_pyramid(i, images, weights, canvas_width, canvas_height, l);
  });
  BlendResult result;
  // One pass over each level's rows on the pool, each row taking the images in order: every sum still
  // adds its images one after another.
  for (uint32_t k = 0; k < l; ++k) {
    const int64_t aw = sizes[k][0], ah = sizes[k][1];
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, ah, 8), [&](const tbb::blocked_range<int64_t>& rows) {
      for (int64_t cy = rows.begin(); cy < rows.end(); ++cy)
        for (size_t i = 0; i < images.size(); ++i) {
          if (images[i].channels != ch) continue;  // a different channel count cannot share the accumulators
          const BlendPyramid& p = pyramids[i];
          const PyramidLevel& lap = p.laplacian[k];
          const PyramidLevel& wl = p.weights[k];
          const int64_t ox = int64_t{p.x} >> k, oy = int64_t{p.y} >> k;
          const int64_t y = cy - oy;
          if (y < 0 || y >= lap.height) continue;
          for (uint32_t x = 0; x < lap.width; ++x) {
            const int64_t cx = ox + x;
            if (cx < 0 || cx >= aw) continue;
            const float v = wl.samples[static_cast<size_t>(y) * lap.width + x];
            if (!(v > 0.0f)) continue;
            const size_t a = static_cast<size_t>(cy * aw + cx);
            wsum[k][a] += v;
            for (size_t c = 0; c < ch; ++c)
              csum[k][a * ch + c] += lap.samples[(static_cast<size_t>(y) * lap.width + x) * ch + c] * v;
          }
        }
    });
  }
  result.image_weights.resize(images.size());
  tbb::parallel_for(size_t{0}, images.size(), [&](size_t i) {
    const WarpedImage& im = images[i];
    const PyramidLevel& w0 = pyramids[i].weights[0];
    std::vector<float>& share = result.image_weights[i];
    share = new_plane(size_t{im.width} * im.height);
    if (im.channels != ch) return;
    tbb::parallel_for(
        tbb::blocked_range<uint32_t>(0, im.height, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
          for (uint32_t row = rows.begin(); row < rows.end(); ++row)
            for (uint32_t col = 0; col < im.width; ++col) {
              const int64_t cx = int64_t{im.x} + col, cy = int64_t{im.y} + row;
              const int64_t rx = cx - pyramids[i].x, ry = cy - pyramids[i].y;
              if (cx < 0 || cy < 0 || cx >= canvas_width || cy >= canvas_height || rx >= w0.width ||
                  ry >= w0.height)
                continue;
              const float total = wsum[0][static_cast<size_t>(cy) * canvas_width + static_cast<size_t>(cx)];
              const float own = w0.samples[static_cast<size_t>(ry) * w0.width + static_cast<size_t>(rx)];
              if (total > 1e-8f && own > 0.0f) share[size_t{row} * im.width + col] = own / total;
            }
        });
  });
  for (uint32_t k = 0; k < l; ++k)
    for_each_index(wsum[k].size(), [&, k](uint64_t a) {
      for (size_t c = 0; c < ch; ++c)
        csum[k][a * ch + c] = wsum[k][a] <= 1e-8f ? 0.0f : csum[k][a * ch + c] / wsum[k][a];
    });
  // Collapsed from the coarsest level, each enlargement added into the next finer level's sums.
  for (uint32_t k = l - 1; k-- > 0;)
    expand_add(sizes[k + 1][0], sizes[k + 1][1], static_cast<uint32_t>(ch), csum[k + 1], sizes[k][0],
               sizes[k][1], csum[k]);
  result.colour = std::move(csum[0]);
  result.coverage = new_plane(size_t{canvas_width} * canvas_height);
  for (const WarpedImage& im : images)
    tbb::parallel_for(
        tbb::blocked_range<uint32_t>(0, im.height, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
          for (uint32_t row = rows.begin(); row < rows.end(); ++row)
            for (uint32_t col = 0; col < im.width; ++col) {
              const int64_t cx = int64_t{im.x} + col, cy = int64_t{im.y} + row;
              if (cx < 0 || cy < 0 || cx >= canvas_width || cy >= canvas_height) continue;
              const float m = im.mask[size_t{row} * im.width + col];
              float& c = result.coverage[static_cast<size_t>(cy) * canvas_width + static_cast<size_t>(cx)];
              if (m > c) c = m;
            }
        });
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
