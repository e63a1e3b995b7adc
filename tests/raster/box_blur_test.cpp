// The running box mean against a plain one-window-at-a-time reference, bit for bit, in each of its
// three arithmetics, and the box widths of the three-box Gaussian.
#include "raster/box_blur.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qv::raster::box_blur_test {
namespace {

// One line, pixel by pixel: the sum over -r..r with the ends repeated, then one pixel in and one out
// per step, in the accumulator type, turned into a mean as `sum` says.
template <class Acc>
std::vector<float> reference_line(const std::vector<float>& in, int64_t n, uint32_t ch, int64_t r,
                                  bool divide, bool narrow = false) {
  std::vector<float> out(in.size());
  auto at = [&](int64_t x, uint32_t c) {
    return in[static_cast<size_t>(std::clamp<int64_t>(x, 0, n - 1)) * ch + c];
  };
  const Acc k = divide ? static_cast<Acc>(2 * r + 1) : static_cast<Acc>(1) / static_cast<Acc>(2 * r + 1);
  for (uint32_t c = 0; c < ch; ++c) {
    Acc s = 0;
    for (int64_t j = -r; j <= r; ++j) s += static_cast<Acc>(at(j, c));
    for (int64_t x = 0; x < n; ++x) {
      out[static_cast<size_t>(x) * ch + c] = static_cast<float>(divide ? s / k : s * k);
      s += narrow ? static_cast<Acc>(at(x + r + 1, c) - at(x - r, c))
                  : static_cast<Acc>(at(x + r + 1, c)) - static_cast<Acc>(at(x - r, c));
    }
  }
  return out;
}

// `count` lines of n pixels of `ch` samples in [-0.2, 1.3), outputs preset to -7, and their pointers.
struct Lines {
  std::vector<std::vector<float>> in, out;
  std::vector<const float*> src;
  std::vector<float*> dst;
  Lines(size_t count, int64_t n, uint32_t ch, std::mt19937& rng) : in(count), out(count) {
    std::uniform_real_distribution<float> d(-0.2f, 1.3f);
    for (size_t i = 0; i < count; ++i) {
      in[i].resize(static_cast<size_t>(n) * ch);
      for (float& v : in[i]) v = d(rng);
      out[i].assign(in[i].size(), -7.0f);
      src.push_back(in[i].data());
      dst.push_back(out[i].data());
    }
  }
};

TEST(BoxMeanLines, MatchesThePlainRunningSumBitForBit) {
  std::mt19937 rng(41);
  struct Mode {
    BoxSum sum;
    bool f64, divide, narrow = false;
  } modes[] = {{BoxSum::F32Scaled, false, false},
               {BoxSum::F64Scaled, true, false},
               {BoxSum::F32Divided, false, true},
               {BoxSum::F64Divided, true, true},
               {BoxSum::F64DividedNarrowStep, true, true, true}};
  // Channel counts with their own paths (1 to 5, the vector ones of f64 sums at 2 and 4) and the
  // general one (6, 13); lines shorter than the radius; line counts that leave groups of four with tails.
  struct Shape {
    int64_t n;
    uint32_t ch, r;
    size_t count;
  } shapes[] = {{17, 1, 3, 9}, {40, 2, 5, 4}, {23, 3, 1, 7}, {31, 4, 4, 10}, {12, 5, 2, 3},
                {19, 6, 3, 5}, {9, 13, 2, 2}, {3, 4, 10, 6}, {1, 3, 2, 1},   {64, 4, 0, 5}};
  for (const Mode& m : modes)
    for (const Shape& s : shapes) {
      Lines l(s.count, s.n, s.ch, rng);
      auto& [in, out, src, dst] = l;
      box_mean_lines(src.data(), dst.data(), s.count, s.n, s.ch, s.r, m.sum);
      for (size_t i = 0; i < s.count; ++i) {
        const std::vector<float> want = m.f64 ? reference_line<double>(in[i], s.n, s.ch, s.r, m.divide, m.narrow)
                                              : reference_line<float>(in[i], s.n, s.ch, s.r, m.divide);
        ASSERT_EQ(out[i], want) << static_cast<int>(m.sum) << " n" << s.n << " ch" << s.ch << " r" << s.r
                                << " line " << i;
      }
    }
}

// The plane passes against the line kernel they stand for: every row as its own line, and the columns
// as the plane taken for one line of `height` pixels of `width` samples, bit for bit in each
// arithmetic; the columns also against the plain running sum down each column. Widths cross the strips
// the column pass works in, heights are shorter than the radius, heights of eight rows and more take the
// rows eight at a time (with rows left over, rows shorter than the window and rows whose middle leaves
// pixels after the groups of eight), and every output sample is written.
TEST(BoxMeanPlane, RowsAndColumnsAreTheLineKernelBitForBit) {
  std::mt19937 rng(47);
  struct Mode {
    BoxSum sum;
    bool f64, divide, plain;  // plain: the running sum of reference_line is this arithmetic
  } modes[] = {{BoxSum::F32Scaled, false, false, true},
               {BoxSum::F64Scaled, true, false, true},
               {BoxSum::F32Divided, false, true, true},
               {BoxSum::F64Divided, true, true, true},
               {BoxSum::F64DividedNarrowStep, true, true, false}};
  struct Shape {
    size_t w, h;
    uint32_t r;
  } shapes[] = {{1, 1, 0},   {1, 9, 3},    {7, 1, 2},    {13, 5, 8},   {37, 40, 1}, {1100, 6, 4},
                {2049, 3, 1}, {530, 17, 0}, {301, 19, 15}, {70, 8, 40}, {23, 16, 7}, {16, 9, 3}};
  std::uniform_real_distribution<float> d(-0.2f, 1.3f);
  for (const Mode& m : modes)
    for (const Shape& s : shapes) {
      std::vector<float> in(s.w * s.h);
      // Samples of very different sizes, so a sum taken in another order or type shows in the bits.
      for (size_t i = 0; i < in.size(); ++i) in[i] = d(rng) * (i % 7 == 0 ? 3000.0f : 1.0f);
      std::vector<float> rows(in.size(), -7.0f), cols(in.size(), -7.0f);
      box_mean_plane_rows(in.data(), rows.data(), s.w, s.h, s.r, m.sum);
      box_mean_plane_columns(in.data(), cols.data(), s.w, s.h, s.r, m.sum);
      std::vector<float> want_rows(in.size(), -7.0f), want_cols(in.size(), -7.0f);
      for (size_t y = 0; y < s.h; ++y) {
        const float* src = in.data() + y * s.w;
        float* dst = want_rows.data() + y * s.w;
        box_mean_lines(&src, &dst, 1, static_cast<int64_t>(s.w), 1, s.r, m.sum);
      }
      const float* src = in.data();
      float* dst = want_cols.data();
      box_mean_lines(&src, &dst, 1, static_cast<int64_t>(s.h), static_cast<uint32_t>(s.w), s.r, m.sum);
      const std::string where = "sum " + std::to_string(static_cast<int>(m.sum)) + " " + std::to_string(s.w) +
                                "x" + std::to_string(s.h) + " r" + std::to_string(s.r);
      ASSERT_EQ(rows, want_rows) << where;
      ASSERT_EQ(cols, want_cols) << where;
      // The same columns on one thread between planes with rows of other lengths (a strip cut from a
      // wider plane, written into another); the padding is left alone.
      const size_t in_stride = s.w + 3, out_stride = s.w + 5;
      std::vector<float> padded(in_stride * s.h, 99.0f), strided(out_stride * s.h, -7.0f);
      for (size_t y = 0; y < s.h; ++y) std::copy_n(in.data() + y * s.w, s.w, padded.data() + y * in_stride);
      box_mean_columns(padded.data(), in_stride, strided.data(), out_stride, s.w, s.h, s.r, m.sum);
      for (size_t y = 0; y < s.h; ++y)
        for (size_t x = 0; x < out_stride; ++x)
          ASSERT_EQ(strided[y * out_stride + x], x < s.w ? cols[y * s.w + x] : -7.0f) << where << " at " << x << "," << y;
      if (!m.plain) continue;
      for (size_t x = 0; x < s.w; ++x) {
        std::vector<float> column(s.h);
        for (size_t y = 0; y < s.h; ++y) column[y] = in[y * s.w + x];
        const std::vector<float> mean = m.f64 ? reference_line<double>(column, int64_t(s.h), 1, s.r, m.divide)
                                              : reference_line<float>(column, int64_t(s.h), 1, s.r, m.divide);
        for (size_t y = 0; y < s.h; ++y)
          ASSERT_EQ(cols[y * s.w + x], mean[y]) << where << " at " << x << "," << y;
      }
    }
}

// The column pass taken a row at a time from rows wherever they lie (a ring, here every row in a buffer
// of its own) gives box_mean_columns' values bit for bit, in each arithmetic.
TEST(BoxColumnWalk, StepsAreTheColumnPassBitForBit) {
  std::mt19937 rng(53);
  std::uniform_real_distribution<float> d(-0.2f, 1.3f);
  struct Shape {
    size_t n, h;
    uint32_t r;
  } shapes[] = {{1, 1, 1}, {5, 3, 4}, {130, 40, 3}, {64, 9, 30}, {17, 200, 12}};
  for (const BoxSum sum : {BoxSum::F32Scaled, BoxSum::F64Scaled, BoxSum::F32Divided, BoxSum::F64Divided,
                           BoxSum::F64DividedNarrowStep})
    for (const Shape& s : shapes) {
      std::vector<std::vector<float>> rows(s.h, std::vector<float>(s.n));
      std::vector<float> plane;
      for (auto& row : rows) {
        for (size_t i = 0; i < s.n; ++i) row[i] = d(rng) * (i % 5 == 0 ? 900.0f : 1.0f);
        plane.insert(plane.end(), row.begin(), row.end());
      }
      std::vector<float> want(plane.size());
      box_mean_columns(plane.data(), s.n, want.data(), s.n, s.n, s.h, s.r, sum);
      const auto at = [&](int64_t y) { return rows[size_t(std::clamp<int64_t>(y, 0, int64_t(s.h) - 1))].data(); };
      BoxColumnWalk walk(sum, s.r, s.n);
      std::vector<const float*> window;
      for (int64_t j = -int64_t{s.r}; j <= int64_t{s.r}; ++j) window.push_back(at(j));
      walk.start(window.data());
      std::vector<float> got(plane.size(), -7.0f);
      for (size_t y = 0; y < s.h; ++y)
        walk.step(at(int64_t(y) + s.r + 1), at(int64_t(y) - s.r), got.data() + y * s.n);
      ASSERT_EQ(got, want) << static_cast<int>(sum) << " " << s.n << "x" << s.h << " r" << s.r;
    }
}

TEST(BoxMeanLines, TheThreeArithmeticsDifferWhereTheyShould) {
  // 0.1 repeated: the f32 sum times 1/7 and the f32 sum divided by 7 part company somewhere, the f64
  // sum holds the exact mean of the f32 inputs best.
  std::vector<float> in(200);
  for (size_t i = 0; i < in.size(); ++i) in[i] = 0.1f * static_cast<float>(i % 13);
  std::vector<float> scaled(in.size()), divided(in.size()), wide(in.size());
  const float* src = in.data();
  float* d[3] = {scaled.data(), divided.data(), wide.data()};
  box_mean_lines(&src, &d[0], 1, 200, 1, 3, BoxSum::F32Scaled);
  box_mean_lines(&src, &d[1], 1, 200, 1, 3, BoxSum::F32Divided);
  box_mean_lines(&src, &d[2], 1, 200, 1, 3, BoxSum::F64Scaled);
  EXPECT_NE(scaled, divided);
  for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(scaled[i], wide[i], 1e-5f) << i;
}

// One window at a time, as the anchored box defines it: the window of pixel x starts at j = x - r;
// within the block of 2r + 1 (absolute positions) holding j it is that block, or the block's end from
// its last pixel backwards plus the next block's start from its first pixel forwards.
std::vector<float> anchored_reference(const std::vector<float>& in, int64_t n, uint32_t ch, int64_t r,
                                      int64_t origin) {
  std::vector<float> out(in.size(), 0.0f);
  const int64_t width = 2 * r + 1;
  const float f = 1.0f / static_cast<float>(width);
  for (int64_t x = r; x + r < n; ++x)
    for (uint32_t c = 0; c < ch; ++c) {
      auto v = [&](int64_t i) { return in[static_cast<size_t>(i) * ch + c]; };
      const int64_t j = x - r, bs = j - anchored_block_offset(origin + j, width);
      float end = 0.0f, start = 0.0f;
      for (int64_t i = bs + width - 1; i >= j; --i) end += v(i);
      if (j == bs) {
        out[static_cast<size_t>(x) * ch + c] = end * f;
        continue;
      }
      for (int64_t i = bs + width; i <= x + r; ++i) start += v(i);
      out[static_cast<size_t>(x) * ch + c] = (end + start) * f;
    }
  return out;
}

// The anchored box against its one-window reference bit for bit, for every channel path, group tails,
// lines shorter than a window, and origins on both sides of zero; a line cut out of a longer one (with
// its own origin) gives the longer line's bits wherever the window fits; and the means are the true
// ones to f32 rounding.
TEST(BoxMeanLinesAnchored, DependsOnlyOnTheWindowAndWhereItLies) {
  std::mt19937 rng(43);
  struct Shape {
    int64_t n;
    uint32_t ch, r;
    size_t count;
    int64_t origin;
  } shapes[] = {{57, 1, 3, 9, 0},    {40, 2, 5, 4, -13}, {63, 3, 1, 7, 5},    {71, 4, 4, 10, -1},
                {32, 5, 2, 3, 1000}, {29, 6, 3, 5, -7},  {19, 13, 2, 2, 2},   {8, 4, 10, 6, 3},
                {21, 3, 10, 1, -10}, {64, 4, 0, 5, 9},   {200, 4, 17, 8, -35}};
  for (const Shape& s : shapes) {
    Lines l(s.count, s.n, s.ch, rng);
    auto& [in, out, src, dst] = l;
    box_mean_lines_anchored(src.data(), dst.data(), s.count, s.n, s.ch, s.r, s.origin);
    for (size_t i = 0; i < s.count; ++i) {
      ASSERT_EQ(out[i], anchored_reference(in[i], s.n, s.ch, s.r, s.origin))
          << "n" << s.n << " ch" << s.ch << " r" << s.r << " origin " << s.origin << " line " << i;
      const int64_t r = s.r;
      for (int64_t x = r; x + r < s.n; ++x)
        for (uint32_t c = 0; c < s.ch; ++c) {
          double sum = 0;
          for (int64_t k = x - r; k <= x + r; ++k) sum += in[i][static_cast<size_t>(k) * s.ch + c];
          ASSERT_NEAR(out[i][static_cast<size_t>(x) * s.ch + c], sum / double(2 * r + 1), 4e-6);
        }
    }
    // Pieces of the first line starting at every offset of a block.
    const int64_t r = s.r;
    for (int64_t a = 0; a <= 2 * r + 1 && a < s.n; ++a) {
      const int64_t len = s.n - a;
      std::vector<float> piece(out[0].size());
      const float* from = in[0].data() + a * s.ch;
      float* to = piece.data();
      box_mean_lines_anchored(&from, &to, 1, len, s.ch, s.r, s.origin + a);
      for (int64_t x = a + r; x + r < s.n; ++x)
        for (uint32_t c = 0; c < s.ch; ++c)
          ASSERT_EQ(piece[static_cast<size_t>(x - a) * s.ch + c], out[0][static_cast<size_t>(x) * s.ch + c])
              << "n" << s.n << " r" << r << " cut at " << a << " x " << x;
    }
  }
}

// A NaN or an infinity stays within the windows that hold it: a running sum would carry it (as
// inf - inf) into every later window of the line, and how far it reached would depend on where the
// line began.
TEST(BoxMeanLinesAnchored, ANonFiniteSampleReachesOnlyItsWindows) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    std::vector<float> in(60, 0.5f), out(60);
    in[9] = bad;
    const float* src = in.data();
    float* dst = out.data();
    box_mean_lines_anchored(&src, &dst, 1, 60, 1, 3, -4);
    for (int64_t x = 3; x < 57; ++x) {
      if (x >= 6 && x <= 12)
        EXPECT_FALSE(std::isfinite(out[static_cast<size_t>(x)])) << x;
      else
        EXPECT_NEAR(out[static_cast<size_t>(x)], 0.5f, 1e-6f) << bad << " at " << x;
    }
  }
}

