// Seam carving: the seam search's tie rules, progress and batch schedules, protection, kept pixels
// when shrinking and growing, and the small helpers (transpose, bilinear resize, skin tones).
#include "algo/seam.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace qv::algo::seam_test {
namespace {

std::vector<float> ramp_image(uint32_t w, uint32_t h, uint32_t ch) {
  std::vector<float> v(size_t{w} * h * ch);
  for (size_t i = 0; i < v.size(); ++i) v[i] = float((i * 7919) % 101) / 100.0f;
  return v;
}

TEST(SeamSearch, TiesRunStraightAndLeftmost) {
  // Uniform energy: column 0 all the way down.
  EXPECT_EQ(find_vertical_seam(5, 4, std::vector<float>(20, 1.0f)), (Seam{0, 0, 0, 0}));
  EXPECT_EQ(find_vertical_seam(1, 3, std::vector<float>(3, 2.0f)), (Seam{0, 0, 0}));
  // A cheap diagonal is followed.
  std::vector<float> e(16, 9.0f);
  for (int y = 0; y < 4; ++y) e[y * 4 + y] = 0.0f;
  EXPECT_EQ(find_vertical_seam(4, 4, e), (Seam{0, 1, 2, 3}));
  // A NaN sum sorts above every number at the bottom.
  std::vector<float> n{NAN, 5, 1, 1};
  EXPECT_EQ(find_vertical_seam(2, 2, n), (Seam{1, 1}));
  EXPECT_EQ(seam_energy(3, 1, 1, std::vector<float>{0, 1, 0}), (std::vector<float>{0.5f, 1.0f, 0.5f}));
  EXPECT_EQ(remove_vertical_seam(3, 2, 1, std::vector<float>{1, 2, 3, 4, 5, 6}, Seam{1, 2}),
            (std::vector<float>{1, 3, 4, 5}));
}

TEST(SeamCarveWidth, ShrinkProgressAndKeptOrder) {
  const uint32_t w = 10, h = 6, ch = 2;
  // Every pixel carries its column as its second sample (energy is dominated by the first).
  auto img = ramp_image(w, h, ch);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) img[(y * w + x) * ch + 1] = float(x) * 1e-3f;
  std::vector<float> reports;
  InpaintHooks hooks{[] { return false; }, [&](float p) { reports.push_back(p); }};
  const auto out = seam_carve_width(w, h, ch, img, {}, 1, hooks);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), size_t{h} * ch);
  ASSERT_EQ(reports.size(), 9u);
  for (size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(reports[i], float(i) / 9.0f);
  // Same size: a copy without reports; cancelled: nothing.
  reports.clear();
  EXPECT_EQ(*seam_carve_width(w, h, ch, img, {}, w, hooks), img);
  EXPECT_TRUE(reports.empty());
  InpaintHooks stop{[] { return true; }, nullptr};
  EXPECT_FALSE(seam_carve_width(w, h, ch, img, {}, 4, stop));
  EXPECT_FALSE(seam_carve_width(w, h, ch, img, {}, 14, stop));
  // Shrinking keeps the surviving pixels of each row in their order.
  const auto half = seam_carve_width(w, h, ch, img, {}, 5, hooks);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 1; x < 5; ++x) EXPECT_LT((*half)[(y * 5 + x - 1) * ch + 1], (*half)[(y * 5 + x) * ch + 1]);
}

// Carving keeps its energy and seam costs between seams and updates them only about each removed seam:
// the result must be bit for bit that of recomputing everything for every seam, including on ties
// (flat images), protected pixels, edge seams, one-row and two-column images and non-finite samples.
std::vector<float> carve_by_full_search(uint32_t w, uint32_t h, uint32_t ch, std::vector<float> img,
                                        std::vector<float> prot, uint32_t target) {
  for (uint32_t cur = w; cur > target; --cur) {
    std::vector<float> e = seam_energy(cur, h, ch, img);
    for (size_t i = 0; i < prot.size(); ++i) e[i] += 10000.0f * std::clamp(prot[i], 0.0f, 1.0f);
    const Seam seam = find_vertical_seam(cur, h, e);
    img = remove_vertical_seam(cur, h, ch, img, seam);
    if (!prot.empty()) prot = remove_vertical_seam(cur, h, 1, prot, seam);
  }
  return img;
}

