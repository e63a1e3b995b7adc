// Resampling through a projective map: identities and whole-pixel moves are exact in every
// interpolation, results do not depend on where tile edges fall nor on the threads, scaling samples the
// right pixels, transparency enters at the edges without the colour of transparent pixels, only the
// given rectangle moves, and single-channel surfaces keep their default value.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::raster {
namespace {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kGrey8{ColorMode::Grayscale, SampleType::U8, false};
constexpr geom::Matrix3 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

geom::Matrix3 translate(double dx, double dy) { return {1, 0, dx, 0, 1, dy, 0, 0, 1}; }

// A patterned opaque block over `rect`: every pixel differs from its neighbours.
Surface pattern(const geom::Rect& rect) {
  Surface s = new_surface(kRgba8);
  std::vector<float> v;
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x)
      v.insert(v.end(), {float((x * 7) % 256) / 255, float((y * 13) % 256) / 255, float((x + y) % 256) / 255, 1});
  EXPECT_TRUE(write_region(s, rect, v));
  return s;
}

std::vector<uint8_t> raw(const Surface& s, const geom::Rect& r) { return *read_region_raw(s, r); }

TEST(WarpSurfaceProjective, IdentityAndWholePixelMovesAreExact) {
  const geom::Rect rect{250, 10, 270, 30};  // straddles a tile edge
  const Surface src = pattern(rect);
  for (Interpolation i : {Interpolation::Nearest, Interpolation::Bilinear, Interpolation::Bicubic}) {
    const Surface same = warp_surface_projective(src, rect, kIdentity, i);
    EXPECT_EQ(raw(same, {240, 0, 280, 40}), raw(src, {240, 0, 280, 40})) << int(i);
    const Surface moved = warp_surface_projective(src, rect, translate(-3, 300), i);
    EXPECT_EQ(raw(moved, {247, 310, 267, 330}), raw(src, rect)) << int(i);
    EXPECT_EQ(raw(moved, {240, 300, 247, 340}), std::vector<uint8_t>(7 * 40 * 4, 0)) << int(i);
  }
}

TEST(WarpSurfaceProjective, TurnsAndFlipsMoveEveryPixelToItsMappedCentre) {
  const geom::Rect rect{250, 10, 262, 300};  // crosses tile edges both ways
  const Surface src = pattern(rect);
  const geom::Matrix3 maps[] = {
      {-1, 0, 600, 0, 1, 7, 0, 0, 1},  {1, 0, -40, 0, -1, 500, 0, 0, 1}, {-1, 0, 999, 0, -1, 333, 0, 0, 1},
      {0, -1, 700, 1, 0, -20, 0, 0, 1}, {0, 1, 3, -1, 0, 900, 0, 0, 1},   {0, 1, 0, 1, 0, 0, 0, 0, 1},
  };
  for (const geom::Matrix3& m : maps) {
    const Surface out = warp_surface_projective(src, rect, m, Interpolation::Bicubic);
    size_t checked = 0;
    for (int32_t y = rect.y0; y < rect.y1; y += 7)
      for (int32_t x = rect.x0; x < rect.x1; ++x) {
        // Where the pixel centre goes, less half a pixel: the destination pixel.
        const double cx = x + 0.5, cy = y + 0.5;
        const int32_t dx = static_cast<int32_t>(std::floor(m[0] * cx + m[1] * cy + m[2]));
        const int32_t dy = static_cast<int32_t>(std::floor(m[3] * cx + m[4] * cy + m[5]));
        ASSERT_EQ(raw(out, {dx, dy, dx + 1, dy + 1}), raw(src, {x, y, x + 1, y + 1})) << m[0] << m[1] << m[3] << m[4];
        ++checked;
      }
    EXPECT_EQ(surface_content_bounds(out).area(), rect.area());
    EXPECT_GT(checked, 0u);
  }
}

TEST(WarpSurfaceProjective, SubPixelMovesBlendNeighboursAndFadeInTheEdge) {
  Surface s = new_surface(kRgba8);
  ASSERT_TRUE(fill_region(s, {0, 0, 4, 1}, std::vector<float>{1, 0, 0, 1}));
  const Surface half = warp_surface_projective(s, {0, 0, 4, 1}, translate(0.5, 0), Interpolation::Bilinear);
  std::vector<float> px(4);
  sample_pixel(half, 0, 0, px);
  // Half of an opaque red pixel over transparency: red at half alpha (premultiplied, then divided).
  EXPECT_NEAR(px[3], 0.5f, 1.0f / 255);
  EXPECT_EQ(px[0], 1.0f);
  sample_pixel(half, 2, 0, px);
  EXPECT_EQ(px, (std::vector<float>{1, 0, 0, 1}));
}

