// The coarse-to-fine membrane solver and the fills built on it.
#include "algo/poisson.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/fault.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::algo {

namespace {

using Cancelled = std::function<bool()>;

// A pixel's samples solved as one: one channel's plane (Pack1), or the four samples of an interleaved
// four-channel pixel (Pack4), every operation taken sample by sample in the order a single channel's
// solve takes it, so each sample gets the bits it gets alone. Four channels go through the coarse levels
// and the sweeps once, their chains of dependent operations side by side.
struct Pack1 {
  // Floats per pixel in the buffers: pixel i starts at i * kLanes, so the templates below index
  // both packs in the same way.
  static constexpr size_t kLanes = 1;
  float v;
  struct Mask {
    bool on;
  };
  static Pack1 load(const float* p) { return {*p}; }
  void store(float* p) const { *p = v; }
  static Pack1 splat(float x) { return {x}; }
  friend Pack1 operator+(Pack1 a, Pack1 b) { return {a.v + b.v}; }
  friend Pack1 operator-(Pack1 a, Pack1 b) { return {a.v - b.v}; }
  friend Pack1 operator*(Pack1 a, Pack1 b) { return {a.v * b.v}; }
  friend Pack1 operator/(Pack1 a, Pack1 b) { return {a.v / b.v}; }
  Pack1 abs() const { return {std::abs(v)}; }
  // a where a > b, else b.
  static Pack1 larger(Pack1 a, Pack1 b) { return {a.v > b.v ? a.v : b.v}; }
  // Masks start with every sample active and can only lose samples, since `still` keeps a sample
  // only if it was active before.
  static Mask all() { return {true}; }
  // `active` without the samples whose `largest` is below `tol`.
  static Mask still(Mask active, Pack1 largest, float tol) { return {active.on && !(largest.v < tol)}; }
  static bool any(Mask m) { return m.on; }
  static Pack1 select(Mask m, Pack1 a, Pack1 b) { return m.on ? a : b; }
};

#if defined(__x86_64__)
// Offers the same members as Pack1, so the solver templates compile unchanged against either.
struct Pack4 {
  static constexpr size_t kLanes = 4;
  __m128 v;
  // Each lane is all ones or all zeros, which lets `select` and `still` work with plain bit
  // operations.
  struct Mask {
    __m128 on;
  };
  // Unaligned loads and stores, because the buffers are ordinary float vectors or a caller's span,
  // with no promise of 16-byte alignment.
  static Pack4 load(const float* p) { return {_mm_loadu_ps(p)}; }
  void store(float* p) const { _mm_storeu_ps(p, v); }
  static Pack4 splat(float x) { return {_mm_set1_ps(x)}; }
  friend Pack4 operator+(Pack4 a, Pack4 b) { return {_mm_add_ps(a.v, b.v)}; }
  friend Pack4 operator-(Pack4 a, Pack4 b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend Pack4 operator*(Pack4 a, Pack4 b) { return {_mm_mul_ps(a.v, b.v)}; }
  friend Pack4 operator/(Pack4 a, Pack4 b) { return {_mm_div_ps(a.v, b.v)}; }
  // -0.0f has only the sign bit set, so the and-not clears the sign and leaves the other bits
  // alone.
  Pack4 abs() const { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), v)}; }
  // maxps answers its first operand only where it is the greater, as Pack1::larger does.
  static Pack4 larger(Pack4 a, Pack4 b) { return {_mm_max_ps(a.v, b.v)}; }
  static Mask all() { return {_mm_castsi128_ps(_mm_set1_epi32(-1))}; }
  static Mask still(Mask active, Pack4 largest, float tol) {
    // The and-not inverts its first operand: a lane stays active if it was active and is not below
    // `tol`. A NaN compares false and so stays active, as in Pack1.
    return {_mm_andnot_ps(_mm_cmplt_ps(largest.v, _mm_set1_ps(tol)), active.on)};
  }
  static bool any(Mask m) { return _mm_movemask_ps(m.on) != 0; }
  static Pack4 select(Mask m, Pack4 a, Pack4 b) {
    return {_mm_or_ps(_mm_and_ps(m.on, a.v), _mm_andnot_ps(m.on, b.v))};
  }
};
#else
// The portable form, a loop over the lanes with Pack1's scalar expressions, for targets without
// the SSE intrinsics.
struct Pack4 {
  static constexpr size_t kLanes = 4;
  std::array<float, 4> v;
  struct Mask {
    std::array<bool, 4> on;
  };
  template <class F>
  static Pack4 each(F f) {
    Pack4 r;
    for (size_t k = 0; k < 4; ++k) r.v[k] = f(k);
    return r;
  }
  static Pack4 load(const float* p) {
    return each([&](size_t k) { return p[k]; });
  }
  void store(float* p) const { std::copy(v.begin(), v.end(), p); }
  static Pack4 splat(float x) {
    return each([&](size_t) { return x; });
  }
  friend Pack4 operator+(Pack4 a, Pack4 b) {
    return each([&](size_t k) { return a.v[k] + b.v[k]; });
  }
  friend Pack4 operator-(Pack4 a, Pack4 b) {
    return each([&](size_t k) { return a.v[k] - b.v[k]; });
  }
  friend Pack4 operator*(Pack4 a, Pack4 b) {
    return each([&](size_t k) { return a.v[k] * b.v[k]; });
  }
  friend Pack4 operator/(Pack4 a, Pack4 b) {
    return each([&](size_t k) { return a.v[k] / b.v[k]; });
  }
  Pack4 abs() const {
    return each([&](size_t k) { return std::abs(v[k]); });
  }
  static Pack4 larger(Pack4 a, Pack4 b) {
    return each([&](size_t k) { return a.v[k] > b.v[k] ? a.v[k] : b.v[k]; });
  }
  static Mask all() { return {{true, true, true, true}}; }
  static Mask still(Mask active, Pack4 largest, float tol) {
    Mask m;
    for (size_t k = 0; k < 4; ++k) m.on[k] = active.on[k] && !(largest.v[k] < tol);
    return m;
  }
  static bool any(Mask m) { return m.on[0] || m.on[1] || m.on[2] || m.on[3]; }
  static Pack4 select(Mask m, Pack4 a, Pack4 b) {
    return each([&](size_t k) { return m.on[k] ? a.v[k] : b.v[k]; });
  }
};
#endif

