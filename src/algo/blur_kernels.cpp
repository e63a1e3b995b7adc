// The blur kernels of the Blur menu: Gaussian and box (separable), motion and radial (averages of
// bilinear samples along a path through each pixel) and surface (an edge-preserving windowed mean).
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"
#include "algo/lane_math_p.hpp"
#include "algo/result_buffers_p.hpp"
#include "base/numeric.hpp"
#include "raster/box_blur.hpp"

namespace qv::algo {

namespace {

constexpr float kDegToRad = 0.017453292f;

// Ceiling saturated to [lo, hi]; NaN gives lo.
int64_t ceil_saturated(float v, int64_t lo, int64_t hi) {
  return std::clamp<int64_t>(base::saturate_cast<int64_t>(std::ceil(v), lo), lo, hi);
}

// Block-anchored box passes over `count` rows (src[i] to dst[i]) whose pixel 0 lies at absolute column
// `origin`: rows of up to four channels eight at a time where the CPU has AVX2, the rest through the
// box kernel, with the same bits either way.
void box_rows(const float* const* src, float* const* dst, size_t count, int64_t n, uint32_t r, int64_t origin,
              uint32_t channels, std::vector<float>& ends) {
  size_t i = 0;
  while (i + 8 <= count && detail::anchored_box_rows_x8(src + i, dst + i, n, channels, r, origin, ends)) i += 8;
  raster::box_mean_lines_anchored(src + i, dst + i, count - i, n, channels, r, origin);
}

// Block-anchored box means (raster::box_mean_lines_anchored, f32) chained down a strip of `lanes` floats
// per row whose row 0 lies at absolute row `origin`: rows go in at the top in order, each stage emits
// row y as soon as row y + r has arrived, and the last stage's rows go to the sink. A stage keeps one
// block of 2r + 1 rows, each row in the slot of its offset within its block, and the start part of the
// current block's windows. When a block's last row arrives the block turns, in place, into its end parts
// (each row plus all after it), which the windows ending in the next block take one by one as that
// block's rows arrive and overwrite them. So the whole chain stays in cache, the strip is read and
// written once, and every value depends only on the rows under its window. Rows whose window leaves
// the strip (the first and last r of a stage) come out as zeros.
template <class Sink>
class BoxCascade {
 public:
  BoxCascade(const std::array<uint32_t, 3>& radii, int64_t rows, int64_t origin, size_t lanes, Sink& sink)
      : rows_(rows), lanes_(lanes), sink_(sink) {
    for (uint32_t r : radii) {
      if (r == 0) continue;  // a box of one pixel changes nothing
      Stage& st = stages_[count_++];
      st.r = r;
      st.width = 2 * int64_t{r} + 1;
      st.f = 1.0f / static_cast<float>(st.width);
      st.phase = raster::anchored_block_offset(origin, st.width);
      st.slots.assign(static_cast<size_t>(st.width) * lanes, 0.0f);
      st.start.assign(lanes, 0.0f);
    }
  }

  // Row-by-row input: the caller writes the next input row (lanes floats) at feed() and then calls
  // fed().
  float* feed() { return count_ ? next_slot(stages_[0]) : sink_.target(fed_); }
  void fed() {
    if (count_ == 0) {
      sink_.done(fed_++);
      return;
    }
    arrive(0);
  }

 private:
  struct Stage {
    int64_t r = 0, width = 1, phase = 0;
    float f = 1.0f;
    std::vector<float> slots, start;
    int64_t received = 0, emitted = 0;
  };

  float* at(Stage& st, int64_t offset) { return st.slots.data() + static_cast<size_t>(offset) * lanes_; }
  float* next_slot(Stage& st) { return at(st, (st.phase + st.received) % st.width); }

