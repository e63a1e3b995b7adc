// The pixelate, scatter, warp, shape/smart blur, channel and video kernels: what each pins down
// numerically, and that each is exact in length and independent of the tiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/filter_kinds.hpp"
#include "algo/lane_math_p.hpp"
#include "algo/span_kernels.hpp"
#include "kernel_tiles_fixture.hpp"
#include "raster/vector_level.hpp"

namespace qv::algo::pixel_effect_kernels_test {
namespace {

using geom::Rect;
using raster::ColorMode;
using testing::at;
using testing::noise;
using testing::region_of;
using testing::run_in_tiles;
namespace f = filters;

// Turns on the optional parts of the lens blur together: curved and rotated blades, highlights,
// noise and a depth map. The default LensBlur sits next to it in the list of kinds, so the plain
// and the full form both get run. The parameters share ownership of the depth region, which
// therefore lives as long as any spec that holds it.
algo::LensBlurParams lens_with_depth(std::shared_ptr<const SourceRegion> depth) {
  algo::LensBlurParams p;
  p.radius = 6;
  p.blades = 5;
  p.blade_curvature = 30;
  p.rotation = 20;
  p.brightness = 40;
  p.threshold = 150;
  p.noise = 20;
  p.seed = 3;
  p.gaussian = true;
  p.focal_distance = 100;
  p.depth_source = LensDepthSource::LayerMask;
  p.depth = std::move(depth);
  return p;
}

// The list behind the tiling, empty-tile, non-finite and empty-bounds checks. A kernel that is not
// listed here gets none of them, so a new kind, or a setting that takes a new path through an old
// one, needs an entry.
std::vector<FilterSpec> built_kinds() {
  // A diagonal ramp over the same 44 x 35 rectangle the tiling test uses as its bounds. It runs
  // from 0 at the origin to 77 / 80 at the far corner, so it stays below 1 and varies from pixel
  // to pixel.
  auto depth = std::make_shared<SourceRegion>(region_of({0, 0, 44, 35}, 1, [](int32_t x, int32_t y, uint32_t) {
    return static_cast<float>(x + y) / 80.0f;
  }));
  // The map is 13 x 9 while the image is 44 x 35, so most image pixels have no map pixel at their
  // own position. The two Displace entries below use it with opposite flags and different handling
  // of undefined areas.
  auto map = std::make_shared<SourceRegion>(region_of({0, 0, 13, 9}, 3, [](int32_t x, int32_t y, uint32_t c) {
    return noise(x, y, c, 9);
  }));
  f::Shear shear;
  shear.points = {{0.1f, 0.4f}, {0.5f, -0.3f}, {0.9f, 0.2f}};
  return {
      {f::ColorHalftone{}},
      {f::Crystallize{6, 3}},
      {f::Facet{}},
      {f::Fragment{}},
      {f::Mezzotint{MezzotintType::LongStrokes, 4}},
      {f::Mezzotint{MezzotintType::GrainyDots, 1}},
      {f::Pointillize{4, 2, {1, 0.5f, 0, 0.5f}}},
      {f::Diffuse{DiffuseMode::Normal, 5}},
      {f::Diffuse{DiffuseMode::Anisotropic, 5}},
      {f::Tiles{3, 30, TilesFill::Inverse, {0, 0, 0, 1}, {1, 1, 1, 1}, 8}},
      {f::TraceContour{100, true}},
      {f::Wind{WindMethod::Blast, true, 1}},
      {f::Wind{WindMethod::Stagger, false, 1}},
      {f::Displace{40, -60, false, UndefinedAreas::Wrap, map}},
      {f::Displace{40, 60, true, UndefinedAreas::Transparent, map}},
      {shear},
      {f::ZigZag{60, 4, ZigZagStyle::PondRipples}},
      {f::SmartBlur{4, 40, SmartBlurQuality::Medium, SmartBlurMode::Normal}},
      {f::SmartBlur{2, 20, SmartBlurQuality::High, SmartBlurMode::OverlayEdge}},
      {f::ShapeBlur{5, ShapeKind::Star}},
      {f::LensBlur{}},
      {f::LensBlur{lens_with_depth(depth)}},
      {f::ShapeBlur{6, ShapeKind::Heart}},
      {f::Custom{std::vector<float>(25, 1.0f), 25, 3}},
      {f::HsbHsl{HueModel::Hsl, HueModel::Rgb}},
      {f::DeInterlace{true, false}},
      {f::NtscColors{}},
      {f::Fibers{20, 8, 3, {0.1f, 0.2f, 0.3f, 1}, {0.9f, 0.8f, 0.7f, 1}}},
      {f::LensFlare{150, 0.3f, 0.6f, FlareLens::Prime35}},
      {f::LensFlare{100, 0.5f, 0.5f, FlareLens::MoviePrime}},
      {f::TiltShift{6, 0.5f, 0.4f, 30, 0.05f, 0.2f}},
      {f::IrisBlur{{IrisPin{0.4f, 0.5f, 0.2f, 0.3f, 20, 50, 0.3f, 5}, IrisPin{}}}},
      {f::FieldBlur{{FieldPin{0.1f, 0.1f, 2}, FieldPin{0.9f, 0.7f, 8}}}},
      {f::SpinBlur{{SpinPin{0.4f, 0.5f, 0.3f, 0.2f, 30, 40}, SpinPin{}}}},
      {f::PathBlur{{BlurPath{{{0.1f, 0.2f}, {0.5f, 0.6f}, {0.9f, 0.3f}}, 12, 40}}}},
      {f::ReduceNoise{{8, 30, 70, 50, true}}},
      {f::Extrude{{5, 40, 2, false, false, false, true}}},
      {f::Extrude{{4, 60, 2, false, true, true, false}}},
      {f::Extrude{{6, 30, 9, true, false, false, true}}},
      {f::OilPaint{}},
      {f::OilPaint{{1.5f, 8, 2, 7, 30, 4, true}}},
      {f::OilPaint{{9, 1, 6, 2, 200, 0, false}}},
      {f::LightingEffects{{{Light{}, Light{0.7f, 0.4f, 0.3f, 0.5f, 0.5f, 135, 45, {1, 0.5f, 0.2f}, 60, 45, 50, 0.8f,
                                          LightKind::Point},
                            Light{0.5f, 0.5f, 0.6f, 0.5f, 0.5f, 60, 30, {1, 1, 1}, -40, 45, 50, 0.8f, LightKind::Infinite}},
                           30, 20, 10, 8, 70, TextureChannel::Luminance, false}}},
  };
}

// Every kernel returns exactly the tile, also for one-pixel tiles, and a pixel's value does not depend
// on the tile it falls in (one big tile against 7-pixel tiles, each reading only the kind's reach).
TEST(PixelEffectKernels, ExactLengthAndSameBytesInAnyTiling) {
  // The area is 37 x 29 and starts away from the origin. Neither side is a multiple of 7, so the
  // small tiling includes short tiles, and the area stops a few pixels inside the bounds on every
  // side.
  const Rect area{3, 2, 40, 31};
  const Rect bounds{0, 0, 44, 35};
  for (const ColorMode mode : {ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Grayscale, ColorMode::Lab})
    for (const bool alpha : {false, true}) {
      const uint32_t ch = filter_channels(mode, alpha);
      // Blocks of about 5 x 4 pixels, some noisy and the others flat at 0.2, 0.3, 0.4 and so on by
      // channel. Edge finders and smoothing kernels thus meet flat ground, fine detail and hard
      // steps in one picture.
      const testing::Pattern pattern = [](int32_t x, int32_t y, uint32_t c) {
        return (x / 5 + y / 4) % 3 == 0 ? noise(x, y, c) : 0.2f + 0.1f * static_cast<float>(c);
      };
      const FilterContext ctx{bounds, mode, alpha};
      for (const FilterSpec& spec : built_kinds()) {
        const FilterReach reach = filter_reach(spec);
        // Kinds that declare whole_region need the full image whatever the tile, so they are given
        // the union of area and bounds. For the others the rectangle stays empty and the margin
        // alone decides what they may read.
        const Rect whole = reach.whole_region ? geom::rect_union(area, bounds) : Rect{};
        const testing::Kernel k = [&](const SourceRegion& in, const Rect& t) {
          return run_filter_kernel(spec, in, t, ctx);
        };
        const Samples one = run_in_tiles(area, 256, reach.margin, ch, pattern, k, whole);
        const Samples many = run_in_tiles(area, 7, reach.margin, ch, pattern, k, whole);
        // A 2 x 2 area cut into one-pixel tiles, so 4 pixels must come back.
        const Samples single = run_in_tiles({5, 5, 7, 7}, 1, reach.margin, ch, pattern, k, whole);
        const std::string what = std::string(filter_tag(spec.kind())) + " mode " +
                                 std::to_string(static_cast<int>(mode)) + (alpha ? " alpha" : "");
        ASSERT_EQ(one.size(), area.area() * ch) << what;
        ASSERT_EQ(single.size(), 4u * ch) << what;
        // The comparison is exact on purpose: a running sum that starts at the tile's edge rounds
        // differently in another tiling and would fail here. A NaN would fail too, as it is not
        // equal to itself.
        EXPECT_EQ(one, many) << what;
      }
    }
}

TEST(PixelEffectKernels, EmptyTilesAndNonFiniteSamplesStayWellFormed) {
  const FilterContext ctx{{0, 0, 8, 8}, ColorMode::Rgb, true};
  // Along a row from the origin, channel 0 reads NaN, +infinity, -infinity, 0.5 and repeats. Left
  // of and above the origin the remainder can be negative, and those samples are 0.5. The region
  // reaches 6 pixels past the 8 x 8 tile for every kind, whatever reach the kind declares.
  SourceRegion in = region_of({-6, -6, 14, 14}, 4, [](int32_t x, int32_t y, uint32_t c) {
    const int k = (x + 3 * y + static_cast<int>(c)) % 4;
    return k == 0 ? NAN : (k == 1 ? INFINITY : (k == 2 ? -INFINITY : 0.5f));
  });
  for (const FilterSpec& spec : built_kinds()) {
    // The tile has no width, x running from 2 to 2, so the result must be empty although it has
    // three rows.
    EXPECT_TRUE(run_filter_kernel(spec, in, {2, 2, 2, 5}, ctx).empty()) << filter_tag(spec.kind());
    // 8 x 8 pixels of 4 channels are 256 samples. Their values are left open, since the input has
    // no meaningful answer; the length is what must hold.
    EXPECT_EQ(run_filter_kernel(spec, in, {0, 0, 8, 8}, ctx).size(), 256u) << filter_tag(spec.kind());
  }
  // Empty bounds: nothing of the bounds to measure against, still a full tile.
  const FilterContext none{{}, ColorMode::Rgb, false};
  SourceRegion plain = region_of({-6, -6, 14, 14}, 3, [](int32_t x, int32_t y, uint32_t c) { return noise(x, y, c); });
  for (const FilterSpec& spec : built_kinds())
    EXPECT_EQ(run_filter_kernel(spec, plain, {0, 0, 3, 2}, none).size(), 18u) << filter_tag(spec.kind());
}

TEST(VideoKernels, NtscPullsRedOntoTheLowLimitAndLeavesGrey) {
  // Three pixels in a row: pure red, mid grey and yellow.
  SourceRegion in{{1, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 0}, {0, 0, 3, 1}, 3};
  const Samples out = apply_ntsc_colors(in, {0, 0, 3, 1}, ColorMode::Rgb, false);
  const float r = out[0], g = out[1], b = out[2];
  // The output is taken back to luma y and the two chroma axes i and q. The signal swings around y
  // by the length of (i, q), so y minus that length is its lowest point and y plus it the highest.
  const float y = 0.299f * r + 0.587f * g + 0.114f * b;
  const float i = 0.595716f * r - 0.274453f * g - 0.321263f * b;
  const float q = 0.211456f * r - 0.522591f * g + 0.311135f * b;
  // Pure red has y = 0.299 and a chroma length of about 0.632, so it dips to -0.333, below the
  // limit. With y held, the chroma has to shrink by (0.299 + 0.2973) / 0.632, about 0.943, to land
  // on it.
  EXPECT_NEAR(y - std::sqrt(i * i + q * q), -0.2972973f, 2e-4f);
  // Grey has no chroma to reduce, so it must come back exactly and not merely close after a
  // conversion there and back.
  EXPECT_EQ((std::vector<float>(out.begin() + 3, out.begin() + 6)), (std::vector<float>{0.5f, 0.5f, 0.5f}));
  // Yellow is too bright: its chroma shrinks to about 0.738.
  const float yy = 0.299f * out[6] + 0.587f * out[7] + 0.114f * out[8];
  const float yi = 0.595716f * out[6] - 0.274453f * out[7] - 0.321263f * out[8];
  const float yq = 0.211456f * out[6] - 0.522591f * out[7] + 0.311135f * out[8];
  EXPECT_NEAR(yy + std::sqrt(yi * yi + yq * yq), 1.2162162f, 2e-4f);
}

// Wide tiles take eight pixels at a time where the processor allows; one-pixel tiles never do. Both
// must give the same bits, over colours inside, above and below the limits, greys and out-of-gamut
// extremes.
TEST(VideoKernels, NtscGivesTheSameBitsInWideAndOnePixelTiles) {
  for (const bool alpha : {false, true}) {
    const uint32_t ch = alpha ? 4 : 3;
    // Groups of eight leave 5 pixels over, whether counted by the row (37 = 4 x 8 + 5) or over the
    // whole area (333 = 41 x 8 + 5), so the wide run includes a tail.
    const Rect area{0, 0, 37, 9};
    const SourceRegion in = region_of(area, ch, [](int32_t x, int32_t y, uint32_t c) {
      if ((x + y) % 11 == 0) return 0.5f;                        // grey
      // The square of 4e30 is far beyond the largest float, about 3.4e38, so chroma worked out in
      // float overflows here. Both forms have to end up with the same bits even then.
      if ((x * 3 + y) % 13 == 0) return c == 0 ? 4e30f : -1e-30f;  // far outside
      return noise(x, y, c, 3) * 1.6f - 0.3f;
    });
    const Samples wide = apply_ntsc_colors(in, area, ColorMode::Rgb, alpha);
    // Counts the samples the filter altered. Without it, a filter that copied its input would
    // satisfy the equality above.
    size_t changed = 0;
    for (int32_t y = area.y0; y < area.y1; ++y)
      for (int32_t x = area.x0; x < area.x1; ++x) {
        const Samples one = apply_ntsc_colors(in, {x, y, x + 1, y + 1}, ColorMode::Rgb, alpha);
        for (uint32_t c = 0; c < ch; ++c) {
          ASSERT_EQ(at(wide, area, ch, x, y, c), one[c]) << x << "," << y << " channel " << c;
          changed += one[c] != at(in.samples, area, ch, x, y, c);
        }
      }
    EXPECT_GT(changed, 50u);
  }
}

TEST(VideoKernels, DeInterlaceReplacesTheEliminatedField) {
  // Each row holds a tenth of its own number, so a result tells which rows it came from. Rows -1
  // and 6 exist in the source but lie outside the bounds.
  const SourceRegion in = region_of({0, -1, 2, 7}, 1, [](int32_t, int32_t y, uint32_t) { return 0.1f * y; });
  const FilterContext ctx{{0, 0, 2, 6}, ColorMode::Grayscale, false};
  const Rect tile{0, 0, 2, 6};
  // Even rows are replaced by interpolation and odd rows kept. Row 0 must use row 1 alone:
  // averaging in row -1, which is present in the source, would give (-0.1 + 0.1) / 2 = 0 instead
  // of 0.1.
  const Samples odd = apply_deinterlace(in, tile, ctx, false, true);
  EXPECT_FLOAT_EQ(at(odd, tile, 1, 0, 0, 0), 0.1f);   // no row above: row 1
  EXPECT_FLOAT_EQ(at(odd, tile, 1, 1, 2, 0), 0.2f);   // mean of rows 1 and 3
  EXPECT_FLOAT_EQ(at(odd, tile, 1, 0, 3, 0), 0.3f);   // kept
  // Now the odd rows go, and each is copied from the row above instead of interpolated.
  const Samples dup = apply_deinterlace(in, tile, ctx, true, false);
  EXPECT_FLOAT_EQ(at(dup, tile, 1, 0, 1, 0), 0.0f);   // row 1 takes row 0
  EXPECT_FLOAT_EQ(at(dup, tile, 1, 0, 0, 0), 0.0f);
  // Rows outside the bounds are never changed, even inside the tile.
  const Samples wide = apply_deinterlace(in, {0, -1, 2, 1}, {{0, 0, 2, 6}, ColorMode::Grayscale, false}, true, true);
  // Row -1 belongs to the eliminated field by parity, but it is above the bounds and so keeps its
  // value.
  EXPECT_FLOAT_EQ(wide[0], -0.1f);
  // With alpha a transparent neighbour does not darken, and zero alpha gives zero colour.
  SourceRegion a{{0.3f, 1, 0.8f, 1, 0, 0, 0.2f, 0}, {0, 0, 1, 4}, 2};
  // Row 2 lies between (0.8, alpha 1) and (0.2, alpha 0). Alpha is the plain mean, 0.5, while
  // colour is weighted by alpha: (0.8 x 1 + 0.2 x 0) / 1 = 0.8. An unweighted mean would have
  // given 0.5.
  const Samples aa = apply_deinterlace(a, {0, 0, 1, 4}, {{0, 0, 1, 4}, ColorMode::Grayscale, true}, false, true);
  EXPECT_FLOAT_EQ(aa[4], 0.8f);
  EXPECT_FLOAT_EQ(aa[5], 0.5f);
  SourceRegion clear{{0.3f, 0, 0.8f, 0, 0.5f, 1}, {0, 0, 1, 3}, 2};
  const Samples cc = apply_deinterlace(clear, {0, 0, 1, 3}, {{0, 0, 1, 3}, ColorMode::Grayscale, true}, false, true);
  EXPECT_EQ(cc[0], 0.0f);  // from row 1 alone, whose alpha is 0
  EXPECT_EQ(cc[1], 0.0f);
}

TEST(SpanKernels, ShapesSpansAndSums) {
  const SpanKernel square = build_shape_kernel(10, ShapeKind::Square);
  // Radius 10 covers rows -10 to 10, one span for each of the 21 rows, and 21 x 21 = 441 pixels.
  EXPECT_EQ(square.spans.size(), 21u);
  EXPECT_EQ(square.area, 441.0);
  const SpanKernel circle = build_shape_kernel(10, ShapeKind::Circle);
  // A span is a row offset followed by its first and last column, both included. The disc's top
  // row touches the circle in one pixel, and with one span per row, index 10 is the middle row.
  EXPECT_EQ(circle.spans.front(), (KernelSpan{-10, 0, 0}));
  EXPECT_EQ(circle.spans[10], (KernelSpan{0, -10, 10}));
  const SpanKernel ring = build_shape_kernel(10, ShapeKind::Ring);
  // A ring's middle row is cut in two by the hole, so spans cannot be indexed by row here and have
  // to be gathered by their row offset.
  std::vector<KernelSpan> centre;
  for (const KernelSpan& s : ring.spans)
    if (s.dy == 0) centre.push_back(s);
  EXPECT_EQ(centre, (std::vector<KernelSpan>{{0, -10, -6}, {0, 6, 10}}));  // the centre pixel is outside
  // Even a radius well under a pixel keeps the centre pixel, so the kernel has an area to divide
  // by.
  EXPECT_EQ(build_shape_kernel(0.3f, ShapeKind::Star).spans, (std::vector<KernelSpan>{{0, 0, 0}}));

  const std::vector<float> raster{1, 2, 3, 4, 5, 6};
  // A raster 3 wide and 2 high: 1 2 3 above 4 5 6. The first kernel is a single pixel, so at (1,
  // 1) it reads 5.
  const RowPrefixSums sums = build_row_prefix_sums(raster, 3, 2, 1);
  std::array<double, 8> mean{};
  sum_kernel_spans(sums, {{{0, 0, 0}}, 1}, 1, 1, mean);
  EXPECT_EQ(mean[0], 5.0);
  // The long span is cut to columns 0 to 2 and sums to 6; the row at offset 7 is off the raster
  // and adds nothing. The divisor stays the kernel's stated area of 4 and does not shrink with the
  // clipping.
  sum_kernel_spans(sums, {{{0, -5, 5}, {7, 0, 0}}, 4}, 0, 0, mean);  // clipped span, skipped row
  EXPECT_EQ(mean[0], 6.0 / 4);
  // A raster with no columns has nothing to sum, and the answer is 0 rather than a read out of
  // range.
  sum_kernel_spans(build_row_prefix_sums({}, 0, 1, 1), {{{0, -1, 1}}, 3}, 0, 0, mean);
  EXPECT_EQ(mean[0], 0.0);
}

// The row form gives every pixel the bits of the pixel form at each vector level: rows inside, near and
// past the raster's top and bottom, pixels whose spans are clamped at either side, kernels wider than
// the raster, and channel counts that leave vector tails.
TEST(SpanKernels, RowSumsAreThePixelSumsBitForBit) {
  std::vector<SpanKernel> kernels{build_shape_kernel(3, ShapeKind::Square),
                                  build_shape_kernel(10, ShapeKind::Circle),
                                  build_shape_kernel(0.2f, ShapeKind::Circle)};
  build_iris_kernel({6, 0.3f, 0.2f, 50}, 1, kernels);  // radius 6.25
  build_iris_kernel({5, 0, 0, 40}, 8, kernels);        // wider than the raster
  const uint32_t w = 37, h = 23;
  // Scalar is always tested, and the wider levels only where this machine has them. The comparison
  // needs the enumerators to stay in ascending order of capability.
  std::vector<raster::VectorLevel> levels{raster::VectorLevel::Scalar};
  for (raster::VectorLevel l : {raster::VectorLevel::Avx2, raster::VectorLevel::Avx512})
    if (l <= raster::best_vector_level()) levels.push_back(l);
  // In turn: the whole row, a start left of the raster, a single pixel, an end right of the
  // raster, and an empty range.
  const std::pair<int64_t, int64_t> ranges[] = {{0, w}, {-3, 12}, {9, 10}, {20, w + 5}, {5, 5}};
  for (const uint32_t ch : {1u, 3u, 4u, 5u, 8u}) {
    std::vector<float> plane(size_t{w} * h * ch);
    for (size_t i = 0; i < plane.size(); ++i)
      plane[i] =
          noise(static_cast<int32_t>(i % w), static_cast<int32_t>(i / w), static_cast<uint32_t>(i % ch)) * 3 -
          1;
    const RowPrefixSums sums = build_row_prefix_sums(plane, w, h, ch);
    for (const raster::VectorLevel level : levels) {
      // The limit stays in force after the call, so the previous one is kept and put back at the
      // end of the pass; otherwise later work would go on at this level.
      const raster::VectorLevel before = detail::limit_lane_level(level);
      // The row object is reused across kernels, rows and ranges, so each call must leave exactly
      // the means of its own range, with nothing left from a longer one before. That is why the
      // size is checked first, including 0 for the empty range.
      SpanRowSums row;
      std::array<double, 8> mean{};
      for (size_t k = 0; k < kernels.size(); ++k)
        for (int64_t y = -4; y < int64_t{h} + 4; y += 3)
          for (const auto& [x0, x1] : ranges) {
            sum_kernel_spans_row(sums, kernels[k], x0, x1, y, row);
            ASSERT_EQ(row.means.size(), static_cast<size_t>(std::max<int64_t>(x1 - x0, 0)) * ch);
            for (int64_t x = x0; x < x1; ++x) {
              sum_kernel_spans(sums, kernels[k], x, y, mean);
              for (uint32_t c = 0; c < ch; ++c)
                ASSERT_EQ(row.means[static_cast<size_t>(x - x0) * ch + c], mean[c])
                    << "kernel " << k << " channels " << ch << " level " << static_cast<int>(level) << " at "
                    << x << "," << y << " channel " << c;
            }
          }
      detail::limit_lane_level(before);
    }
  }
}

TEST(SpanKernels, SquareShapeBlurIsTheBoxMean) {
  const SourceRegion in = region_of({-11, -11, 14, 14}, 2, [](int32_t x, int32_t y, uint32_t c) {
    return noise(x, y, c);
  });
  const Samples out = apply_shape_blur(in, {1, 1, 3, 3}, false, 10, ShapeKind::Square);
  // For pixel (1, 1) a radius of 10 spans columns and rows -9 to 11, which is 21 x 21 = 441
  // pixels. The source begins at -11, so the window is not clipped and the plain mean applies.
  double sum = 0;
  for (int32_t y = -9; y <= 11; ++y)
    for (int32_t x = -9; x <= 11; ++x) sum += noise(x, y, 1);
  EXPECT_NEAR(at(out, {1, 1, 3, 3}, 2, 1, 1, 1), sum / 441, 1e-6);
}

TEST(SpanKernels, SteppedDiscOffsets) {
  // Offsets are (x, y) pairs listed row by row, from the top row down and from left to right
  // within each.
  EXPECT_EQ(stepped_disc_offsets(1, 1, 1),
            (std::vector<std::array<int32_t, 2>>{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}));
  // Stepping by 2 from -3 visits -3, -1, 1 and 3 on each axis. A point such as (-3, -1) is at
  // squared distance 10, outside 9, so only the four inner points stay and the centre is not among
  // them.
  EXPECT_EQ(stepped_disc_offsets(3, 3, 2),
            (std::vector<std::array<int32_t, 2>>{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}));
  EXPECT_EQ(stepped_disc_offsets(3, 3, 1).size(), 29u);  // the high-quality smart blur of radius 3
}

TEST(SmartBlurKernel, AveragesSimilarSamplesAndMarksEdges) {
  // A black half and a white half: each side keeps its own colour however wide the radius.
  const SourceRegion in = region_of({-6, -6, 12, 12}, 1, [](int32_t x, int32_t, uint32_t) { return x < 3 ? 0.0f : 1.0f; });
  const Samples out = apply_smart_blur(in, {0, 0, 6, 6}, ColorMode::Grayscale, false, 5, 100,
                                       SmartBlurQuality::High, SmartBlurMode::Normal);
  // Columns 2 and 3 are right at the step, and a radius of 5 takes in samples from both halves.
  // The difference of 1 is over the threshold, so the other half is left out and the results are
  // exact, with no bleeding.
  EXPECT_EQ(at(out, {0, 0, 6, 6}, 1, 2, 2, 0), 0.0f);
  EXPECT_EQ(at(out, {0, 0, 6, 6}, 1, 3, 2, 0), 1.0f);
  const Samples edges = apply_smart_blur(in, {0, 0, 6, 6}, ColorMode::Grayscale, false, 3, 25,
                                         SmartBlurQuality::High, SmartBlurMode::EdgeOnly);
  // The pixels on both sides of the step are marked. Column 0 is not, although a radius of 3 just
  // reaches column 3, so a single differing sample at the rim is not enough to make an edge.
  EXPECT_NEAR(at(edges, {0, 0, 6, 6}, 1, 2, 0, 0), 1.0f, 1e-6f);
  EXPECT_NEAR(at(edges, {0, 0, 6, 6}, 1, 3, 0, 0), 1.0f, 1e-6f);
  EXPECT_NEAR(at(edges, {0, 0, 6, 6}, 1, 0, 0, 0), 0.0f, 1e-6f);
}

TEST(ChannelKernels, HsbHslAndCustom) {
  SourceRegion in{{1, 0, 0, 0.5f, 0.5f, 0.5f}, {0, 0, 2, 1}, 3};
  // Red is hue 0, full saturation, full brightness. Grey has no hue of its own and must report 0
  // for it, with saturation 0.
  EXPECT_EQ(apply_hsb_hsl(in, in.rect, ColorMode::Rgb, false, HueModel::Rgb, HueModel::Hsb),
            (Samples{0, 1, 1, 0, 0, 0.5f}));
  // Lightness is the mean of the largest and smallest channel, so red gives 0.5 here where
  // brightness gave 1.
  EXPECT_EQ(apply_hsb_hsl(in, in.rect, ColorMode::Rgb, false, HueModel::Rgb, HueModel::Hsl),
            (Samples{0, 1, 0.5f, 0, 0, 0.5f}));
  const SourceRegion colours =
      region_of({0, 0, 9, 1}, 3, [](int32_t x, int32_t, uint32_t c) { return noise(x, 0, c); });
  // Going to HSB and back must restore arbitrary colours; the small tolerance leaves room for
  // rounding in both directions.
  const Samples hsb = apply_hsb_hsl(colours, colours.rect, ColorMode::Rgb, false, HueModel::Rgb, HueModel::Hsb);
  const SourceRegion back_in{hsb, colours.rect, 3};
  const Samples back = apply_hsb_hsl(back_in, colours.rect, ColorMode::Rgb, false, HueModel::Hsb, HueModel::Rgb);
  for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], colours.samples[i], 1e-5f);

