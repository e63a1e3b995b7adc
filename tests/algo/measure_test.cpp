// Grey values and region perimeters of the measurement log.
#include "algo/measure.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace qv::algo::measure_test {
namespace {

constexpr double kH = 0.7071067811865476;

TEST(Perimeters, MarchingSquaresOverPixelCentres) {
  struct Case {
    const char* name;
    uint32_t w, h, count;
    std::vector<int32_t> labels;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"isolated pixel", 3, 3, 1, {-1, -1, -1, -1, 0, -1, -1, -1, -1}, {4 * kH}},
      {"pixel on the border", 1, 1, 1, {0}, {4 * kH}},
      {"3x3 square", 3, 3, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {8 + 4 * kH}},
      {"no labels", 2, 2, 2, {-1, -1, -1, -1}, {0, 0}},
      // Two regions side by side: the windows across their shared edge that hold background credit the
      // first labelled corner in window order (the right region above the row, the left one below it).
      {"touching regions", 2, 1, 2, {0, 1}, {2 * kH + 1.0, 2 * kH + 1.0}},
      {"touching regions, one row down", 2, 2, 2, {-1, -1, 0, 1}, {2 * kH + 1.0, 2 * kH + 1.0}},
  };
  for (const Case& c : cases) {
    const auto got = object_perimeters(c.labels, c.w, c.h, c.count);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.expected[i], 1e-12) << c.name << " label " << i;
  }
  // A label map shorter than its size, or a label beyond the count, never reads or writes out of range.
  EXPECT_EQ(object_perimeters(std::vector<int32_t>{0}, 4, 4, 1).size(), 1u);
  EXPECT_NEAR(object_perimeters(std::vector<int32_t>{7, 0}, 2, 1, 1)[0], 2 * kH + 1.0, 1e-12);
}

TEST(Perimeters, SumsDoNotDependOnTheSplit) {
  const uint32_t w = 300, h = 500;
  std::vector<int32_t> labels(size_t{w} * h, -1);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if ((x / 7 + y / 11) % 3 == 0) labels[size_t{y} * w + x] = static_cast<int32_t>((x / 50) % 4);
  const auto a = object_perimeters(labels, w, h, 4);
  const auto b = object_perimeters(labels, w, h, 4);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1e-6 * a[i]);
  EXPECT_GT(a[0], 0.0);
}

TEST(Luminance, WeightsInSinglePrecision) {
  const auto g = luminance_values(std::vector<float>{1, 1, 1, 0, 0, 1, 0, 1, 0.5f, 0.5f, 0.5f, 0.2f});
  ASSERT_EQ(g.size(), 3u);
  EXPECT_NEAR(g[0], 1.0f, 1e-6f);
  EXPECT_EQ(g[1], 0.59f);
  EXPECT_EQ(g[2], (0.3f * 0.5f + 0.59f * 0.5f) + 0.11f * 0.5f);
}


// An independent labelling: breadth-first flood fills started in row-major order.
std::vector<int32_t> flood_labels(const std::vector<uint8_t>& mask, uint32_t w, uint32_t h) {
  std::vector<int32_t> out(mask.size(), -1);
  int32_t next = 0;
  for (size_t start = 0; start < mask.size(); ++start) {
    if (!mask[start] || out[start] >= 0) continue;
    std::deque<size_t> queue{start};
    out[start] = next;
    while (!queue.empty()) {
      const size_t i = queue.front();
      queue.pop_front();
      const int64_t x = int64_t(i % w), y = int64_t(i / w);
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dx = -1; dx <= 1; ++dx) {
          const int64_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const size_t j = size_t(ny) * w + size_t(nx);
          if (mask[j] && out[j] < 0) {
            out[j] = next;
            queue.push_back(j);
          }
        }
    }
    ++next;
  }
  return out;
}

TEST(ComponentLabels, MatchAFloodFillInFirstPixelOrder) {
  // Random masks tall enough to cross many bands, so components join across the seams; sparse and
  // dense fills give many small blobs and a few winding ones.
  std::mt19937 rng(7);
  for (double density : {0.2, 0.45, 0.6}) {
    const uint32_t w = 97, h = 300;
    std::vector<uint8_t> mask(size_t{w} * h);
    std::bernoulli_distribution on(density);
    for (auto& m : mask) m = on(rng) ? 1 : 0;
    const ComponentLabels got = label_components_8(mask, w, h);
    const std::vector<int32_t> want = flood_labels(mask, w, h);
    EXPECT_EQ(got.labels, want) << density;
    EXPECT_EQ(got.count, uint32_t(*std::max_element(want.begin(), want.end()) + 1)) << density;
  }
}