  // Stage s's row `received` has been written into its slot.
  void arrive(size_t s) {
    Stage& st = stages_[s];
    const int64_t i = st.received++;
    const int64_t t = (st.phase + i) % st.width;
    // Row i - r's window is rows i - 2r .. i; before row 2r it leaves the strip.
    const bool inside = i >= 2 * st.r;
    if (t == st.width - 1) {
      // The block is complete: its end parts, and row i - r's window is exactly this block.
      for (int64_t j = st.width - 2; j >= 0; --j) detail::lanes_add(at(st, j), at(st, j + 1), lanes_);
      if (inside) {
        detail::lanes_scale(emit_target(s), at(st, 0), st.f, lanes_);
        emitted(s);
      }
    } else {
      if (t == 0) std::fill(st.start.begin(), st.start.end(), 0.0f);
      // Row i - r's window starts in the previous block, at offset t + 1, and ends here.
      if (inside) {
        detail::lanes_box_window(emit_target(s), st.start.data(), at(st, t), at(st, t + 1), st.f, lanes_);
        emitted(s);
      } else {
        detail::lanes_add(st.start.data(), at(st, t), lanes_);
      }
    }
    if (!inside && i >= st.r) emit_zeros(s);
    if (i == rows_ - 1)
      while (st.emitted < rows_) emit_zeros(s);
  }

  void emit_zeros(size_t s) {
    std::fill_n(emit_target(s), lanes_, 0.0f);
    emitted(s);
  }
  float* emit_target(size_t s) {
    return s + 1 == count_ ? sink_.target(stages_[s].emitted) : next_slot(stages_[s + 1]);
  }
  void emitted(size_t s) {
    const int64_t y = stages_[s].emitted++;
    if (s + 1 == count_)
      sink_.done(y);
    else
      arrive(s + 1);
  }

