// Palettes built from pixels, the fixed tables, the median cut, and bilevel dithering.
#include "algo/palette_build.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>

namespace qv::algo::palette_build_test {
namespace {

// Pixels of the given byte colours, all opaque.
std::vector<float> pixels_of(const std::vector<PaletteColor>& colors) {
  std::vector<float> out;
  for (const auto& c : colors) out.insert(out.end(), {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f});
  return out;
}

std::vector<PaletteColor> distinct_colors(size_t n) {
  std::vector<PaletteColor> out;
  for (size_t i = 0; i < n; ++i) out.push_back({uint8_t(i % 256), uint8_t((i / 256) * 7), uint8_t(i * 3)});
  return out;
}

TEST(PaletteBuild, FixedTables) {
  const Palette windows = windows_system_palette(), mac = mac_system_palette();
  ASSERT_EQ(windows.size(), 256u);
  EXPECT_EQ(std::set<PaletteColor>(windows.begin(), windows.end()).size(), 256u);
  EXPECT_EQ(windows.back(), (PaletteColor{88, 88, 88}));
  EXPECT_EQ(windows[9], (PaletteColor{166, 202, 240}));
  ASSERT_EQ(mac.size(), 256u);
  EXPECT_EQ(mac.back(), (PaletteColor{17, 17, 17}));
  EXPECT_EQ(mac[216], (PaletteColor{238, 0, 0}));
  EXPECT_EQ(web_palette()[36 * 1 + 6 * 2 + 3], (PaletteColor{51, 102, 153}));
  const struct {
    uint32_t n;
    size_t size;
  } uniform[] = {{8, 8}, {16, 8}, {26, 8}, {27, 27}, {64, 64}, {256, 216}};
  for (const auto& u : uniform) EXPECT_EQ(uniform_palette(u.n).size(), u.size) << u.n;
  const Palette four = uniform_palette(64);
  EXPECT_EQ(four[1], (PaletteColor{0, 0, 85}));
  EXPECT_EQ(four[2], (PaletteColor{0, 0, 170}));
}

TEST(PaletteBuild, KindsCountsAndForcedColours) {
  const std::vector<float> three = pixels_of({{10, 20, 30}, {200, 0, 0}, {10, 20, 30}, {0, 0, 5}});
  // Few colours: the image's own, sorted by R, G, B, without averaging.
  auto adaptive = build_palette(three, PaletteKind::Adaptive, 16);
  ASSERT_TRUE(adaptive);
  EXPECT_EQ(*adaptive, (Palette{{0, 0, 5}, {10, 20, 30}, {200, 0, 0}}));
  EXPECT_EQ(build_palette(three, PaletteKind::Web, 16)->size(), 216u);
  EXPECT_EQ(build_palette(three, PaletteKind::Uniform, 27)->size(), 27u);
  EXPECT_EQ(build_palette(three, PaletteKind::Uniform, 1)->size(),
            2u);  // 1 counts as 2: the 8 corners cut to 2
  // Forced web colours lead; a budget of 0 leaves them alone.
  const Palette web_only = *build_palette(three, PaletteKind::Adaptive, 16, ForcedColors::Web);
  EXPECT_EQ(web_only, web_palette());
  const Palette headed = *build_palette(three, PaletteKind::Adaptive, 256, ForcedColors::Primaries);
  ASSERT_EQ(headed.size(), 11u);
  EXPECT_EQ(headed[2], (PaletteColor{255, 0, 0}));
  EXPECT_EQ(headed[8], (PaletteColor{0, 0, 5}));
  // Pixels below half alpha take no part; alpha exactly 0.5 does.
  EXPECT_EQ(*build_palette(std::vector<float>{1, 1, 1, 0.49f}, PaletteKind::Perceptual, 8),
            (Palette{{0, 0, 0}}));
  EXPECT_EQ(*build_palette(std::vector<float>{1, 1, 1, 0.5f}, PaletteKind::Perceptual, 8),
            (Palette{{255, 255, 255}}));
}

TEST(PaletteBuild, ExactNeedsAtMost256Colours) {
  EXPECT_EQ(build_palette(pixels_of(distinct_colors(256)), PaletteKind::Exact, 2)->size(), 256u);
  auto over = build_palette(pixels_of(distinct_colors(257)), PaletteKind::Exact, 256);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "the image has 257 colours; Exact needs 256 or fewer");
}

TEST(PaletteBuild, MedianCutIsDeterministicAndRepresentsTheImage) {
  std::mt19937 rng(7);
  std::vector<PaletteColor> colors;
  for (int i = 0; i < 5000; ++i)
    colors.push_back({uint8_t(rng() % 256), uint8_t(rng() % 64), uint8_t(i % 2 ? 250 : 5)});
  std::vector<float> px = pixels_of(colors);
  for (PaletteKind kind : {PaletteKind::Adaptive, PaletteKind::Perceptual, PaletteKind::Selective}) {
    const Palette p = *build_palette(px, kind, 16);
    EXPECT_EQ(p.size(), 16u);
    EXPECT_EQ(std::set<PaletteColor>(p.begin(), p.end()).size(), p.size());
    // Both blue levels of the image are represented.
    EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](const PaletteColor& c) { return c[2] > 200; }));
    EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](const PaletteColor& c) { return c[2] < 50; }));
    std::shuffle(colors.begin(), colors.end(), rng);
    EXPECT_EQ(*build_palette(pixels_of(colors), kind, 16), p);  // the order of the pixels does not matter
  }
}

