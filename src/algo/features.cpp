// Corner detection on box-smoothed gradient products and steered binary descriptors.
#include "algo/features.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "algo/box_rings_p.hpp"
#include "algo/descriptor_pattern.hpp"
#include "algo/photo_util.hpp"
#include "base/fault.hpp"
#include "base/hash.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "base/uninit_buffer.hpp"
#include "raster/box_blur.hpp"

namespace qv::algo {

namespace {

// Candidates keep this distance from the edges, so neither the neighbour test (1 pixel away) nor
// the mask test (15 pixels away) needs a bounds check. The smallest usable plane is 33 x 33, with
// (16, 16) as its one candidate position.
constexpr uint32_t kBorder = 16;
constexpr size_t kRowGrain = 16;

// A rounded sample position, clamped into 0..limit - 1 (NaN goes to 0).
size_t clamp_index(float v, uint32_t limit) {
  // The comparisons come before the cast because converting a negative, oversized or NaN float to
  // size_t is undefined. With limit 100, 99.6 rounds to 100 and gives 99, and -3 gives 0. The
  // limit must be at least 1.
  const float r = std::round(v);
  const auto last = static_cast<float>(limit - 1);
  if (r >= last) return limit - 1;
  if (r >= 0.0f) return static_cast<size_t>(r);
  return 0;
}

}  // namespace

// Counts the differing bits of the four words: 0 for equal descriptors, 256 for complementary
// ones.
uint32_t hamming_distance(const BinaryDescriptor& a, const BinaryDescriptor& b) {
  return static_cast<uint32_t>(
      std::popcount(a.words[0] ^ b.words[0]) + std::popcount(a.words[1] ^ b.words[1]) +
      std::popcount(a.words[2] ^ b.words[2]) + std::popcount(a.words[3] ^ b.words[3]));
}

std::vector<float> box_blur_pass(uint32_t width, uint32_t height, std::span<const float> plane,
                                 uint32_t radius, bool vertical) {
  // Widened so that the plane size is not multiplied in 32 bits, where 65536 x 65536 would wrap to
  // 0.
  const size_t w = width, h = height;
  QV_ASSERT(plane.size() >= w * h, "box_blur_pass: plane smaller than its size");
  std::vector<float> out;
  base::prefault_plane(out, w * h);
  out.resize(w * h);
  if (vertical)
    raster::box_mean_plane_columns(plane.data(), out.data(), w, h, radius, raster::BoxSum::F32Divided);
  else
    raster::box_mean_plane_rows(plane.data(), out.data(), w, h, radius, raster::BoxSum::F32Divided);
  return out;
}

base::UninitVector<float> box_blur(uint32_t width, uint32_t height, std::span<const float> plane, uint32_t radius) {
  const size_t w = width, h = height;
  QV_ASSERT(plane.size() >= w * h, "box_blur: plane smaller than its size");
  // Written in full: no zeroing first.
  base::UninitVector<float> out(w * h);
  if (w == 0 || h == 0) return out;
  if (radius > 0) {
    // The row pass streams through a ring into the column walks (box_rings_p.hpp): no plane between.
    detail::ring_box_mean(plane.data(), out.data(), w, h, radius, raster::BoxSum::F32Divided,
                          raster::BoxSum::F32Divided);
    return out;
  }
  // Reached only with radius 0, which takes the two plain passes through a full intermediate
  // plane.
  base::UninitVector<float> rows(w * h);
  raster::box_mean_plane_rows(plane.data(), rows.data(), w, h, radius, raster::BoxSum::F32Divided);
  raster::box_mean_plane_columns(rows.data(), out.data(), w, h, radius, raster::BoxSum::F32Divided);
  return out;
}

namespace {

// The corner response of rows [y0, y1), streamed: each row's Sobel products are meaned across three
// columns as they are made, the means down three rows and across three columns again as they are
// needed, and the second means down three rows meet in the response. Rows pass through rings of four
// (a row and its two neighbours in use, the fourth the one to come), so the three products stay in
// cache rather than going out and back as whole planes per pass; edges repeat their end rows and
// columns, as the plane box blur does.
class CornerRows {
 public:
  // The buffer holds two stages of four rows with three products each, 24 rows of w floats in all.
  // The width must be at least 2, because across() reads a neighbour at both ends.
  CornerRows(size_t w, size_t h, const float* plane)
      : w_(w), h_(h), plane_(plane), buffer_(2 * kRing * 3 * w) {}