// Gauss-Seidel over-relaxation of the hole pixels, in raster order, in place; rows y0 .. y1 - 1 hold
// them all. A sample whose largest change in a sweep falls below the tolerance keeps its values from
// then on, as its own solve stops there.
template <class P>
void relax_sor(uint32_t w, uint32_t h, uint32_t y0, uint32_t y1, std::span<const uint8_t> hole, float* v,
               int max_sweeps, float omega, const Cancelled& cancelled) {
  constexpr size_t N = P::kLanes;
  // A hole pixel and the neighbours it has. Listing them once spares every sweep the walk over
  // known pixels.
  struct Entry {
    uint32_t index;
    uint8_t sides;
  };
  std::vector<Entry> list;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t i = y * w + x;
      if (hole[i] != 1) continue;
      // One bit per neighbour inside the grid: 1 left, 2 right, 4 above, 8 below. The top left
      // corner of an 8 by 8 grid gets 2 + 8 = 10, an interior pixel 15.
      const uint8_t sides =
          static_cast<uint8_t>((x > 0 ? 1 : 0) | (x + 1 < w ? 2 : 0) | (y > 0 ? 4 : 0) | (y + 1 < h ? 8 : 0));
      list.push_back({i, sides});
    }
  auto at = [&](size_t i) { return P::load(v + i * N); };
  // A quarter is exact, so multiplying by it gives the division's bits a few cycles sooner on the chain
  // from one pixel to the next.
  const P quarter = P::splat(0.25f), relax = P::splat(omega);
  typename P::Mask active = P::all();
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    // Stopping here leaves `v` partly relaxed, and nothing is reported to the caller, who has to
    // ask `cancelled` again.
    if (cancelled()) return;
    P largest = P::splat(0.0f);
    for (const Entry& e : list) {
      const uint32_t i = e.index;
      P avg;
      if (e.sides == 15) {
        avg = (at(i - 1) + at(i + 1) + at(i - w) + at(i + w)) * quarter;
      } else {
        // At the border only the neighbours that exist are averaged, so a corner divides by 2 and
        // the image edge pulls the fill towards no value of its own.
        P sum = P::splat(0.0f);
        int n = 0;
        if (e.sides & 1) sum = sum + at(i - 1), ++n;
        if (e.sides & 2) sum = sum + at(i + 1), ++n;
        if (e.sides & 4) sum = sum + at(i - w), ++n;
        if (e.sides & 8) sum = sum + at(i + w), ++n;
        // Only a 1 by 1 grid has a pixel without neighbours, and its average would divide by zero.
        if (n == 0) continue;
        avg = sum / P::splat(static_cast<float>(n));
      }
      const P old = at(i);
      // With `omega` above 1 the step goes past the average to converge sooner: old 0.2, average
      // 0.4 and omega 1.85 give a delta of 0.37 and a new value of 0.57. Later pixels of the same
      // sweep already read that value, so the order of the list affects the result.
      const P delta = (avg - old) * relax;
      P::select(active, old + delta, old).store(v + size_t{i} * N);
      // The order of the operands matters: when the comparison fails on a NaN, `larger` answers
      // its second operand, so the running maximum survives.
      largest = P::larger(delta.abs(), largest);
    }
    active = P::still(active, largest, 0.00002f);
    if (!P::any(active)) return;
  }
}