// Large images are counted on the pool by sorting their keys. A picture shown twice, shuffled and with
// transparent pixels among it, counts every colour twice: the weights scale, so the palette is the
// once-shown picture's (counted the small way); Exact lists the colours sorted and once each.
TEST(PaletteBuild, LargeImagesCountTheirColoursLikeSmallOnes) {
  std::mt19937 rng(17);
  std::vector<PaletteColor> colors;
  for (int i = 0; i < 40000; ++i) colors.push_back({uint8_t(rng() % 256), uint8_t(rng() % 32 * 8), uint8_t(rng() % 6 * 51)});
  std::vector<PaletteColor> twice = colors;
  twice.insert(twice.end(), colors.begin(), colors.end());
  std::shuffle(twice.begin(), twice.end(), rng);
  std::vector<float> large = pixels_of(twice);
  for (size_t i = 0; i < 30000; ++i) large.insert(large.end(), {float(rng() % 256) / 255.0f, 0.5f, 0.5f, 0.49f});
  for (PaletteKind kind : {PaletteKind::Adaptive, PaletteKind::Selective})
    EXPECT_EQ(*build_palette(large, kind, 200), *build_palette(pixels_of(colors), kind, 200)) << int(kind);
  std::vector<PaletteColor> few;
  for (int i = 0; i < 100000; ++i) few.push_back({uint8_t(rng() % 16 * 17), 9, uint8_t(rng() % 16)});
  std::vector<PaletteColor> sorted_distinct = few;
  std::sort(sorted_distinct.begin(), sorted_distinct.end());
  sorted_distinct.erase(std::unique(sorted_distinct.begin(), sorted_distinct.end()), sorted_distinct.end());
  EXPECT_EQ(*build_palette(pixels_of(few), PaletteKind::Exact, 256), sorted_distinct);
}

// The median cut as one thread does it: each chosen box is sorted with std::stable_sort and copied into
// its two halves, weights are summed in single precision in point order.
std::vector<std::array<float, 3>> serial_median_cut(std::vector<ColorPoint> points, size_t target) {
  const auto less = [](float a, float b) { return std::isnan(a) ? false : std::isnan(b) ? true : a < b; };
  struct Box {
    std::vector<ColorPoint> points;
    float priority = 0.0f;
    int channel = 0;
  };
  const auto make_box = [](std::vector<ColorPoint> pts) {
    Box box{std::move(pts), 0.0f, 0};
    if (box.points.size() < 2) return box;
    std::array<float, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    float weight = 0.0f;
    for (const ColorPoint& p : box.points) {
      weight += static_cast<float>(p.weight);
      for (int k = 0; k < 3; ++k)
        if (!std::isnan(p.c[k])) lo[k] = std::min(lo[k], p.c[k]), hi[k] = std::max(hi[k], p.c[k]);
    }
    float range = std::max(hi[0] - lo[0], -1.0f);
    for (int k = 1; k < 3; ++k)
      if (hi[k] - lo[k] > range) range = hi[k] - lo[k], box.channel = k;
    box.priority = std::sqrt(weight) * range;
    return box;
  };
  std::vector<Box> boxes;
  boxes.push_back(make_box(std::move(points)));
  while (boxes.size() < target) {
    size_t best = boxes.size();
    for (size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].points.size() < 2 || !(boxes[b].priority > 0.0f)) continue;
      if (best == boxes.size() || boxes[b].priority > boxes[best].priority) best = b;
    }
    if (best == boxes.size()) break;
    Box box = std::move(boxes[best]);
    boxes[best] = std::move(boxes.back());
    boxes.pop_back();
    std::stable_sort(box.points.begin(), box.points.end(),
                     [&](const ColorPoint& a, const ColorPoint& b) { return less(a.c[box.channel], b.c[box.channel]); });
    uint64_t total = 0, run = 0;
    for (const ColorPoint& p : box.points) total += p.weight;
    size_t split = box.points.size() - 1;
    for (size_t k = 0; k < box.points.size(); ++k)
      if (2 * (run += box.points[k].weight) >= total) {
        split = k + 1;
        break;
      }
    split = std::clamp<size_t>(split, 1, box.points.size() - 1);
    const auto cut = box.points.begin() + static_cast<std::ptrdiff_t>(split);
    boxes.push_back(make_box(std::vector<ColorPoint>(box.points.begin(), cut)));
    boxes.push_back(make_box(std::vector<ColorPoint>(cut, box.points.end())));
  }
  std::vector<std::array<float, 3>> out;
  for (const Box& box : boxes) {
    std::array<double, 3> sum{};
    double weight = 0;
    for (const ColorPoint& p : box.points) {
      for (int k = 0; k < 3; ++k) sum[k] += double(p.weight) * p.c[k];
      weight += p.weight;
    }
    std::array<float, 3> mean{};
    for (int k = 0; k < 3; ++k) mean[k] = weight > 0 ? static_cast<float>(sum[k] / weight) : 0.0f;
    out.push_back(mean);
  }
  return out;
}

