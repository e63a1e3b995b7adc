// Resampling by weight tables against a direct two-dimensional reference, the bounds and edges of
// the result, premultiplied alpha, shared uniform tiles, and cropping a surface to a rectangle.
#include "algo/resample.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <tuple>

#include "raster/surface_geometry.hpp"
#include "support/peak_resident.hpp"

namespace qv::algo::resample_test {
namespace {

using raster::ColorMode;
using raster::PixelFormat;
using raster::SampleType;
using raster::Surface;

constexpr PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};
constexpr PixelFormat kGreyF32{ColorMode::Grayscale, SampleType::F32, false};

Surface random_surface(PixelFormat f, const geom::Rect& r, uint32_t seed) {
  Surface s = raster::new_surface(f);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> v(static_cast<size_t>(r.area()) * raster::samples_per_pixel(f));
  for (float& x : v) x = u(rng);
  EXPECT_TRUE(raster::write_region(s, r, v));
  return s;
}

// The kernel as the weight tables define it, written out independently.
double reference_kernel(ResampleMethod m, double t) {
  const double a = std::fabs(t);
  auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); };
  switch (m) {
    case ResampleMethod::Nearest:
      return t >= -0.5 && t < 0.5;
    case ResampleMethod::Bilinear:
      return std::max(0.0, 1 - a);
    case ResampleMethod::Bicubic:
      return a < 1   ? 1.5 * a * a * a - 2.5 * a * a + 1
             : a < 2 ? -0.5 * a * a * a + 2.5 * a * a - 4 * a + 2
                     : 0;
    default:
      return a < 3 ? sinc(t) * sinc(t / 3) : 0;
  }
}

// Per-axis weights of output index o over source [in0, in1), edge pixels repeated.
std::vector<double> reference_weights(ResampleMethod m, int32_t in0, int32_t in1, double s, int64_t o) {
  const double f = std::min(1.0, s), radius = (m == ResampleMethod::Nearest    ? 0.5
                                               : m == ResampleMethod::Bilinear ? 1.0
                                               : m == ResampleMethod::Bicubic  ? 2.0
                                                                               : 3.0) /
                                              f;
  std::vector<double> w(static_cast<size_t>(in1 - in0), 0.0);
  const double c = (static_cast<double>(o) + 0.5) / s - 0.5;
  double total = 0;
  for (int64_t j = static_cast<int64_t>(std::ceil(c - radius));
       j <= static_cast<int64_t>(std::floor(c + radius)); ++j) {
    const double k = reference_kernel(m, (static_cast<double>(j) - c) * f);
    w[static_cast<size_t>(std::clamp<int64_t>(j, in0, in1 - 1) - in0)] += k;
    total += k;
  }
  if (std::fabs(total) > 1e-12)
    for (double& x : w) x /= total;
  return w;
}

// Direct 2-D resampling in double precision, premultiplied.
std::vector<double> reference_resize(const Surface& s, const geom::Rect& in, double sx, double sy,
                                     ResampleMethod m, const geom::Rect& out) {
  const size_t n = raster::samples_per_pixel(s.format);
  const bool alpha = s.format.alpha;
  const std::vector<float> src = *raster::read_region(s, in);
  std::vector<double> result;
  for (int32_t y = out.y0; y < out.y1; ++y) {
    const std::vector<double> wy = reference_weights(m, in.y0, in.y1, sy, y);
    for (int32_t x = out.x0; x < out.x1; ++x) {
      const std::vector<double> wx = reference_weights(m, in.x0, in.x1, sx, x);
      std::vector<double> acc(n, 0.0);
      for (size_t j = 0; j < wy.size(); ++j)
        for (size_t i = 0; i < wx.size(); ++i) {
          if (wy[j] == 0 || wx[i] == 0) continue;
          const float* p = src.data() + (j * wx.size() + i) * n;
          const double a = alpha ? p[n - 1] : 1.0;
          for (size_t c = 0; c < n; ++c) acc[c] += wy[j] * wx[i] * (alpha && c + 1 < n ? p[c] * a : p[c]);
        }
      if (alpha) {
        const double a = std::clamp(acc[n - 1], 0.0, 1.0);
        acc[n - 1] = a;
        for (size_t c = 0; c + 1 < n; ++c) acc[c] = a > 0 ? acc[c] / a : 0;
      }
      result.insert(result.end(), acc.begin(), acc.end());
    }
  }
  return result;
}