  void run(size_t y0, size_t y1, float* response) {
    for (size_t y = y0; y < y1; ++y) {
      // Three consecutive rows fall into different slots of a ring of four, so the pointers for up
      // and mid stay valid while down is made. Moving to the next y computes one new smoothed row
      // and finds the other two in the ring.
      const std::array<const float*, 3> up = smoothed(y == 0 ? 0 : y - 1), mid = smoothed(y),
                                        down = smoothed(std::min(y + 1, h_ - 1));
      float* out = response + y * w_;
      const float *xu = up[0], *yu = up[1], *pu = up[2], *xm = mid[0], *ym = mid[1], *pm = mid[2];
      const float *xd = down[0], *yd = down[1], *pd = down[2];
      for (size_t x = 0; x < w_; ++x) {
        const float xx = (xu[x] + xm[x] + xd[x]) / 3.0f, yy = (yu[x] + ym[x] + yd[x]) / 3.0f;
        const float xy = (pu[x] + pm[x] + pd[x]) / 3.0f, trace = xx + yy;
        // Determinant minus 0.04 times the squared trace. Gradients in both directions score high:
        // xx = yy = 2 with xy = 0 gives 4 - 0.64 = 3.36. A straight edge goes negative: xx = 4
        // with yy = xy = 0 gives -0.64.
        out[x] = (xx * yy - xy * xy) - 0.04f * (trace * trace);
      }
    }
  }

 private:
  static constexpr size_t kRing = 4;
  // Stage 0 holds the products, stage 1 the smoothed rows. Row 6 of stage 1, product 2, starts at
  // ((4 + 2) * 3 + 2) * w = 20w.
  float* slot(size_t stage, size_t r, size_t product) {
    return buffer_.data() + ((stage * kRing + r % kRing) * 3 + product) * w_;
  }

  // The mean across three columns of one row, its end samples repeated.
  void across(const float* in, float* out) const {
    const size_t last = w_ - 1;
    // Repeating the end sample keeps the divisor at 3: the row 3, 6, 9 becomes 4, 6, 8.
    out[0] = (in[0] + in[0] + in[1]) / 3.0f;
    for (size_t x = 1; x < last; ++x) out[x] = (in[x - 1] + in[x] + in[x + 1]) / 3.0f;
    out[last] = (in[last - 1] + in[last] + in[last]) / 3.0f;
  }