  int64_t rows_;
  size_t lanes_;
  Sink& sink_;
  std::array<Stage, 3> stages_;
  size_t count_ = 0;
  int64_t fed_ = 0;
};

// Pixels per strip of columns that one vertical chain runs over.
constexpr size_t kCascadeStripPixels = 64;

// Where the vertical chain writes: rows of the output (unpremultiplied once complete); working
// rows above and below the output go to a discarded row.
struct BoxSink {
  float* out;
  size_t orow, lanes;
  int64_t p, h;
  uint32_t ch;
  bool premul;
  std::vector<float> discard;
  float* target(int64_t y) {
    return y >= p && y < p + h ? out + static_cast<size_t>(y - p) * orow : discard.data();
  }
  void done(int64_t y) {
    if (premul && y >= p && y < p + h)
      detail::unpremultiply_pixels(out + static_cast<size_t>(y - p) * orow, lanes / ch, ch);
  }
};

// Large sigmas: three box passes per direction over the tile grown by their reach. The grown rows go
// through in blocks: each block's rows are filled and blurred horizontally, then fed in order down
// chained vertical passes, one chain per strip of columns, which write straight into the result.
// Nothing but one block, the chains' slots and the result is touched, so every value is read and
// written once and no working raster of the whole tile is made. A small tile (the usual driver tile)
// runs on the calling thread, the driver having the other tiles for the other threads; a large one
// blurs a block's rows in parallel and then feeds the strips in parallel. The boxes are anchored to
// image coordinates, so a value depends only on the samples under its windows: not on the thread
// count, and not on where the tile starts (the tiled driver gives the whole image's bits). The grown
// tile's outer r pixels of each pass come out as zeros, which only pixels outside the tile read.
Samples gaussian_by_boxes(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float sigma) {
  const uint32_t ch = in.channels;
  const int64_t w = tile.width(), h = tile.height();
  // Every sample of the result is written below.
  Samples out = detail::take_result_buffer(static_cast<size_t>(w * h) * ch);
  if (out.empty()) return out;
  const std::array<uint32_t, 3> radii = gaussian_box_radii(sigma);
  const int64_t p = int64_t{radii[0]} + radii[1] + radii[2] + 1;
  const int64_t W = w + 2 * p, H = h + 2 * p;
  const size_t wrow = static_cast<size_t>(W) * ch;
  const size_t orow = static_cast<size_t>(w) * ch;
  const bool premul = has_alpha && ch >= 2;
  const bool region_ok = in.samples.size() == in.rect.area() * ch;
  const int64_t gx0 = int64_t{tile.x0} - p, gy0 = int64_t{tile.y0} - p;
  size_t passes = 0;
  for (uint32_t r : radii) passes += r > 0;

  // Working row j: its source pixels (zeros outside the region), premultiplied.
  const auto fill_row = [&](int64_t j, float* row) {
    const int64_t y = gy0 + j;
    int64_t a = gx0, b = gx0;  // the columns read from the region; zeros elsewhere
    if (region_ok && y >= in.rect.y0 && y < in.rect.y1) {
      a = std::clamp<int64_t>(in.rect.x0, gx0, gx0 + W);
      b = std::clamp<int64_t>(in.rect.x1, a, gx0 + W);
    }
    std::fill(row, row + (a - gx0) * ch, 0.0f);
    std::fill(row + (b - gx0) * ch, row + wrow, 0.0f);
    if (b > a) {
      float* d = row + (a - gx0) * ch;
      const size_t count = static_cast<size_t>(b - a) * ch;
      const float* from = in.samples.data() + ((y - in.rect.y0) * in.rect.width() + (a - in.rect.x0)) * ch;
      if (premul)
        detail::premultiply_pixels_from(d, from, count / ch, ch);
      else
        std::memcpy(d, from, count * sizeof(float));
    }
  };
  // Rows j0 .. j0 + group - 1 blurred horizontally into `dst` (one row every wrow floats), with
  // `spare` (eight rows) to alternate with; the passes start in the spare rows when their count is
  // odd, so the last lands in dst.
  const auto blur_group = [&](int64_t j0, size_t group, float* dst, float* spare, std::vector<float>& ends) {
    float* cur[8];
    float* other[8];
    for (size_t g = 0; g < group; ++g) {
      cur[g] = passes % 2 ? spare + g * wrow : dst + g * wrow;
      other[g] = passes % 2 ? dst + g * wrow : spare + g * wrow;
      fill_row(j0 + static_cast<int64_t>(g), cur[g]);
    }
    for (uint32_t r : radii) {
      if (r == 0) continue;
      box_rows(cur, other, group, W, r, gx0, ch, ends);
      std::swap(cur, other);
    }
  };

  // The vertical chain runs in strips of columns narrow enough for its rings to stay in the first
  // level cache (the rings of a whole 256-pixel row outgrow it, and the running sums then wait on
  // the next level); columns never mix, so the strips give the same values.
  const size_t strip = size_t{ch} * kCascadeStripPixels;
  std::deque<BoxSink> sinks;
  std::deque<BoxCascade<BoxSink>> cascades;
  for (size_t c0 = 0; c0 < orow; c0 += strip) {
    const size_t lanes = std::min(strip, orow - c0);
    sinks.push_back(BoxSink{out.data() + c0, orow, lanes, p, h, ch, premul, std::vector<float>(lanes)});
    cascades.emplace_back(radii, H, gy0, lanes, sinks.back());
  }
  const auto feed_strips = [&](const float* block, int64_t rows, size_t s0, size_t s1) {
    for (size_t s = s0; s < s1; ++s) {
      const size_t c0 = s * strip, lanes = std::min(strip, orow - c0);
      for (int64_t t = 0; t < rows; ++t) {
        std::memcpy(cascades[s].feed(), block + static_cast<size_t>(t) * wrow + static_cast<size_t>(p) * ch + c0,
                    lanes * sizeof(float));
        cascades[s].fed();
      }
    }
  };

  constexpr size_t kSerialBytes = size_t{4} << 20;
  if (wrow * static_cast<size_t>(H) * sizeof(float) <= kSerialBytes) {
    std::vector<float> rows(16 * wrow), ends;
    for (int64_t j0 = 0; j0 < H; j0 += 8) {
      const size_t group = static_cast<size_t>(std::min<int64_t>(8, H - j0));
      blur_group(j0, group, rows.data(), rows.data() + 8 * wrow, ends);
      feed_strips(rows.data(), static_cast<int64_t>(group), 0, cascades.size());
    }
    return out;
  }
  constexpr int64_t kBlockRows = 64;
  std::vector<float> block(static_cast<size_t>(kBlockRows) * wrow);
  struct Scratch {
    std::vector<float> spare, ends;
  };
  tbb::enumerable_thread_specific<Scratch> scratch([&] { return Scratch{std::vector<float>(8 * wrow), {}}; });
  for (int64_t j0 = 0; j0 < H; j0 += kBlockRows) {
    const int64_t rows = std::min(kBlockRows, H - j0);
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, (rows + 7) / 8, 1), [&](const tbb::blocked_range<int64_t>& r) {
      for (int64_t g = r.begin(); g != r.end(); ++g) {
        const int64_t first = 8 * g;
        Scratch& own = scratch.local();
        blur_group(j0 + first, static_cast<size_t>(std::min<int64_t>(8, rows - first)),
                   block.data() + static_cast<size_t>(first) * wrow, own.spare.data(), own.ends);
      }
    });
    tbb::parallel_for(tbb::blocked_range<size_t>(0, cascades.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
      feed_strips(block.data(), rows, r.begin(), r.end());
    });
  }
  return out;
}

