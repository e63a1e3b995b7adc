// Median, Dust & Scratches, Minimum, Maximum and Offset against plain references and the values of
// small hand-made fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "kernel_tiles_fixture.hpp"

namespace qv::algo::rank_kernels_test {
namespace {

using geom::Rect;
using testing::at;
using testing::region_of;

float sample(const SourceRegion& r, int32_t x, int32_t y, uint32_t c) {
  if (!r.rect.contains(x, y)) return 0.0f;
  return r.samples[((y - r.rect.y0) * r.rect.width() + (x - r.rect.x0)) * r.channels + c];
}

// IEEE total order: -0 below +0, NaNs with the sign clear above +inf.
bool total_less(float a, float b) {
  auto key = [](float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
  };
  return key(a) < key(b);
}

// Median of the integer disc dx^2 + dy^2 <= r (r + 1) by sorting every neighbourhood.
Samples median_reference(const SourceRegion& in, const Rect& tile, int r, bool dust, float threshold) {
  Samples out;
  std::vector<float> gather;
  for (int32_t y = tile.y0; y < tile.y1; ++y)
    for (int32_t x = tile.x0; x < tile.x1; ++x)
      for (uint32_t c = 0; c < in.channels; ++c) {
        gather.clear();
        for (int dx = -r; dx <= r; ++dx)
          for (int dy = -r; dy <= r; ++dy)
            if (dx * dx + dy * dy <= r * (r + 1)) gather.push_back(sample(in, x + dx, y + dy, c));
        std::sort(gather.begin(), gather.end(), total_less);
        const float med = gather[gather.size() / 2];
        const float own = sample(in, x, y, c);
        out.push_back(dust && threshold / 255.0f >= std::fabs(own - med) ? own : med);
      }
  return out;
}

bool same_bits(const Samples& a, const Samples& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
  return true;
}

TEST(Median, MatchesSortedNeighbourhoodsExactly) {
  // 8-bit-like values with many ties, then continuous values with signed zeros, infinities and NaN.
  const float specials[] = {-0.0f,
                            0.0f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            -1.5f};
  const testing::Pattern quantised = [](int32_t x, int32_t y, uint32_t c) {
    return std::floor(testing::noise(x, y, c) * 6.0f) / 5.0f;
  };
  const testing::Pattern wild = [&](int32_t x, int32_t y, uint32_t c) {
    const float n = testing::noise(x, y, c, 3);
    return n < 0.2f ? specials[static_cast<int>(n * 30.0f)] : n;
  };
  // Exact 8-bit values, k / 255, as an 8-bit layer arrives; then the same with strays on some rows (-0,
  // one just above 1, values a step above a code, often enough to be medians) that must send the bands
  // around them down the general path while the others keep to the codes.
  const testing::Pattern codes = [](int32_t x, int32_t y, uint32_t c) {
    return std::floor(testing::noise(x, y, c, 5) * 255.999f) / 255.0f;
  };
  const testing::Pattern strays = [&](int32_t x, int32_t y, uint32_t c) {
    const float n = testing::noise(x, y, c, 7);
    if (y == 50 && n < 0.2f) return n < 0.1f ? -0.0f : std::nextafter(1.0f, 2.0f);
    return y >= 44 && y < 56 && n < 0.5f ? std::nextafter(codes(x, y, c), 2.0f) : codes(x, y, c);
  };
  // Tall enough for several row bands; wide enough that the continuous values give thousands of distinct
  // values per band.
  const Rect tile{3, 2, 45, 80};
  for (const testing::Pattern* p : {&quantised, &wild, &codes, &strays}) {
    // The region ends inside the neighbourhood of the tile's lower rows, so zeros enter there.
    const SourceRegion in = region_of({-2, -3, 51, 81}, 2, *p);
    for (int r : {1, 2, 5, 9}) {
      SCOPED_TRACE(r);
      EXPECT_TRUE(same_bits(apply_median(in, tile, static_cast<float>(r), false, 0.0f),
                            median_reference(in, tile, r, false, 0.0f)));
      for (float t : {0.0f, 30.0f, 255.0f})
        EXPECT_TRUE(same_bits(apply_median(in, tile, static_cast<float>(r), true, t),
                              median_reference(in, tile, r, true, t)))
            << "threshold " << t;
    }
  }
}

TEST(Median, ExactCodesGiveTheSameMedianForEveryChannelCount) {
  // Exact 8-bit values walk all channels of a band together; each channel count from one to five
  // (five goes channel by channel) must give every channel's own sorted-neighbourhood median. Smooth
  // values with grain put most of a step's updates into a few bins, as a photograph does.
  const testing::Pattern smooth = [](int32_t x, int32_t y, uint32_t c) {
    const float base = static_cast<float>((x / 3 + y / 2 + static_cast<int32_t>(c) * 40) % 200 + 20);
    return std::floor(base + testing::noise(x, y, c, 11) * 12.0f) / 255.0f;
  };
  const Rect tile{0, 0, 37, 70};
  for (uint32_t channels : {1u, 3u, 4u, 5u}) {
    const SourceRegion in = region_of({-4, -6, 41, 72}, channels, smooth);
    for (int r : {1, 5}) {
      SCOPED_TRACE(::testing::Message() << channels << " channels, radius " << r);
      EXPECT_TRUE(same_bits(apply_median(in, tile, static_cast<float>(r), false, 0.0f),
                            median_reference(in, tile, r, false, 0.0f)));
      EXPECT_TRUE(same_bits(apply_median(in, tile, static_cast<float>(r), true, 4.0f),
                            median_reference(in, tile, r, true, 4.0f)));
    }
  }
}

TEST(Median, SamplesOffTheCodesSendAFourChannelTileDownTheGeneralPath) {
  // Four channels read their codes a pixel at a time; a sample that is not exactly code / 255 must
  // refuse the whole tile wherever it lies, in the tile or reaching into it from the margin. 256 / 255
  // and 2 are quotients of a code too, but not of one that fits a byte.
  const testing::Pattern smooth = [](int32_t x, int32_t y, uint32_t c) {
    const float base = static_cast<float>((x / 3 + y / 2 + static_cast<int32_t>(c) * 40) % 200 + 20);
    return std::floor(base + testing::noise(x, y, c, 13) * 12.0f) / 255.0f;
  };
  const float strays[] = {-0.0f,          256.0f / 255.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                          -1.0f / 255.0f, std::nextafter(128.0f / 255.0f, 1.0f), 1e-30f};
  const Rect tile{0, 0, 24, 20};
  struct Spot {
    int32_t x, y;
    uint32_t c;
  };
  for (const Spot spot : {Spot{9, 6, 0}, Spot{-5, -4, 3}, Spot{18, 16, 2}}) {
    for (const float stray : strays) {
      SCOPED_TRACE(::testing::Message() << stray << " at " << spot.x << "," << spot.y << " channel " << spot.c);
      const SourceRegion in = region_of({-5, -5, 29, 25}, 4, [&](int32_t x, int32_t y, uint32_t c) {
        // A block of strays, so that it is the median of some neighbourhoods.
        const bool block = x >= spot.x && x < spot.x + 12 && y >= spot.y && y < spot.y + 12;
        return c == spot.c && block ? stray : smooth(x, y, c);
      });
      EXPECT_TRUE(same_bits(apply_median(in, tile, 5.0f, false, 0.0f), median_reference(in, tile, 5, false, 0.0f)));
    }
  }
}

TEST(Median, TallTilesOfCodesWalkInLongBandsThatFallBackOnTheirOwn) {
  // Exact codes go in long bands of rows; in a tile taller than one, a band holding a value off the
  // codes takes the general path while the bands above keep to the codes, and rows meet at the seams.
  const testing::Pattern tall = [](int32_t x, int32_t y, uint32_t c) {
    if (c == 1 && y >= 700 && y < 706 && x >= 2) return 0.5f + 1e-4f;
    return std::floor(testing::noise(x, y, c, 17) * 255.999f) / 255.0f;
  };
  const Rect tile{0, 0, 9, 1100};
  const SourceRegion in = region_of({-3, -3, 12, 1103}, 4, tall);
  EXPECT_TRUE(same_bits(apply_median(in, tile, 3.0f, false, 0.0f), median_reference(in, tile, 3, false, 0.0f)));
}

TEST(Median, RadiusRoundsHalfAwayFromZero) {
  const SourceRegion in =
      region_of({0, 0, 12, 12}, 1, [](int32_t x, int32_t y, uint32_t c) { return testing::noise(x, y, c); });
  const Rect tile{2, 2, 10, 10};
  EXPECT_EQ(apply_median(in, tile, 0.4f, false, 0.0f), crop_region(in, tile));
  EXPECT_EQ(apply_median(in, tile, 0.0f, true, 0.0f), crop_region(in, tile));
  EXPECT_EQ(apply_median(in, tile, 0.5f, false, 0.0f), median_reference(in, tile, 1, false, 0.0f));
  EXPECT_EQ(apply_median(in, tile, 1.49f, false, 0.0f), median_reference(in, tile, 1, false, 0.0f));
  EXPECT_EQ(apply_median(in, tile, 1.5f, false, 0.0f), median_reference(in, tile, 2, false, 0.0f));
}

TEST(Median, RemovesASpeckAndDustKeepsWhatIsNearTheMedian) {
  // A gentle ramp with one bright speck.
  const testing::Pattern ramp = [](int32_t x, int32_t y, uint32_t) {
    return (x == 6 && y == 5) ? 1.0f : 0.2f + 0.01f * static_cast<float>(x);
  };
  const SourceRegion in = region_of({0, 0, 14, 12}, 1, ramp);
  const Rect tile{3, 3, 10, 8};
  const Samples median = apply_median(in, tile, 1.0f, false, 0.0f);
  EXPECT_FLOAT_EQ(at(median, tile, 1, 6, 5, 0), 0.26f);
  // Threshold 20/255 covers the ramp's steps but not the speck: only the speck changes.
  const Samples dust = apply_median(in, tile, 1.0f, true, 20.0f);
  for (int32_t y = tile.y0; y < tile.y1; ++y)
    for (int32_t x = tile.x0; x < tile.x1; ++x)
      EXPECT_EQ(at(dust, tile, 1, x, y, 0), (x == 6 && y == 5) ? at(median, tile, 1, x, y, 0) : ramp(x, y, 0))
          << x << "," << y;
  // Threshold 0 replaces every sample that differs from its median: on a ramp, none of the inner ones.
  const Samples strict = apply_median(in, tile, 1.0f, true, 0.0f);
  EXPECT_EQ(strict, median);
}

TEST(Median, OutsideTheRegionCountsAsZero) {
  const SourceRegion in = region_of({0, 0, 6, 6}, 1, [](int32_t, int32_t, uint32_t) { return 1.0f; });
  const Rect tile{0, 0, 6, 6};
  const Samples out = apply_median(in, tile, 1.0f, false, 0.0f);
  EXPECT_EQ(at(out, tile, 1, 0, 0, 0), 0.0f);  // corner: 4 of 9 inside
  EXPECT_EQ(at(out, tile, 1, 3, 0, 0), 1.0f);  // edge: 6 of 9 inside
  EXPECT_EQ(at(out, tile, 1, 3, 3, 0), 1.0f);
}

// Minimum or maximum over the square of side 2 round(radius) + 1, or over the disc rows of half-width
// floor(sqrt(radius^2 - i^2) + 0.0001) for |i| <= floor(radius); NaN skipped, starting from the largest
// finite float.
Samples min_max_reference(const SourceRegion& in, const Rect& tile, float radius, bool maximum, bool round) {
  const float start = maximum ? -3.4028235e38f : 3.4028235e38f;
  const int reach = round ? static_cast<int>(std::floor(radius)) : static_cast<int>(std::lround(radius));
  Samples out;
  for (int32_t y = tile.y0; y < tile.y1; ++y)
    for (int32_t x = tile.x0; x < tile.x1; ++x)
      for (uint32_t c = 0; c < in.channels; ++c) {
        if (reach == 0) {
          out.push_back(sample(in, x, y, c));
          continue;
        }
        float best = start;
        for (int i = -reach; i <= reach; ++i) {
          const int g =
              round ? static_cast<int>(std::floor(
                          std::sqrt(std::max(radius * radius - static_cast<float>(i * i), 0.0f)) + 0.0001f))
                    : reach;
          for (int j = -g; j <= g; ++j) {
            const float v = sample(in, x + j, y + i, c);
            if (maximum ? v > best : v < best) best = v;
          }
        }
        out.push_back(best);
      }
  return out;
}

TEST(MinMax, MatchesPlainScansForSquaresAndDiscs) {
  const testing::Pattern p = [](int32_t x, int32_t y, uint32_t c) {
    const float n = testing::noise(x, y, c, 9);
    return n < 0.05f ? std::numeric_limits<float>::quiet_NaN() : n;
  };
  const SourceRegion in = region_of({-4, -4, 30, 23}, 2, p);
  const Rect tile{-1, 0, 27, 21};  // reaches past the region on every side for the larger radii
  // Discs past radius 16 go through planes of columns, the smaller ones row by row.
  for (float radius : {0.2f, 0.5f, 1.0f, 1.5f, 2.3f, 3.0f, 4.6f, 7.0f, 16.0f, 17.5f})
    for (bool maximum : {false, true})
      for (bool round : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << radius << (maximum ? " max" : " min") << (round ? " round" : " square"));
        const Samples got = apply_min_max(in, tile, radius, maximum, round);
        const Samples want = min_max_reference(in, tile, radius, maximum, round);
        ASSERT_EQ(got.size(), want.size());
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); ++i)
          differ += !(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i])));
        EXPECT_EQ(differ, 0u);
      }
}