  // Row r's Sobel products gx², gy², gx·gy (0 on the one-pixel border), meaned across.
  std::array<const float*, 3> products(size_t r) {
    float* xx = slot(0, r, 0);
    float* yy = slot(0, r, 1);
    float* xy = slot(0, r, 2);
    // row_ records which image row a slot holds, so a row still in the ring is returned as it is.
    // Each product row is wanted by up to three smoothed rows but computed once per pass.
    if (row_[0][r % kRing] != r) {
      row_[0][r % kRing] = r;
      float* px = scratch_.data();
      float* py = px + w_;
      float* pp = py + w_;
      // The Sobel loop leaves both end columns unwritten, and scratch_ still holds values from
      // earlier rows, which across() would otherwise mix in.
      px[0] = py[0] = pp[0] = px[w_ - 1] = py[w_ - 1] = pp[w_ - 1] = 0.0f;
      if (r == 0 || r + 1 == h_) {
        std::fill_n(px, w_, 0.0f);
        std::fill_n(py, w_, 0.0f);
        std::fill_n(pp, w_, 0.0f);
      } else {
        const float* a = plane_ + (r - 1) * w_;
        const float* m = plane_ + r * w_;
        const float* b = plane_ + (r + 1) * w_;
        for (size_t x = 1; x + 1 < w_; ++x) {
          // For a vertical step from 0 to 1 between columns x - 1 and x + 1, gx is 1 + 2 + 1 = 4
          // and gy is 0, so only the first product is non-zero.
          const float gx = (a[x + 1] + 2.0f * m[x + 1] + b[x + 1]) - (a[x - 1] + 2.0f * m[x - 1] + b[x - 1]);
          const float gy = (b[x - 1] + 2.0f * b[x] + b[x + 1]) - (a[x - 1] + 2.0f * a[x] + a[x + 1]);
          px[x] = gx * gx;
          py[x] = gy * gy;
          pp[x] = gx * gy;
        }
      }
      across(px, xx);
      across(py, yy);
      across(pp, xy);
    }
    return {xx, yy, xy};
  }

  // Row r after the first box mean (down three rows) and meaned across for the second.
  std::array<const float*, 3> smoothed(size_t r) {
    std::array<float*, 3> out{slot(1, r, 0), slot(1, r, 1), slot(1, r, 2)};
    if (row_[1][r % kRing] != r) {
      row_[1][r % kRing] = r;
      const auto up = products(r == 0 ? 0 : r - 1), mid = products(r),
                 down = products(std::min(r + 1, h_ - 1));
      // Shares its memory with the scratch rows of products(), so it may be filled only after the
      // three calls above have returned.
      float* column = scratch_.data();
      for (size_t k = 0; k < 3; ++k) {
        const float *a = up[k], *m = mid[k], *b = down[k];
        for (size_t x = 0; x < w_; ++x) column[x] = (a[x] + m[x] + b[x]) / 3.0f;
        across(column, out[k]);
      }
    }
    return {out[0], out[1], out[2]};
  }

  // The width must stay declared ahead of scratch_, whose initialiser reads it.
  size_t w_, h_;
  const float* plane_;
  std::vector<float> buffer_;
  std::vector<float> scratch_ = std::vector<float>(3 * w_);
  // SIZE_MAX marks an empty slot, as no row has that index.
  std::array<std::array<size_t, kRing>, 2> row_{
      {{SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX}, {SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX}}};
};

}  // namespace

base::UninitVector<float> corner_response(uint32_t width, uint32_t height, std::span<const float> plane) {
  const size_t w = width, h = height;
  QV_ASSERT(plane.size() >= w * h, "corner_response: plane smaller than its size");
  base::UninitVector<float> out(w * h);
  // The buffer starts uninitialised, so a plane too small for a Sobel window has to be filled with
  // zeros here.
  if (w < 3 || h < 3) {
    std::fill(out.begin(), out.end(), 0.0f);
    return out;
  }
  // Bands of 32 rows: a band recomputes the two rows of products and one of means above and below it.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, h, 32), [&](const tbb::blocked_range<size_t>& rows) {
    // Each band has its own rings, so threads share only the input and write separate rows of the
    // output. Every row depends on the plane alone, so the band limits do not change the result.
    CornerRows(w, h, plane.data()).run(rows.begin(), rows.end(), out.data());
  });
  return out;
}