// Fills the hole pixels of `v` smoothly from the known ones. It averages the grid down to half
// size, solves that by recursion, and interpolates the answer back as the starting guess for a
// short relaxation. Only pixels whose mask is 1 are written; known samples are read and keep their
// bits.
template <class P>
void solve_membrane(uint32_t w, uint32_t h, std::span<const uint8_t> hole, float* v, int depth,
                    const Cancelled& cancelled) {
  constexpr size_t N = P::kLanes;
  if (cancelled() || hole.empty()) return;
  // The hole pixels' rows, so that the passes over hole pixels skip the rows without one.
  size_t holes = 0, known = 0;
  uint32_t y0 = h, y1 = 0;
  for (uint32_t y = 0; y < h; ++y) {
    size_t row_holes = 0;
    for (uint32_t x = 0; x < w; ++x) {
      // 0 marks a known pixel and 1 a hole. A pixel with another value is not solved and adds
      // nothing to the mean or to the coarse averages.
      const uint8_t b = hole[size_t{y} * w + x];
      row_holes += b == 1, known += b == 0;
    }
    if (row_holes > 0) y0 = std::min(y0, y), y1 = y + 1;
    holes += row_holes;
  }
  // With no known pixel there is nothing to fill from, and the mean below would divide by zero, so
  // `v` stays as the caller prepared it.
  if (holes == 0 || known == 0) return;
  auto at = [&](size_t i) { return P::load(v + i * N); };
  // Small grids and small holes are solved directly. With enough hole pixels, a 100 by 100 grid
  // goes through 50, 25 and 13 and stops at 7, which is under 8.
  if (depth > 15 || w < 8 || h < 8 || holes <= 64) {
    // Only the direct solve starts from the known pixels' mean.
    P known_sum = P::splat(0.0f);
    for (size_t i = 0; i < hole.size(); ++i)
      if (hole[i] == 0) known_sum = known_sum + at(i);
    const P mean = known_sum / P::splat(static_cast<float>(known));
    for (size_t i = 0; i < hole.size(); ++i)
      if (hole[i] == 1) mean.store(v + i * N);
    // A flat start is far from the answer, so the limit is high; the tolerance in `relax_sor` can
    // end it much sooner.
    relax_sor<P>(w, h, y0, y1, hole, v, 2000, 1.85f, cancelled);
    return;
  }
  // Half the size rounded up, so an odd last row or column keeps a coarse cell: 9 becomes 5.
  const uint32_t cw = w - w / 2, ch = h - h / 2;
  std::vector<uint8_t> chole(size_t{cw} * ch, 1);
  std::vector<float> cv(size_t{cw} * ch * N, 0.0f);
  for (uint32_t cy = 0; cy < ch; ++cy)
    for (uint32_t cx = 0; cx < cw; ++cx) {
      P sum = P::splat(0.0f);
      int cnt = 0;
      for (uint32_t dy = 0; dy < 2; ++dy)
        for (uint32_t dx = 0; dx < 2; ++dx) {
          const uint32_t x = 2 * cx + dx, y = 2 * cy + dy;
          if (x >= w || y >= h) continue;
          const size_t i = size_t{y} * w + x;
          // Only known pixels enter the average, and one is enough to make the cell known: 0.2 and
          // 0.6 beside two hole pixels give 0.4. Holes therefore shrink from level to level, and a
          // coarse grid always keeps a known cell.
          if (hole[i] == 0) sum = sum + at(i), ++cnt;
        }
      if (cnt > 0) {
        chole[size_t{cy} * cw + cx] = 0;
        (sum / P::splat(static_cast<float>(cnt))).store(cv.data() + (size_t{cy} * cw + cx) * N);
      }
    }
  solve_membrane<P>(cw, ch, chole, cv.data(), depth + 1, cancelled);
  auto c = [&](uint32_t xx, uint32_t yy) { return P::load(cv.data() + (size_t{yy} * cw + xx) * N); };
  for (uint32_t y = y0; y < y1; ++y) {
    // Maps pixel centres between the grids: row 5 lands at 5.5 * 0.5 - 0.5 = 2.25, a quarter of
    // the way from coarse row 2 to row 3. Row 0 would land at -0.25 and is clamped to 0.
    const float fv =
        std::clamp((static_cast<float>(y) + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(ch - 1));
    // These are coarse rows and hide the outer y0 and y1, which still bound the loop and the final
    // relaxation.
    const uint32_t y0 = static_cast<uint32_t>(fv), y1 = std::min(y0 + 1, ch - 1);
    const P fy = P::splat(fv - static_cast<float>(y0));
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = size_t{y} * w + x;
      if (hole[i] != 1) continue;
      const float fu =
          std::clamp((static_cast<float>(x) + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(cw - 1));
      const uint32_t x0 = static_cast<uint32_t>(fu), x1 = std::min(x0 + 1, cw - 1);
      const P fx = P::splat(fu - static_cast<float>(x0));
      const P top = c(x0, y0) + (c(x1, y0) - c(x0, y0)) * fx;
      const P bottom = c(x0, y1) + (c(x1, y1) - c(x0, y1)) * fx;
      (top + (bottom - top) * fy).store(v + i * N);
    }
  }
  // The interpolated guess already has the broad shape, so a few sweeps are left to smooth the
  // detail the coarse grid could not hold.
  relax_sor<P>(w, h, y0, y1, hole, v, 30, 1.7f, cancelled);
}

// Builds each channel's plane with `plane_value`, solves it and writes it out with `write`. Four
// channels are solved together, in one interleaved buffer; otherwise channels run as pool tasks from
// 4096 pixels on.
template <class PlaneValue, class Write>
void solve_channels(uint32_t w, uint32_t h, uint32_t channels, std::span<const uint8_t> hole,
                    const Cancelled& cancelled, PlaneValue plane_value, Write write) {
  const size_t n = size_t{w} * h;
  if (channels == 4) {
    std::vector<float> planes(n * 4);
    // `plane_value` is asked only for known pixels; the others start at 0, which is also what they
    // keep if the solver returns without solving.
    for (size_t i = 0; i < n; ++i)
      for (uint32_t c = 0; c < 4; ++c) planes[i * 4 + c] = hole[i] == 0 ? plane_value(i, c) : 0.0f;
    solve_membrane<Pack4>(w, h, hole, planes.data(), 0, cancelled);
    for (size_t i = 0; i < n; ++i)
      for (uint32_t c = 0; c < 4; ++c) write(i, c, planes[i * 4 + c]);
    return;
  }
  auto one = [&](uint32_t c) {
    std::vector<float> plane(n);
    for (size_t i = 0; i < n; ++i) plane[i] = hole[i] == 0 ? plane_value(i, c) : 0.0f;
    solve_membrane<Pack1>(w, h, hole, plane.data(), 0, cancelled);
    for (size_t i = 0; i < n; ++i) write(i, c, plane[i]);
  };
  if (n < 4096) {
    for (uint32_t c = 0; c < channels; ++c) one(c);
  } else {
    // Channels may run at the same time, so `write` must touch separate elements for separate
    // channels, and `cancelled` must stand being called from several threads.
    tbb::parallel_for(uint32_t{0}, channels, [&](uint32_t c) { one(c); });
  }
}

// The solver indexes both spans without bounds checks, so every entry point comes through here
// first. Widening to size_t before multiplying keeps the product from wrapping at 32 bits.
void check_lengths(uint32_t w, uint32_t h, uint32_t channels, size_t image, size_t hole) {
  QV_ASSERT(image == size_t{w} * h * channels, "membrane fill: image length does not match its size");
  QV_ASSERT(hole == size_t{w} * h, "membrane fill: mask length does not match its size");
}

const Cancelled kNever = [] { return false; };

}  // namespace