TEST(MinMax, NeighbourhoodShapes) {
  // One bright pixel under Maximum draws the neighbourhood.
  const SourceRegion in = region_of(
      {0, 0, 9, 9}, 1, [](int32_t x, int32_t y, uint32_t) { return (x == 4 && y == 4) ? 1.0f : 0.0f; });
  const Rect tile{0, 0, 9, 9};
  auto lit = [&](float radius, bool round) {
    const Samples out = apply_min_max(in, tile, radius, true, round);
    int count = 0;
    for (float v : out) count += v == 1.0f;
    return count;
  };
  EXPECT_EQ(lit(0.2f, false), 1);
  EXPECT_EQ(lit(0.5f, false), 9);  // squareness rounds the radius
  EXPECT_EQ(lit(0.5f, true), 1);   // roundness floors it
  EXPECT_EQ(lit(1.0f, true), 5);   // a plus
  EXPECT_EQ(lit(1.5f, true), 9);   // the full 3 x 3
  EXPECT_EQ(lit(2.0f, false), 25);
  EXPECT_EQ(lit(2.0f, true), 13);  // half-widths 0, 1, 2, 1, 0... rows -2..2 of the disc of radius 2
}

TEST(Offset, MovesAndFillsByTheUndefinedAreasRule) {
  const Rect bounds{0, 0, 40, 8};
  const SourceRegion in = region_of(bounds, 2, [](int32_t x, int32_t y, uint32_t c) {
    return static_cast<float>(x + 100 * y + 1000 * static_cast<int>(c)) / 8000.0f;
  });
  const FilterContext ctx{bounds, raster::ColorMode::Grayscale, true};
  auto source = [&](int32_t x, int32_t y) { return sample(in, x, y, 0); };
  const Samples wrap = apply_offset(in, bounds, ctx, 10, 0, UndefinedAreas::Wrap);
  const Samples repeat = apply_offset(in, bounds, ctx, 10, 0, UndefinedAreas::Repeat);
  const Samples clear = apply_offset(in, bounds, ctx, 10, 0, UndefinedAreas::Transparent);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      EXPECT_EQ(at(wrap, bounds, 2, x, y, 0), x < 10 ? source(x + 30, y) : source(x - 10, y));
      EXPECT_EQ(at(repeat, bounds, 2, x, y, 0), x < 10 ? source(0, y) : source(x - 10, y));
      EXPECT_EQ(at(clear, bounds, 2, x, y, 0), x < 10 ? 0.0f : source(x - 10, y));
      EXPECT_EQ(at(clear, bounds, 2, x, y, 1), x < 10 ? 0.0f : sample(in, x - 10, y, 1));
    }
  // Whole turns and far moves.
  EXPECT_EQ(apply_offset(in, bounds, ctx, 80, -16, UndefinedAreas::Wrap), crop_region(in, bounds));
  const Samples far = apply_offset(in, bounds, ctx, 2000000003, -2000000005, UndefinedAreas::Wrap);
  EXPECT_EQ(at(far, bounds, 2, 0, 0, 0), source(37, 5));  // -2000000003 mod 40 = 37, 2000000005 mod 8 = 5
  const Samples pinned = apply_offset(in, bounds, ctx, -2147483647, 2147483647, UndefinedAreas::Repeat);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(at(pinned, bounds, 2, x, y, 0), source(39, 0));
  // Repeat has nothing to repeat from empty bounds.
  const FilterContext empty{{5, 5, 5, 9}, raster::ColorMode::Grayscale, true};
  for (float v : apply_offset(in, bounds, empty, 1, 1, UndefinedAreas::Repeat)) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace qv::algo::rank_kernels_test