// The cut sorts and sums on the pool; its means must be those of one thread to the bit. Coarse
// coordinates give long runs of equal keys, whose order decides the halves and the summation order;
// the heavy case passes 2^24 in total weight, where single-precision sums depend on their order; a few
// NaN coordinates sort last. Boxes split ahead but never chosen must keep their points' order.
TEST(PaletteBuild, MedianCutOnThePoolEqualsTheSerialCut) {
  std::mt19937 rng(11);
  for (const uint32_t max_weight : {3u, 40000u}) {
    std::vector<ColorPoint> points(300000);
    for (ColorPoint& p : points) {
      for (float& c : p.c) c = float(rng() % 64) * 1.5f - 20.0f;
      p.weight = 1 + rng() % max_weight;
    }
    for (size_t i = 0; i < points.size(); i += 9973) points[i].c[i % 3] = NAN;
    const auto reference = serial_median_cut(points, 256);
    const auto pooled = median_cut(points, 256);
    ASSERT_EQ(pooled.size(), reference.size());
    EXPECT_EQ(std::memcmp(pooled.data(), reference.data(), pooled.size() * sizeof(pooled[0])), 0) << max_weight;
    std::vector<std::array<float, 3>> one_thread;
    tbb::task_arena(1).execute([&] { one_thread = median_cut(points, 256); });
    EXPECT_EQ(std::memcmp(one_thread.data(), reference.data(), pooled.size() * sizeof(pooled[0])), 0);
  }
  // A box whose median falls in a long run of zeros of both signs: which points go to each half, and
  // so every mean, depends on the run keeping its input order.
  std::vector<ColorPoint> zeros(3000);
  for (size_t i = 0; i < zeros.size(); ++i)
    zeros[i] = {{i % 10 == 0 ? -50.0f : i % 10 == 1 ? 50.0f : rng() % 2 ? -0.0f : 0.0f, float(rng() % 7),
                 float(rng() % 5)},
                1};
  const auto cut = median_cut(zeros, 3), plain = serial_median_cut(zeros, 3);
  ASSERT_EQ(cut.size(), plain.size());
  EXPECT_EQ(std::memcmp(cut.data(), plain.data(), cut.size() * sizeof(cut[0])), 0);
}

// Refinement by a full scan of the palette for every point, the first of equal distances winning.
void plain_refine(std::span<const ColorPoint> points, std::vector<std::array<float, 3>>& colors, int passes) {
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<std::array<double, 4>> acc(colors.size(), std::array<double, 4>{});
    for (const ColorPoint& p : points) {
      size_t nearest = 0;
      float best = INFINITY;
      for (size_t k = 0; k < colors.size(); ++k) {
        const float d0 = p.c[0] - colors[k][0], d1 = p.c[1] - colors[k][1], d2 = p.c[2] - colors[k][2];
        const float d = d0 * d0 + d1 * d1 + d2 * d2;
        if (d < best) best = d, nearest = k;
      }
      for (int k = 0; k < 3; ++k) acc[nearest][size_t(k)] += double(p.weight) * p.c[size_t(k)];
      acc[nearest][3] += p.weight;
    }
    for (size_t k = 0; k < colors.size(); ++k)
      if (acc[k][3] > 0)
        for (int j = 0; j < 3; ++j) colors[k][size_t(j)] = float(acc[k][size_t(j)] / acc[k][3]);
  }
}