// A resize of a surface whose content is `content`, and the bounds its result must keep to.
struct Case {
  PixelFormat format;
  geom::Rect content;
  double sx, sy;
  ResampleMethod method;
  geom::Rect scaled() const {
    return {
        static_cast<int32_t>(std::floor(content.x0 * sx)), static_cast<int32_t>(std::floor(content.y0 * sy)),
        static_cast<int32_t>(std::ceil(content.x1 * sx)), static_cast<int32_t>(std::ceil(content.y1 * sy))};
  }
};

TEST(ResizeSurface, MatchesTheDirectReference) {
  const Case cases[] = {
      {kRgbaF32, {-7, 3, 53, 43}, 0.5, 0.5, ResampleMethod::Bicubic},
      // Four 16-bit samples: the path that filters two pixels at once.
      {{ColorMode::Rgb, SampleType::U16, true}, {1, 0, 530, 37}, 0.5, 0.5, ResampleMethod::Bicubic},
      {{ColorMode::Cmyk, SampleType::U16, false}, {0, 0, 333, 20}, 1.6, 0.3, ResampleMethod::Lanczos},
      {kRgbaF32, {0, 0, 40, 30}, 2.5, 1.75, ResampleMethod::Lanczos},
      {kRgbaF32, {250, 250, 290, 262}, 1.0 / 3, 3.0, ResampleMethod::Bilinear},
      {kGreyF32, {0, 0, 61, 9}, 0.37, 2.0, ResampleMethod::Nearest},
      // So far down that one output tile reads more than the kernel's source-span limit per chunk.
      {kGreyF32, {0, 0, 3000, 2}, 0.07, 1.0, ResampleMethod::Lanczos},
  };
  for (const Case& c : cases) {
    const Surface s = random_surface(c.format, c.content, 7);
    const Surface r = resize_surface(s, c.sx, c.sy, c.method);
    const geom::Rect out = c.scaled();
    std::vector<double> want = reference_resize(s, c.content, c.sx, c.sy, c.method, out);
    const std::vector<float> got = *raster::read_region(r, out);
    ASSERT_EQ(got.size(), want.size());
    // Compared premultiplied: where the filtered alpha is almost 0 the straight colour is a ratio of
    // tiny numbers and float rounding alone moves it.
    const size_t n = raster::samples_per_pixel(c.format);
    double worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const size_t a = i - i % n + n - 1;
      const bool colour = c.format.alpha && i != a;
      // Integer samples store what the overshoot of the kernel leaves within 0..1.
      if (c.format.sample != SampleType::F32) {
        want[i] = std::clamp(want[i], 0.0, 1.0);
        want[a] = std::clamp(want[a], 0.0, 1.0);
      }
      worst = std::max(worst, std::fabs(colour ? got[i] * got[a] - want[i] * want[a] : got[i] - want[i]));
    }
    // Within the reference's own rounding plus, for integer samples, half a 16-bit level.
    EXPECT_LT(worst, 2e-4) << static_cast<int>(c.method) << " " << c.sx << "x" << c.sy;
    // Nothing outside the scaled bounds.
    EXPECT_TRUE(geom::rect_intersect(raster::surface_content_bounds(r), out) ==
                raster::surface_content_bounds(r));
  }
}

