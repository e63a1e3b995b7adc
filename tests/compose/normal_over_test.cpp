// The vector Normal-over rows (over a destination, and the first layer over transparency) against the
// scalar ones and against composite() itself, on every byte value of every channel, odd row lengths,
// transparent and NaN destinations.
#include "compose/normal_over.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "compose/pixel.hpp"

namespace qv::compose::normal_over_test {
namespace {

TEST(NormalOverRgba8, VectorRowHasTheBitsOfTheScalarRowAndOfComposite) {
  // Every source alpha, colours that walk through the byte range, and destinations that are opaque,
  // partial, transparent, negative or NaN; row lengths that leave a tail for the scalar remainder.
  const size_t n = 256 * 3 + 1;
  std::vector<uint8_t> src(4 * n);
  std::vector<float> dst(4 * n);
  const float specials[] = {0.0f, 1.0f, 0.5f, 1e-30f, -0.25f, std::numeric_limits<float>::quiet_NaN()};
  for (size_t j = 0; j < n; ++j) {
    src[4 * j + 0] = static_cast<uint8_t>(j * 7);
    src[4 * j + 1] = static_cast<uint8_t>(j * 13 + 5);
    src[4 * j + 2] = static_cast<uint8_t>(255 - j);
    src[4 * j + 3] = static_cast<uint8_t>(j);
    dst[4 * j + 0] = static_cast<float>(j % 17) / 16.0f;
    dst[4 * j + 1] = 0.3f;
    dst[4 * j + 2] = static_cast<float>(j % 5) / 4.0f;
    dst[4 * j + 3] = specials[(j / 256) % 6 == 0 ? j % 6 : (j / 256) % 6];
  }
  for (float opacity : {1.0f, 0.37f, 0.0f, 2.0f}) {
    for (size_t len : {n, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{255}}) {
      std::vector<float> slow = dst;
      normal_over_rgba8_scalar(slow.data(), src.data(), len, opacity);
      for (VectorLevel level : {VectorLevel::Avx2, VectorLevel::Avx512}) {
        if (level > best_vector_level()) continue;
        std::vector<float> fast = dst;
        normal_over_rgba8(fast.data(), src.data(), len, opacity, level);
        ASSERT_EQ(std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(float)), 0)
            << "opacity " << opacity << " length " << len << " level " << static_cast<int>(level);
      }
    }
  }
  // The first layer of a stack: the row over zeros, whatever the destination held before.
  for (float opacity : {1.0f, 0.37f, 0.0f, 2.0f}) {
    for (size_t len : {n, size_t{1}, size_t{3}, size_t{6}, size_t{255}}) {
      std::vector<float> want(4 * len, 0.0f);
      normal_over_rgba8_scalar(want.data(), src.data(), len, opacity);
      for (VectorLevel level : {VectorLevel::Scalar, VectorLevel::Avx2, VectorLevel::Avx512}) {
        if (level > best_vector_level()) continue;
        std::vector<float> got(4 * len, std::numeric_limits<float>::quiet_NaN());
        normal_first_rgba8(got.data(), src.data(), len, opacity, level);
        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
            << "first, opacity " << opacity << " length " << len << " level " << static_cast<int>(level);
      }
    }
  }
  // The scalar row is composite(Normal) itself wherever a pixel is drawn.
  std::vector<float> row = dst;
  normal_over_rgba8_scalar(row.data(), src.data(), n, 0.8f);
  const auto& lut = u8_table();
  for (size_t j = 0; j < n; ++j) {
    if (src[4 * j + 3] == 0 || std::isnan(dst[4 * j + 3])) continue;
    const Rgba want =
        composite(BlendMode::Normal, {dst[4 * j], dst[4 * j + 1], dst[4 * j + 2], dst[4 * j + 3]},
                  {lut[src[4 * j]], lut[src[4 * j + 1]], lut[src[4 * j + 2]], lut[src[4 * j + 3]]}, 0.8f);
    for (int c = 0; c < 4; ++c) ASSERT_EQ(row[4 * j + c], want[c]) << "pixel " << j << " channel " << c;
  }
}



TEST(NormalOverRgba8, OddOpacitiesDrawWhereTheScalarRowDraws) {
  // Which pixels are drawn rests on the product of opacity and source alpha alone in the vector rows:
  // opacities that are NaN, negative, infinite or small enough for the product to vanish, over every
  // alpha byte, must leave and draw the same pixels as the scalar row.
  const size_t n = 256 + 3;
  std::vector<uint8_t> src(4 * n);
  for (size_t j = 0; j < n; ++j)
    for (size_t c = 0; c < 4; ++c) src[4 * j + c] = static_cast<uint8_t>(c == 3 ? j : j * (5 + c));
  const float inf = std::numeric_limits<float>::infinity();
  for (float opacity : {std::numeric_limits<float>::quiet_NaN(), -0.5f, -0.0f, inf, 1e-38f, 1e-44f}) {
    std::vector<float> dst(4 * n, 0.25f);
    std::vector<float> slow = dst, want(4 * n, 0.0f);
    normal_over_rgba8_scalar(slow.data(), src.data(), n, opacity);
    normal_over_rgba8_scalar(want.data(), src.data(), n, opacity);
    for (VectorLevel level : {VectorLevel::Avx2, VectorLevel::Avx512}) {
      if (level > best_vector_level()) continue;
      std::vector<float> fast = dst, first(4 * n, 0.5f);
      normal_over_rgba8(fast.data(), src.data(), n, opacity, level);
      normal_first_rgba8(first.data(), src.data(), n, opacity, level);
      EXPECT_EQ(std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(float)), 0)
          << "opacity " << opacity << " level " << static_cast<int>(level);
      EXPECT_EQ(std::memcmp(first.data(), want.data(), first.size() * sizeof(float)), 0)
          << "first, opacity " << opacity << " level " << static_cast<int>(level);
    }
  }
}
}  // namespace
}  // namespace qv::compose::normal_over_test