// The refinement's nearest-colour search must pick what a full scan picks, to the bit, passes after
// pass: points on a coarse lattice that lie exactly halfway between colours, a repeated colour, points
// with NaN, and a palette holding a NaN colour (which leaves every search to the full scan).
TEST(PaletteBuild, RefinementEqualsAFullScan) {
  std::mt19937 rng(21);
  std::vector<ColorPoint> points(120000);
  for (ColorPoint& p : points) {
    p.c = {float(rng() % 101), float(int(rng() % 161) - 80) * 0.5f, float(int(rng() % 161) - 80) * 0.5f};
    p.weight = 1 + rng() % 50;
  }
  for (size_t i = 0; i < points.size(); i += 4999) points[i].c[i % 3] = NAN;
  std::vector<std::array<float, 3>> start;
  for (int i = 0; i < 200; ++i)
    start.push_back({float(rng() % 51) * 2.0f, float(int(rng() % 41) - 20) * 4.0f, float(int(rng() % 41) - 20) * 4.0f});
  start[7] = start[3];
  for (const bool with_nan : {false, true}) {
    std::vector<std::array<float, 3>> colors = start, plain = start;
    if (with_nan) colors[150][1] = plain[150][1] = NAN;
    refine_palette(points, colors, 3);
    plain_refine(points, plain, 3);
    EXPECT_EQ(std::memcmp(colors.data(), plain.data(), colors.size() * sizeof(colors[0])), 0) << with_nan;
  }
}

TEST(PaletteBuild, DitherToTwoLevels) {
  const auto method = [](BilevelKind kind, DotShape shape = DotShape::Round, float cell = 2.0f, float angle = 45.0f) {
    return BilevelMethod{kind, shape, cell, angle};
  };
  std::vector<float> flat(64, 0.5f);
  dither_to_palette(flat, 8, method(BilevelKind::Pattern));
  // Half grey against the ordered pattern: exactly the 32 cells below (M + 0.5) / 64 < 0.5 light up.
  EXPECT_EQ(std::count(flat.begin(), flat.end(), 1.0f), 32);
  // One half is white both when cut and as the first pixel of a diffusion (no error reached it yet).
  std::vector<float> halves{0.5f, 0.49f, 0.5f, 0.51f};
  dither_to_palette(halves, 4, method(BilevelKind::Threshold));
  EXPECT_EQ(halves, (std::vector<float>{1, 0, 1, 1}));
  std::vector<float> first{0.5f, 0.0f};
  dither_to_palette(first, 2, method(BilevelKind::Diffusion));
  EXPECT_EQ(first[0], 1.0f);

  // Every method keeps the mean grey of a flat area, and leaves only black and white.
  const struct {
    BilevelMethod m;
    double tolerance;
  } cases[] = {
      {method(BilevelKind::Diffusion), 0.02},
      {method(BilevelKind::Pattern), 0.02},
      {method(BilevelKind::Halftone, DotShape::Round, 8.0f, 45.0f), 0.05},
      {method(BilevelKind::Halftone, DotShape::Line, 16.0f, 30.0f), 0.05},
      {method(BilevelKind::Halftone, DotShape::Cross, 5.66f, 400.0f), 0.05},
      {method(BilevelKind::Halftone, DotShape::Diamond, 12.0f, -30.0f), 0.05},
  };
  for (const auto& c : cases)
    for (float grey : {0.25f, 0.6f}) {
      std::vector<float> v(96 * 96, grey);
      dither_to_palette(v, 96, c.m);
      const auto ones = std::count(v.begin(), v.end(), 1.0f);
      EXPECT_EQ(std::count(v.begin(), v.end(), 0.0f) + ones, long(v.size()));
      EXPECT_NEAR(double(ones) / double(v.size()), grey, c.tolerance) << int(c.m.kind) << " " << int(c.m.shape);
    }

  // The black dot grows from the centre of its cell: in an unturned 16-pixel screen, light grey is
  // black at the cell's centre and white at its corner.
  std::vector<float> cell(16 * 16, 0.9f);
  dither_to_palette(cell, 16, method(BilevelKind::Halftone, DotShape::Round, 16.0f, 0.0f));
  EXPECT_EQ(cell[8 * 16 + 8], 0.0f);
  EXPECT_EQ(cell[0], 1.0f);
}