// Accumulates the bilinear samples of a path (positions added to a pixel centre) and returns their
// average, alpha-weighted with has_alpha.
class PathAverager {
 public:
  PathAverager(const SourceRegion& in, bool has_alpha)
      : in_(in),
        has_alpha_(has_alpha && in.channels >= 2),
        ch_(in.channels),
        sample_(std::max<uint32_t>(ch_, 4)),
        acc_(ch_) {}

  void reset() {
    std::fill(acc_.begin(), acc_.end(), 0.0f);
    acc4_ = V4{};
  }

  void add(float x, float y) {
    sample_bilinear(in_, x, y, EdgeMode::Transparent, in_.rect, has_alpha_,
                    std::span<float>(sample_.data(), ch_));
    if (ch_ <= 4) {
      // Up to four channels in one vector, the same operations per lane (the alpha lane adds alpha).
      V4 s = {};
      if (ch_ == 4)
        std::memcpy(&s, sample_.data(), sizeof s);
      else
        for (uint32_t c = 0; c < ch_; ++c) s[c] = sample_[c];
      if (has_alpha_) {
        const float a = s[ch_ - 1];
        s *= a;
        s[ch_ - 1] = a;
      }
      acc4_ += s;
      return;
    }
    if (has_alpha_) {
      const float a = sample_[ch_ - 1];
      for (uint32_t c = 0; c + 1 < ch_; ++c) acc_[c] += sample_[c] * a;
      acc_[ch_ - 1] += a;
    } else {
      for (uint32_t c = 0; c < ch_; ++c) acc_[c] += sample_[c];
    }
  }

  void finish(size_t count, float* dst) {
    const float k = count == 0 ? 1.0f : 1.0f / static_cast<float>(count);
    if (ch_ <= 4) {
      const V4 v = acc4_ * k;
      if (ch_ == 4)
        std::memcpy(dst, &v, sizeof v);
      else
        for (uint32_t c = 0; c < ch_; ++c) dst[c] = v[c];
    } else {
      for (uint32_t c = 0; c < ch_; ++c) dst[c] = acc_[c] * k;
    }
    if (has_alpha_) detail::unpremultiply_pixels(dst, 1, ch_);
  }

 private:
  typedef float V4 __attribute__((vector_size(16)));
  const SourceRegion& in_;
  bool has_alpha_;
  uint32_t ch_;
  std::vector<float> sample_, acc_;
  V4 acc4_ = {};
};

// The surface blur of one pixel of up to four channels with the channels as one vector: the same
// operations per lane as the general loop; lanes past the colours are unused.
template <int C>
void surface_pixel(const SourceRegion& in, const float* centre, int64_t cu0, int64_t cu1, int64_t cv0,
                   int64_t cv1, bool region_ok, bool alpha, int64_t r, float inv_t, float* dst) {
  typedef float V4 __attribute__((vector_size(16)));
  const geom::Rect& src = in.rect;
  V4 c = {};
  std::memcpy(&c, centre, C * sizeof(float));
  V4 sum = {}, wsum = {};
  if (region_ok && cu0 <= cu1)
    for (int64_t v = cv0; v <= cv1; ++v) {
      const float* px = in.samples.data() + ((v - src.y0) * src.width() + (cu0 - src.x0)) * C;
      for (int64_t u = cu0; u <= cu1; ++u, px += C) {
        if (alpha && !(px[C - 1] > 0.0f)) continue;
        V4 s = {};
        std::memcpy(&s, px, C * sizeof(float));
        const V4 d = s - c;
        const V4 w = 1.0f - (d >= 0.0f ? d : -d) * inv_t;
        const V4 wgt = 0.0f < w ? w : V4{};
        sum += s * wgt;
        wsum += wgt;
      }
    }
  if (!alpha) {
    const int64_t inside = (region_ok && cu0 <= cu1 && cv0 <= cv1) ? (cu1 - cu0 + 1) * (cv1 - cv0 + 1) : 0;
    const int64_t outside = (2 * r + 1) * (2 * r + 1) - inside;
    if (outside > 0) {
      const V4 w = 1.0f - (c >= 0.0f ? c : -c) * inv_t;
      wsum += static_cast<float>(outside) * (0.0f < w ? w : V4{});
    }
  }
  const int colours = alpha ? C - 1 : C;
  for (int k = 0; k < colours; ++k)
    if (wsum[k] > 0.0f) dst[k] = sum[k] / wsum[k];
}

}  // namespace

