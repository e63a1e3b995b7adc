// The patch inpainter's bounded search against the plain one: the same bits on textures that tie
// often (quantised samples), on near-flat ones whose distances differ in the last bits, at the image's
// edges, with one and four channels, several patch radii and pyramids of one to three levels.
#include "algo/inpaint.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "algo/exact_remainder_p.hpp"
#include "algo/rank_select_p.hpp"
#include "base/hash.hpp"

namespace qv::algo::inpaint_test {
namespace {

enum class Texture { Quantised, NearFlat, Smooth, Huge, LastBits };

struct Case {
  std::string name;
  size_t w, h, ch;
  Texture texture;
  float hx, hy, radius;  // a disc-shaped hole
  InpaintParams params;
};

std::vector<float> texture(const Case& c) {
  std::vector<float> px(c.w * c.h * c.ch);
  uint64_t s = 0x1234 + c.w * 31 + c.ch;
  for (size_t y = 0; y < c.h; ++y)
    for (size_t x = 0; x < c.w; ++x)
      for (size_t k = 0; k < c.ch; ++k) {
        float& v = px[(y * c.w + x) * c.ch + k];
        const uint64_t z = base::splitmix64(s += 0x9E3779B97F4A7C15ull);
        switch (c.texture) {
          case Texture::Quantised:
            v = float((x * 7 + y * 13 + k * 29 + (z & 3)) % 16) / 16.0f;
            break;
          case Texture::NearFlat:
            v = 0.5f + float(z % 1024) * 1e-7f;
            break;
          case Texture::Smooth:
            v = 0.5f + 0.4f * std::sin(float(x) * 0.11f + float(k)) * std::cos(float(y) * 0.07f);
            break;
          case Texture::Huge:
            v = float(z % 1000) * 1e17f;
            break;
          // A checkerboard whose squares differ only in their last bits: candidates of one phase tie to
          // within a rounding, where the order of the additions decides.
          case Texture::LastBits:
            v = ((x + y) % 2 ? 1.0f : 0.25f) - float(z % 8) * 0x1p-24f;
            break;
        }
      }
  return px;
}

std::vector<uint8_t> disc(const Case& c) {
  std::vector<uint8_t> m(c.w * c.h, 0);
  for (size_t y = 0; y < c.h; ++y)
    for (size_t x = 0; x < c.w; ++x)
      m[y * c.w + x] = std::hypot(float(x) - c.hx, float(y) - c.hy) < c.radius ? 1 : 0;
  return m;
}

TEST(Inpaint, BoundedSearchGivesThePlainSearchsBits) {
  const Case cases[] = {
      {"spot-like, many ties", 120, 120, 4, Texture::Quantised, 60, 60, 14, {6, 12, 3, 3, 96, 1}},
      {"near-flat, last-bit differences", 64, 64, 1, Texture::NearFlat, 30, 34, 9, {3, 4, 2, 2, 96, 7}},
      {"last-bit checkerboard", 64, 64, 1, Texture::LastBits, 31, 33, 10, {2, 6, 2, 3, 96, 4}},
      {"last-bit checkerboard, three channels", 56, 48, 3, Texture::LastBits, 28, 20, 7, {1, 6, 2, 3, 96, 8}},
      {"hole on the edge", 70, 50, 3, Texture::Smooth, 2, 25, 10, {1, 4, 2, 2, 96, 3}},
      {"corner hole, radius 0 as 1", 40, 40, 2, Texture::Quantised, 0, 0, 7, {0, 3, 1, 2, 96, 5}},
      {"three levels over the pool's threshold",
       200,
       180,
       4,
       Texture::Smooth,
       90,
       100,
       33,
       {3, 6, 2, 2, 96, 11}},
      {"light finer levels", 220, 220, 3, Texture::Quantised, 110, 110, 70, {2, 4, 2, 2, 40, 2}},
      {"samples too large for the bound", 48, 48, 3, Texture::Huge, 24, 24, 6, {2, 3, 2, 2, 96, 9}},
      // Patch rows of up to 84 samples, many cut short by the left edge: the counts of 16-sample steps
      // up to the long rows' loop.
      {"long patch rows by the edge", 90, 80, 4, Texture::Quantised, 12, 40, 9, {10, 3, 1, 2, 96, 6}},
  };
  using raster::VectorLevel;
  for (const Case& c : cases) {
    const std::vector<float> px = texture(c);
    const std::vector<uint8_t> hole = disc(c);
    const InpaintOutcome plain =
        inpaint_multiscale(c.w, c.h, c.ch, px, hole, c.params, {}, PatchSearch::Plain, VectorLevel::Scalar);
    ASSERT_EQ(plain.status, InpaintStatus::Filled) << c.name;
    size_t changed = 0;
    for (size_t i = 0; i < px.size(); ++i) {
      if (!hole[i / c.ch]) {
        ASSERT_EQ(plain.pixels[i], px[i]) << c.name << " changed a known sample";
      }
      changed += plain.pixels[i] != px[i];
    }
    EXPECT_GT(changed, 0u) << c.name << " filled nothing";
    // Rows that never wait spinning for the row above are put aside and resumed by it, everywhere.
    for (const int64_t wait : {kRowWaitNs, int64_t{0}})
      for (const VectorLevel level : {VectorLevel::Scalar, VectorLevel::Avx2, VectorLevel::Avx512}) {
        if (level > raster::best_vector_level() || (wait == 0 && level != raster::best_vector_level())) continue;
        const InpaintOutcome fast =
            inpaint_multiscale(c.w, c.h, c.ch, px, hole, c.params, {}, PatchSearch::Bounded, level, wait);
        ASSERT_EQ(fast.status, plain.status) << c.name;
        ASSERT_EQ(fast.pixels.size(), plain.pixels.size()) << c.name;
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < px.size(); ++i)
          if (std::memcmp(&fast.pixels[i], &plain.pixels[i], sizeof(float)) != 0 && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << c.name << " at level " << int(level) << ", row wait " << wait
                              << " ns: first at sample " << first;
      }
  }
}

// The search's remainders by multiplication against the division: the divisors a search radius can
// give (odd, 3 up to 2^32 - 1) and others up to the largest, with numerators at the ends of the range
// and around multiples of the divisor.
TEST(Inpaint, RemaindersByMultiplicationAreTheDivisionsOnes) {
  const uint64_t divisors[] = {2, 3, 5, 7, 13, 105, 665, 1u << 16, 0xFFFFFFFFull, 0x100000001ull,
                               1ull << 63, (1ull << 63) + 1, ~0ull - 1, ~0ull};
  for (const uint64_t d : divisors) {
    const detail::ExactRemainder rem(d);
    std::vector<uint64_t> zs = {
        0, 1, d - 1, d, ~0ull, ~0ull - 1, ~0ull - d, (~0ull / d) * d, (~0ull / d) * d - 1};
    uint64_t s = d;
    for (int k = 0; k < 2000; ++k) zs.push_back(base::splitmix64(s += 0x9E3779B97F4A7C15ull));
    for (const uint64_t z : zs) ASSERT_EQ(rem(z), z % d) << z << " mod " << d;
  }
}

// The rank selection by top bits against a full sort: values in one bucket, ones that differ only in
// their last bits, and ones spread over many exponents, with runs of equal values, subnormals and the
// largest finite float, at every rank.
TEST(Inpaint, RankSelectionByTopBitsIsTheSortsRank) {
  uint64_t s = 7;
  auto next = [&] { return base::splitmix64(s += 0x9E3779B97F4A7C15ull); };
  const struct {
    const char* name;
    std::vector<float> values;
  } cases[] = {
      {"one value", {0.25f}},
      {"equal runs", {3.0f, 1.0f, 3.0f, 3.0f, 1.0f, 2.0f, 2.0f, 3.0f}},
      {"one bucket", [&] {
         std::vector<float> v;
         for (int k = 0; k < 500; ++k) v.push_back(1.0f + float(next() % 64) / 256.0f);
         return v;
       }()},
      {"last bits only", [&] {
         std::vector<float> v;
         for (int k = 0; k < 300; ++k) v.push_back(std::bit_cast<float>(0x3F800000u + uint32_t(next() % 200)));
         return v;
       }()},
      {"many exponents", [&] {
         std::vector<float> v;
         for (int k = 0; k < 2000; ++k) v.push_back(std::bit_cast<float>(uint32_t(next() % 0x7F800000u)));
         v.push_back(std::numeric_limits<float>::max());
         v.push_back(std::numeric_limits<float>::denorm_min());
         return v;
       }()},
  };
  std::vector<uint32_t> bucket;
  for (const auto& [name, values] : cases) {
    std::vector<uint32_t> bits;
    for (const float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < sorted.size(); ++k)
      ASSERT_EQ(std::bit_cast<uint32_t>(detail::kth_smallest_nonnegative(bits, k, bucket)),
                std::bit_cast<uint32_t>(sorted[k]))
          << name << " rank " << k;
  }
}

// The filled bits are pinned, so that a change to how the work is split or scheduled (and to the level
// setup both searches share) shows as a change of result: a spot the size of a 50 px heal stroke's on
// a striped texture, a hole at the image's edge with patch radius 1 (where an unset match of a coarser
// level names a real source), and a hole wide enough for light finer levels.
TEST(Inpaint, FilledBitsArePinned) {
  const struct {
    Case c;
    uint64_t hash;
  } pins[] = {
      {{"spot stroke", 332, 332, 4, Texture::Quantised, 166, 166, 29, {6, 12, 3, 3, 96, 1}},
       0x1961ac5711cb237bull},
      {{"edge hole, radius 1", 90, 70, 3, Texture::Smooth, 1, 30, 12, {1, 4, 2, 2, 96, 3}},
       0xb43064cac9ff97fcull},
      {{"light finer levels", 220, 220, 3, Texture::Quantised, 110, 110, 70, {2, 4, 2, 2, 40, 2}},
       0xf4973570640c8a07ull},
  };
  // On one thread the search runs in scan order instead of as a wavefront: the same bits.
  for (const bool one_thread : {false, true}) {
    std::optional<tbb::global_control> limit;
    if (one_thread) limit.emplace(tbb::global_control::max_allowed_parallelism, 1);
    for (const auto& [c, hash] : pins) {
      const std::vector<float> px = texture(c);
      const InpaintOutcome out = inpaint_multiscale(c.w, c.h, c.ch, px, disc(c), c.params, {});
      ASSERT_EQ(out.status, InpaintStatus::Filled) << c.name;
      const uint64_t got = base::fnv1a64(
          {reinterpret_cast<const uint8_t*>(out.pixels.data()), out.pixels.size() * sizeof(float)});
      EXPECT_EQ(got, hash) << c.name << (one_thread ? " on one thread" : "");
    }
  }
}

TEST(Inpaint, BoundedSearchStopsOnCancelAndFindsNoSourceAsThePlainOne) {
  const Case c{"", 60, 60, 3, Texture::Smooth, 30, 30, 8, {3, 4, 2, 2, 96, 1}};
  const std::vector<float> px = texture(c);
  std::atomic<int> calls = 0;
  const InpaintHooks stop{[&] { return ++calls > 40; }, {}};
  for (const PatchSearch search : {PatchSearch::Plain, PatchSearch::Bounded}) {
    calls = 0;
    EXPECT_EQ(
        inpaint_multiscale(c.w, c.h, c.ch, px, disc(c), c.params, stop, search, raster::best_vector_level())
            .status,
        InpaintStatus::Cancelled);
    std::vector<uint8_t> all(c.w * c.h, 1);
    all[0] = 0;
    EXPECT_EQ(
        inpaint_multiscale(c.w, c.h, c.ch, px, all, c.params, {}, search, raster::best_vector_level()).status,
        InpaintStatus::NoSource);
  }
}

// A cancel met at any point, from the pyramid to the last vote, ends the call as cancelled while the
// tasks that make the finer levels' buffers and maps, or a level's first hole values, may still be
// running.
TEST(Inpaint, CancelAtAnyStageEndsTheCall) {
  const Case c{"", 200, 180, 4, Texture::Smooth, 90, 100, 33, {3, 6, 2, 2, 96, 11}};
  const std::vector<float> px = texture(c);
  const std::vector<uint8_t> hole = disc(c);
  std::atomic<int> calls = 0;
  const InpaintHooks count{[&] { return ++calls < 0; }, {}};
  ASSERT_EQ(inpaint_multiscale(c.w, c.h, c.ch, px, hole, c.params, count).status, InpaintStatus::Filled);
  const int total = calls;
  ASSERT_GT(total, 16);
  // The count of calls depends a little on how the pool splits the work: the last ones are left out.
  for (const int at : {0, 1, 2, 5, total / 8, total / 4, total / 2}) {
    calls = 0;
    const InpaintHooks stop{[&] { return ++calls > at; }, {}};
    EXPECT_EQ(inpaint_multiscale(c.w, c.h, c.ch, px, hole, c.params, stop).status, InpaintStatus::Cancelled)
        << "cancelled after " << at << " of " << total << " calls";
  }
}

}  // namespace
}  // namespace qv::algo::inpaint_test