TEST(WarpSurfaceProjective, ScaleSamplesTheMappedPixelsAndSingularOrBrokenMapsGiveNothing) {
  const geom::Rect rect{0, 0, 8, 8};
  const Surface src = pattern(rect);
  const Surface twice = warp_surface_projective(src, rect, {2, 0, 0, 0, 2, 0, 0, 0, 1}, Interpolation::Nearest);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(raw(twice, {x, y, x + 1, y + 1}), raw(src, {x / 2, y / 2, x / 2 + 1, y / 2 + 1}));
  EXPECT_TRUE(warp_surface_projective(src, rect, {0, 0, 5, 0, 0, 5, 0, 0, 1}, Interpolation::Bilinear).tiles.empty());
  // A corner of the frame beyond the vanishing line.
  const geom::Matrix3 beyond{1, 0, 0, 0, 1, 0, -0.2, 0, 1};
  EXPECT_FALSE(projective_bounds(rect, beyond));
  EXPECT_TRUE(warp_surface_projective(src, rect, beyond, Interpolation::Bilinear).tiles.empty());
  EXPECT_EQ(projective_bounds(rect, translate(0.5, 0)), (geom::Rect{-1, -1, 10, 9}));
}

TEST(WarpSurfaceProjective, ResultDoesNotDependOnWhereTheTileEdgesFall) {
  // The same content warped at two places a whole tile apart must come out the same pixel for pixel.
  const geom::Matrix3 m{0.8, 0.3, 20, -0.25, 0.9, 40, 0.0004, 0.0002, 1};
  const geom::Rect a{10, 10, 90, 70};
  const Surface pa = pattern(a);
  const Surface wa = warp_surface_projective(pa, a, m, Interpolation::Bicubic);
  const Surface pb = offset_surface(pa, 256, 512);
  // The same map conjugated by the shift: T(256, 512) after m after T(-256, -512).
  auto mul = [](const geom::Matrix3& p, const geom::Matrix3& q) {
    geom::Matrix3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i * 3 + j] = p[i * 3] * q[j] + p[i * 3 + 1] * q[3 + j] + p[i * 3 + 2] * q[6 + j];
    return r;
  };
  const geom::Matrix3 c = mul(translate(256, 512), mul(m, translate(-256, -512)));
  const Surface wb = warp_surface_projective(pb, {a.x0 + 256, a.y0 + 512, a.x1 + 256, a.y1 + 512}, c,
                                             Interpolation::Bicubic);
  const geom::Rect out = surface_content_bounds(wa);
  ASSERT_FALSE(out.empty());
  const std::vector<uint8_t> ra = raw(wa, out);
  const std::vector<uint8_t> rb = raw(wb, {out.x0 + 256, out.y0 + 512, out.x1 + 256, out.y1 + 512});
  size_t differ = 0;
  for (size_t i = 0; i < ra.size(); ++i) differ += ra[i] != rb[i];
  // The conjugated matrix is not bit-identical, so allow rounding at a handful of samples.
  EXPECT_LT(differ, ra.size() / 1000 + 1);
}

TEST(WarpSurfaceProjective, EdgesFadeWithoutBleedingColourAndOnlyTheRectangleMoves) {
  // An opaque red block beside a transparent area that holds green colour values.
  Surface s = new_surface(kRgba8);
  ASSERT_TRUE(fill_region(s, {0, 0, 4, 4}, std::vector<float>{1, 0, 0, 1}));
  ASSERT_TRUE(fill_region(s, {4, 0, 8, 4}, std::vector<float>{0, 1, 0, 0}));
  const Surface half = warp_surface_projective(s, {0, 0, 8, 4}, translate(0.5, 0), Interpolation::Bilinear);
  std::vector<float> edge(4);
  sample_pixel(half, 4, 1, edge);  // half red, half clear: no green comes in
  EXPECT_FLOAT_EQ(edge[0], 1.0f);
  EXPECT_FLOAT_EQ(edge[1], 0.0f);
  EXPECT_NEAR(edge[3], 0.5f, 1.0f / 255);
  // Only the rectangle given is moved, even where the surface has more.
  const Surface part = warp_surface_projective(s, {0, 0, 2, 2}, translate(20, 0), Interpolation::Bicubic);
  EXPECT_EQ(surface_content_bounds(part), (geom::Rect{20, 0, 22, 2}));
  // Nothing to move, or content thrown far beyond the 32-bit plane: an empty surface of the same format.
  for (const auto& [rect, m] : {std::pair{geom::Rect{}, kIdentity},
                                std::pair{geom::Rect{0, 0, 8, 4}, geom::Matrix3{1, 0, 1e308, 0, 1, -1e308, 0, 0, 1}}}) {
    const Surface out = warp_surface_projective(s, rect, m, Interpolation::Bilinear);
    EXPECT_TRUE(surface_content_bounds(out).empty());
    EXPECT_EQ(out.format, kRgba8);
  }
}