Samples apply_gaussian_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius) {
  if (radius > 4.0f) return gaussian_by_boxes(in, tile, has_alpha, radius);
  const std::vector<float> k = gaussian_kernel_1d(radius);
  return convolve_separable(in, tile, k, k, has_alpha);
}

Samples apply_box_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius) {
  const int64_t r = detail::round_to_i32(std::max(radius, 0.0f));
  const std::vector<float> k(static_cast<size_t>(2 * r + 1), 1.0f / static_cast<float>(2 * r + 1));
  return convolve_separable(in, tile, k, k, has_alpha);
}

Samples apply_motion_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float angle,
                          float distance) {
  const float d = std::fabs(distance);
  if (!(d >= 0.5f)) return crop_region(in, tile);
  const float theta = angle * kDegToRad;
  const int64_t n = ceil_saturated(d, 1, std::numeric_limits<int32_t>::max());
  // The path is the same segment around every pixel centre, so its offsets are worked out once.
  const float ux = std::cos(theta) * d, uy = std::sin(theta) * d;
  std::vector<float> dx(static_cast<size_t>(n) + 1), dy(dx.size());
  for (int64_t j = 0; j <= n; ++j) {
    const float t = static_cast<float>(j) / static_cast<float>(n) - 0.5f;
    dx[static_cast<size_t>(j)] = ux * t;
    dy[static_cast<size_t>(j)] = uy * t;
  }
  const uint32_t ch = in.channels;
  Samples out(static_cast<size_t>(tile.area()) * ch);
  PathAverager avg(in, has_alpha);
  float* dst = out.data();
  for (int64_t y = tile.y0; y < tile.y1; ++y) {
    const float cy = static_cast<float>(y) + 0.5f;
    for (int64_t x = tile.x0; x < tile.x1; ++x, dst += ch) {
      const float cx = static_cast<float>(x) + 0.5f;
      avg.reset();
      for (size_t j = 0; j < dx.size(); ++j) avg.add(cx + dx[j], cy - dy[j]);
      avg.finish(dx.size(), dst);
    }
  }
  return out;
}

Samples apply_radial_blur(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                          float amount, bool zoom, float center_x, float center_y) {
  amount = amount > 100.0f ? 100.0f : (amount >= 0.0f ? amount : 0.0f);
  const geom::Rect& b = ctx.bounds;
  const float bx = static_cast<float>(b.x0) + center_x * static_cast<float>(std::max<int64_t>(0, b.width()));
  const float by = static_cast<float>(b.y0) + center_y * static_cast<float>(std::max<int64_t>(0, b.height()));
  constexpr int64_t kMaxSteps = 64;
  const float k = amount / 200.0f;
  const float phi = amount * kDegToRad;
  // The spin arc's angles depend only on the step count, so their sines and cosines are tabled once
  // per count instead of per pixel.
  std::vector<float> spin_cos, spin_sin;
  std::vector<size_t> spin_start(kMaxSteps + 2, 0);
  if (!zoom) {
    for (int64_t n = 1; n <= kMaxSteps; ++n) {
      spin_start[static_cast<size_t>(n)] = spin_cos.size();
      for (int64_t l = 0; l <= n; ++l) {
        const float alpha = (static_cast<float>(l) / static_cast<float>(n) - 0.5f) * phi;
        spin_cos.push_back(std::cos(alpha));
        spin_sin.push_back(std::sin(alpha));
      }
    }
  }
  const uint32_t ch = in.channels;
  Samples out(static_cast<size_t>(tile.area()) * ch);
  PathAverager avg(in, ctx.has_alpha);
  float* dst = out.data();
  for (int64_t y = tile.y0; y < tile.y1; ++y) {
    const float ky = static_cast<float>(y) + 0.5f - by;
    for (int64_t x = tile.x0; x < tile.x1; ++x, dst += ch) {
      const float kx = static_cast<float>(x) + 0.5f - bx;
      const float len = std::sqrt(kx * kx + ky * ky);
      avg.reset();
      if (zoom) {
        const int64_t n = ceil_saturated(len * k, 1, kMaxSteps);
        for (int64_t l = 0; l <= n; ++l) {
          const float s = 1.0f - static_cast<float>(l) * k / static_cast<float>(n);
          avg.add(bx + s * kx, by + s * ky);
        }
        avg.finish(static_cast<size_t>(n) + 1, dst);
      } else {
        const int64_t n = ceil_saturated(len * phi, 1, kMaxSteps);
        const size_t base = spin_start[static_cast<size_t>(n)];
        for (int64_t l = 0; l <= n; ++l) {
          const float c = spin_cos[base + static_cast<size_t>(l)],
                      s = spin_sin[base + static_cast<size_t>(l)];
          avg.add(bx + kx * c - ky * s, by + kx * s + ky * c);
        }
        avg.finish(static_cast<size_t>(n) + 1, dst);
      }
    }
  }
  return out;
}