// A strong reduction reads a footprint of many megabytes a band of rows at a time: the bands join into
// the rows the reference reads. Every row differs from the next, so a band read at the wrong place shows.
TEST(ResizeSurface, FootprintsReadInBandsMatchTheReference) {
  const Case cases[] = {
      {kGreyF32, {0, 0, 2500, 1800}, 1 / 2500.0, 1 / 1800.0, ResampleMethod::Lanczos},
      // Four 16-bit samples: the decoding that premultiplies as it goes; two pixels across, one down.
      {{ColorMode::Rgb, SampleType::U16, true},
       {0, 3, 1100, 1003},
       2 / 1100.0,
       1 / 1000.0,
       ResampleMethod::Bicubic},
  };
  for (const Case& c : cases) {
    const size_t n = raster::samples_per_pixel(c.format);
    std::vector<float> v(static_cast<size_t>(c.content.area()) * n);
    for (size_t i = 0; i < v.size(); ++i) {
      const size_t row = i / n / static_cast<size_t>(c.content.width());
      v[i] =
          static_cast<float>((row * row) % 997) / 997.0f * (i % n == n - 1 && c.format.alpha ? 0.5f : 1.0f) +
          (i % n == n - 1 && c.format.alpha ? 0.5f : 0.0f);
    }
    Surface s = raster::new_surface(c.format);
    ASSERT_TRUE(raster::write_region(s, c.content, v));
    const Surface r = resize_surface(s, c.sx, c.sy, c.method);
    const geom::Rect out = c.scaled();
    const std::vector<double> want = reference_resize(s, c.content, c.sx, c.sy, c.method, out);
    const std::vector<float> got = *raster::read_region(r, out);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 2e-4) << n << " samples, at " << i;
  }
}

TEST(ResizeSurface, OpaqueStaysOpaqueAndTransparentColourDoesNotBleed) {
  // An opaque red block beside a transparent green one: every method keeps the block's edge opaque
  // and its colour pure red wherever anything shows.
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  Surface s = raster::new_surface(f);
  const float red[4] = {1, 0, 0, 1}, clear_green[4] = {0, 1, 0, 0};
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 40, 40}, red));
  ASSERT_TRUE(raster::fill_region(s, {40, 0, 80, 40}, clear_green));
  for (ResampleMethod m : {ResampleMethod::Nearest, ResampleMethod::Bilinear, ResampleMethod::Bicubic,
                           ResampleMethod::Lanczos, ResampleMethod::PreserveDetails}) {
    for (double scale : {0.3, 1.7}) {
      const Surface r = resize_surface(s, scale, scale, m);
      const geom::Rect out{0, 0, static_cast<int32_t>(std::ceil(80 * scale)),
                           static_cast<int32_t>(std::ceil(40 * scale))};
      const std::vector<float> px = *raster::read_region(r, out);
      for (int64_t y = 0; y < out.height(); ++y)
        for (int64_t x = 0; x < out.width(); ++x) {
          const float* p = px.data() + (y * out.width() + x) * 4;
          if (x == 0) {
            EXPECT_EQ(p[3], 1.0f) << static_cast<int>(m) << " at " << x << "," << y;
          }
          if (p[3] > 0) {
            EXPECT_EQ(p[1], 0.0f) << static_cast<int>(m) << " at " << x << "," << y;
          }
        }
    }
  }
}

TEST(ResizeSurface, VectorPassesGiveTheScalarSamples) {
  for (PixelFormat f :
       {PixelFormat{ColorMode::Rgb, SampleType::U8, true}, PixelFormat{ColorMode::Rgb, SampleType::U16, true},
        kRgbaF32, PixelFormat{ColorMode::Cmyk, SampleType::U8, false}, kGreyF32}) {
    const Surface s = random_surface(f, {-3, 0, 611, 290}, 11);
    for (const auto& [sx, sy, m] :
         {std::tuple{0.5, 0.5, ResampleMethod::Bicubic}, std::tuple{1.7, 0.8, ResampleMethod::Lanczos},
          std::tuple{0.21, 3.0, ResampleMethod::Bilinear}, std::tuple{4.0, 2.5, ResampleMethod::Bicubic}}) {
      const Surface vectors = resize_surface(s, sx, sy, m);
      Surface scalar;
      {
        const ScalarResampleScope plain;
        scalar = resize_surface(s, sx, sy, m);
      }
      EXPECT_EQ(vectors, scalar) << raster::samples_per_pixel(f) << " " << sx << "x" << sy;
    }
  }
}

