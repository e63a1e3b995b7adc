// The vector Normal-over rows (over a destination, and the first layer over transparency) against the
// scalar ones and against composite() itself, on every byte value of every channel, odd row lengths,
// transparent and NaN destinations.
#include "compose/normal_over.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "compose/pixel.hpp"

namespace qv::compose::normal_over_test {
namespace {

// `n` RGBA8 sources whose colours walk through the byte range, alpha j * alpha_step, and float
// destinations that are opaque, partial, transparent, negative or NaN.
struct Rows {
  std::vector<uint8_t> src;
  std::vector<float> dst;
};
Rows test_rows(size_t n, size_t alpha_step) {
  Rows rows{std::vector<uint8_t>(4 * n), std::vector<float>(4 * n)};
  const float specials[] = {0.0f, 1.0f, 0.5f, 1e-30f, -0.25f, std::numeric_limits<float>::quiet_NaN()};
  for (size_t j = 0; j < n; ++j) {
    uint8_t* s = &rows.src[4 * j];
    float* d = &rows.dst[4 * j];
    s[0] = static_cast<uint8_t>(j * 7);
    s[1] = static_cast<uint8_t>(j * 13 + 5);
    s[2] = static_cast<uint8_t>(255 - j);
    s[3] = static_cast<uint8_t>(j * alpha_step);
    d[0] = static_cast<float>(j % 17) / 16.0f;
    d[1] = 0.3f;
    d[2] = static_cast<float>(j % 5) / 4.0f;
    d[3] = specials[(j / 256) % 6 == 0 ? j % 6 : (j / 256) % 6];
  }
  return rows;
}

TEST(NormalOverRgba8, VectorRowHasTheBitsOfTheScalarRowAndOfComposite) {
  // Every source alpha, colours that walk through the byte range, and destinations that are opaque,
  // partial, transparent, negative or NaN; row lengths that leave a tail for the scalar remainder.
  const size_t n = 256 * 3 + 1;
  const auto [src, dst] = test_rows(n, 1);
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



// A row of `n` interleaved pixels as planes `stride` floats apart (the floats past `n` in each plane
// left NaN, so a kernel that reads or writes them shows), and back.
std::vector<float> to_planes(const std::vector<float>& rgba, size_t n, size_t stride) {
  std::vector<float> planes(4 * stride, std::numeric_limits<float>::quiet_NaN());
  for (size_t j = 0; j < n; ++j)
    for (size_t c = 0; c < 4; ++c) planes[c * stride + j] = rgba[4 * j + c];
  return planes;
}

TEST(NormalOverRgba8, PlanarRowsHaveTheBitsOfTheInterleavedScalarRow) {
  // The planar rows of the stack composite against the interleaved scalar row (held to composite()
  // above), on the same sources and odd destinations, lengths around the vector widths, planes padded
  // past the row, and the first layer over planes that held NaN; the default-pixel row against
  // normal_over per pixel; and the interleaving writer at every alignment of its destination.
  const size_t n = 256 * 3 + 5;
  const auto [src, dst] = test_rows(n, 3);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  for (float opacity : {1.0f, 0.37f, 0.0f, 2.0f, nan, -0.5f, inf, 1e-44f}) {
    for (size_t len : {n, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16}, size_t{17},
                       size_t{255}}) {
      for (size_t pad : {size_t{0}, size_t{3}}) {
        const size_t stride = len + pad;
        std::vector<float> over(dst.begin(), dst.begin() + 4 * len), first(4 * len, 0.0f);
        normal_over_rgba8_scalar(over.data(), src.data(), len, opacity);
        normal_over_rgba8_scalar(first.data(), src.data(), len, opacity);
        const std::vector<float> want_over = to_planes(over, len, stride), want_first = to_planes(first, len, stride);
        for (VectorLevel level : {VectorLevel::Scalar, VectorLevel::Avx2, VectorLevel::Avx512}) {
          if (level > best_vector_level()) continue;
          std::vector<float> got = to_planes(dst, len, stride);
          normal_over_rgba8_planar(got.data(), stride, src.data(), len, opacity, level);
          ASSERT_TRUE(same(got, want_over)) << "opacity " << opacity << " length " << len << " pad " << pad
                                            << " level " << static_cast<int>(level);
          got = to_planes(std::vector<float>(4 * len, nan), len, stride);
          normal_first_rgba8_planar(got.data(), stride, src.data(), len, opacity, level);
          ASSERT_TRUE(same(got, want_first)) << "first, opacity " << opacity << " length " << len << " pad "
                                             << pad << " level " << static_cast<int>(level);
        }
      }
    }
  }
  for (const Lane4 s : {Lane4{0.2f, 0.7f, 1.0f, 0.3f}, Lane4{0.5f, 0.5f, 0.5f, 0.0f}}) {
    std::vector<float> want = dst;
    for (size_t j = 0; j < n; ++j) normal_over(want.data() + 4 * j, s, 0.6f);
    std::vector<float> got = to_planes(dst, n, n + 1);
    normal_over_planar_pixel(got.data(), n + 1, s, n, 0.6f);
    ASSERT_TRUE(same(got, to_planes(want, n, n + 1))) << "default pixel of alpha " << s[3];
  }
  // The writer: every whole group of 16 pixels and the ends around them, at 64-byte boundaries, at
  // 16-byte ones off them and at a single float's offset.
  const std::vector<float> planes = to_planes(dst, n, n + 3);
  for (size_t offset : {size_t{0}, size_t{4}, size_t{8}, size_t{12}, size_t{1}}) {
    for (size_t len : {n, size_t{3}, size_t{16}, size_t{21}}) {
      // Room for the offset past a 64-byte boundary of the buffer's own.
      std::vector<float> want(4 * len + 32, -1.0f);
      const size_t at = (16 - (reinterpret_cast<uintptr_t>(want.data()) / sizeof(float)) % 16) % 16 + offset;
      std::vector<float> got = want;
      interleave_planes_scalar(want.data() + at, planes.data(), n + 3, len);
      ASSERT_TRUE(std::equal(dst.begin(), dst.begin() + 4 * len, want.begin() + at,
                             [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }));
      for (VectorLevel level : {VectorLevel::Scalar, VectorLevel::Avx2, VectorLevel::Avx512}) {
        if (level > best_vector_level()) continue;
        std::fill(got.begin(), got.end(), -1.0f);
        stream_planes(got.data() + at, planes.data(), n + 3, len, level);
        stream_fence();
        ASSERT_TRUE(same(got, want)) << "offset " << offset << " length " << len << " level "
                                     << static_cast<int>(level);
      }
    }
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