  // Channel 1 is alpha, held at 0.7 so that any change to it shows up.
  const SourceRegion plane = region_of({-3, -3, 8, 8}, 2, [](int32_t x, int32_t y, uint32_t c) {
    return c == 1 ? 0.7f : noise(x, y, c);
  });
  const Rect tile{0, 0, 5, 5};
  EXPECT_EQ(apply_custom_kernel(plane, tile, true, identity_custom_weights(), 1, 0), crop_region(plane, tile));
  // Weights that are all zero count as no kernel and return the picture, where a literal sum would
  // turn it black.
  EXPECT_EQ(apply_custom_kernel(plane, tile, true, std::vector<float>(25, 0.0f), 1, 0), crop_region(plane, tile));
  // A 5 x 5 box with scale 25 is a mean. The offset is in steps of 1/255, so 255 adds 1.0, and the
  // expected value below shows the sum is not cut off at 1.
  const Samples box = apply_custom_kernel(plane, tile, true, std::vector<float>(25, 1.0f), 25, 255);
  float sum = 0;
  for (int32_t y = 0; y <= 4; ++y)
    for (int32_t x = 0; x <= 4; ++x) sum += noise(x, y, 0);
  // The window around (2, 2) covers columns and rows 0 to 4, the same 25 pixels summed above.
  EXPECT_NEAR(at(box, tile, 2, 2, 2, 0), sum / 25 + 1.0f, 1e-5f);
  EXPECT_EQ(at(box, tile, 2, 2, 2, 1), 0.7f);  // alpha untouched
}