TEST(ResizeSurface, SameResultOnOneThreadAndMany) {
  const Surface s = random_surface(kRgbaF32, {0, 0, 700, 300}, 3);
  const Surface many = resize_surface(s, 0.61, 1.3, ResampleMethod::Bicubic);
  Surface one;
  {
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = resize_surface(s, 0.61, 1.3, ResampleMethod::Bicubic);
  }
  EXPECT_EQ(one, many);
}

TEST(ResizeSurface, UniformTilesAreSharedAndNotCounted) {
  // 16 x 16 keys sharing one solid tile: the interior of any resize shares it again.
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  Surface s = raster::new_surface(f);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  const raster::SharedTile solid = raster::solid_tile(f, grey);
  for (int32_t tx = 0; tx < 16; ++tx)
    for (int32_t ty = 0; ty < 16; ++ty) raster::insert_tile(s, {tx, ty}, solid);
  for (double scale : {0.5, 1.5, 3.0}) {
    const Surface r = resize_surface(s, scale, scale, ResampleMethod::Bicubic);
    size_t shared = 0;
    for (const auto& [key, tile] : r.tiles) shared += tile == solid;
    const size_t built = r.tiles.size() - shared;
    EXPECT_GT(shared, built) << scale;
    EXPECT_LE(resize_surface_bytes(s, scale, scale), built * raster::tile_byte_size(f) + (uint64_t{1} << 20));
    float px[4];
    raster::sample_pixel(r, static_cast<int32_t>(4096 * scale) - 1, 7, px);
    EXPECT_EQ(px[0], raster::decode_u8(raster::encode_u8(0.5f))) << scale;
  }
  // A target the size of the largest canvas from a surface of distinct tiles: every tile is counted.
  const Surface busy = random_surface(f, {0, 0, 600, 600}, 5);
  EXPECT_GT(resize_surface_bytes(busy, 500, 500), uint64_t{300} << 30);
  EXPECT_EQ(resize_surface(busy, std::nan(""), 1, ResampleMethod::Bicubic), busy);
  EXPECT_TRUE(resize_surface(raster::new_surface(f), 2, 2, ResampleMethod::Bicubic).tiles.empty());
}

TEST(ResizeSurface, AlikeTilesAreComputedOnceWithTheSameResult) {
  // One patterned tile under every key of a 12 x 12 block, beside the same block of separate copies:
  // the shared one computes few tiles, and both give the same samples.
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const Surface one = random_surface(f, {0, 0, 256, 256}, 4);
  Surface shared = raster::new_surface(f), copies = raster::new_surface(f);
  for (int32_t tx = 0; tx < 12; ++tx)
    for (int32_t ty = 0; ty < 12; ++ty) {
      raster::insert_tile(shared, {tx, ty}, one.tiles.at({0, 0}));
      raster::insert_tile(copies, {tx, ty}, raster::SharedTile::from_bytes(one.tiles.at({0, 0})->bytes()));
    }
  for (double scale : {0.5, 0.75, 2.0}) {
    const Surface a = resize_surface(shared, scale, scale, ResampleMethod::Bicubic);
    const Surface b = resize_surface(copies, scale, scale, ResampleMethod::Bicubic);
    EXPECT_EQ(a, b) << scale;
    std::set<const raster::Tile*> distinct;
    for (const auto& [key, tile] : a.tiles) distinct.insert(tile.get());
    EXPECT_LT(distinct.size(), a.tiles.size() / 3) << scale;
    EXPECT_LT(resize_surface_bytes(shared, scale, scale), resize_surface_bytes(copies, scale, scale) / 3)
        << scale;
  }
}

