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

#include "geom/project_quad.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::raster::surface_warp_test {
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

// Triangles that read only empty source cannot write anything: they are left out before the work is
// laid out, so one spanning the whole destination plane far from the content costs nothing.
TEST(RenderMappedWarp, TrianglesThatReadNothingCostNothing) {
  Surface src = new_surface(kRgba8);
  ASSERT_TRUE(fill_region(src, {0, 0, 8, 8}, std::vector<float>{1, 0, 0, 1}));
  WarpMesh mesh;
  mesh.vertices = {{100, 0, 0, 0}, {108, 0, 8, 0}, {108, 8, 8, 8}, {100, 8, 0, 8}};
  mesh.triangles = {{{0, 1, 2}}, {{0, 2, 3}}};
  constexpr double kFar = 1048576.0;
  mesh.vertices.push_back({-kFar, -kFar, 5000, 5000});
  mesh.vertices.push_back({kFar, -kFar, 5100, 5000});
  mesh.vertices.push_back({0, kFar, 5050, 5100});
  mesh.triangles.push_back({{4, 5, 6}});
  const Surface out = render_mapped_warp(src, {0, 0, 6000, 6000}, mesh, Interpolation::Bilinear);
  EXPECT_EQ(surface_content_bounds(out), (geom::Rect{100, 0, 108, 8}));
  // Over a default that shows (a surface without alpha), the far triangle does read something.
  Surface grey = new_surface_with_default(kGrey8, std::vector<float>{0.5f});
  WarpMesh near_far;
  near_far.vertices = {{0, 0, 5000, 5000}, {16, 0, 5016, 5000}, {0, 16, 5000, 5016}};
  near_far.triangles = {{{0, 1, 2}}};
  EXPECT_FALSE(surface_content_bounds(render_mapped_warp(grey, {0, 0, 6000, 6000}, near_far, Interpolation::Nearest)).empty());
}

// A random block of `rect` in format `f`, with runs of zero and full alpha where it has alpha.
Surface random_block(std::mt19937& rng, const PixelFormat& f, const geom::Rect& rect) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const size_t spp = samples_per_pixel(f);
  Surface src = new_surface(f);
  std::vector<float> v(static_cast<size_t>(rect.area()) * spp);
  for (float& e : v) e = static_cast<float>(unit(rng));
  if (f.alpha)
    for (size_t p = 0; p < rect.area(); p += 3) v[p * spp + spp - 1] = p % 2 ? 0.0f : 1.0f;
  EXPECT_TRUE(write_region(src, rect, v));
  return src;
}

// Bicubic four-sample rows take a row kernel at every vector level, for maps with and without
// perspective; every pixel must come out as the general loop makes it, to the byte: at the source's
// edges, with partial and zero alpha, with and without alpha, at 8, 16 and 32 bits. An affine map written
// with w = 2 (every entry doubled) takes the perspective form of the kernel and must agree too. The
// perspective rounds are strong enough that part of the destination box lies beyond the vanishing line.
TEST(WarpSurfaceProjective, RowKernelsMatchTheGeneralLoopBitForBit) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const PixelFormat formats[] = {kRgba8, {ColorMode::Rgb, SampleType::F32, true}, {ColorMode::Cmyk, SampleType::U8, false},
                                 {ColorMode::Lab, SampleType::U16, true}};
  uint64_t beyond = 0;  // destination pixels whose preimage lies beyond the vanishing line
  for (int round = 0; round < 24; ++round) {
    const PixelFormat f = formats[round % 4];
    const bool perspective = round >= 8;
    const int32_t x0 = static_cast<int32_t>(unit(rng) * 600) - 300, y0 = static_cast<int32_t>(unit(rng) * 600) - 300;
    // Perspective rounds are narrow and tall, so the vanishing line passes close to the short side.
    const geom::Rect rect{x0, y0, x0 + static_cast<int32_t>(perspective ? 20 + unit(rng) * 40 : 40 + unit(rng) * 400),
                          y0 + static_cast<int32_t>(perspective ? 100 + unit(rng) * 100 : 40 + unit(rng) * 300)};
    const Surface src = random_block(rng, f, rect);
    const double t = unit(rng) * 6.3, sc = 0.3 + unit(rng) * (perspective ? 0.4 : 1.7), shear = unit(rng) * 0.2;
    geom::Matrix3 m{sc * std::cos(t), -sc * std::sin(t) + shear, unit(rng) * 500 - 250,
                    sc * std::sin(t), sc * std::cos(t), unit(rng) * 500 - 250,
                    0, 0, 1};
    if (perspective) {
      // The rectangle's corner moved near the origin; w falls from about 1 at the left edge to about
      // 0.2 at the right; then the whole map is scaled,
      // negated in half the rounds (the same map).
      m[2] = unit(rng) * 100 - m[0] * x0 - m[1] * y0, m[5] = unit(rng) * 100 - m[3] * x0 - m[4] * y0;
      const double k = 0.8 / rect.width(), tilt = (unit(rng) * 2 - 1) * 0.1 / rect.height();
      m[6] = -k, m[7] = tilt, m[8] = 1 + k * x0 - tilt * (y0 + rect.height() / 2.0);
      const double by = (0.5 + unit(rng)) * (round % 2 ? -1 : 1);
      for (double& e : m) e *= by;
    }
    const auto bounds = projective_bounds(rect, m);
    ASSERT_TRUE(bounds) << round;
    const geom::Matrix3 back = *geom::invert_matrix3(m);
    for (int64_t y = bounds->y0; y < bounds->y1; ++y)
      for (int64_t x = bounds->x0; x < bounds->x1; ++x)
        beyond += !(back[6] * (x + 0.5) + back[7] * (y + 0.5) + back[8] > 1e-12);
    const Surface general = warp_surface_projective(src, rect, m, Interpolation::Bicubic, VectorLevel::Avx512, false);
    ASSERT_FALSE(surface_content_bounds(general).empty()) << round;
    geom::Matrix3 doubled = m;
    for (double& e : doubled) e *= 2;
    for (const VectorLevel level : {VectorLevel::Scalar, VectorLevel::Avx2}) {
      if (level > best_vector_level()) continue;
      for (const geom::Matrix3& map : {m, doubled})
        EXPECT_EQ(raw(warp_surface_projective(src, rect, map, Interpolation::Bicubic, level), *bounds),
                  raw(general, *bounds))
            << "round " << round << " level " << int(level) << (&map == &m ? "" : " doubled");
    }
  }
  EXPECT_GT(beyond, 0u);
}