// The dereference holds because kNever never cancels, and cancelling is the only way
// `poisson_fill` returns nothing.
std::vector<float> poisson_blend(uint32_t width, uint32_t height, uint32_t channels,
                                 std::span<const float> image, std::span<const uint8_t> hole) {
  return *poisson_fill(width, height, channels, image, hole, kNever);
}

// Known samples pass through the solver's planes unchanged, so `out` holds the whole image and not
// just the fill.
std::optional<std::vector<float>> poisson_fill(uint32_t width, uint32_t height, uint32_t channels,
                                               std::span<const float> image, std::span<const uint8_t> hole,
                                               const std::function<bool()>& cancelled) {
  check_lengths(width, height, channels, image.size(), hole.size());
  if (cancelled()) return std::nullopt;
  std::vector<float> out(image.size(), 0.0f);
  solve_channels(
      width, height, channels, hole, cancelled, [&](size_t i, uint32_t c) { return image[i * channels + c]; },
      [&](size_t i, uint32_t c, float v) { out[i * channels + c] = v; });
  // The solver stops early without saying so, and this second question keeps a half-finished fill
  // from being returned. It works only if `cancelled` goes on answering true once it has.
  if (cancelled()) return std::nullopt;
  return out;
}

// Four channels are solved directly in the caller's buffer, without a second image; other counts
// go through a separate result that is copied back.
void poisson_blend_in_place(uint32_t width, uint32_t height, uint32_t channels, std::span<float> image,
                            std::span<const uint8_t> hole) {
  check_lengths(width, height, channels, image.size(), hole.size());
  if (channels == 4) {
    // The image is its own interleaved planes: only its hole samples start at 0.
    for (size_t i = 0; i < hole.size(); ++i)
      if (hole[i] != 0) std::fill_n(image.data() + i * 4, 4, 0.0f);
    solve_membrane<Pack4>(width, height, hole, image.data(), 0, kNever);
    return;
  }
  const std::vector<float> out = poisson_blend(width, height, channels, image, hole);
  std::copy(out.begin(), out.end(), image.begin());
}