TEST(WarpSurfaceProjective, ResultDoesNotDependOnTheThreads) {
  const geom::Rect src{0, 0, 600, 300};
  Surface s = pattern(src);
  ASSERT_TRUE(fill_region(s, {100, 50, 300, 200}, std::vector<float>{0.2f, 0.4f, 0.6f, 0.5f}));
  const double c = std::cos(0.5), n = std::sin(0.5);
  const geom::Matrix3 turn{c, -n, 200, n, c, -50, 0.0002, 0, 1};
  for (Interpolation i : {Interpolation::Bilinear, Interpolation::Bicubic}) {
    Surface one;
    {
      tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
      one = warp_surface_projective(s, src, turn, i);
    }
    const Surface many = warp_surface_projective(s, src, turn, i);
    const geom::Rect b = surface_content_bounds(many);
    ASSERT_EQ(surface_content_bounds(one), b);
    EXPECT_EQ(raw(one, b), raw(many, b)) << int(i);
  }
}

TEST(TransformSingleChannel, KeepsTheDefaultValue) {
  // A white (reveal-all) mask with a black block: moved right, the vacated area turns white again.
  Surface mask = new_surface_with_default(kGrey8, std::vector<float>{1.0f});
  ASSERT_TRUE(fill_region(mask, {0, 0, 10, 10}, std::vector<float>{0.0f}));
  const Surface moved = transform_surface(mask, translate(20, 0), Interpolation::Bicubic);
  EXPECT_EQ(moved.default_pixel, mask.default_pixel);
  EXPECT_EQ(surface_content_bounds(moved), (geom::Rect{20, 0, 30, 10}));
  std::vector<float> v(1);
  sample_pixel(moved, 5, 5, v);
  EXPECT_EQ(v[0], 1.0f);
  sample_pixel(moved, 25, 5, v);
  EXPECT_EQ(v[0], 0.0f);
  // Without content there is nothing to move.
  const Surface white = new_surface_with_default(kGrey8, std::vector<float>{1.0f});
  EXPECT_EQ(transform_surface(white, {3, 0, 7, 0, 3, 1, 0, 0, 1}, Interpolation::Bilinear), white);
}

// Mesh warps: a grid of a whole-pixel move gives the pixels back exactly in every interpolation, also
// from a surface without alpha (which gains an opaque alpha) and across tile edges.
TEST(RenderMappedWarp, GridOfAWholePixelMoveIsExact) {
  const geom::Rect rect{250, 10, 270, 30};
  const Surface src = pattern(rect);
  Surface grey = new_surface(kGrey8);
  std::vector<float> g;
  for (uint64_t k = 0; k < rect.area(); ++k) g.push_back(float(k % 251) / 255);
  ASSERT_TRUE(write_region(grey, rect, g));
  for (Interpolation i : {Interpolation::Nearest, Interpolation::Bilinear, Interpolation::Bicubic}) {
    SCOPED_TRACE(int(i));
    const Surface moved = resample_mapped(src, rect, [](double x, double y) { return geom::Point{x + 37, y - 5}; }, i);
    EXPECT_EQ(moved.format, kRgba8);
    EXPECT_EQ(surface_content_bounds(moved), (geom::Rect{287, 5, 307, 25}));
    EXPECT_EQ(raw(moved, {287, 5, 307, 25}), raw(src, rect));
    const Surface opaque = resample_mapped(grey, rect, [](double x, double y) { return geom::Point{x, y + 300}; }, i);
    ASSERT_TRUE(opaque.format.alpha);
    const auto px = raw(opaque, {250, 310, 270, 330});
    const auto want = raw(grey, rect);
    for (size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(px[k * 2], want[k]) << k;
      ASSERT_EQ(px[k * 2 + 1], 255) << k;
    }
  }
}

