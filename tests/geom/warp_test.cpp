// Envelope warps: style names, the parametric formulas checked against hand-worked values, the identity
// test, mesh fitting and evaluation, the column edits and the point search.
#include "geom/warp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "base/fault.hpp"
#include "geom/warp_split.hpp"

namespace qv::geom::warp_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The 200 x 100 box most tests use: centre (100, 50), half extents (100, 50).
Warp style_warp(WarpStyle style, double bend, double h = 0, double v = 0, bool vertical = false) {
  Warp w;
  w.style = style;
  w.bend = bend;
  w.hDistort = h;
  w.vDistort = v;
  w.vertical = vertical;
  // Bounds are left, top, right, bottom. The width is twice the height, which sets the aspect that
  // the arc styles depend on.
  w.bounds = {0, 0, 200, 100};
  return w;
}

// Bend and distortions keep their defaults. The bounds are given apart from the mesh, so a test
// can deliberately make the two disagree.
Warp custom_warp(BezierMesh mesh, std::array<double, 4> bounds) {
  Warp w;
  w.style = WarpStyle::Custom;
  w.bounds = bounds;
  w.mesh = std::move(mesh);
  return w;
}

void expect_near(Point got, Point want, double tol, const std::string& what = "") {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
}

// Compares the surfaces at sampled parameters instead of the control points, so two meshes with
// different knots can still count as the same shape. The samples include both ends and values off
// the usual knots.
void expect_same_shape(const BezierMesh& a, const BezierMesh& b) {
  for (double u : {0.0, 0.1, 0.25, 0.5, 0.62, 0.9, 1.0})
    for (double v : {0.0, 0.3, 0.5, 0.77, 1.0})
      expect_near(eval_bezier_mesh(a, u, v), eval_bezier_mesh(b, u, v), 1e-9,
                  "u=" + std::to_string(u) + " v=" + std::to_string(v));
}

// The name follows from the key by dropping the prefix and lowering the first letter:
// warpShellUpper becomes shellUpper. A style added to the enum is covered by the loop, provided
// that the count grows with it.
TEST(WarpStyleNames, EveryStyleParsesFromItsNameAndKey) {
  for (int i = 0; i < kWarpStyleCount; ++i) {
    const auto style = static_cast<WarpStyle>(i);
    const std::string key(warp_style_key(style));
    // ASSERT rather than EXPECT, because the steps below cut off four characters and index the
    // rest.
    ASSERT_EQ(key.substr(0, 4), "warp");
    std::string derived = key.substr(4);
    derived[0] = static_cast<char>(derived[0] - 'A' + 'a');
    EXPECT_EQ(warp_style_name(style), derived);
    EXPECT_EQ(parse_warp_style(warp_style_name(style)), style) << key;
    EXPECT_EQ(parse_warp_style(key), style) << key;
  }
  EXPECT_EQ(warp_style_name(WarpStyle::ShellUpper), "shellUpper");
  EXPECT_EQ(warp_style_key(WarpStyle::Fisheye), "warpFisheye");
}

