#include "compose/mask_blur.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/fault.hpp"

namespace qv::compose::mask_blur_test {
namespace {

std::vector<float> blur_row(std::vector<float> line, uint32_t r) {
  std::vector<float> scratch;
  box_blur_lines(scratch, r, line, line.size(), 1, line.size(), LineIndex::Row);
  return line;
}

TEST(BoxBlurLines, ThreePassesOfTheRunningMean) {
  // Edges repeat their own values, so the total grows once the spread reaches them.
  const std::vector<float> out = blur_row({0, 0, 9, 0, 0}, 1);
  const float want[] = {4.0f / 3, 2, 7.0f / 3, 2, 4.0f / 3};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(out[i], want[i], 1e-5f) << i;
}

TEST(BoxBlurLines, RadiusZeroAndConstantLinesAreUnchanged) {
  const std::vector<float> line{0.25f, -3, 7, 0.5f};
  EXPECT_EQ(blur_row(line, 0), line);
  for (uint32_t r : {1u, 2u, 5u, 40u}) {
    for (float v : blur_row(std::vector<float>(7, 0.625f), r)) EXPECT_FLOAT_EQ(v, 0.625f) << r;
  }
}

TEST(BoxBlurLines, RadiusBeyondTheLineReadsTheEndsRepeatedly) {
  // Every window of radius 10 over three values is almost all end values: the mean tends to the
  // average of the two ends, and the line stays symmetric around its centre.
  const std::vector<float> out = blur_row({0, 0.5f, 1}, 10);
  EXPECT_NEAR(out[0] + out[2], 1.0f, 1e-5f);
  EXPECT_NEAR(out[1], 0.5f, 1e-5f);
  EXPECT_GT(out[0], 0.4f);
  EXPECT_LT(out[0], 0.5f);
}

TEST(BoxBlurLines, ColumnsOfAPlaneBlurLikeRowsOfItsTranspose) {
  const size_t w = 5, h = 7;
  std::vector<float> plane(w * h), transposed(w * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      plane[y * w + x] = static_cast<float>((x * 7 + y * 3) % 11);
      transposed[x * h + y] = plane[y * w + x];
    }
  std::vector<float> scratch(2);  // shorter than a column: grows
  box_blur_lines(scratch, 2, plane, h, w, w, LineIndex::Column);
  box_blur_lines(scratch, 2, transposed, h, w, h, LineIndex::Row);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) EXPECT_EQ(plane[y * w + x], transposed[x * h + y]) << x << "," << y;
}

TEST(BoxBlurLines, LinesOutsideThePlaneAreRefused) {
  std::vector<float> plane(10), scratch;
  EXPECT_THROW(box_blur_lines(scratch, 1, plane, 5, 3, 5, LineIndex::Row), base::InternalFault);
  EXPECT_THROW(box_blur_lines(scratch, 1, plane, 3, 5, 5, LineIndex::Column), base::InternalFault);
}

}  // namespace
}  // namespace qv::compose::mask_blur_test