std::vector<float> poisson_heal(uint32_t width, uint32_t height, uint32_t channels,
                                std::span<const float> source, std::span<const float> target,
                                std::span<const uint8_t> hole) {
  QV_ASSERT(target.size() == source.size(), "healing blend: source and target differ in length");
  check_lengths(width, height, channels, source.size(), hole.size());
  std::vector<float> out(source.size(), 0.0f);
  solve_channels(
      width, height, channels, hole, kNever,
      [&](size_t i, uint32_t c) { return target[i * channels + c] - source[i * channels + c]; },
      [&](size_t i, uint32_t c, float v) {
        const size_t k = i * channels + c;
        // Outside the hole the target is copied as it is, since source plus difference could round
        // to other bits.
        out[k] = hole[i] == 1 ? source[k] + v : target[k];
      });
  return out;
}

// Sets each pixel within `r` columns and `r` rows of a set one. Widening along rows and then
// columns gives the square, at a cost that does not grow with `r`.
std::vector<uint8_t> dilate_mask_square(uint32_t width, uint32_t height, std::span<const uint8_t> mask,
                                        uint32_t r) {
  QV_ASSERT(mask.size() == size_t{width} * height, "dilate_mask_square: mask length does not match its size");
  std::vector<uint8_t> rows(mask.size(), 0), out(mask.size(), 0);
  for (uint32_t y = 0; y < height; ++y) {
    const size_t row = size_t{y} * width;
    // Distance to the last set pixel on the left, carried along the row, then the same from the right.
    int64_t last = -int64_t{r} - 1 - 1;
    for (uint32_t x = 0; x < width; ++x) {
      if (mask[row + x]) last = x;
      if (int64_t{x} - last <= r) rows[row + x] = 1;
    }
    // Starts far enough outside that nothing counts before a set pixel is met: the last column is
    // r + 2 away. With r = 2 and a set pixel at 5, the first pass marks 5 to 7 and this one 3 to
    // 5.
    last = int64_t{width} + r + 1;
    for (uint32_t x = width; x-- > 0;) {
      if (mask[row + x]) last = x;
      if (last - int64_t{x} <= r) rows[row + x] = 1;
    }
  }
  // Reads `rows`, not `mask`, so each run already widened sideways is now stretched up and down:
  // one pixel with r = 1 becomes 3 by 3.
  for (uint32_t x = 0; x < width; ++x) {
    int64_t last = -int64_t{r} - 2;
    for (uint32_t y = 0; y < height; ++y) {
      if (rows[size_t{y} * width + x]) last = y;
      if (int64_t{y} - last <= r) out[size_t{y} * width + x] = 1;
    }
    last = int64_t{height} + r + 1;
    for (uint32_t y = height; y-- > 0;) {
      if (rows[size_t{y} * width + x]) last = y;
      if (last - int64_t{y} <= r) out[size_t{y} * width + x] = 1;
    }
  }
  return out;
}

}  // namespace qv::algo