std::vector<Keypoint> detect_corners(uint32_t width, uint32_t height, std::span<const float> plane,
                                     uint32_t max_count, float min_distance, std::span<const uint8_t> mask) {
  if (width < 2 * kBorder + 1 || height < 2 * kBorder + 1 || max_count == 0) return {};
  const size_t w = width, h = height;
  const base::UninitVector<float> r = corner_response(width, height, plane);

  float best = -INFINITY;
  for (float v : r)
    if (v > best) best = v;  // NaN never compares greater
  // Flat planes, and those where nothing exceeds 0, have no corners; past this point the threshold
  // is positive.
  if (!(best > 0.0f)) return {};
  const float threshold = 0.01f * best;
  // An empty mask, or one shorter than the plane, switches masking off.
  const bool masked = mask.size() >= w * h;

  // Candidates row by row into their own slots, so the scan order never depends on the scheduling.
  std::vector<std::vector<Keypoint>> rows(h);
  tbb::parallel_for(tbb::blocked_range<size_t>(kBorder, h - kBorder, kRowGrain),
                    [&](const tbb::blocked_range<size_t>& band) {
                      for (size_t y = band.begin(); y < band.end(); ++y) {
                        for (size_t x = kBorder; x < w - kBorder; ++x) {
                          const float v = r[y * w + x];
                          if (!(v >= threshold)) continue;
                          bool peak = true;
                          // A peak may equal its neighbours, so on a plateau every pixel can
                          // qualify; the spacing step below then thins them out. A NaN neighbour
                          // fails the comparison and rules the pixel out.
                          for (int dy = -1; dy <= 1 && peak; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                              if ((dx != 0 || dy != 0) && !(v >= r[(y + dy) * w + x + dx])) {
                                peak = false;
                                break;
                              }
                          if (!peak) continue;
                          if (masked) {
                            // Samples a 7 x 7 grid at 5-pixel steps around the corner; all 49
                            // values must be exactly 1.
                            bool covered = true;
                            for (int dy = -15; dy <= 15 && covered; dy += 5)
                              for (int dx = -15; dx <= 15; dx += 5)
                                if (mask[(y + dy) * w + x + dx] != 1) {
                                  covered = false;
                                  break;
                                }
                            if (!covered) continue;
                          }
                          rows[y].push_back({static_cast<float>(x), static_cast<float>(y), v});
                        }
                      }
                    });
  std::vector<Keypoint> candidates;
  for (const auto& row : rows) candidates.insert(candidates.end(), row.begin(), row.end());
  // Strongest first; the stable sort leaves equal responses in scan order, which keeps the
  // selection repeatable.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Keypoint& a, const Keypoint& b) {
    return base::total_order_key(a.response) > base::total_order_key(b.response);
  });

  std::vector<Keypoint> out;
  // Written as a negation so that NaN, like zero or a negative distance, means no spacing.
  if (!(min_distance > 0.0f)) {
    candidates.resize(std::min<size_t>(candidates.size(), max_count));
    return candidates;
  }
  // Cells are at least min_distance wide, so a kept corner that is too close can only lie in the
  // same cell or one of its eight neighbours. The minimum of 1 bounds the grid for tiny distances.
  // Width 100 at distance 8 gives ceil(12.5) + 1 = 14 columns.
  const float cell = std::max(min_distance, 1.0f);
  const auto gw = static_cast<size_t>(std::ceil(static_cast<float>(width) / cell)) + 1;
  const auto gh = static_cast<size_t>(std::ceil(static_cast<float>(height) / cell)) + 1;
  std::vector<std::vector<uint32_t>> grid(gw * gh);
  // Squared distances are compared to save the root. The test is strict: at min_distance 5,
  // corners offset by (3, 4) give 25 < 25 and are both kept.
  const float limit = min_distance * min_distance;
  for (const Keypoint& k : candidates) {
    const auto cx = static_cast<size_t>(std::floor(k.x / cell));
    const auto cy = static_cast<size_t>(std::floor(k.y / cell));
    bool near = false;
    for (size_t gy = cy == 0 ? 0 : cy - 1; gy <= std::min(cy + 1, gh - 1) && !near; ++gy)
      for (size_t gx = cx == 0 ? 0 : cx - 1; gx <= std::min(cx + 1, gw - 1) && !near; ++gx)
        for (uint32_t i : grid[gy * gw + gx]) {
          const float dx = out[i].x - k.x, dy = out[i].y - k.y;
          if (dx * dx + dy * dy < limit) {
            near = true;
            break;
          }
        }
    if (near) continue;
    // The index is taken before the push, when out.size() is the position the corner is about to
    // get.
    grid[cy * gw + cx].push_back(static_cast<uint32_t>(out.size()));
    out.push_back(k);
    if (out.size() >= max_count) break;
  }
  return out;
}

