// The scanned-photo detector on scans drawn here: rectangles on white, turned, side by side, at the
// scan's edge, and scans with nothing on them; and the mask morphology it is built from.
#include "algo/scancrop.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::algo::scancrop_test {
namespace {

struct Scan {
  uint32_t w, h;
  std::vector<float> rgba;
  Scan(uint32_t width, uint32_t height) : w(width), h(height), rgba(static_cast<size_t>(width) * height * 4, 1.0f) {}
  // Pixels whose centre lies in the rectangle of centre (cx, cy), sides (a, b) turned by `degrees`.
  void draw(double cx, double cy, double a, double b, double degrees, float grey = 0.0f) {
    const double t = degrees * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        const double u = dx * c + dy * s, v = -dx * s + dy * c;
        if (std::abs(u) <= a / 2 && std::abs(v) <= b / 2)
          for (int k = 0; k < 3; ++k) rgba[(static_cast<size_t>(y) * w + x) * 4 + k] = grey;
      }
  }
  std::vector<ScannedPhoto> detect() const { return detect_scanned_photos(w, h, rgba); }
};

TEST(ScannedPhotos, AnAxisAlignedPhotoGivesItsRectangleInsetByOneCell) {
  Scan scan(1000, 1000);
  for (uint32_t y = 100; y < 400; ++y)
    for (uint32_t x = 100; x < 500; ++x)
      for (int k = 0; k < 3; ++k) scan.rgba[(static_cast<size_t>(y) * 1000 + x) * 4 + k] = 0.0f;
  const auto photos = scan.detect();
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_DOUBLE_EQ(photos[0].cx, 300);
  EXPECT_DOUBLE_EQ(photos[0].cy, 250);
  EXPECT_DOUBLE_EQ(photos[0].width, 396);
  EXPECT_DOUBLE_EQ(photos[0].height, 296);
  EXPECT_DOUBLE_EQ(photos[0].angle, 0);
  EXPECT_DOUBLE_EQ(photos[0].coverage, 0.12);
}

TEST(ScannedPhotos, ATurnedPhotoGivesItsAngleAndLongSide) {
  for (double degrees : {10.0, -30.0, 80.0}) {
    Scan scan(900, 700);
    scan.draw(450, 350, 400, 220, degrees, 0.2f);
    const auto photos = scan.detect();
    ASSERT_EQ(photos.size(), 1u) << degrees;
    const double expected = degrees > 45 ? degrees - 90 : degrees;
    EXPECT_NEAR(photos[0].angle, expected, 1.0) << degrees;
    EXPECT_GE(photos[0].angle, -45);
    EXPECT_LE(photos[0].angle, 45);
    const double along = degrees > 45 ? 220 : 400, across = degrees > 45 ? 400 : 220;
    EXPECT_NEAR(photos[0].width, along, 8) << degrees;
    EXPECT_NEAR(photos[0].height, across, 8) << degrees;
    EXPECT_NEAR(photos[0].cx, 450, 2);
    EXPECT_NEAR(photos[0].cy, 350, 2);
  }
}

TEST(ScannedPhotos, PhotosComeInReadingOrder) {
  Scan scan(1200, 900);
  scan.draw(900, 210, 300, 200, 0);  // top right, a little lower than its neighbour
  scan.draw(250, 600, 300, 200, 0);  // bottom
  scan.draw(250, 190, 300, 200, 0);  // top left
  const auto photos = scan.detect();
  ASSERT_EQ(photos.size(), 3u);
  EXPECT_NEAR(photos[0].cx, 250, 2);
  EXPECT_NEAR(photos[0].cy, 190, 2);
  EXPECT_NEAR(photos[1].cx, 900, 2);
  EXPECT_NEAR(photos[2].cy, 600, 2);
}

TEST(ScannedPhotos, NothingToFind) {
  EXPECT_TRUE(Scan(7, 1000).detect().empty());
  EXPECT_TRUE(Scan(1000, 1000).detect().empty());
  // A speck is below the 1 % of the grid a photo needs; a slice too short is read as no scan.
  Scan speck(400, 400);
  speck.draw(200, 200, 30, 30, 0);
  EXPECT_TRUE(speck.detect().empty());
  EXPECT_TRUE(detect_scanned_photos(400, 400, std::span<const float>(speck.rgba).first(100)).empty());
}

TEST(ScannedPhotos, APhotoAtTheEdgeStopsShortOfIt) {
  Scan scan(1000, 1000);
  scan.draw(150, 500, 300, 400, 0);  // touches x = 0
  const auto photos = scan.detect();
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_GT(photos[0].cx - photos[0].width / 2, 2.0);
}

// The cells are summed row of cells by row of cells on the pool; a grainy scan whose sums round in
// every cell finds the same photos, to the last bit, on one thread as on many.
TEST(ScannedPhotos, TheSameOnOneThreadAndMany) {
  Scan scan(2411, 1733);
  scan.draw(700, 600, 800, 500, 7.5, 0.2f);
  scan.draw(1800, 1100, 600, 700, -12.0f, 0.35f);
  uint32_t seed = 12345;
  for (float& v : scan.rgba) {
    seed = seed * 1664525u + 1013904223u;
    v = std::clamp(v + (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.1f, 0.0f, 1.0f);
  }
  std::vector<ScannedPhoto> serial;
  {
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    serial = scan.detect();
  }
  const std::vector<ScannedPhoto> pooled = scan.detect();
  ASSERT_EQ(serial.size(), 2u);
  ASSERT_EQ(pooled.size(), serial.size());
  for (size_t i = 0; i < serial.size(); ++i) {
    EXPECT_EQ(pooled[i].cx, serial[i].cx);
    EXPECT_EQ(pooled[i].cy, serial[i].cy);
    EXPECT_EQ(pooled[i].width, serial[i].width);
    EXPECT_EQ(pooled[i].height, serial[i].height);
    EXPECT_EQ(pooled[i].angle, serial[i].angle);
    EXPECT_EQ(pooled[i].coverage, serial[i].coverage);
  }
}

TEST(MaskMorphology, PassesAndSquares) {
  const std::vector<uint8_t> full(5 * 3, 1);
  // Erosion clears what lies within the radius of the border in its own direction only.
  EXPECT_EQ(morphology_pass(full, 5, 3, 1, false, true),
            (std::vector<uint8_t>{0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0}));
  EXPECT_EQ(morphology_pass(full, 5, 3, 1, false, false),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> dot(5 * 3, 0);
  dot[7] = 1;
  EXPECT_EQ(morphology_pass(dot, 5, 3, 1, true, true),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(morph_square(dot, 5, 3, 1, true),
            (std::vector<uint8_t>{0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0}));
  EXPECT_EQ(morphology_pass(dot, 5, 3, -1, true, true), std::vector<uint8_t>(15, 0));
  EXPECT_EQ(morphology_pass(dot, 5, 3, -1, false, true), std::vector<uint8_t>(15, 1));
  // A radius larger than the line: dilation fills it, erosion empties it.
  EXPECT_EQ(morphology_pass(dot, 5, 3, 9, true, true),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(morphology_pass(full, 5, 3, 9, false, true), std::vector<uint8_t>(15, 0));
}

}  // namespace
}  // namespace qv::algo::scancrop_test