TEST(PixelateKernels, MezzotintIsBinaryAndFacetFragmentKeepFlatAreas) {
  const SourceRegion in = region_of({-6, -6, 30, 30}, 4, [](int32_t x, int32_t y, uint32_t c) {
    return c == 3 ? 1.0f : noise(x, y, c);
  });
  const Rect tile{0, 0, 24, 24};
  // Types are made from the numbers 0 to 9, so a type numbered beyond that is not picked up by
  // itself.
  for (uint8_t t = 0; t < 10; ++t) {
    const Samples m = apply_mezzotint(in, tile, ColorMode::Rgb, true, static_cast<MezzotintType>(t), 3);
    for (size_t i = 0; i < m.size(); ++i)
      if (i % 4 != 3) {
        // Each colour channel is tested separately, so a pixel may be any of the eight pure
        // colours, not just black or white. Alpha is skipped.
        EXPECT_TRUE(m[i] == 0.0f || m[i] == 1.0f);
      }
  }
  const SourceRegion flat = region_of({-6, -6, 14, 14}, 3, [](int32_t, int32_t, uint32_t c) { return 0.25f * c; });
  // The channel values 0, 0.25 and 0.5 are exact in binary, so averaging equal samples loses
  // nothing and the results can be compared exactly.
  EXPECT_EQ(apply_facet(flat, {0, 0, 8, 8}, ColorMode::Rgb, false), crop_region(flat, {0, 0, 8, 8}));
  EXPECT_EQ(apply_fragment(flat, {0, 0, 8, 8}, false), crop_region(flat, {0, 0, 8, 8}));
  // Crystallize and Pointillize: one colour per cell.
  const Samples c = apply_crystallize(in, tile, {{0, 0, 24, 24}, ColorMode::Rgb, true}, 8, 1);
  // Cells of 8 give about 3 x 3 over the 24 x 24 tile, and cells centred outside may reach in. The
  // limits are therefore loose, 4 to 24 colours, yet far below the 576 pixels that would all
  // differ if cells were not flat.
  std::set<std::vector<float>> colours;
  for (size_t i = 0; i < c.size(); i += 4) colours.insert({c[i], c[i + 1], c[i + 2]});
  EXPECT_LT(colours.size(), 25u);
  EXPECT_GT(colours.size(), 3u);
}