TEST(WarpStyleNames, ParseIgnoresWhiteSpaceAndAsciiCase) {
  // White space is dropped inside the text as well as around it, so "arc" and "h" with an
  // ideographic space between them read as arch. The prefix is optional, but otherwise the whole
  // text has to match: "arcs" is not arc, and a hyphen is not skipped. Text that is empty once the
  // spaces are gone names no style.
  const struct {
    std::string_view text;
    std::optional<WarpStyle> want;
  } cases[] = {
      {"  Shell Upper  ", WarpStyle::ShellUpper},
      {"WARPTWIST", WarpStyle::Twist},
      {"Arc Lower", WarpStyle::ArcLower},
      {"ARCLOWER", WarpStyle::ArcLower},
      {"warpArcLower", WarpStyle::ArcLower},
      {"warp arc lower", WarpStyle::ArcLower},
      {"\tfish\r\n", WarpStyle::Fish},
      {"\xC2\xA0"
       "arc\xE3\x80\x80"
       "h",
       WarpStyle::Arch},  // no-break and ideographic spaces
      {"fish\xE2\x80\x8A"
       "eye",
       WarpStyle::Fisheye},  // hair space
      {"warpnone", WarpStyle::None},
      {"arc-lower", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"arc\xE2\x80\x8B", std::nullopt},  // zero-width space is not white space
      {"\xC3\x81rc", std::nullopt},       // only ASCII letters fold
      {"arcs", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_warp_style(c.text), c.want) << c.text;
}

// Percentages become fractions limited to -1..1. Infinities go to 0 and not to the nearest limit,
// so a broken setting switches the effect off instead of driving it to the extreme.
TEST(WarpPercent, ClampsAndZeroesNonFinite) {
  const struct {
    double in, want;
  } cases[] = {{50, 0.5}, {-25, -0.25}, {200, 1}, {-250, -1}, {kNaN, 0}, {kInf, 0}, {-kInf, 0}};
  for (const auto& c : cases) EXPECT_EQ(clamp_warp_percent(c.in), c.want) << c.in;
}

TEST(WarpPoint, StylesMatchHandWorkedValues) {
  // Box 0..200 x 0..100, so p = (x - 100) / 100, q = (y - 50) / 50 and the aspect is 2.
  const double r = 4 / std::numbers::pi;  // arc radius at full bend
  // The angle by which half bend turns a point halfway between the centre and the right edge. A
  // twist changes only the direction, so the point stays 50 units from the centre.
  const double phi = std::numbers::pi / 16;
  // At full bend the half width, 2 in units of the half height, is wrapped onto a quarter circle:
  // r * pi / 2 = 2. The left end of the middle line therefore lands level with the arc's centre
  // and 50 * r to its left. ArcLower bends only the bottom edge and ArcUpper only the top, with
  // the rest blended between. For Arch at 50, the centre rises by 0.5 * 50 = 25, and since y
  // points down that is a smaller y.
  const struct {
    WarpStyle style;
    double bend;
    Point in, want;
  } cases[] = {
      {WarpStyle::Arc, 100, {100, 50}, {100, 50}},
      {WarpStyle::Arc, 100, {0, 50}, {100 - 50 * r, 50 + 50 * r}},  // about (36.338, 113.662)
      {WarpStyle::Arc, 100, {0, 100}, {100 - 50 * (r - 1), 50 + 50 * r}},
      {WarpStyle::ArcLower, 100, {0, 100}, {100 - 50 * (r - 1), 50 + 50 * r}},
      {WarpStyle::ArcUpper, 100, {0, 100}, {0, 100}},
      {WarpStyle::ArcLower, 100, {0, 50}, {50 - 25 * r, 50 + 25 * r}},  // halfway to the arc
      {WarpStyle::ArcUpper, 100, {0, 0}, {100 - 50 * (r + 1), 50 + 50 * r}},
      {WarpStyle::Arch, 50, {100, 50}, {100, 25}},
      {WarpStyle::Bulge, 50, {100, 0}, {100, -25}},
      {WarpStyle::ShellLower, 50, {100, 50}, {100, 62.5}},
      {WarpStyle::ShellUpper, 50, {100, 50}, {100, 37.5}},
      {WarpStyle::Flag, 50, {150, 50}, {150, 37.5}},
      {WarpStyle::Flag, 50, {100, 0}, {100, 0}},
      {WarpStyle::Wave, 50, {100, 0}, {100, 12.5}},
      {WarpStyle::Rise, 50, {200, 50}, {200, 37.5}},
      {WarpStyle::Fish, 50, {100, 50}, {100, 41.25}},
      {WarpStyle::Fish, 50, {50, 75}, {50, 50 + 50 * (0.5 * (1 + 0.45 * std::sqrt(0.75)) - 0.13125)}},
      {WarpStyle::Fisheye, 50, {150, 50}, {168.75, 50}},
      {WarpStyle::Inflate, 50, {150, 75}, {159.375, 79.6875}},
      {WarpStyle::Squeeze, 50, {150, 75}, {159.375, 70.3125}},
      {WarpStyle::Twist, 50, {150, 50}, {100 + 50 * std::cos(phi), 50 + 50 * std::sin(phi)}},
  };
  for (const auto& c : cases) {
    const Warp w = style_warp(c.style, c.bend);
    expect_near(warp_point(w, c.in.x, c.in.y), c.want, 1e-9, std::string(warp_style_name(c.style)));
    // Even where the sampled point stays put, as for Arc at the centre, the warp as a whole must
    // not be reported as doing nothing.
    EXPECT_FALSE(warp_is_identity(w));
  }
  // Repeats one arc case with plain decimals, so that a slip in the expression for r could not
  // hide in both the expected value and the code.
  expect_near(warp_point(style_warp(WarpStyle::Arc, 100), 0, 50), {36.338, 113.662}, 1e-3);
}

TEST(WarpPoint, DistortionsApplyInOrderAfterTheStyle) {
  // With bend 0 the style moves nothing and only the distortions act. The first scales q by 1 + h
  // * p: at (150, 75) both are 0.5, so q becomes 0.5 * 1.25 = 0.625 and y is 81.25. The second
  // then scales p by 1 + v * q with the new q: 0.5 * (1 + 0.5 * 0.625) = 0.65625, which is x =
  // 165.625. Swapping the two steps would change the combined case.
  const struct {
    double h, v;
    Point in, want;
  } cases[] = {
      {50, 0, {150, 75}, {150, 81.25}},      {0, 50, {150, 75}, {162.5, 75}},
      {50, 50, {150, 75}, {165.625, 81.25}},  // the vertical factor sees the already distorted q
      {-100, 0, {200, 0}, {200, 47.5}},       // factor floored at 0.05
      {-100, 0, {200, 100}, {200, 52.5}},    {0, -100, {150, 100}, {102.5, 100}},
      {kNaN, 0, {150, 75}, {150, 75}},
  };
  for (const auto& c : cases)
    expect_near(warp_point(style_warp(WarpStyle::Arch, 0, c.h, c.v), c.in.x, c.in.y), c.want, 1e-12);

  // At full negative distortion the top and bottom edges still never meet or cross.
  const Warp squeezed = style_warp(WarpStyle::Flag, 100, -100);
  // The range runs past the box on purpose. At x = 250, p is 1.5 and the raw factor 1 - 1.5 is
  // negative, which would swap top and bottom; the floor of 0.05 keeps their order.
  for (double x = -50; x <= 250; x += 12.5)
    EXPECT_LT(warp_point(squeezed, x, 0).y, warp_point(squeezed, x, 100).y) << x;
}

TEST(WarpPoint, NeutralSettingsLeavePointsUnchanged) {
  // A box without width cannot be normalised, since p would need a division by zero. Such a warp
  // has to count as neutral before any formula runs.
  Warp flat_box = style_warp(WarpStyle::Arc, 100);
  flat_box.bounds = {10, 10, 10, 90};
  Warp nan_box = style_warp(WarpStyle::Arc, 100);
  nan_box.bounds = {0, 0, kNaN, 100};
  // Each entry is neutral for its own reason: a style that ignores bend, zero bend, settings that
  // are not finite and read as 0, unusable bounds, and a custom warp without a mesh, whose bend
  // and distortions are not consulted.
  const Warp cases[] = {
      style_warp(WarpStyle::None, 100),
      style_warp(WarpStyle::Arc, 0),
      style_warp(WarpStyle::Twist, kNaN, kNaN, kInf),
      flat_box,
      nan_box,
      Warp{WarpStyle::Custom, 50, 50, 50, false, {0, 0, 200, 100}, std::nullopt},
  };
  const Point points[] = {{0, 0}, {37, 81}, {-400, 1e6}};
  for (const Warp& w : cases) {
    EXPECT_TRUE(warp_is_identity(w));
    // Equality is exact, also far outside the box. Mapping a point to p and q and back could
    // already change its last bits, so neutral warps must hand back the input itself.
    for (Point p : points) EXPECT_EQ(warp_point(w, p.x, p.y), p);
  }
  // A mesh over an empty box maps nothing, though its points are not those of the (empty) flat mesh.
  const Warp empty_box = custom_warp(warp_grid({0, 0, 200, 100}, 2, 2), {0, 0, 0, 100});
  for (Point p : points) EXPECT_EQ(warp_point(empty_box, p.x, p.y), p);
}

TEST(WarpPoint, BendAndNanDistortionClampLikeTheirNeutralForms) {
  const Warp full = style_warp(WarpStyle::Arc, 100);
  const Warp over = style_warp(WarpStyle::Arc, 200);
  const Warp nan_h = style_warp(WarpStyle::Bulge, 40, kNaN, 30);
  const Warp zero_h = style_warp(WarpStyle::Bulge, 40, 0, 30);
  for (Point p : {Point{0, 50}, Point{13, 97}, Point{250, -20}}) {
    // Both sides reduce to the same settings before any arithmetic, so the results must agree to
    // the last bit, outside the box too.
    EXPECT_EQ(warp_point(full, p.x, p.y), warp_point(over, p.x, p.y));
    EXPECT_EQ(warp_point(nan_h, p.x, p.y), warp_point(zero_h, p.x, p.y));
  }
}

TEST(WarpPoint, TwistAndFisheyeLeaveTheOutsideOfTheUnitCircleAlone) {
  for (WarpStyle style : {WarpStyle::Twist, WarpStyle::Fisheye}) {
    const Warp w = style_warp(style, 100);
    // The circle is measured in p and q, so on the page it is an ellipse touching the middles of
    // the box's sides. (200, 50) and (100, 100) lie exactly on it. (180, 90) is inside the box but
    // has p = q = 0.8, a radius of about 1.13, and so must not move.
    for (Point p : {Point{0, 0}, Point{200, 0}, Point{200, 100}, Point{0, 100}, Point{100, 100},
                    Point{200, 50}, Point{180, 90}, Point{-30, 140}})
      expect_near(warp_point(w, p.x, p.y), p, 1e-12, std::string(warp_style_name(style)));
  }
  // Near the centre the fisheye nearly doubles the distance from it.
  const Point moved = warp_point(style_warp(WarpStyle::Fisheye, 100), 101, 50.5);
  EXPECT_NEAR(moved.x - 100, 2.0, 1e-3);
  EXPECT_NEAR(moved.y - 50, 1.0, 1e-3);
}

TEST(WarpPoint, VerticalRunsTheStyleAlongY) {
  // A vertical warp of a box equals the horizontal warp of the mirrored box, mirrored back.
  for (int i = 2; i < kWarpStyleCount; ++i) {
    const auto style = static_cast<WarpStyle>(i);
    // Both warps get the same distortion values, so the distortions turn with the style: in a
    // vertical warp they act along the swapped axes as well.
    Warp vertical = style_warp(style, 60, 20, -30, true);
    vertical.bounds = {10, 20, 90, 220};
    Warp mirrored = style_warp(style, 60, 20, -30, false);
    // The same box with x and y exchanged. The point goes in exchanged and the result is exchanged
    // back below. Since equality is exact, both orientations have to run the same arithmetic.
    mirrored.bounds = {20, 10, 220, 90};
    for (Point p : {Point{30, 50}, Point{70, 190}, Point{50, 120}, Point{0, 300}}) {
      const Point a = warp_point(vertical, p.x, p.y);
      const Point b = warp_point(mirrored, p.y, p.x);
      EXPECT_EQ(a, (Point{b.y, b.x})) << warp_style_name(style);
    }
  }
  // The arch now pushes along x, by half of the half width: 100 - 0.5 * 100 = 50.
  expect_near(warp_point(style_warp(WarpStyle::Arch, 50, 0, 0, true), 100, 50), {50, 50}, 1e-12);
}

TEST(WarpIdentity, CustomMeshIsIdentityOnlyWhenFlat) {
  const std::array<double, 4> box{5, 10, 305, 160};
  BezierMesh mesh = warp_grid(box, 3, 2);
  split_mesh_column(mesh, 0.2);  // uneven knots: the flat mesh is rebuilt on the mesh's own knots
  EXPECT_TRUE(warp_is_identity(custom_warp(mesh, box)));

  // The first point, one inside and the last, so a comparison that skipped an end would show. The
  // nudge of 1e-6 on a box 300 wide also limits how loose the tolerance may be.
  for (size_t index : {size_t{0}, size_t{17}, mesh.points.size() - 1}) {
    BezierMesh nudged = mesh;
    nudged.points[index].y += 1e-6;
    EXPECT_FALSE(warp_is_identity(custom_warp(nudged, box))) << index;
  }
  // Any ordered comparison with NaN is false, so a test of the form "differs by more than the
  // tolerance" would pass it as equal.
  BezierMesh nan_point = mesh;
  nan_point.points[3].x = kNaN;
  EXPECT_FALSE(warp_is_identity(custom_warp(nan_point, box)));
  // The mesh is flat for its own box only. Against bounds one unit wider it stretches the content
  // slightly.
  EXPECT_FALSE(warp_is_identity(custom_warp(mesh, {5, 10, 306, 160})));

  // Unchecked meshes: the comparison runs over the points present.
  BezierMesh truncated = mesh;
  truncated.points.resize(5);
  EXPECT_TRUE(warp_is_identity(custom_warp(truncated, box)));
  truncated.points[4].x += 1;
  EXPECT_FALSE(warp_is_identity(custom_warp(truncated, box)));
  // With no points there is nothing that could differ, so the empty mesh counts as the identity
  // even though it is not valid.
  EXPECT_TRUE(warp_is_identity(custom_warp(BezierMesh{}, box)));
}

TEST(WarpIdentity, CraftedKnotListsCostOnlyWhatThePointsHold) {
  // A million knots each way promise about 9e12 control points; only the 16 present are compared.
  BezierMesh crafted;
  crafted.us.resize(1'000'000);
  crafted.vs.resize(1'000'000);
  // The knots rise evenly from 0 to 1, so the lists themselves are well formed and only the number
  // of points is wrong.
  for (size_t k = 0; k < crafted.us.size(); ++k)
    crafted.us[k] = crafted.vs[k] = static_cast<double>(k) / 999'999;
  // Over a box of zero size every point of the flat mesh is the origin, so these 16 points agree
  // with it.
  crafted.points.assign(16, Point{0, 0});
  EXPECT_FALSE(is_valid_mesh(crafted));
  // Row 0 of the flat mesh runs from (0, 0) along x; a point off that row is not the identity.
  EXPECT_TRUE(warp_is_identity(custom_warp(crafted, {0, 0, 0, 0})));
  // The last point present still belongs to row 0, which alone would hold almost three million
  // points, so its expected y is 0.
  crafted.points[15].y = 1;
  EXPECT_FALSE(warp_is_identity(custom_warp(crafted, {0, 0, 0, 0})));
}

// Counts are patches, from 1 to 64 each way, and the knots are one more: 0 columns give 2 knots
// and 100 rows give 65. The cap bounds the memory whatever is asked for, even UINT32_MAX, where
// adding 1 before the limit would wrap to 0.
TEST(WarpGrid, CountsAreCappedAndZeroMeansOne) {
  const struct {
    uint32_t cols, rows;
    size_t us, vs;
  } cases[] = {{0, 100, 2, 65}, {1, 1, 2, 2}, {64, 65, 65, 65}, {3, 0, 4, 2}, {UINT32_MAX, 7, 65, 8}};
  for (const auto& c : cases) {
    const BezierMesh grid = warp_grid({0, 0, 10, 10}, c.cols, c.rows);
    const BezierMesh styled = warp_mesh_grid(style_warp(WarpStyle::Wave, 30), c.cols, c.rows);
    for (const BezierMesh* m : {&grid, &styled}) {
      ASSERT_EQ(m->us.size(), c.us);
      ASSERT_EQ(m->vs.size(), c.vs);
      // Neighbouring patches share their border points, so n patches need 3n + 1 points in a
      // direction. With n + 1 knots that is 3 * knots - 2.
      EXPECT_EQ(m->points.size(), (3 * c.us - 2) * (3 * c.vs - 2));
      // The last knot has to be exactly 1, as the validity check allows no rounding there.
      EXPECT_EQ(m->us.back(), 1.0);
      EXPECT_EQ(m->vs.back(), 1.0);
      EXPECT_TRUE(is_valid_mesh(*m));
    }
  }
  const BezierMesh m = warp_mesh_grid(style_warp(WarpStyle::Arc, 50), 0, 100);
  // One column gives 3 * 1 + 1 = 4 points across, and 64 rows give 3 * 64 + 1 = 193 down.
  EXPECT_EQ(m.points.size(), 4u * 193u);
  EXPECT_EQ(m.vs[1], 1.0 / 64);
}

TEST(WarpGrid, MeshGridPassesThroughTheWarpAtEveryThird) {
  const Warp w = style_warp(WarpStyle::Flag, 70, 15, -10);
  const BezierMesh mesh = warp_mesh_grid(w, 3, 2);
  for (size_t i = 0; i + 1 < mesh.us.size(); ++i)
    for (size_t j = 0; j + 1 < mesh.vs.size(); ++j)
      for (int a = 0; a <= 3; ++a)
        for (int c = 0; c <= 3; ++c) {
          // A cubic is fixed by four values, so each patch can meet the warp exactly at 0, 1/3,
          // 2/3 and 1 in both directions. Between those parameters the mesh only approximates it,
          // which is why no other samples are taken.
          const double u = mesh.us[i] + a * (mesh.us[i + 1] - mesh.us[i]) / 3;
          const double v = mesh.vs[j] + c * (mesh.vs[j + 1] - mesh.vs[j]) / 3;
          // The box starts at the origin, so u and v turn into a point by the factors 200 and 100
          // alone.
          expect_near(eval_bezier_mesh(mesh, u, v), warp_point(w, 200 * u, 100 * v), 1e-9);
        }
}

TEST(WarpGrid, CustomWarpsKeepTheirMeshOrBecomeFlat) {
  const BezierMesh own = warp_mesh_grid(style_warp(WarpStyle::Twist, 80), 2, 3);
  // The requested 7 by 9 is ignored for a warp that already has a mesh; refitting would lose the
  // user's edits.
  EXPECT_EQ(warp_mesh_grid(custom_warp(own, {0, 0, 200, 100}), 7, 9), own);

  Warp no_mesh = custom_warp(own, {0, 0, 200, 100});
  no_mesh.mesh.reset();
  // A full bend is set to show that a custom warp without a mesh falls back to the flat grid and
  // not to some bent style.
  no_mesh.bend = 100;
  EXPECT_EQ(warp_mesh_grid(no_mesh, 4, 2), warp_grid({0, 0, 200, 100}, 4, 2));
  EXPECT_EQ(warp_mesh_grid(style_warp(WarpStyle::None, 100), 1, 1), warp_grid({0, 0, 200, 100}, 1, 1));
}

TEST(BezierMeshEval, FlatMeshIsTheBoxMapping) {
  const BezierMesh mesh = warp_grid({10, 20, 110, 70}, 3, 2);
  for (double u : {0.0, 0.1, 1.0 / 3, 0.5, 0.7, 0.999, 1.0})
    for (double v : {0.0, 0.25, 0.5, 0.8, 1.0})
      expect_near(eval_bezier_mesh(mesh, u, v), {10 + 100 * u, 20 + 50 * v}, 1e-9);
  // Parameters are clamped to 0..1 first: -5 becomes 0 and 7 becomes 1, the bottom left corner.
  // Infinities clamp in the same way.
  expect_near(eval_bezier_mesh(mesh, -5, 7), {10, 70}, 1e-12);
  expect_near(eval_bezier_mesh(mesh, kInf, -kInf), {110, 20}, 1e-12);
}

TEST(BezierMeshEval, CustomWarpEvaluatesItsMeshOverTheBounds) {
  const BezierMesh mesh = warp_mesh_grid(style_warp(WarpStyle::Bulge, 60), 2, 2);
  const Warp w = custom_warp(mesh, {100, 100, 300, 200});
  // The bounds serve only to find u = (150 - 100) / 200 and v = (175 - 100) / 100. The result is
  // taken straight from the mesh, whose points were fitted to another box, and is not shifted to
  // fit these bounds.
  EXPECT_EQ(warp_point(w, 150, 175), eval_bezier_mesh(mesh, 0.25, 0.75));
  EXPECT_EQ(warp_point(w, -1000, 5000), eval_bezier_mesh(mesh, 0, 1));  // outside lands on the border
}

TEST(BezierMeshEval, BrokenMeshesAreInternalFaults) {
  BezierMesh short_points = warp_grid({0, 0, 10, 10}, 2, 2);
  short_points.points.pop_back();
  BezierMesh one_knot = warp_grid({0, 0, 10, 10}, 1, 1);
  // A single knot leaves no span between knots, so there is no patch to evaluate.
  one_knot.vs = {0};
  for (const BezierMesh& m : {short_points, one_knot}) {
    EXPECT_FALSE(is_valid_mesh(m));
    // Sizes are checked before the points are indexed, so a bad mesh raises a fault instead of
    // reading past the end.
    EXPECT_THROW(eval_bezier_mesh(m, 0.5, 0.5), base::InternalFault);
    EXPECT_THROW(warp_point(custom_warp(m, {0, 0, 10, 10}), 5, 5), base::InternalFault);
    // The edits take the mesh by reference, so they need an object that can be changed.
    BezierMesh copy = m;
    EXPECT_THROW(split_mesh_column(copy, 0.5), base::InternalFault);
    EXPECT_THROW(transpose_mesh(copy), base::InternalFault);
    EXPECT_THROW(locate_in_mesh(copy, {1, 1}), base::InternalFault);
  }
}

TEST(MeshColumns, SplitKeepsTheShapeAndRemoveUndoesIt) {
  // One column by two rows, or 4 by 7 points. Splitting the column adds three points to each row,
  // hence 7 by 7.
  const BezierMesh original = warp_mesh_grid(style_warp(WarpStyle::Arc, 80, 10, 0), 1, 2);
  BezierMesh mesh = original;
  ASSERT_TRUE(split_mesh_column(mesh, 0.5));
  EXPECT_EQ(mesh.us, (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(mesh.points.size(), 7u * 7u);
  EXPECT_TRUE(is_valid_mesh(mesh));
  // Splitting a cubic at a parameter describes the same curve in two pieces, so the shape must
  // hold up to rounding and not just roughly.
  expect_same_shape(mesh, original);

  ASSERT_TRUE(split_mesh_column(mesh, 0.8));  // second column, uneven
  EXPECT_EQ(mesh.us, (std::vector<double>{0, 0.5, 0.8, 1}));
  expect_same_shape(mesh, original);

  // Columns are removed by knot index. Taking 0.8 at index 2 first leaves 0.5 at index 1; the
  // other way round, 0.8 would have moved down.
  ASSERT_TRUE(remove_mesh_column(mesh, 2));
  ASSERT_TRUE(remove_mesh_column(mesh, 1));
  EXPECT_EQ(mesh.us, original.us);
  ASSERT_EQ(mesh.points.size(), original.points.size());
  // The points themselves return, not only the shape. The merged pieces came from a single cubic,
  // so joining them can recover it without loss.
  for (size_t k = 0; k < mesh.points.size(); ++k) expect_near(mesh.points[k], original.points[k], 1e-9);
}

TEST(MeshColumns, RefusedEditsChangeNothing) {
  const BezierMesh original = warp_mesh_grid(style_warp(WarpStyle::Wave, 40), 1, 1);
  // The first two lie within one percent of an end of the patch, too close for a useful column.
  // The others are the end knots themselves, values outside, and values that are not finite.
  for (double u : {0.004, 0.995, 0.0, 1.0, -3.0, kInf, kNaN}) {
    BezierMesh mesh = original;
    EXPECT_FALSE(split_mesh_column(mesh, u)) << u;
    EXPECT_EQ(mesh, original) << u;
  }
  BezierMesh two = warp_grid({0, 0, 10, 10}, 2, 1);
  const BezierMesh before = two;
  // With knots 0, 0.5 and 1 only index 1 is inside. The first and last knots bound the mesh and
  // cannot go, and 99 is beyond the list.
  for (size_t k : {size_t{0}, size_t{2}, size_t{99}}) {
    EXPECT_FALSE(remove_mesh_column(two, k)) << k;
    EXPECT_EQ(two, before);
  }
}

TEST(MeshColumns, TransposeSwapsDirections) {
  const BezierMesh original = warp_mesh_grid(style_warp(WarpStyle::Twist, 90), 3, 2);
  BezierMesh t = original;
  // Only the arrangement is turned: knot lists are swapped and points change places, while each
  // point keeps its own x and y. So (u, v) on the result equals (v, u) on the original.
  transpose_mesh(t);
  EXPECT_EQ(t.us, original.vs);
  EXPECT_EQ(t.vs, original.us);
  EXPECT_TRUE(is_valid_mesh(t));
  for (double u : {0.0, 0.3, 0.5, 1.0})
    for (double v : {0.1, 0.6, 1.0})
      expect_near(eval_bezier_mesh(t, u, v), eval_bezier_mesh(original, v, u), 1e-9);
  transpose_mesh(t);
  // Transposing twice only moves values about, so the mesh must return exactly, without a
  // tolerance.
  EXPECT_EQ(t, original);

  // Splitting a row goes through the transpose.
  BezierMesh rows = original;
  transpose_mesh(rows);
  ASSERT_TRUE(split_mesh_column(rows, 0.25));
  transpose_mesh(rows);
  // Rows were at 0, 0.5 and 1, and the new boundary at 0.25 joins them. There is no separate row
  // edit: transpose, edit the column, transpose back.
  EXPECT_EQ(rows.vs, (std::vector<double>{0, 0.25, 0.5, 1}));
  EXPECT_EQ(rows.us, original.us);
  expect_same_shape(rows, original);
}

TEST(LocateInMesh, FindsTheParametersOfAMeshPoint) {
  const BezierMesh mesh = warp_mesh_grid(style_warp(WarpStyle::Arc, 50, 20, 10), 2, 2);
  // Includes the crossing of four patches at (0.5, 0.5) and a point close to a corner. Comparing
  // parameters is fair only where the mesh does not fold over itself; otherwise another pair could
  // give the same point.
  for (MeshUV want : {MeshUV{0.3, 0.7}, MeshUV{0.9, 0.1}, MeshUV{0.5, 0.5}, MeshUV{0.013, 0.981}}) {
    const MeshUV got = locate_in_mesh(mesh, eval_bezier_mesh(mesh, want.u, want.v));
    EXPECT_NEAR(got.u, want.u, 1e-6);
    EXPECT_NEAR(got.v, want.v, 1e-6);
  }
}

TEST(LocateInMesh, FarAndNonFiniteTargetsGiveParametersInRange) {
  const BezierMesh mesh = warp_mesh_grid(style_warp(WarpStyle::Flag, 50), 1, 1);
  for (Point target :
       {Point{1e5, 50}, Point{-7e3, -2e4}, Point{kNaN, 10}, Point{kInf, 0}, Point{-kInf, kInf}}) {
    const MeshUV got = locate_in_mesh(mesh, target);
    // Written so that a NaN parameter fails too, since each comparison with it is false. The
    // search may give any valid place for a hopeless target, but never one outside the mesh.
    EXPECT_TRUE(got.u >= 0 && got.u <= 1 && got.v >= 0 && got.v <= 1) << target.x << "," << target.y;
  }
  const MeshUV right = locate_in_mesh(mesh, {1e5, 50});
  // A target far to the right must end exactly on the right border, not just near it.
  EXPECT_EQ(right.u, 1.0);
}

TEST(ValidMesh, Rules) {
  const BezierMesh good = warp_grid({0, 0, 4, 4}, 2, 1);
  ASSERT_TRUE(is_valid_mesh(good));
  // Each case damages its own copy, so the sound mesh stays intact for the next one.
  const auto with = [&](auto change) {
    BezierMesh m = good;
    change(m);
    return m;
  };
  // The end knots are compared exactly: a start of 1e-300 is refused, as is an end just short of
  // 1. Knots must also strictly increase, and the number of points must fit them exactly, neither
  // fewer nor more.
  const struct {
    const char* what;
    BezierMesh mesh;
  } bad[] = {
      {"one knot", with([](BezierMesh& m) { m.vs = {0}; })},
      {"no knots", BezierMesh{}},
      {"starts after 0", with([](BezierMesh& m) { m.us[0] = 1e-300; })},
      {"ends before 1", with([](BezierMesh& m) { m.us[2] = 0.9999999999; })},
      {"repeated knot", with([](BezierMesh& m) { m.us[1] = 0; })},
      {"decreasing", with([](BezierMesh& m) {
         m.us = {0, 0.7, 0.4, 1};
       })},
      {"nan knot", with([](BezierMesh& m) { m.us[1] = kNaN; })},
      {"point missing", with([](BezierMesh& m) { m.points.pop_back(); })},
      {"point extra", with([](BezierMesh& m) { m.points.push_back({}); })},
      {"nan point", with([](BezierMesh& m) { m.points[5].y = kNaN; })},
      {"infinite point", with([](BezierMesh& m) { m.points[0].x = -kInf; })},
  };
  for (const auto& c : bad) EXPECT_FALSE(is_valid_mesh(c.mesh)) << c.what;
}

TEST(SplitWarpMesh, SplitsWithoutAPointGoThroughTheCentrePatch) {
  Warp flat = custom_warp(warp_grid({0, 0, 100, 100}, 1, 1), {0, 0, 100, 100});
  // Splitting vertically adds a column boundary, so it changes the u knots and leaves the v knots
  // alone.
  auto once = split_warp_mesh(flat, std::nullopt, SplitMode::Vertically);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->mesh->us, (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(once->mesh->vs, (std::vector<double>{0, 1}));
  // Two columns and one row: 7 * 4 = 28 points.
  EXPECT_EQ(once->mesh->points.size(), 28u);
  // The knot at exactly 0.5 ends the first span that reaches the middle: the left patch is split.
  auto twice = split_warp_mesh(*once, std::nullopt, SplitMode::Vertically);
  ASSERT_TRUE(twice);
  // The left patch runs from 0 to 0.5, so its middle is 0.25; the right patch is not touched.
  EXPECT_EQ(twice->mesh->us, (std::vector<double>{0, 0.25, 0.5, 1}));
  expect_same_shape(*twice->mesh, *flat.mesh);
  // Horizontal adds a row boundary; crosswise both.
  EXPECT_EQ(split_warp_mesh(flat, std::nullopt, SplitMode::Horizontally)->mesh->vs, (std::vector<double>{0, 0.5, 1}));
  const auto both = split_warp_mesh(flat, std::nullopt, SplitMode::Crosswise);
  EXPECT_EQ(both->mesh->us.size(), 3u);
  EXPECT_EQ(both->mesh->vs.size(), 3u);
  // A preset becomes a custom mesh of the same shape with one more boundary.
  const Warp arc = style_warp(WarpStyle::Arc, 40);
  const auto custom = split_warp_mesh(arc, std::nullopt, SplitMode::Vertically);
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->style, WarpStyle::Custom);
  EXPECT_EQ(custom->bounds, arc.bounds);
  // The bend now lives in the mesh points, so the setting is cleared.
  EXPECT_EQ(custom->bend, 0);
  // The preset is first fitted with a single patch and then split, so the result matches that fit
  // and not the exact arc.
  expect_same_shape(*custom->mesh, warp_mesh_grid(arc, 1, 1));
}

TEST(SplitWarpMesh, PointsNearAKnotAndRemovals) {
  const Warp flat = custom_warp(warp_grid({0, 0, 100, 100}, 1, 1), {0, 0, 100, 100});
  const Warp halves = *split_warp_mesh(flat, std::nullopt, SplitMode::Vertically);
  // 0.5 % of a 50 px patch from the knot at x = 50 is refused, 2 % is split.
  EXPECT_FALSE(split_warp_mesh(halves, Point{50.25, 50}, SplitMode::Vertically));
  // x = 51 is u = 0.51, which is 0.01 into a patch 0.5 wide, or 2 %.
  ASSERT_TRUE(split_warp_mesh(halves, Point{51, 50}, SplitMode::Vertically));
  // Crosswise where the column split is refused still counts for its row split.
  const auto row_only = split_warp_mesh(halves, Point{50.1, 30}, SplitMode::Crosswise);
  // x = 50.1 lies only 0.2 % into the right patch, so no column is added, but y = 30 is well
  // inside its row. One successful half is enough for a result.
  ASSERT_TRUE(row_only);
  EXPECT_EQ(row_only->mesh->us, halves.mesh->us);
  EXPECT_EQ(row_only->mesh->vs.size(), 3u);
  // Remove: nothing on one patch; the split undone exactly.
  EXPECT_FALSE(split_warp_mesh(flat, std::nullopt, SplitMode::Remove));
  const auto undone = split_warp_mesh(halves, std::nullopt, SplitMode::Remove);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->mesh->us, flat.mesh->us);
  expect_same_shape(*undone->mesh, *flat.mesh);
  // Interior knots u 0.4 and v 0.45, no point (u = 0.7, v = 0.725): the nearer v-knot goes; at equal
  // distances the u-knot does.
  const auto knots = [&](double u, double v) {
    // Columns can be split directly, while the row goes through a transpose before and after. This
    // gives one interior knot in each direction at chosen places.
    BezierMesh m = warp_grid({0, 0, 100, 100}, 1, 1);
    EXPECT_TRUE(split_mesh_column(m, u));
    transpose_mesh(m);
    EXPECT_TRUE(split_mesh_column(m, v));
    transpose_mesh(m);
    return custom_warp(std::move(m), {0, 0, 100, 100});
  };
  // The u-knot is 0.7 - 0.4 = 0.3 away and the v-knot 0.725 - 0.45 = 0.275, so the row boundary is
  // removed. With both at 0.4 below, each is 0.3 away and the tie goes to u.
  const auto v_gone = split_warp_mesh(knots(0.4, 0.45), std::nullopt, SplitMode::Remove);
  EXPECT_EQ(v_gone->mesh->us, (std::vector<double>{0, 0.4, 1}));
  EXPECT_EQ(v_gone->mesh->vs, (std::vector<double>{0, 1}));
  const auto u_gone = split_warp_mesh(knots(0.4, 0.4), std::nullopt, SplitMode::Remove);
  EXPECT_EQ(u_gone->mesh->us, (std::vector<double>{0, 1}));
  // A mesh that is not sound splits into nothing instead of faulting.
  Warp broken = flat;
  broken.mesh->points.pop_back();
  EXPECT_FALSE(split_warp_mesh(broken, std::nullopt, SplitMode::Vertically));
}

}  // namespace
}  // namespace qv::geom::warp_test