std::vector<BinaryDescriptor> describe_keypoints(uint32_t width, uint32_t height,
                                                 std::span<const float> plane,
                                                 std::span<const Keypoint> keypoints, bool upright) {
  std::vector<BinaryDescriptor> out(keypoints.size());
  if (keypoints.empty() || width == 0 || height == 0) return out;
  QV_ASSERT(plane.size() >= size_t{width} * height, "describe_keypoints: plane smaller than its size");
  const auto smooth = box_blur(width, height, plane, 2);
  const std::span<const float> pattern = descriptor_pattern();
  // Clamping repeats the edge pixels, so keypoints near or beyond the border can still be
  // described; the early return above rules out the empty plane that clamp_index cannot handle.
  auto at = [&](float u, float v) { return smooth[clamp_index(v, height) * width + clamp_index(u, width)]; };
  tbb::parallel_for(tbb::blocked_range<size_t>(0, keypoints.size(), 16),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i < r.end(); ++i) {
                        const float x = keypoints[i].x, y = keypoints[i].y;
                        float s = 0.0f, c = 1.0f;
                        if (!upright) {
                          // First moments of brightness about the keypoint; their angle points
                          // from it towards the brighter side, and the pattern is turned by that
                          // angle so the descriptor follows the image's rotation. A patch brighter
                          // to the right gives 0, one brighter below gives pi / 2, as y grows
                          // downwards.
                          float m10 = 0.0f, m01 = 0.0f;
                          for (int dy = -15; dy <= 15; ++dy)
                            for (int dx = -15; dx <= 15; ++dx) {
                              // Keeps a disc of radius 15, since the corners of a square would
                              // favour the diagonal directions.
                              if (dx * dx + dy * dy > 225) continue;
                              const float v = at(x + static_cast<float>(dx), y + static_cast<float>(dy));
                              m10 += static_cast<float>(dx) * v;
                              m01 += static_cast<float>(dy) * v;
                            }
                          const float theta = std::atan2(m01, m10);
                          s = std::sin(theta);
                          c = std::cos(theta);
                        }
                        BinaryDescriptor d;
                        for (size_t k = 0; k < 256; ++k) {
                          const float ax = pattern[4 * k], ay = pattern[4 * k + 1], bx = pattern[4 * k + 2],
                                      by = pattern[4 * k + 3];
                          // Rotates the pattern offset before adding it: at a quarter turn (c = 0,
                          // s = 1) the offset (3, 0) lands at (0, 3).
                          const float a = at(x + ax * c - ay * s, y + ax * s + ay * c);
                          const float b = at(x + bx * c - by * s, y + bx * s + by * c);
                          // Test 130 sets bit 2 of word 2. Equal samples leave the bit clear.
                          if (b > a) d.words[k / 64] |= uint64_t{1} << (k % 64);
                        }
                        out[i] = d;
                      }
                    });
  return out;
}

// Divides by the third homogeneous coordinate, which must not be 0. For a matrix whose last row is
// 0, 0, 1 that divisor is 1.
Point2 map_point(const Matrix3& m, const Point2& p) {
  const double w = m[6] * p[0] + m[7] * p[1] + m[8];
  return {(m[0] * p[0] + m[1] * p[1] + m[2]) / w, (m[3] * p[0] + m[4] * p[1] + m[5]) / w};
}

MotionKind motion_kind_from_byte(uint8_t code) {
  return code <= 3 ? static_cast<MotionKind>(code) : MotionKind::Translation;
}