// The workers' scratch follows what a part reads: a thumbnail of a small picture needs kilobytes, not
// the gigabytes a footprint of 256 / sx columns would (Fit Image to 1 pixel was refused for memory), and a
// thumbnail of a large one a band of it, not its whole source per worker (twenty 12000 x 8000 16-bit layers
// brought to 200 x 133 asked for 12 GB).
TEST(ResizeWorkingBytes, APartHoldsWhatItReadsABandAtATime) {
  // Eight workers, whatever this machine has: each holds a footprint.
  tbb::task_arena eight(8);
  eight.execute([] {
    const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true},
        rgba16{ColorMode::Rgb, SampleType::U16, true};
    struct Case {
      PixelFormat format;
      double sx, sy;
      uint64_t width, height, surfaces, below;
    };
    const Case cases[] = {
        {rgba8, 1 / 50.0, 1 / 40.0, 50, 40, 1, uint64_t{1} << 20},
        {rgba8, 0.5, 0.5, 64, 64, 1, uint64_t{1} << 20},
        {rgba16, 1 / 60.0, 1 / 60.0, 12000, 8000, 20, uint64_t{256} << 20},
        {rgba16, 1 / 6000.0, 1 / 4000.0, 6000, 4000, 4, uint64_t{64} << 20},
        {rgba16, 1 / 12000.0, 1 / 8000.0, 12000, 8000, 20, uint64_t{128} << 20},
    };
    for (const Case& c : cases)
      EXPECT_LT(resize_working_bytes(c.format, c.sx, c.sy, c.width, c.height, c.surfaces), c.below)
          << c.width << " x " << c.height << " by " << c.sx;
    // Four layers resized side by side hold a footprint each, up to the workers of the pool.
    const uint64_t one = resize_working_bytes(rgba16, 1 / 6000.0, 1 / 4000.0, 6000, 4000, 1);
    EXPECT_EQ(resize_working_bytes(rgba16, 1 / 6000.0, 1 / 4000.0, 6000, 4000, 4), 4 * one);
    EXPECT_EQ(resize_working_bytes(rgba16, 1 / 6000.0, 1 / 4000.0, 6000, 4000, 20), 8 * one);
    // A large picture still counts a footprint for each worker of the pool.
    const uint64_t large = resize_working_bytes(rgba8, 0.5, 0.5, 8000, 6000);
    EXPECT_GT(large, resize_working_bytes(rgba8, 0.5, 0.5, 64, 64));
    EXPECT_GE(large, 8 * uint64_t{512} * 192 * 4);
  });
}

// One output pixel of a 12288 x 8192 16-bit layer reads all of it: the resize holds a band of those rows
// at a time, within what its estimates say, where it once held a 768 MB copy of the layer per worker.
TEST(ResizeWorkingBytes, AThumbnailOfALargeLayerStaysWithinItsEstimate) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's quarantine keeps freed bands resident";
#endif
  const PixelFormat rgba16{ColorMode::Rgb, SampleType::U16, true};
  // Every key holds one tile of distinct pixels: as much to read as a photograph, half a megabyte to keep.
  const Surface one = random_surface(rgba16, {0, 0, 256, 256}, 12);
  Surface layer = raster::new_surface(rgba16);
  for (int32_t tx = 0; tx < 48; ++tx)
    for (int32_t ty = 0; ty < 32; ++ty) raster::insert_tile(layer, {tx, ty}, one.tiles.at({0, 0}));
  const geom::Rect canvas{0, 0, 12288, 8192};
  const double sx = 1 / 12288.0, sy = 1 / 8192.0;
  const uint64_t estimate = resize_surface_bytes(layer, sx, sy, canvas) +
                            resize_vector_table_bytes(layer, sx, sy, canvas) +
                            resize_working_bytes(rgba16, sx, sy, 12288, 8192);
  test::reset_peak_resident();
  const uint64_t start = test::resident_bytes();
  const Surface thumb = resize_surface(layer, sx, sy, ResampleMethod::Bicubic, canvas);
  const uint64_t grown = test::peak_resident_bytes() - std::min(start, test::peak_resident_bytes());
  EXPECT_EQ(raster::surface_content_bounds(thumb), (geom::Rect{0, 0, 1, 1}));
  // The allocator's own rounding and the pool's stacks besides.
  EXPECT_LT(grown, estimate + (uint64_t{32} << 20)) << "estimated " << estimate;
  EXPECT_LT(estimate, uint64_t{64} << 20);
}