// Mesh warps fill their triangles and sample bilinear four-sample rows with vector kernels: every
// level must give the scalar loop's bytes. The meshes: a wave over a rectangle at odd coordinates, one
// that folds over itself (later triangles win), and a fan of slivers, nearly flat edges at large
// coordinates among them, so runs along rows start and end anywhere; formats with partial and zero
// alpha, without alpha, four channels without alpha, at 8, 16 and 32 bits.
TEST(RenderMappedWarp, VectorLevelsMatchTheScalarLoopBitForBit) {
  std::mt19937 rng(61);
  const PixelFormat formats[] = {kRgba8,
                                 {ColorMode::Rgb, SampleType::F32, true},
                                 {ColorMode::Cmyk, SampleType::U8, false},
                                 {ColorMode::Rgb, SampleType::U16, false},
                                 {ColorMode::Grayscale, SampleType::U8, true}};
  const geom::Rect rect{-37, 211, 390, 530};
  WarpMesh slivers;
  for (int k = 0; k < 40; ++k) {
    const double x = 1000 + 3.7 * k, y = 90000 + k * 1e-9;
    const uint64_t b = slivers.vertices.size();
    slivers.vertices.push_back({x, y, -30.0 + 9 * k, 220});
    slivers.vertices.push_back({x + 300.25, y + 0.5 + 1e-7 * k, 340, 230.0 + 7 * k});
    slivers.vertices.push_back({x + 150, y + 40 - k, 100.0 + 5 * k, 500});
    slivers.triangles.push_back({{b, b + 1, b + 2}});
  }
  const WarpMesh meshes[] = {mapped_grid(rect,
                                         [](double x, double y) {
                                           return geom::Point{x + 25 * std::sin(y * 0.03), y + 0.4 * x + 7.3};
                                         }),
                             mapped_grid(rect,
                                         [](double x, double y) {
                                           return geom::Point{600 - 1.3 * x + 0.01 * x * y, y * 0.8 - 0.25};
                                         }),
                             mapped_grid(rect,
                                         [](double x, double y) {
                                           return geom::Point{std::fmod(x * 1.7, 300.0), y + 3 * std::cos(x)};
                                         }),
                             slivers};
  for (const PixelFormat& f : formats) {
    const Surface src = random_block(rng, f, rect);
    for (const WarpMesh& mesh : meshes)
      for (const Interpolation i : {Interpolation::Bilinear, Interpolation::Bicubic}) {
        const Surface scalar = render_mapped_warp(src, rect, mesh, i, VectorLevel::Scalar);
        ASSERT_FALSE(surface_content_bounds(scalar).empty());
        for (const VectorLevel level : {VectorLevel::Avx2, VectorLevel::Avx512}) {
          if (level > best_vector_level()) continue;
          EXPECT_EQ(render_mapped_warp(src, rect, mesh, i, level), scalar);
        }
      }
  }
}

}  // namespace
}  // namespace qv::raster::surface_warp_test

namespace qv::raster::surface_warp_test {
namespace {

constexpr PixelFormat kGreyF{ColorMode::Grayscale, SampleType::F32, false};

// A half-pixel move of a 10 x 10 block: the edge columns meet the background halfway, whichever of the
// two values is the default, and a surface without content comes back as it was.
TEST(WarpSurfaceMapped, EdgesBlendAgainstTheDefault) {
  for (const float background : {0.0f, 1.0f}) {
    SCOPED_TRACE(background);
    const float block = 1.0f - background;
    Surface mask = new_surface_with_default(kGreyF, std::vector<float>{background});
    ASSERT_TRUE(fill_region(mask, {0, 0, 10, 10}, std::vector<float>{block}));
    const Surface moved = warp_surface_mapped(
        mask, [](double x, double y) { return geom::Point{x + 0.5, y}; }, Interpolation::Bilinear);
    EXPECT_EQ(moved.format, kGreyF);
    EXPECT_EQ(moved.default_pixel, mask.default_pixel);
    std::vector<float> v(1);
    const std::array<std::pair<int32_t, float>, 5> row = {{{-1, background}, {0, 0.5f}, {5, block}, {10, 0.5f},
                                                           {11, background}}};
    for (const auto& [x, want] : row) {
      sample_pixel(moved, x, 4, v);
      EXPECT_NEAR(v[0], want, 1e-6) << x;
    }
    sample_pixel(moved, 5, 40, v);
    EXPECT_EQ(v[0], background);
  }
  const Surface white = new_surface_with_default(kGreyF, std::vector<float>{1.0f});
  EXPECT_EQ(warp_surface_mapped(white, [](double x, double y) { return geom::Point{2 * x, y}; },
                                Interpolation::Bicubic),
            white);
}

}  // namespace
}  // namespace qv::raster::surface_warp_test