// The outside oracle: scikit-image's label(connectivity=2) numbers the components 1, 2, … by their first
// pixel in a row-major scan, so ours plus one must equal its labels exactly. Skips without python3-skimage.
TEST(ComponentLabels, NumberedAsScikitImageLabelsThem) {
  const auto run = [](const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      pclose(p);
    }
    return out;
  };
  if (run("/usr/bin/python3 -c 'import skimage.measure; print(1)'") != "1\n") GTEST_SKIP() << "no python3-skimage";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qv_label_oracle_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::mt19937 rng(11);
  for (double density : {0.3, 0.55}) {
    const uint32_t w = 61, h = 140;
    std::vector<uint8_t> mask(size_t{w} * h);
    std::bernoulli_distribution on(density);
    for (auto& m : mask) m = on(rng) ? 1 : 0;
    const std::filesystem::path file = dir / "mask.txt";
    {
      std::ofstream out(file);
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) out << (x ? " " : "") << int(mask[size_t{y} * w + x]);
        out << "\n";
      }
    }
    const std::string text = run(
        "/usr/bin/python3 -c 'import sys, numpy as np; from skimage.measure import label; "
        "m = np.loadtxt(sys.argv[1], dtype=np.uint8, ndmin=2); "
        "print(\" \".join(map(str, label(m, connectivity=2, background=0).ravel())))' " + file.string());
    std::vector<int32_t> want;
    std::istringstream in(text);
    for (int32_t v; in >> v;) want.push_back(v);
    ASSERT_EQ(want.size(), mask.size()) << text.substr(0, 200);
    const ComponentLabels got = label_components_8(mask, w, h);
    std::vector<int32_t> ours(got.labels.size());
    std::transform(got.labels.begin(), got.labels.end(), ours.begin(), [](int32_t l) { return l + 1; });
    EXPECT_EQ(ours, want) << density;
  }
  std::filesystem::remove_all(dir);
}

TEST(ComponentLabels, AUShapeJoinedBelowIsOneComponentNumberedByItsFirstPixel) {
  // Two arms that meet only 200 rows down (three bands below), a dot between them on the top row, and
  // pixels touching only at a corner.
  const uint32_t w = 10, h = 220;
  std::vector<uint8_t> mask(size_t{w} * h, 0);
  for (uint32_t y = 0; y < 200; ++y) mask[size_t{y} * w + 1] = mask[size_t{y} * w + 8] = 1;
  for (uint32_t x = 1; x <= 8; ++x) mask[size_t{199} * w + x] = 1;
  mask[4] = 1;                                    // (4, 0): its own component
  mask[size_t{210} * w + 2] = mask[size_t{211} * w + 3] = 1;  // diagonal pair: one component
  const ComponentLabels c = label_components_8(mask, w, h);
  EXPECT_EQ(c.count, 3u);
  EXPECT_EQ(c.labels[1], 0);
  EXPECT_EQ(c.labels[8], 0);
  EXPECT_EQ(c.labels[4], 1);
  EXPECT_EQ(c.labels[size_t{210} * w + 2], 2);
  EXPECT_EQ(c.labels[size_t{211} * w + 3], 2);
}

TEST(SegmentFeatures, SquareAndPixelStatistics) {
  // A 10 x 10 square at (2, 3) of grey 0.5 and a lone white pixel below it, in an 8-bit document.
  const uint32_t w = 16, h = 16;
  std::vector<uint8_t> mask(size_t{w} * h, 0);
  std::vector<float> gray(mask.size(), 0.5f);
  for (uint32_t y = 3; y < 13; ++y)
    for (uint32_t x = 2; x < 12; ++x) mask[size_t{y} * w + x] = 1;
  mask[size_t{15} * w + 0] = 1;
  gray[size_t{15} * w + 0] = 1.0f;
  std::vector<uint16_t> all;
  const auto f = segment_features(mask, gray, w, h, 100, 200, 255.0, &all);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].area, 100.0);
  EXPECT_NEAR(f[0].perimeter, 36 + 4 * kH, 1e-9);
  EXPECT_EQ(f[0].bounds, (geom::Rect{102, 203, 112, 213}));
  EXPECT_EQ(f[0].gray_min, 0.5 * 255);
  EXPECT_EQ(f[0].gray_mean, 0.5 * 255);
  EXPECT_EQ(f[0].histogram[128], 100u);  // 0.5 x 255 = 127.5 rounds away from zero
  EXPECT_NEAR(f[0].gray_median, std::round(0.5 * 65535) / 65535 * 255, 1e-12);
  EXPECT_EQ(f[1].area, 1.0);
  EXPECT_NEAR(f[1].perimeter, 4 * kH, 1e-12);
  EXPECT_EQ(f[1].gray_max, 255.0);
  EXPECT_EQ(all.size(), 101u);
}