// Where a mesh folds over itself the triangle that comes later wins; meshes with a point at infinity,
// without triangles or with only flat triangles give an empty, transparent surface.
TEST(RenderMappedWarp, LaterTrianglesWinAndBrokenMeshesGiveNothing) {
  Surface src = new_surface(kRgba8);
  ASSERT_TRUE(fill_region(src, {0, 0, 8, 8}, std::vector<float>{1, 0, 0, 1}));
  ASSERT_TRUE(fill_region(src, {20, 0, 28, 8}, std::vector<float>{0, 1, 0, 1}));
  // Two quads onto the same destination square [100, 108) x [0, 8), reading the red and green blocks.
  const auto quad = [](WarpMesh& m, double sx) {
    const uint64_t b = m.vertices.size();
    m.vertices.push_back({100, 0, sx, 0});
    m.vertices.push_back({108, 0, sx + 8, 0});
    m.vertices.push_back({108, 8, sx + 8, 8});
    m.vertices.push_back({100, 8, sx, 8});
    m.triangles.push_back({{b, b + 1, b + 2}});
    m.triangles.push_back({{b, b + 2, b + 3}});
  };
  for (const bool green_last : {true, false}) {
    WarpMesh mesh;
    quad(mesh, green_last ? 0 : 20);
    quad(mesh, green_last ? 20 : 0);
    const Surface out = render_mapped_warp(src, {0, 0, 28, 8}, mesh, Interpolation::Nearest);
    EXPECT_EQ(surface_content_bounds(out), (geom::Rect{100, 0, 108, 8}));
    std::vector<float> px(4);
    sample_pixel(out, 104, 4, px);
    EXPECT_EQ(px, green_last ? (std::vector<float>{0, 1, 0, 1}) : (std::vector<float>{1, 0, 0, 1}));
  }
  WarpMesh infinite;
  quad(infinite, 0);
  infinite.vertices[1].dx = std::numeric_limits<double>::infinity();
  WarpMesh flat;
  flat.vertices = {{0, 0, 0, 0}, {4, 4, 4, 4}, {8, 8, 8, 8}};
  flat.triangles = {{{0, 1, 2}}};
  for (const WarpMesh& m : {infinite, WarpMesh{}, flat}) {
    const Surface out = render_mapped_warp(src, {0, 0, 28, 8}, m, Interpolation::Bicubic);
    EXPECT_TRUE(surface_content_bounds(out).empty());
    EXPECT_EQ(out.format, kRgba8);
  }
  EXPECT_FALSE(mapped_warp_bounds(infinite));
}

// Maps without perspective take a dedicated four-sample path; the same map written with w = 2 (every
// entry doubled, so every coordinate is the same double) takes the general one. Both must agree to the
// byte, at the source's edges, with partial and zero alpha, with and without alpha, at 8 and 16 bits.
TEST(WarpSurfaceProjective, AffineFastPathMatchesTheGeneralPathBitForBit) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const PixelFormat formats[] = {kRgba8, {ColorMode::Rgb, SampleType::U16, true}, {ColorMode::Cmyk, SampleType::U8, false},
                                 {ColorMode::Lab, SampleType::U16, true}};
  for (int round = 0; round < 12; ++round) {
    const PixelFormat f = formats[round % 4];
    const size_t spp = samples_per_pixel(f);
    const int32_t x0 = static_cast<int32_t>(unit(rng) * 600) - 300, y0 = static_cast<int32_t>(unit(rng) * 600) - 300;
    const geom::Rect rect{x0, y0, x0 + 40 + static_cast<int32_t>(unit(rng) * 400),
                          y0 + 40 + static_cast<int32_t>(unit(rng) * 300)};
    Surface src = new_surface(f);
    std::vector<float> v(static_cast<size_t>(rect.area()) * spp);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(unit(rng));
    if (f.alpha)
      for (size_t p = 0; p < rect.area(); p += 3) v[p * spp + spp - 1] = p % 2 ? 0.0f : 1.0f;
    ASSERT_TRUE(write_region(src, rect, v));
    const double t = unit(rng) * 6.3, sc = 0.3 + unit(rng) * 1.7, shear = unit(rng) * 0.2;
    const geom::Matrix3 m{sc * std::cos(t), -sc * std::sin(t) + shear, unit(rng) * 500 - 250,
                          sc * std::sin(t), sc * std::cos(t), unit(rng) * 500 - 250,
                          0, 0, 1};
    geom::Matrix3 doubled = m;
    for (double& e : doubled) e *= 2;
    const Surface general = warp_surface_projective(src, rect, doubled, Interpolation::Bicubic);
    const geom::Rect bounds = *projective_bounds(rect, m);
    for (const VectorLevel level : {VectorLevel::Scalar, VectorLevel::Avx2}) {
      if (level > best_vector_level()) continue;
      const Surface fast = warp_surface_projective(src, rect, m, Interpolation::Bicubic, level);
      ASSERT_FALSE(surface_content_bounds(fast).empty()) << round;
      EXPECT_EQ(raw(fast, bounds), raw(general, bounds)) << "round " << round << " level " << int(level);
    }
  }
}

}  // namespace
}  // namespace qv::raster
