// The ink trap against a plain windowed maximum, and the small cases that show what it is for.
#include "algo/trap_inks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace qv::algo::trap_inks_test {
namespace {

// The rule written out: each inked pixel takes, per ink, the largest value in the clipped square.
std::vector<float> reference_trap(const std::vector<float>& in, int w, int h, int ch, int r) {
  std::vector<float> out = in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float* p = &in[(size_t(y) * w + x) * ch];
      if (!(p[0] > 1e-4f || p[1] > 1e-4f || p[2] > 1e-4f || p[3] > 1e-4f)) continue;
      for (int c = 0; c < 4; ++c) {
        float m = p[c];
        for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
          for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx)
            m = std::max(m, in[(size_t(yy) * w + xx) * ch + c]);
        out[(size_t(y) * w + x) * ch + c] = m;
      }
    }
  return out;
}

TEST(TrapInks, MatchesTheWindowedMaximumForEveryWindowLength) {
  struct Case {
    int w, h, ch, r;
  };
  // Direct windows (r <= 2), block extremes (r >= 3), a width past the canvas, single rows and columns,
  // widths that leave a partial strip or band, and an alpha channel that must stay as it is.
  const Case cases[] = {{13, 7, 4, 1},  {13, 7, 5, 2},  {13, 7, 4, 3},   {40, 21, 5, 6}, {17, 33, 4, 40},
                        {1, 19, 4, 2},  {23, 1, 5, 5},  {37, 29, 4, 1000}, {1, 1, 4, 3},
                        {150, 9, 4, 1}, {70, 12, 5, 2}, {2, 2, 4, 1}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::bernoulli_distribution blank(0.3);
  for (const Case& c : cases) {
    std::vector<float> px(size_t(c.w) * c.h * c.ch);
    for (size_t i = 0; i < px.size(); i += c.ch) {
      const bool none = blank(rng);
      for (int k = 0; k < c.ch; ++k) px[i + k] = (none && k < 4) ? 0.0f : value(rng);
    }
    const std::vector<float> want = reference_trap(px, c.w, c.h, c.ch, c.r);
    trap_inks(px, c.w, c.h, c.ch, c.r);
    EXPECT_EQ(px, want) << c.w << "x" << c.h << " ch " << c.ch << " r " << c.r;
  }
}

TEST(TrapInks, OnlyInkedPixelsTakeUpTheirNeighboursInks) {
  // One row: white, cyan, magenta, yellow, white (CMYK).
  std::vector<float> px = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  trap_inks(px, 5, 1, 4, 1);
  const std::vector<float> want = {0, 0, 0, 0,  // white stays white beside cyan
                                   1, 1, 0, 0,  // cyan gains magenta
                                   1, 1, 1, 0,  // magenta gains cyan and yellow
                                   0, 1, 1, 0,  // yellow gains magenta
                                   0, 0, 0, 0};
  EXPECT_EQ(px, want);
}

TEST(TrapInks, NothingHappensWithoutInksWidthOrRoom) {
  const std::vector<float> grey = {0.5f, 0.2f, 0.7f, 0.1f, 0.9f, 0.3f};
  std::vector<float> px = grey;
  trap_inks(px, 2, 1, 3, 4);  // three channels: no inks to trap
  EXPECT_EQ(px, grey);
  std::vector<float> cmyk = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0};
  const std::vector<float> before = cmyk;
  trap_inks(cmyk, 2, 1, 4, 0);
  EXPECT_EQ(cmyk, before);
  trap_inks(cmyk, 4, 1, 4, 1);  // the buffer is shorter than the canvas it claims
  EXPECT_EQ(cmyk, before);
}

}  // namespace
}  // namespace qv::algo::trap_inks_test