TEST(SegmentFeatures, ComponentsAcrossManyBandsMatchOneScan) {
  // Random blobs over 300 rows, so components run through several bands of rows; grey values with NaN,
  // out-of-range and half-step values among them.
  const uint32_t w = 53, h = 300;
  std::mt19937 rng(11);
  std::vector<uint8_t> mask(size_t{w} * h);
  std::vector<float> gray(mask.size());
  for (size_t i = 0; i < mask.size(); ++i) {
    mask[i] = (rng() % 100) < 55;
    const uint32_t r = rng() % 20;
    gray[i] = r == 0 && rng() % 50 == 0 ? std::numeric_limits<float>::quiet_NaN() : r == 1 ? 1.5f : r == 2 ? 127.5f / 255 : float(rng() % 1000) / 999;
  }
  std::vector<uint16_t> all;
  const auto f = segment_features(mask, gray, w, h, -4, 7, 255.0, &all);
  const ComponentLabels c = label_components_8(mask, w, h);
  ASSERT_EQ(f.size(), c.count);
  // The reference: one row-major scan.
  std::vector<double> area(c.count), sum(c.count), lo(c.count, INFINITY), hi(c.count, -INFINITY);
  std::vector<std::array<uint64_t, 256>> hist(c.count);
  std::vector<std::vector<uint16_t>> samples(c.count);
  std::vector<geom::Rect> box(c.count, geom::Rect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN});
  std::vector<uint16_t> every;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const int32_t l = c.labels[size_t{y} * w + x];
      if (l < 0) continue;
      const float g = gray[size_t{y} * w + x];
      area[l] += 1;
      sum[l] += g;
      if (g < lo[l]) lo[l] = g;
      if (g > hi[l]) hi[l] = g;
      const float cl = std::isnan(g) ? 0.0f : std::clamp(g, 0.0f, 1.0f);
      hist[l][size_t(std::round(double(cl) * 255))] += 1;
      const auto sample = uint16_t(std::round(double(cl) * 65535));
      samples[l].push_back(sample);
      every.push_back(sample);
      box[l] = {std::min(box[l].x0, int32_t(x) - 4), std::min(box[l].y0, int32_t(y) + 7),
                std::max(box[l].x1, int32_t(x) - 3), std::max(box[l].y1, int32_t(y) + 8)};
    }
  EXPECT_EQ(all, every);
  size_t multi_band = 0;
  for (uint32_t i = 0; i < c.count; ++i) {
    EXPECT_EQ(f[i].area, area[i]) << i;
    EXPECT_EQ(f[i].bounds, box[i]) << i;
    EXPECT_EQ(f[i].histogram, hist[i]) << i;
    // A NaN grey value makes the mean NaN, as it does in the scan.
    EXPECT_EQ(std::isnan(f[i].gray_mean), std::isnan(sum[i])) << i;
    if (!std::isnan(sum[i])) {
      EXPECT_NEAR(f[i].gray_mean, sum[i] / area[i] * 255, 1e-9 * area[i]) << i;
    }
    EXPECT_EQ(std::isnan(f[i].gray_min), std::isinf(lo[i])) << i;
    if (!std::isinf(lo[i])) {
      EXPECT_EQ(f[i].gray_min, lo[i] * 255) << i;
    }
    EXPECT_EQ(f[i].gray_median, median_of_samples(samples[i]) * 255) << i;
    multi_band += box[i].y1 - box[i].y0 > 64;
  }
  EXPECT_GT(multi_band, 0u) << "a component reaches over more than one band";
}

TEST(SampleMedian, SelectionGivesTheMiddleOrTheMeanOfTheTwoMiddles) {
  struct Case {
    std::vector<uint16_t> samples;
    double want;
  };
  const Case cases[] = {{{}, 0.0}, {{9, 1, 5}, 5.0 / 65535}, {{8, 2, 4, 6}, 5.0 / 65535}, {{65535, 0}, 0.5}};
  for (Case c : cases) EXPECT_DOUBLE_EQ(median_of_samples(c.samples), c.want);
}

}  // namespace
}  // namespace qv::algo::measure_test