TEST(CropSurface, SharesInsideTilesAndClearsOutside) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const Surface s = random_surface(f, {0, 0, 768, 512}, 9);
  const geom::Rect rect{256, 100, 700, 512};
  const Surface c = crop_surface(s, rect);
  EXPECT_EQ(c.tiles.at({1, 1}), s.tiles.at({1, 1}));  // wholly inside: the same tile
  EXPECT_EQ(raster::surface_content_bounds(c), rect);
  EXPECT_EQ(*raster::read_region_raw(c, rect), *raster::read_region_raw(s, rect));
  EXPECT_TRUE(crop_surface(s, {5, 5, 5, 9}).tiles.empty());
}

}  // namespace
}  // namespace qv::algo::resample_test

namespace qv::algo::resample_test {
namespace {

using raster::Interpolation;
using raster::Surface;

geom::Matrix3 scale(double k) { return {k, 0, 0, 0, k, 0, 0, 0, 1}; }

TEST(ProjectivePreshrink, FactorByScaleAndMethod) {
  const geom::Rect r{0, 0, 200, 100};
  struct Case {
    geom::Matrix3 m;
    Interpolation method;
    std::optional<double> want;
  };
  const Case cases[] = {
      {scale(0.3), Interpolation::Bilinear, 0.5},
      {scale(0.3), Interpolation::Nearest, std::nullopt},
      {scale(0.5), Interpolation::Bilinear, std::nullopt},  // exactly a half does not shrink first
      {scale(0.2), Interpolation::Bicubic, 0.25},
      {scale(0.01), Interpolation::Bicubic, 1.0 / 64},
      {scale(2), Interpolation::Bicubic, std::nullopt},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1}, Interpolation::Bicubic, std::nullopt},  // zero area
      {{NAN, 0, 0, 0, 1, 0, 0, 0, 1}, Interpolation::Bicubic, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(projective_preshrink(r, c.m, c.method), c.want) << c.m[0];
  EXPECT_EQ(projective_preshrink({}, scale(0.1), Interpolation::Bicubic), std::nullopt);
}

TEST(ProjectivePreshrink, StrongReductionResizesFirstThenWarps) {
  // One-pixel stripes: sampled directly at 0.3 they alias, shrunk first they average to grey.
  const geom::Rect r{0, 0, 300, 60};
  Surface stripes = raster::new_surface(kGreyF32);
  std::vector<float> v(r.area());
  for (size_t k = 0; k < v.size(); ++k) v[k] = float((k % 300) % 2);
  ASSERT_TRUE(raster::write_region(stripes, r, v));

  const Surface got = algo::warp_surface_projective(stripes, r, scale(0.3), Interpolation::Bilinear);
  const Surface half = resize_surface(stripes, 0.5, 0.5, ResampleMethod::Bicubic);
  const Surface want = raster::warp_surface_projective(half, {0, 0, 150, 30}, scale(0.6), Interpolation::Bilinear);
  const geom::Rect b = raster::surface_content_bounds(want);
  ASSERT_EQ(raster::surface_content_bounds(got), b);
  EXPECT_EQ(*raster::read_region_raw(got, b), *raster::read_region_raw(want, b));
  std::vector<float> px(2);
  raster::sample_pixel(got, 40, 9, px);
  EXPECT_NEAR(px[0], 0.5, 0.05);

  // Nearest and a reduction to exactly a half go straight to the projective pass.
  for (const auto& c : {std::pair{0.3, Interpolation::Nearest}, std::pair{0.5, Interpolation::Bilinear}}) {
    const double k = c.first;
    const Interpolation method = c.second;
    const Surface a = algo::warp_surface_projective(stripes, r, scale(k), method);
    const Surface d = raster::warp_surface_projective(stripes, r, scale(k), method);
    const geom::Rect ab = raster::surface_content_bounds(d);
    ASSERT_EQ(raster::surface_content_bounds(a), ab);
    EXPECT_EQ(*raster::read_region_raw(a, ab), *raster::read_region_raw(d, ab));
  }
}

}  // namespace
}  // namespace qv::algo::resample_test