TEST(ScatterKernels, TilesUseTheShorterSideOverTheCount) {
  // One tile across the 100-pixel height: tiles of 100, three across 300, so with no offset there are
  // no gaps and every pixel stays.
  const SourceRegion in = region_of({0, 0, 300, 100}, 3, [](int32_t x, int32_t y, uint32_t c) { return noise(x, y, c); });
  const FilterContext ctx{{0, 0, 300, 100}, ColorMode::Rgb, false};
  const Rect tile{0, 0, 300, 100};
  EXPECT_EQ(apply_tiles(in, tile, ctx, 1, 0, TilesFill::Foreground, {0, 1, 0, 1}, {1, 1, 1, 1}, 0),
            crop_region(in, tile));
  // With offsets the gaps take the fill colour.
  const Samples moved = apply_tiles(in, tile, ctx, 1, 20, TilesFill::Foreground, {0, 1, 0, 1}, {1, 1, 1, 1}, 4);
  size_t gaps = 0;
  // A pixel counts as gap when it is exactly the foreground colour, pure green, which the noise
  // would hardly produce.
  for (size_t i = 0; i < moved.size(); i += 3) gaps += moved[i] == 0 && moved[i + 1] == 1 && moved[i + 2] == 0;
  EXPECT_GT(gaps, 0u);
  // Wind and stagger on a uniform area change nothing.
  const SourceRegion flat = region_of({-50, 0, 90, 4}, 3, [](int32_t, int32_t, uint32_t) { return 0.4f; });
  // The source runs 50 pixels past the 40-pixel tile on both sides because wind streaks draw on
  // pixels along the row.
  for (const WindMethod m : {WindMethod::Wind, WindMethod::Blast})
    EXPECT_EQ(apply_wind(flat, {0, 0, 40, 4}, ColorMode::Rgb, false, m, true, 2), crop_region(flat, {0, 0, 40, 4}));
  EXPECT_EQ(apply_diffuse(flat, {0, 0, 40, 4}, ColorMode::Rgb, false, DiffuseMode::Anisotropic, 2),
            crop_region(flat, {0, 0, 40, 4}));
}