TEST(SeamCarveWidth, ShrinkingMatchesTheFullSearchBitForBit) {
  struct Case {
    const char* name;
    uint32_t w, h, ch, target;
    int pattern;  // 0 noise, 1 flat, 2 noise with NaN and infinities, 3 few levels (many equal costs)
    bool protect;
  };
  const Case cases[] = {
      {"noise", 37, 23, 3, 9, 0, false},      {"flat", 12, 9, 1, 3, 1, false},
      {"protected", 30, 17, 2, 11, 0, true},  {"non-finite", 19, 14, 3, 6, 2, false},
      {"levels", 41, 29, 1, 2, 3, true},      {"one row", 16, 1, 3, 4, 0, false},
      {"two columns", 2, 13, 1, 1, 3, false}, {"tall", 9, 60, 4, 1, 0, false},
  };
  std::mt19937 rng(61);
  for (const Case& c : cases) {
    std::vector<float> img(size_t{c.w} * c.h * c.ch);
    for (float& v : img) {
      const uint32_t r = rng();
      v = c.pattern == 1 ? 0.5f : c.pattern == 3 ? float(r % 3) * 0.25f : float(r % 1000) / 999.0f;
      if (c.pattern == 2 && r % 17 == 0) v = r % 3 == 0 ? NAN : (r % 3 == 1 ? INFINITY : -INFINITY);
    }
    std::vector<float> prot;
    if (c.protect) {
      prot.resize(size_t{c.w} * c.h);
      for (float& p : prot) p = rng() % 4 == 0 ? float(rng() % 5) * 0.5f - 0.5f : 0.0f;
    }
    const auto got = seam_carve_width(c.w, c.h, c.ch, img, prot, c.target, {});
    ASSERT_TRUE(got) << c.name;
    const std::vector<float> want = carve_by_full_search(c.w, c.h, c.ch, img, prot, c.target);
    ASSERT_EQ(got->size(), want.size()) << c.name;
    EXPECT_EQ(std::memcmp(got->data(), want.data(), want.size() * sizeof(float)), 0) << c.name;
  }
}

TEST(SeamCarveWidth, GrowBatchesAndProtection) {
  std::vector<uint32_t> batches;
  for (uint32_t cur = 10; cur < 25;) {
    batches.push_back(seam_batch_size(cur, 25));
    cur += batches.back();
  }
  EXPECT_EQ(batches, (std::vector<uint32_t>{5, 7, 3}));
  const InpaintHooks none;
  // Growing keeps every input pixel, in order, with inserted averages between.
  const uint32_t w = 10, h = 3;
  const auto img = ramp_image(w, h, 1);
  const auto grown = seam_carve_width(w, h, 1, img, {}, 25, none);
  ASSERT_TRUE(grown);
  ASSERT_EQ(grown->size(), size_t{25} * h);
  for (uint32_t y = 0; y < h; ++y) {
    size_t found = 0;
    for (uint32_t x = 0; x < 25 && found < w; ++x)
      if ((*grown)[y * 25 + x] == img[y * w + found]) ++found;
    EXPECT_EQ(found, w) << y;
  }
  // Width 1 grows by copies.
  const auto one = seam_carve_width(1, 2, 1, std::vector<float>{0.3f, 0.7f}, {}, 4, none);
  EXPECT_EQ(*one, (std::vector<float>{0.3f, 0.3f, 0.3f, 0.3f, 0.7f, 0.7f, 0.7f, 0.7f}));
  // A protected column survives shrinking although it is the flattest; values above 1 count as 1.
  std::vector<float> flat_col(size_t{8} * 4);
  std::mt19937 rng(1);
  for (auto& v : flat_col) v = float(rng() % 100) / 100.0f;
  for (uint32_t y = 0; y < 4; ++y) flat_col[y * 8 + 3] = 0.123f;
  std::vector<float> protect(32, -1.0f);
  for (uint32_t y = 0; y < 4; ++y) protect[y * 8 + 3] = 5.0f;
  const auto kept = seam_carve_width(8, 4, 1, flat_col, protect, 5, none);
  for (uint32_t y = 0; y < 4; ++y) {
    const auto row = std::span(*kept).subspan(y * 5, 5);
    EXPECT_NE(std::find(row.begin(), row.end(), 0.123f), row.end()) << y;
  }
}

TEST(SeamCarve, BothAxesAndHelpers) {
  const auto img = ramp_image(20, 12, 3);
  std::vector<float> reports;
  InpaintHooks hooks{nullptr, [&](float p) { reports.push_back(p); }};
  const auto out = seam_carve(20, 12, 3, img, std::vector<float>(240, 0.5f), 14, 16, hooks);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), size_t{14} * 16 * 3);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_LE(reports.back(), 1.0f);
  EXPECT_EQ(seam_carve(20, 12, 3, img, {}, 0, 0, {})->size(), 3u);
  EXPECT_EQ(seam_carve(0, 12, 3, {}, {}, 4, 2, {})->size(), 24u);
  EXPECT_EQ(transpose_image(3, 2, 1, std::vector<float>{1, 2, 3, 4, 5, 6}), (std::vector<float>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(resize_bilinear(2, 1, 1, std::vector<float>{0, 1}, 4, 1), (std::vector<float>{0, 0.25f, 0.75f, 1}));
  EXPECT_EQ(resize_bilinear(0, 1, 1, {}, 4, 1), std::vector<float>(4, 0.0f));
  EXPECT_EQ(skin_tone_mask(2, 1, 3, std::vector<float>{200 / 255.f, 120 / 255.f, 90 / 255.f, 120 / 255.f, 200 / 255.f, 90 / 255.f}),
            (std::vector<float>{1, 0}));
  EXPECT_EQ(skin_tone_mask(1, 1, 2, std::vector<float>{1, 0}), std::vector<float>{0});
}

}  // namespace
}  // namespace qv::algo::seam_test