// Each row holds n coefficients followed by its right-hand side. The rows are summed into the n x
// n normal equations, so the system solved does not grow with the number of rows. For n = 1, the
// rows {1, 2} and {1, 4} give 2x = 6, so x = 3, their mean.
std::optional<std::vector<double>> solve_least_squares(std::span<const double> rows, size_t n) {
  const size_t stride = n + 1;
  std::vector<double> m(n * n, 0.0), v(n, 0.0);
  for (size_t r = 0; r + stride <= rows.size(); r += stride) {
    const double* a = rows.data() + r;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) m[i * n + j] += a[i] * a[j];
      v[i] += a[i] * a[n];
    }
  }
  // The motion fits take a coarser pivot limit than the shared solver's default.
  return solve_linear_system(n, std::move(m), std::move(v), 1e-12);
}

namespace {

// The similarity of normalising a point list: centred on its centroid, mean distance sqrt(2).
Matrix3 normalising_transform(std::span<const Point2> points) {
  // The list must not be empty, as the centroid divides by its size.
  const auto n = static_cast<double>(points.size());
  double cx = 0, cy = 0;
  for (const Point2& p : points) cx += p[0], cy += p[1];
  cx /= n;
  cy /= n;
  double d = 0;
  for (const Point2& p : points) d += std::hypot(p[0] - cx, p[1] - cy);
  d /= n;
  // Coincident points have no spread to scale by and are only shifted. For (0, 0) and (2, 0) the
  // mean distance is 1, so they map to about -1.414 and 1.414 on the x axis.
  const double s = d > 1e-12 ? std::sqrt(2.0) / d : 1.0;
  return {s, 0, -s * cx, 0, s, -s * cy, 0, 0, 1};
}

// Row-major product; mapping a point through the result applies b first, then a.
Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
  return out;
}

}  // namespace

std::optional<Matrix3> fit_linear_motion(uint8_t mode, std::span<const Point2> from,
                                         std::span<const Point2> to) {
  const size_t n = std::min(from.size(), to.size());
  if (mode == 1) {
    if (n < 2) return std::nullopt;
    std::vector<double> rows;
    rows.reserve(n * 10);
    for (size_t i = 0; i < n; ++i) {
      const double fx = from[i][0], fy = from[i][1];
      // Unknowns are a, b, tx, ty in x' = a x - b y + tx and y' = b x + a y + ty. Each pair gives
      // two equations, so two distinct points determine all four.
      rows.insert(rows.end(), {fx, -fy, 1, 0, to[i][0], fy, fx, 0, 1, to[i][1]});
    }
    const auto x = solve_least_squares(rows, 4);
    if (!x) return std::nullopt;
    const auto& s = *x;
    return Matrix3{s[0], -s[1], s[2], s[1], s[0], s[3], 0, 0, 1};
  }
  // Every mode other than 1 fits a homography; its eight unknowns need four pairs at two equations
  // each.
  if (n < 4) return std::nullopt;
  // Normalising both lists keeps the coefficients near 1; raw pixel positions in the thousands
  // would put products in the millions beside ones and spoil the normal equations.
  const Matrix3 tf = normalising_transform(from.first(n));
  const Matrix3 tt = normalising_transform(to.first(n));
  std::vector<double> rows;
  rows.reserve(n * 18);
  for (size_t i = 0; i < n; ++i) {
    const Point2 f = map_point(tf, from[i]);
    const Point2 t = map_point(tt, to[i]);
    const double x = f[0], y = f[1], u = t[0], v = t[1];
    // From u = (q0 x + q1 y + q2) / (q6 x + q7 y + 1) and its counterpart for v, multiplied out by
    // the denominator to become linear. This fixes the last matrix element at 1.
    rows.insert(rows.end(), {x, y, 1, 0, 0, 0, -u * x, -u * y, u, 0, 0, 0, x, y, 1, -v * x, -v * y, v});
  }
  const auto h = solve_least_squares(rows, 8);
  if (!h) return std::nullopt;
  const auto& q = *h;
  const Matrix3 hn{q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], 1};
  // Inverse of tt by its adjugate.
  const double det = tt[0] * (tt[4] * tt[8] - tt[5] * tt[7]) - tt[1] * (tt[3] * tt[8] - tt[5] * tt[6]) +
                     tt[2] * (tt[3] * tt[7] - tt[4] * tt[6]);
  // For this scale-and-shift matrix the determinant is the scale squared. The negated test also
  // refuses NaN.
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  const Matrix3 inv{(tt[4] * tt[8] - tt[5] * tt[7]) / det, (tt[2] * tt[7] - tt[1] * tt[8]) / det,
                    (tt[1] * tt[5] - tt[2] * tt[4]) / det, (tt[5] * tt[6] - tt[3] * tt[8]) / det,
                    (tt[0] * tt[8] - tt[2] * tt[6]) / det, (tt[2] * tt[3] - tt[0] * tt[5]) / det,
                    (tt[3] * tt[7] - tt[4] * tt[6]) / det, (tt[1] * tt[6] - tt[0] * tt[7]) / det,
                    (tt[0] * tt[4] - tt[1] * tt[3]) / det};
  // Read right to left: normalise the source point, apply the fitted homography, then undo the
  // target's normalisation.
  Matrix3 out = multiply(multiply(inv, hn), tf);
  const double last = out[8];
  if (!(std::fabs(last) > 1e-12)) return std::nullopt;
  for (double& e : out) e /= last;
  return out;
}