TEST(WarpKernels, DisplaceShearAndZigZag) {
  // Each pixel holds its column over 400, so a result tells which column it was read from.
  const SourceRegion in = region_of({0, 0, 400, 4}, 1, [](int32_t x, int32_t, uint32_t) { return x / 400.0f; });
  const FilterContext ctx{{0, 0, 400, 4}, ColorMode::Grayscale, false};
  SourceRegion white{std::vector<float>(8, 1.0f), {0, 0, 2, 2}, 2};
  // A white map at 100 moves the lookup by 128 pixels, so pixel 3 reads 3 + 128 = 131. That is
  // well inside the 400 columns, so the rule for undefined areas plays no part.
  const Samples d = apply_displace(in, {0, 0, 10, 4}, ctx, 100, 0, true, UndefinedAreas::Repeat, &white);
  EXPECT_FLOAT_EQ(d[3], 131.0f / 400);  // pixel 3 samples pixel 131
  // With no map there is nothing to displace by, and the picture comes back unchanged.
  EXPECT_EQ(apply_displace(in, {0, 0, 10, 4}, ctx, 100, 0, true, UndefinedAreas::Repeat, nullptr),
            crop_region(in, {0, 0, 10, 4}));
  const Rect tile{0, 0, 400, 4};
  EXPECT_EQ(apply_shear(in, tile, ctx, {{0, 0}, {0.5f, 0}, {1, 0}}, UndefinedAreas::Wrap), crop_region(in, tile));
  // A single control point gives a constant curve. Shifting the picture right by 20 means looking
  // 20 pixels to the left, so column 100 shows column 80.
  const Samples one = apply_shear(in, tile, ctx, {{0.5f, 0.1f}}, UndefinedAreas::Wrap);
  EXPECT_FLOAT_EQ(one[100], 80.0f / 400);  // every row shifted right by 0.1 x 200
  // An amount of 0 has to return the exact input, without resampling blur.
  EXPECT_EQ(apply_zigzag(in, tile, ctx, 0, 5, ZigZagStyle::AroundCenter), crop_region(in, tile));
}