Samples apply_surface_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius,
                           float threshold) {
  const uint32_t ch = in.channels;
  Samples out = crop_region(in, tile);
  if (out.empty()) return out;
  const bool alpha = has_alpha && ch >= 2;
  const uint32_t colours = alpha ? ch - 1 : ch;
  const int64_t r = detail::round_to_i32(std::max(radius, 0.0f));
  const float t = std::max(threshold, 1.0f) / 255.0f * 2.5f;
  const float inv_t = 1.0f / t;
  const geom::Rect& src = in.rect;
  const bool region_ok = in.samples.size() == src.area() * ch;
  const int64_t sw = src.width();
  std::vector<float> sum(colours), wsum(colours);
  float* dst = out.data();
  for (int64_t y = tile.y0; y < tile.y1; ++y) {
    for (int64_t x = tile.x0; x < tile.x1; ++x, dst += ch) {
      // dst still holds the pixel's own samples (0 outside the region): they are the centre values.
      const float* centre = dst;
      std::fill(sum.begin(), sum.end(), 0.0f);
      std::fill(wsum.begin(), wsum.end(), 0.0f);
      const int64_t u0 = x - r, u1 = x + r, v0 = y - r, v1 = y + r;
      const int64_t cu0 = std::max<int64_t>(u0, src.x0), cu1 = std::min<int64_t>(u1, int64_t{src.x1} - 1);
      const int64_t cv0 = std::max<int64_t>(v0, src.y0), cv1 = std::min<int64_t>(v1, int64_t{src.y1} - 1);
      switch (ch) {
        case 1:
          surface_pixel<1>(in, centre, cu0, cu1, cv0, cv1, region_ok, alpha, r, inv_t, dst);
          continue;
        case 2:
          surface_pixel<2>(in, centre, cu0, cu1, cv0, cv1, region_ok, alpha, r, inv_t, dst);
          continue;
        case 3:
          surface_pixel<3>(in, centre, cu0, cu1, cv0, cv1, region_ok, alpha, r, inv_t, dst);
          continue;
        case 4:
          surface_pixel<4>(in, centre, cu0, cu1, cv0, cv1, region_ok, alpha, r, inv_t, dst);
          continue;
        default:
          break;
      }
      if (region_ok && cu0 <= cu1)
        for (int64_t v = cv0; v <= cv1; ++v) {
          const float* px = in.samples.data() + ((v - src.y0) * sw + (cu0 - src.x0)) * ch;
          for (int64_t u = cu0; u <= cu1; ++u, px += ch) {
            if (alpha && !(px[ch - 1] > 0.0f)) continue;
            for (uint32_t c = 0; c < colours; ++c) {
              const float s = px[c];
              const float wgt = std::max(0.0f, 1.0f - std::fabs(s - centre[c]) * inv_t);
              sum[c] += s * wgt;
              wsum[c] += wgt;
            }
          }
        }
      if (!alpha) {
        // Without alpha, window places outside the region count as value 0 (they add weight only).
        const int64_t inside =
            (region_ok && cu0 <= cu1 && cv0 <= cv1) ? (cu1 - cu0 + 1) * (cv1 - cv0 + 1) : 0;
        const int64_t outside = (2 * r + 1) * (2 * r + 1) - inside;
        if (outside > 0)
          for (uint32_t c = 0; c < colours; ++c)
            wsum[c] += static_cast<float>(outside) * std::max(0.0f, 1.0f - std::fabs(centre[c]) * inv_t);
      }
      for (uint32_t c = 0; c < colours; ++c)
        if (wsum[c] > 0.0f) dst[c] = sum[c] / wsum[c];
    }
  }
  return out;
}

}  // namespace qv::algo