// The screens' geometry and the rows the methods leave: a Line screen turned 0 or 90 degrees makes
// stripes along the rows or the columns; black stays black under every shape, angle and cell (a cell
// below 2 pixels acting as 2); diffusion leaves the values after the last whole row as they were, and
// keeps flat black and white flat; a threshold takes NaN as black.
TEST(PaletteBuild, HalftoneScreensAndTheRowsEachMethodLeaves) {
  constexpr size_t kSide = 40;
  const auto screened = [](DotShape shape, float cell, float angle, float grey) {
    std::vector<float> v(kSide * kSide, grey);
    dither_to_palette(v, kSide, BilevelMethod{BilevelKind::Halftone, shape, cell, angle});
    return v;
  };
  const auto rows_alike = [](const std::vector<float>& v) {  // every column equals the first
    for (size_t y = 0; y < kSide; ++y)
      for (size_t x = 1; x < kSide; ++x)
        if (v[y * kSide + x] != v[y * kSide]) return false;
    return true;
  };
  const auto columns_alike = [](const std::vector<float>& v) {  // every row equals the first
    for (size_t y = 1; y < kSide; ++y)
      for (size_t x = 0; x < kSide; ++x)
        if (v[y * kSide + x] != v[x]) return false;
    return true;
  };
  const std::vector<float> along_rows = screened(DotShape::Line, 8, 0, 0.5f);
  EXPECT_TRUE(rows_alike(along_rows));
  EXPECT_FALSE(columns_alike(along_rows));  // stripes, not a flat result
  const std::vector<float> along_columns = screened(DotShape::Line, 8, 90, 0.5f);
  EXPECT_TRUE(columns_alike(along_columns));
  EXPECT_FALSE(rows_alike(along_columns));

  for (const DotShape shape : {DotShape::Round, DotShape::Ellipse, DotShape::Line, DotShape::Square, DotShape::Diamond,
                               DotShape::Cross})
    for (const float cell : {0.5f, 2.0f, 7.3f})
      for (const float angle : {0.0f, 37.0f, -200.0f}) {
        const std::vector<float> black = screened(shape, cell, angle, 0.0f);
        EXPECT_EQ(std::count(black.begin(), black.end(), 0.0f), long(black.size()))
            << int(shape) << " " << cell << " " << angle;
      }
  for (const DotShape shape : {DotShape::Round, DotShape::Square})
    for (const float angle : {0.0f, 45.0f})
      EXPECT_EQ(screened(shape, 0.5f, angle, 0.4f), screened(shape, 2.0f, angle, 0.4f)) << int(shape) << " " << angle;

  // Ten values four to a row: two whole rows, and the last two stay grey.
  std::vector<float> ragged(10, 0.3f);
  dither_to_palette(ragged, 4, BilevelMethod{BilevelKind::Diffusion});
  EXPECT_EQ(ragged[8], 0.3f);
  EXPECT_EQ(ragged[9], 0.3f);
  for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(ragged[i] == 0.0f || ragged[i] == 1.0f) << i;
  for (const float flat : {0.0f, 1.0f}) {
    std::vector<float> v(7 * 5, flat);
    dither_to_palette(v, 7, BilevelMethod{BilevelKind::Diffusion});
    EXPECT_EQ(std::count(v.begin(), v.end(), flat), long(v.size())) << flat;
  }
  std::vector<float> cut{std::nanf(""), 0.4999f, 0.5f};
  dither_to_palette(cut, 3, BilevelMethod{BilevelKind::Threshold});
  EXPECT_EQ(cut, (std::vector<float>{0, 0, 1}));
}

TEST(PaletteBuild, MapToPaletteRewritesPixels) {
  const Palette palette = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {255, 255, 255}};
  std::vector<float> rgba = {0.9f, 0.1f, 0.1f, 1.0f, 0.1f, 0.1f, 0.1f, 0.7f, 0.2f, 0.9f, 0.9f, 0.4f, 0.95f, 0.95f, 0.95f, 1.0f};
  std::vector<float> plain = rgba;
  // With a transparent entry (index 3): opaque pixels take their colour with alpha 1, the pixel below
  // half alpha becomes transparent black.
  auto indices = map_to_palette(rgba, 4, palette, DitherKind::None, 0.0f, true, 3);
  EXPECT_EQ(indices, (std::vector<uint8_t>{2, 0, 3, 1}));
  EXPECT_EQ(rgba, (std::vector<float>{1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
  // Without one every pixel keeps its alpha.
  indices = map_to_palette(plain, 4, palette, DitherKind::None, 0.0f, false, 0);
  EXPECT_EQ(indices, (std::vector<uint8_t>{2, 0, 1, 1}));
  EXPECT_EQ(plain[7], 0.7f);
  EXPECT_EQ(plain[11], 0.4f);
}

}  // namespace
}  // namespace qv::algo::palette_build_test