TEST(TraceContourKernel, DrawsTheContourOnTheChosenSide) {
  const SourceRegion in = region_of({-2, -2, 10, 3}, 1, [](int32_t x, int32_t, uint32_t) { return x < 4 ? 0.2f : 0.8f; });
  const FilterContext ctx{{0, 0, 8, 1}, ColorMode::Grayscale, false};
  // The level 128 of 255 is about 0.502, between the two halves. The lower side draws on column 3,
  // the last dark one, and the upper side on column 4, the first bright one; everything else is
  // white.
  const Samples lower = apply_trace_contour(in, {0, 0, 8, 1}, ctx, 128, false);
  EXPECT_EQ(lower, (Samples{1, 1, 1, 0, 1, 1, 1, 1}));
  const Samples upper = apply_trace_contour(in, {0, 0, 8, 1}, ctx, 128, true);
  EXPECT_EQ(upper, (Samples{1, 1, 1, 1, 0, 1, 1, 1}));
}

TEST(ReliefPieces, TextureHeightBlockInfoAndShading) {
  // Colour rises by 0.1 per column and alpha is 0.5 everywhere, so the value tells which channel
  // and column were read.
  const SourceRegion in = region_of({0, 0, 4, 4}, 4, [](int32_t x, int32_t, uint32_t c) { return c == 3 ? 0.5f : 0.1f * x; });
  const FilterContext ctx{{0, 0, 4, 4}, ColorMode::Rgb, true};
  EXPECT_FLOAT_EQ(texture_height(9, 1, in, ctx, TextureChannel::Red, true), 0.3f);  // clamped to x = 3
  EXPECT_FLOAT_EQ(texture_height(1, 1, in, ctx, TextureChannel::Alpha, false), 0.5f);
  // With no texture channel the height is a constant 1, whatever the pixel holds.
  EXPECT_FLOAT_EQ(texture_height(1, 1, in, ctx, TextureChannel::None, false), 1.0f);
  // Empty bounds read an all-zero pixel.
  EXPECT_FLOAT_EQ(texture_height(1, 1, in, {{}, ColorMode::Rgb, true}, TextureChannel::Luminance, true), 0.0f);
  std::vector<BlockInfo> cache;
  // Block (0, 0) of size 2 covers columns 0 and 1, whose mean is (0 + 0.1) / 2 = 0.05. The call
  // also leaves this block in the cache, which matters for the count below.
  const BlockInfo level = extrude_block_info(0, 0, in, ctx, 2, true, 0, cache);
  EXPECT_NEAR(level.color[0], 0.05f, 1e-6f);  // columns 0 and 1
  EXPECT_NEAR(level.w, 0.05f, 1e-6f);
  // These 70 blocks join the one already cached, making 71 for a cache that holds 64. The 7 oldest
  // go: the first block and then i = 0 to 5, which leaves i = 6 at the front.
  for (int64_t i = 0; i < 70; ++i) extrude_block_info(i, 5, in, ctx, 2, false, 3, cache);
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_EQ(cache.front().i, 6);
  const std::array<float, 8> c{0.5f, 0.2f, 0.9f, 0.4f};
  // Colour is multiplied by the factor and capped: 0.5 becomes 0.75 and 0.9 x 1.5 = 1.35 becomes
  // 1. The fourth channel is alpha here and is not shaded.
  const auto rgb = shade_block_color(c, 1.5f, ColorMode::Rgb, true, 4);
  EXPECT_EQ(rgb[0], 0.75f);
  EXPECT_EQ(rgb[2], 1.0f);
  EXPECT_EQ(rgb[3], 0.4f);
  // Ink darkens as it grows, so the factor acts on the paper left showing: 1 - (1 - 0.5) x 0.5 =
  // 0.75. Without alpha the fourth channel is black ink and is shaded the same way: 1 - 0.6 x 0.5
  // = 0.7.
  const auto ink = shade_block_color(c, 0.5f, ColorMode::Cmyk, false, 4);
  EXPECT_EQ(ink[0], 0.75f);
  EXPECT_EQ(ink[3], 0.7f);
}