TEST(GaussianBoxes, WidthsAndRadii) {
  struct Case {
    float sigma;
    double width;
    std::array<uint32_t, 3> radii;
  } cases[] = {
      {1.0f, 2.0, {0, 0, 1}},     // ideal 2 made odd: widths 1, 1, 3
      {4.0001f, 8.0, {3, 4, 4}},  //
      {5.0f, 10.0, {4, 4, 5}},    //
      {10.0f, 20.0, {9, 9, 10}},  //
      {0.0f, 1.0, {0, 0, 0}},     //
      {-3.0f, 6.0, {2, 2, 3}},    // the width depends on sigma squared
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gaussian_box_width(c.sigma), c.width) << c.sigma;
    EXPECT_EQ(gaussian_box_radii(c.sigma), c.radii) << c.sigma;
  }
  EXPECT_TRUE(std::isnan(gaussian_box_width(NAN)));
  EXPECT_EQ(gaussian_box_radii(NAN), (std::array<uint32_t, 3>{1, 1, 1}));
  // A width past the i32 range saturates there (2^31 - 1, so every box is the wider one).
  EXPECT_EQ(gaussian_box_radii(1e30f), (std::array<uint32_t, 3>{1073741824, 1073741824, 1073741824}));
}

}  // namespace
}  // namespace qv::raster::box_blur_test
