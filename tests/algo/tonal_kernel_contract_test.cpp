// What every tonal, rank, stylize, pixelate and distort kernel owes the tile driver: exactly the tile's
// samples (none for an empty tile), and a pixel's value independent of the tile it falls in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "kernel_tiles_fixture.hpp"

namespace qv::algo::tonal_kernel_contract_test {
namespace {

using geom::Rect;
using raster::ColorMode;
using testing::Kernel;
using testing::run_in_tiles;

// One kernel bound to fixed parameters behind a common signature, so both tests can loop over all
// of them. The parameters live inside run; only the source, the tile and the context vary.
struct KernelCase {
  std::string name;
  // Must be at least the distance the kernel reads beyond its tile, or small tiles would miss
  // neighbours that one large tile has. Fractional radii round up: 2.6 needs 3. More than the
  // reach does no harm: a mosaic cell of 10 reads at most 9 pixels away and is given 11.
  int32_t margin;  // -1: reads the whole region
  std::function<Samples(const SourceRegion&, const Rect&, const FilterContext&)> run;
};

// Builds a fresh list on each call. The wave lambdas capture their parameters by value because
// these locals are gone once the list is returned.
std::vector<KernelCase> all_kernels() {
  WaveParams wave;
  // Set before the copies below, so all three wave cases share this seed.
  wave.seed = 7;
  WaveParams square_wave = wave;
  square_wave.type = WaveType::Square;
  square_wave.undefined = UndefinedAreas::Transparent;
  WaveParams triangle_wave = wave;
  triangle_wave.type = WaveType::Triangle;
  triangle_wave.undefined = UndefinedAreas::Repeat;
  return {
      {"solarize", 0, [](auto& in, auto& t, auto& c) { return apply_solarize(in, t, c.has_alpha); }},
      {"invert", 0, [](auto& in, auto& t, auto& c) { return apply_invert(in, t, c.has_alpha); }},
      {"desaturate", 0,
       [](auto& in, auto& t, auto& c) { return apply_desaturate(in, t, c.mode, c.has_alpha); }},
      {"median", 2, [](auto& in, auto& t, auto&) { return apply_median(in, t, 2.0f, false, 0.0f); }},
      {"dust", 3, [](auto& in, auto& t, auto&) { return apply_median(in, t, 2.6f, true, 40.0f); }},
      {"minimum square", 2,
       [](auto& in, auto& t, auto&) { return apply_min_max(in, t, 2.0f, false, false); }},
      {"maximum round", 3, [](auto& in, auto& t, auto&) { return apply_min_max(in, t, 2.7f, true, true); }},
      {"offset wrap", -1,
       [](auto& in, auto& t, auto& c) { return apply_offset(in, t, c, 13, -7, UndefinedAreas::Wrap); }},
      {"offset repeat", -1,
       [](auto& in, auto& t, auto& c) { return apply_offset(in, t, c, -9, 30, UndefinedAreas::Repeat); }},
      {"offset transparent", -1,
       [](auto& in, auto& t, auto& c) { return apply_offset(in, t, c, 5, 4, UndefinedAreas::Transparent); }},
      {"emboss", 5,
       [](auto& in, auto& t, auto& c) { return apply_emboss(in, t, c.mode, c.has_alpha, 135, 3, 250); }},
      {"find edges", 1, [](auto& in, auto& t, auto& c) { return apply_find_edges(in, t, c.has_alpha); }},
      {"mosaic", 11, [](auto& in, auto& t, auto& c) { return apply_mosaic(in, t, c, 10.0f); }},
      {"twirl", -1, [](auto& in, auto& t, auto& c) { return apply_twirl(in, t, c, 140.0f); }},
      {"pinch", -1, [](auto& in, auto& t, auto& c) { return apply_pinch(in, t, c, -70.0f); }},
      {"spherize", -1,
       [](auto& in, auto& t, auto& c) { return apply_spherize(in, t, c, 80.0f, SpherizeMode::Normal); }},
      {"spherize horizontal", -1,
       [](auto& in, auto& t, auto& c) {
         // The negative amount here, beside 80 and 100 in the other two modes, runs both signs.
         return apply_spherize(in, t, c, -60.0f, SpherizeMode::HorizontalOnly);
       }},
      {"spherize vertical", -1,
       [](auto& in, auto& t, auto& c) {
         return apply_spherize(in, t, c, 100.0f, SpherizeMode::VerticalOnly);
       }},
      {"wave sine", -1, [wave](auto& in, auto& t, auto& c) { return apply_wave(in, t, c, wave); }},
      {"wave square", -1,
       [square_wave](auto& in, auto& t, auto& c) { return apply_wave(in, t, c, square_wave); }},
      {"wave triangle", -1,
       [triangle_wave](auto& in, auto& t, auto& c) { return apply_wave(in, t, c, triangle_wave); }},
      {"ripple", -1,
       [](auto& in, auto& t, auto& c) { return apply_ripple(in, t, c, 300.0f, RippleSize::Large); }},
      {"polar", -1, [](auto& in, auto& t, auto& c) { return apply_polar_coordinates(in, t, c, false); }},
      {"rectangular", -1, [](auto& in, auto& t, auto& c) { return apply_polar_coordinates(in, t, c, true); }},
  };
}

// Checks sizes only, so the noise values do not matter. The source reaches 12 pixels past the
// bounds on every side, more than the largest margin of 11.
TEST(KernelContract, ResultCoversExactlyTheTile) {
  struct Mode {
    ColorMode mode;
    bool alpha;
  };
  for (const Mode m :
       {Mode{ColorMode::Rgb, true}, Mode{ColorMode::Grayscale, false}, Mode{ColorMode::Lab, true}}) {
    const uint32_t ch = filter_channels(m.mode, m.alpha);
    const FilterContext ctx{{0, 0, 20, 16}, m.mode, m.alpha};
    const SourceRegion in = testing::region_of(
        {-12, -12, 32, 28}, ch, [](int32_t x, int32_t y, uint32_t c) { return testing::noise(x, y, c); });
    for (const KernelCase& k : all_kernels()) {
      SCOPED_TRACE(k.name + " channels " + std::to_string(ch));
      EXPECT_TRUE(k.run(in, {5, 5, 5, 9}, ctx).empty());
      // Right and bottom lie before left and top. Multiplying the two sides, -3 x -3, would give 9
      // pixels, so a kernel has to test each side for being empty.
      EXPECT_TRUE(k.run(in, {6, 6, 3, 3}, ctx).empty());
      EXPECT_EQ(k.run(in, {4, 7, 5, 8}, ctx).size(), ch);
      EXPECT_EQ(k.run(in, {0, 0, 1, 1}, ctx).size(), ch);
      EXPECT_EQ(k.run(in, {19, 2, 20, 11}, ctx).size(), 9u * ch);
      // A tile partly outside the region and the bounds still gets all its samples.
      EXPECT_EQ(k.run(in, {-20, 10, 40, 13}, ctx).size(), 60u * 3u * ch);
    }
  }
}

// The area is 62 x 42, so side 256 computes it as a single tile, which is the reference. The other
// sides must reproduce it bit for bit.
TEST(KernelContract, PixelsDoNotDependOnTheTiling) {
  // Alpha varies, so the alpha-weighted paths run too; the bounds sit off the origin.
  const testing::Pattern pattern = [](int32_t x, int32_t y, uint32_t c) {
    // The coarse part repeats over small blocks and the fine part differs per pixel. The weights
    // add up to 1, so v stays within the range of the noise.
    const float v = testing::noise(x / 3, y / 2, c) * 0.6f + testing::noise(x, y, c) * 0.4f;
    return c == 3 ? (x % 7 == 0 ? 0.0f : v) : v;
  };
  // Mosaic cells start at the bounds, so the first covers columns -6 to 3. With tile side 1, the
  // pixel at column 3 still needs samples 9 columns to its left.
  const Rect bounds{-6, 3, 61, 50};
  const Rect area{-4, 5, 58, 47};
  const FilterContext ctx{bounds, ColorMode::Rgb, true};
  for (const KernelCase& k : all_kernels()) {
    SCOPED_TRACE(k.name);
    const Kernel run = [&](const SourceRegion& in, const Rect& tile) { return k.run(in, tile, ctx); };
    // Whole-image kernels read the union of the area and the bounds once.
    const Rect whole = k.margin < 0 ? bounds : Rect{};
    // The -1 is only a marker; whole-image kernels get their source through whole and need no
    // margin.
    const int32_t margin = std::max(k.margin, 0);
    const Samples one = run_in_tiles(area, 256, margin, 4, pattern, run, whole);
    ASSERT_EQ(one.size(), area.area() * 4);
    for (int32_t side : {1, 7, 16}) {
      const Samples many = run_in_tiles(area, side, margin, 4, pattern, run, whole);
      // Stops here on a mismatch, since the loop below indexes both buffers by the size of one.
      ASSERT_EQ(many.size(), one.size()) << side;
      size_t differ = 0;
      // Counting gives one failure per side instead of one per sample. The comparison is exact,
      // and a NaN counts as different even from another NaN.
      for (size_t i = 0; i < one.size(); ++i) differ += one[i] != many[i];
      EXPECT_EQ(differ, 0u) << "tile side " << side;
    }
  }
}

}  // namespace
}  // namespace qv::algo::tonal_kernel_contract_test