// Oil paint follows a flow field whose direction flips on values near zero, so a last-bit difference in
// its blurs would move whole strokes: its blurs are anchored to the plane, and it gives the same result
// from regions that start in different places, in every mode.
TEST(OilPaintKernel, ExactLengthsAndRepeatableResults) {
  for (const ColorMode mode : {ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab})
    for (const bool alpha : {false, true}) {
      const uint32_t ch = filter_channels(mode, alpha);
      const FilterContext ctx{{0, 0, 60, 40}, mode, alpha};
      for (const FilterSpec& spec : {FilterSpec{f::OilPaint{}}, FilterSpec{f::OilPaint{{1.5f, 8, 2, 7, 30, 4, true}}}}) {
        const int32_t m = filter_reach(spec).margin;
        // The source is the 20 x 16 tile plus exactly the declared reach, so the kernel has to
        // manage with that much.
        const SourceRegion in = region_of({-m, -m, 20 + m, 16 + m}, ch, [](int32_t x, int32_t y, uint32_t c) {
          return noise(x, y, c);
        });
        const Samples a = run_filter_kernel(spec, in, {0, 0, 20, 16}, ctx);
        EXPECT_EQ(a.size(), 320u * ch);
        EXPECT_EQ(a, run_filter_kernel(spec, in, {0, 0, 20, 16}, ctx));
        // This source starts 5 columns and 3 rows earlier and also ends later, with the same
        // picture at the same coordinates. A blur that began its sums or blocks at the region's
        // own edge would round differently here.
        const SourceRegion shifted = region_of({-m - 5, -m - 3, 20 + m + 2, 16 + m + 9}, ch,
                                               [](int32_t x, int32_t y, uint32_t c) { return noise(x, y, c); });
        EXPECT_EQ(a, run_filter_kernel(spec, shifted, {0, 0, 20, 16}, ctx));
        EXPECT_EQ(run_filter_kernel(spec, in, {3, 3, 4, 4}, ctx).size(), ch);
      }
    }
}