std::optional<Matrix3> fit_motion_model(MotionKind kind, std::span<const Point2> from,
                                        std::span<const Point2> to) {
  const size_t n = std::min(from.size(), to.size());
  switch (kind) {
    case MotionKind::Rigid: {
      if (n < 2) return std::nullopt;
      double fx = 0, fy = 0, tx = 0, ty = 0;
      for (size_t i = 0; i < n; ++i) fx += from[i][0], fy += from[i][1], tx += to[i][0], ty += to[i][1];
      const auto count = static_cast<double>(n);
      fx /= count, fy /= count, tx /= count, ty /= count;
      double c_sum = 0, d_sum = 0;
      for (size_t i = 0; i < n; ++i) {
        const double ax = from[i][0] - fx, ay = from[i][1] - fy, bx = to[i][0] - tx, by = to[i][1] - ty;
        // Sums of cross and dot products of the centred pairs; their atan2 is the least-squares
        // angle. An offset (1, 0) that moves to (0, 1) adds 1 and 0, giving a quarter turn.
        c_sum += ax * by - ay * bx;
        d_sum += ax * bx + ay * by;
      }
      const double theta = std::atan2(c_sum, d_sum);
      const double c = std::cos(theta), s = std::sin(theta);
      // The translation is chosen so that the rotated source centroid lands on the target
      // centroid.
      return Matrix3{c, -s, tx - (c * fx - s * fy), s, c, ty - (s * fx + c * fy), 0, 0, 1};
    }
    case MotionKind::Similarity:
      return fit_linear_motion(1, from.first(n), to.first(n));
    case MotionKind::Homography:
      return fit_linear_motion(2, from.first(n), to.first(n));
    case MotionKind::Translation:
    default: {  // codes beyond 3 fit as a translation
      if (n == 0) return std::nullopt;
      // The mean displacement is the least-squares shift: moves of 2 and 4 give 3.
      double dx = 0, dy = 0;
      for (size_t i = 0; i < n; ++i) dx += to[i][0] - from[i][0], dy += to[i][1] - from[i][1];
      const auto count = static_cast<double>(n);
      return Matrix3{1, 0, dx / count, 0, 1, dy / count, 0, 0, 1};
    }
  }
}

}  // namespace qv::algo