TEST(SpanKernels, IrisKernels) {
  std::vector<SpanKernel> levels;
  // Levels are eighths of the full radius, and every call appends one kernel, so levels[a] is
  // level a. Level 0 is still one pixel, never an empty kernel.
  for (uint32_t a = 0; a <= 8; ++a) build_iris_kernel({6, 0, 0, 40}, a, levels);
  EXPECT_EQ(levels[0].spans, (std::vector<KernelSpan>{{0, 0, 0}}));
  // A hexagon of radius 40 is about 3 sqrt(3) / 2 r^2 pixels; full curvature gives the disc.
  EXPECT_NEAR(levels[8].area, 2.598 * 1600, 0.03 * 2.598 * 1600);
  std::vector<SpanKernel> round;
  build_iris_kernel({6, 0, 1, 40}, 8, round);
  // Just one kernel was appended to this list, so the full-size disc is at index 0. The tolerance
  // covers the pixel staircase along the rim.
  EXPECT_NEAR(round[0].area, 3.14159 * 1600, 0.02 * 3.14159 * 1600);
  // Without highlights, depth or noise the full iris is a flat mean: a flat image stays flat.
  const SourceRegion flat = region_of({-20, -20, 30, 30}, 3, [](int32_t, int32_t, uint32_t c) { return 0.2f + 0.1f * c; });
  LensBlurParams p;
  p.radius = 10;
  // The source reaches 20 pixels past the origin and 22 past the tile's far side, more than the
  // radius of 10, so the iris stays within it.
  const Samples out = apply_lens_blur(flat, {0, 0, 8, 8}, ColorMode::Rgb, false, p);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], 0.2f + 0.1f * static_cast<float>(i % 3), 1e-5f);
}

}  // namespace
}  // namespace qv::algo::pixel_effect_kernels_test
