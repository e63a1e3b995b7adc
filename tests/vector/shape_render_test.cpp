// Shape rendering: paints, fill and stroke compositing, colour modes, sparse tiles and bands.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "color/color.hpp"
#include "color/display_transform.hpp"
#include "vector/live_shape.hpp"
#include "vector/shape_render.hpp"

namespace qv::vector::shape_render_test {
namespace {

using raster::ColorMode;
using raster::PixelFormat;
using raster::SampleType;

// The tests render small shapes and compare single pixels with values worked out by hand, or look
// at which tiles got stored. Most go through rasterize_path_to_surface and read back with the
// pixels helper. Others call prepare_shape_renderer with render_shape_rgba, or make_paint_sampler
// with sample_paint, to see colours before they are converted to a surface's format. The last ones
// cover the band tasks, extreme input and the independence of the result from the thread count.
Color rgb(float r, float g, float b, float a = 1) { return Color{ColorMode::Rgb, {r, g, b, 0}, a}; }

// Takes two corners, while rect_path wants an origin and a size. Passing std::nullopt as the fill
// gives a shape that only a stroke can make visible.
ShapeContent square_shape(double x0, double y0, double x1, double y1, std::optional<Fill> fill) {
  ShapeContent s;
  s.path = rect_path(x0, y0, x1 - x0, y1 - y0);
  s.fill = std::move(fill);
  return s;
}

// Samples come back row by row with the channels interleaved, so callers index with (row * width +
// column) * channels. A failed read is recorded and gives an empty vector.
std::vector<float> pixels(const raster::Surface& s, const Rect& r) {
  auto v = raster::read_region(s, r);
  EXPECT_TRUE(v.has_value());
  return v ? *v : std::vector<float>{};
}

// Collecting the keys into a set makes the comparison independent of the order in which the
// surface holds its tiles.
std::set<std::pair<int32_t, int32_t>> tile_keys(const raster::Surface& s) {
  std::set<std::pair<int32_t, int32_t>> keys;
  for (const auto& [k, t] : s.tiles) keys.insert({k.tx, k.ty});
  return keys;
}

TEST(ShapeRender, SolidSquareIsOpaqueAndSparse) {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  auto s = rasterize_path_to_surface(square_shape(10, 10, 20, 20, Fill::Solid{rgb(1, 0, 0)}), rgba8,
                                     Rect{0, 0, 1000, 1000});
  EXPECT_EQ(tile_keys(s), (std::set<std::pair<int32_t, int32_t>>{{0, 0}}));
  const auto px = pixels(s, Rect{9, 15, 21, 16});
  for (int x = 9; x <= 20; ++x) {
    // Rect ends are exclusive and the square runs from 10 to 20, so columns 10 to 19 are covered
    // in full; 9 and 20 are the first empty neighbours.
    const bool in = x >= 10 && x <= 19;
    const float* p = &px[(x - 9) * 4];
    EXPECT_EQ(p[0], in ? 1.0f : 0.0f) << x;
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_EQ(p[3], in ? 1.0f : 0.0f) << x;
  }
  // Straddling a tile boundary touches exactly the two tiles; the request rect clips.
  auto two = rasterize_path_to_surface(square_shape(250, 10, 260, 20, Fill::Solid{rgb(0, 1, 0)}), rgba8,
                                       Rect{0, 0, 1000, 1000});
  EXPECT_EQ(tile_keys(two), (std::set<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}}));
  // The request stops at x = 255, short of the tile boundary at 256, so the second tile must not
  // appear although the square reaches 260.
  auto clipped = rasterize_path_to_surface(square_shape(250, 10, 260, 20, Fill::Solid{rgb(0, 1, 0)}), rgba8,
                                           Rect{0, 0, 255, 1000});
  EXPECT_EQ(tile_keys(clipped), (std::set<std::pair<int32_t, int32_t>>{{0, 0}}));
}

TEST(ShapeRender, ColourModes) {
  const auto shape = square_shape(10, 10, 20, 20, Fill::Solid{rgb(1, 0, 0)});
  const Rect probe{15, 15, 16, 16};
  auto grey = pixels(rasterize_path_to_surface(shape, {ColorMode::Grayscale, SampleType::F32, true},
                                               Rect{0, 0, 64, 64}), probe);
  // Pure red keeps only its luma weight, 0.299; the second value is alpha.
  EXPECT_EQ(grey, (std::vector<float>{0.299f, 1.0f}));

  auto cmyk = pixels(rasterize_path_to_surface(shape, {ColorMode::Cmyk, SampleType::F32, false},
                                               Rect{0, 0, 64, 64}), probe);
  // The expected ink values come from the conversion function and not from constants, so this
  // check follows whichever conversion is active.
  const color::Cmyk expected = color::rgb_to_cmyk({1, 0, 0});
  EXPECT_EQ(cmyk, (std::vector<float>(expected.begin(), expected.end())));
  {
    // The formulas apply while this object lives, and the inner block keeps them from reaching the
    // Lab check below.
    color::ForceColorFormulas formulas;
    EXPECT_EQ(color::rgb_to_cmyk({1, 0, 0}), (color::Cmyk{0, 1, 1, 0}));
  }

  auto lab = pixels(rasterize_path_to_surface(shape, {ColorMode::Lab, SampleType::F32, true},
                                              Rect{0, 0, 64, 64}), probe);
  const color::Lab l = color::srgb_to_lab({1, 0, 0});
  // Lab is stored in the range 0 to 1: lightness is divided by 100, and a and b are shifted by 128
  // and divided by 255, so a neutral 0 becomes about 0.502.
  EXPECT_EQ(lab, (std::vector<float>{l[0] / 100, (l[1] + 128) / 255, (l[2] + 128) / 255, 1.0f}));

  // Without alpha, the uncovered pixels stay at the all-zero default.
  auto rgb_no_alpha = pixels(rasterize_path_to_surface(shape, {ColorMode::Rgb, SampleType::F32, false},
                                                       Rect{0, 0, 64, 64}), Rect{9, 15, 11, 16});
  // Two pixels of three channels each: column 9 is outside the square, column 10 inside.
  EXPECT_EQ(rgb_no_alpha, (std::vector<float>{0, 0, 0, 1, 0, 0}));
}

TEST(ShapeRender, InvertedFillCoversTheRequestedRect) {
  ShapeContent s = square_shape(100, 100, 200, 200, Fill::Solid{rgb(0, 0, 1)});
  // Inverting paints everything except the square, so the painted extent is set by the request and
  // not by the path's own bounds.
  s.path.inverted = true;
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  auto surface = rasterize_path_to_surface(s, f, Rect{-300, 0, 300, 300});
  EXPECT_EQ(tile_keys(surface).size(), 8u);  // tile columns -2..1, rows 0..1
  const auto a = pixels(surface, Rect{-300, 150, -299, 151});
  EXPECT_EQ(a[3], 1.0f);
  EXPECT_EQ(pixels(surface, Rect{150, 150, 151, 151})[3], 0.0f);
  EXPECT_EQ(pixels(surface, Rect{299, 299, 300, 300})[3], 1.0f);
  EXPECT_EQ(pixels(surface, Rect{300, 10, 301, 11})[3], 0.0f);  // outside the request
}

TEST(ShapeRender, NothingDrawableGivesAnEmptySurface) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  ShapeContent s = square_shape(10, 10, 20, 20, std::nullopt);
  // There is no fill, so each pair must disable the stroke by itself: zero width, zero opacity,
  // negative width, and a width that is not a number.
  for (auto [width, opacity] : {std::pair{0.0f, 1.0f}, {4.0f, 0.0f}, {-1.0f, 1.0f}, {NAN, 1.0f}}) {
    s.stroke = ShapeStroke{.width = width, .opacity = opacity};
    EXPECT_TRUE(rasterize_path_to_surface(s, f, Rect{0, 0, 64, 64}).tiles.empty()) << width << " " << opacity;
  }
  s.stroke.reset();
  EXPECT_TRUE(rasterize_path_to_surface(s, f, Rect{0, 0, 64, 64}).tiles.empty());
  // A pattern paint prepares no sampling: nothing visible is stored.
  s.fill = Fill::Pattern{.name = "Dots", .scale = 1};
  EXPECT_TRUE(rasterize_path_to_surface(s, f, Rect{0, 0, 64, 64}).tiles.empty());
}

TEST(ShapeRender, StrokeAlignment) {
  ShapeContent s = square_shape(20, 20, 40, 40, std::nullopt);
  // One row through the middle of the square crosses just its left and right edges, at x = 20 and
  // x = 40, away from corners and joins.
  const Rect row{10, 30, 50, 31};
  auto alpha_at = [&](const std::vector<float>& rgba, int x) { return rgba[(x - row.x0) * 4 + 3]; };
  struct Case {
    StrokeAlign align;
    bool open;
    std::vector<int> painted, clear;  // columns on row y = 30
  };
  // With width 4, an inside stroke covers columns 20 to 23 and 36 to 39, an outside one 16 to 19
  // and 40 to 43, and a centred one 18 to 21 and 38 to 41. The lists take the outermost painted
  // columns and the nearest clear ones.
  const Case cases[] = {
      {StrokeAlign::Inside, false, {20, 23, 36, 39}, {16, 19, 24, 35, 40, 43}},
      {StrokeAlign::Outside, false, {16, 19, 40, 43}, {15, 20, 39, 44}},
      {StrokeAlign::Center, false, {18, 21, 38, 41}, {17, 22, 37, 42}},
      {StrokeAlign::Inside, true, {18, 21, 38, 41}, {17, 22, 37, 42}},  // open: centred
  };
  for (const Case& c : cases) {
    ShapeContent sc = s;
    sc.path.subpaths[0].closed = !c.open;
    // An open path has no closing segment, so the first knot is repeated at the end to keep all
    // four edges drawn.
    if (c.open) sc.path.subpaths[0].knots.push_back(sc.path.subpaths[0].knots[0]);
    sc.stroke = ShapeStroke{.width = 4, .paint = Fill::Solid{rgb(0, 0, 0)}, .align = c.align};
    const auto rgba = render_shape_rgba(prepare_shape_renderer(sc, kFlattenTolerance), row);
    for (int x : c.painted) EXPECT_EQ(alpha_at(rgba, x), 1.0f) << static_cast<int>(c.align) << " x=" << x;
    for (int x : c.clear) EXPECT_EQ(alpha_at(rgba, x), 0.0f) << static_cast<int>(c.align) << " x=" << x;
  }
}

TEST(ShapeRender, HalfTransparentStrokeOverOpaqueFill) {
  ShapeContent s = square_shape(10, 10, 30, 30, Fill::Solid{rgb(1, 0, 0)});
  s.stroke = ShapeStroke{.width = 6, .paint = Fill::Solid{rgb(0, 0, 1, 0.5f)}};
  // The stroke is centred on x = 10 and spans 7 to 13, so pixel 11 has both paints. Blue at 0.5
  // over opaque red gives 0.5 red, 0.5 blue and alpha 0.5 + 1 * 0.5 = 1.
  const auto rgba = render_shape_rgba(prepare_shape_renderer(s, kFlattenTolerance), Rect{11, 20, 12, 21});
  EXPECT_FLOAT_EQ(rgba[0], 0.5f);
  EXPECT_FLOAT_EQ(rgba[1], 0.0f);
  EXPECT_FLOAT_EQ(rgba[2], 0.5f);
  EXPECT_FLOAT_EQ(rgba[3], 1.0f);
  // Outside the fill the stroke alone shows, at its own alpha.
  const auto out = render_shape_rgba(prepare_shape_renderer(s, kFlattenTolerance), Rect{8, 20, 9, 21});
  // Blue stays 1 at alpha 0.5, so the renderer's colours are not multiplied by alpha.
  EXPECT_EQ(out, (std::vector<float>{0, 0, 1, 0.5f}));
}

TEST(PaintSampler, GradientParameterByStyle) {
  // The ramp runs from black to white, so the first channel of a sample is the gradient parameter
  // itself.
  Fill::Gradient g{.stops = {{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}}, .angle = 0, .scale = 1};
  const PathBox box{0, 0, 100, 40};
  // The lambda changes the shared gradient, and sets both style and reverse on each call so that
  // no case inherits them from the one before.
  auto t_at = [&](GradientStyle style, bool reverse, double x, double y) {
    g.style = style;
    g.reverse = reverse;
    return sample_paint(make_paint_sampler(g, box), x, y)[0];
  };
  struct Case {
    GradientStyle style;
    bool reverse;
    double x, y;
    float t;
  };
  // The centre is (50, 20) and distances are measured against 50, half the box width. Radial at
  // (80, 60) is 30 and 40 away, so 50 / 50 = 1. Diamond at (60, 30) adds the offsets, (10 + 10) /
  // 50 = 0.4. Angle starts at the right and gives 0.5 on the left and 0.75 above the centre, so it
  // runs clockwise with y pointing down.
  const Case cases[] = {
      {GradientStyle::Linear, false, 0, 20, 0.0f},     {GradientStyle::Linear, false, 100, 20, 1.0f},
      {GradientStyle::Linear, false, 75, 3, 0.75f},    {GradientStyle::Linear, true, 0, 20, 1.0f},
      {GradientStyle::Linear, true, 100, 20, 0.0f},    {GradientStyle::Radial, false, 50, 20, 0.0f},
      {GradientStyle::Radial, false, 80, 60, 1.0f},    {GradientStyle::Radial, false, 75, 20, 0.5f},
      {GradientStyle::Angle, false, 90, 20, 0.0f},     {GradientStyle::Angle, false, 50, 0, 0.75f},
      {GradientStyle::Angle, false, 20, 20, 0.5f},     {GradientStyle::Reflected, false, 25, 9, 0.5f},
      {GradientStyle::Reflected, false, 75, 9, 0.5f},  {GradientStyle::Diamond, false, 60, 30, 0.4f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(t_at(c.style, c.reverse, c.x, c.y), c.t, 1e-6)
        << static_cast<int>(c.style) << " at " << c.x << "," << c.y;
}

TEST(PaintSampler, StopsAndKinds) {
  const PathBox box{0, 0, 100, 100};
  // With angle 0 and a box 100 wide, x is the gradient parameter in hundredths: x = 65 samples at
  // 0.65.
  auto colour = [&](std::vector<ColorStop> stops, double x) {
    return sample_paint(make_paint_sampler(Fill::Gradient{.stops = std::move(stops), .angle = 0, .scale = 1}, box),
                        x, 50);
  };
  EXPECT_EQ(colour({}, 50), (Rgba{0, 0, 0, 0}));
  // A single stop colours everything, whatever its position: here it sits at 0.7 and is sampled at
  // 0.1.
  EXPECT_EQ(colour({{0.7f, rgb(0.2f, 0.3f, 0.4f, 0.5f)}}, 10), (Rgba{0.2f, 0.3f, 0.4f, 0.5f}));
  // Before the first stop, after the last, and a zero-width gap taking the later colour's left side.
  const std::vector<ColorStop> stops{{0.2f, rgb(1, 0, 0)}, {0.5f, rgb(0, 1, 0)}, {0.5f, rgb(0, 0, 1)},
                                     {0.8f, rgb(1, 1, 1, 0)}};
  EXPECT_EQ(colour(stops, 10), (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(colour(stops, 95), (Rgba{1, 1, 1, 0}));
  EXPECT_EQ(colour(stops, 50), (Rgba{0, 1, 0, 1}));
  // 0.65 is halfway between blue at 0.5 and transparent white at 0.8, so red and alpha are both
  // 0.5. Colour and alpha are blended separately.
  const Rgba mid = colour(stops, 65);
  EXPECT_NEAR(mid[0], 0.5f, 1e-6);
  EXPECT_NEAR(mid[2], 1.0f, 1e-6);
  EXPECT_NEAR(mid[3], 0.5f, 1e-6);

  EXPECT_EQ(sample_paint(make_paint_sampler(Fill::Solid{rgb(0.1f, 0.2f, 0.3f, 0.4f)}, box), 5, 5),
            (Rgba{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(sample_paint(make_paint_sampler(Fill::Pattern{.name = "P", .scale = 1}, box), 5, 5), (Rgba{0, 0, 0, 0}));
}

// Opacity stops multiply the colour ramp's alpha along the same parameter: a square with a gradient
// fading to 0 opacity at its right edge is transparent there, half at the middle, and its colour stays.
TEST(ShapeRender, GradientOpacityStopsMakeTransparency) {
  // Both colour stops are the same red, so any change along x comes from the opacity stops.
  Fill::Gradient g{.stops = {{0, rgb(1, 0, 0)}, {1, rgb(1, 0, 0)}}, .angle = 0, .scale = 1};
  g.opacity_stops = {{0, 1}, {0.5f, 0.5f}, {1, 0}};
  const PixelFormat rgba{ColorMode::Rgb, SampleType::F32, true};
  const Rect area{0, 0, 100, 10};
  const auto px = pixels(rasterize_path_to_surface(square_shape(0, 0, 100, 10, Fill{g}), rgba, area), area);
  auto alpha_at = [&](int32_t x) { return px[(5 * 100 + x) * 4 + 3]; };
  // Pixels are sampled at their centres: column 0 sits at 0.005 and has opacity 0.995, column 50
  // at 0.505 has 0.495, and column 99 at 0.995 has 0.005.
  EXPECT_NEAR(alpha_at(0), 0.995f, 1e-3);
  EXPECT_NEAR(alpha_at(50), 0.495f, 1e-3);
  EXPECT_NEAR(alpha_at(99), 0.005f, 1e-3);
  EXPECT_FLOAT_EQ(px[(5 * 100 + 99) * 4 + 0], 1.0f);
  // Held flat outside the stops, and not-a-number opacity counts as opaque rather than poisoning pixels.
  const PathBox box{0, 0, 100, 100};
  Fill::Gradient held = g;
  held.opacity_stops = {{0.4f, 0.25f}, {0.6f, std::numeric_limits<float>::quiet_NaN()}};
  EXPECT_FLOAT_EQ(sample_paint(make_paint_sampler(held, box), 10, 50)[3], 0.25f);
  EXPECT_FLOAT_EQ(sample_paint(make_paint_sampler(held, box), 90, 50)[3], 1.0f);
}

// A pattern paint is sampled through the caller's resolver, which sees the paint and the shape's box;
// without a resolver, or when it finds nothing, the pattern paints nothing.
TEST(ShapeRender, PatternPaintGoesThroughTheResolver) {
  ShapeContent shape = square_shape(4, 6, 12, 14, Fill{Fill::Pattern{.name = "Stripes", .scale = 1}});
  ShapeStroke stroke;
  stroke.width = 2;
  // An outside stroke of width 2 covers columns 2, 3, 12 and 13 without touching the fill, so each
  // probed column shows exactly one of the two paints.
  stroke.align = StrokeAlign::Outside;
  stroke.paint = Fill::Pattern{.name = "Stripes", .scale = 1};
  shape.stroke = stroke;
  std::vector<PathBox> boxes;
  // The resolver returns a function from position to colour; an empty function means the pattern
  // was not found. It also records the box from each call.
  const PatternResolver stripes = [&](const Fill::Pattern& p, const PathBox& box) -> std::function<Rgba(double, double)> {
    boxes.push_back(box);
    if (p.name != "Stripes") return {};
    // The floor turns a pixel-centre sample such as 2.5 into column 2, so even columns are yellow
    // and odd ones blue.
    return [](double x, double) { return static_cast<int64_t>(std::floor(x)) % 2 ? Rgba{0, 0, 1, 1} : Rgba{1, 1, 0, 1}; };
  };
  const PixelFormat rgba{ColorMode::Rgb, SampleType::F32, true};
  const Rect area{0, 0, 16, 16};
  const auto px = pixels(rasterize_path_to_surface(shape, rgba, area, &stripes), area);
  // Two calls in total means each paint is resolved once for the whole render, not once per tile
  // or pixel. This has to be checked before the loop below, which calls the same resolver again.
  ASSERT_EQ(boxes.size(), 2u) << "fill and stroke each resolve their paint";
  EXPECT_EQ(boxes[0], (PathBox{4, 6, 12, 14}));
  for (const int32_t x : {2, 3, 6, 7, 12, 13}) {  // stroke, fill, fill, fill, stroke, stroke
    const float* p = &px[(10 * 16 + x) * 4];
    EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), (x % 2 ? Rgba{0, 0, 1, 1} : Rgba{1, 1, 0, 1})) << x;
  }
  // The null entry keeps the "Stripes" paints but has nothing to resolve them. The other entry has
  // a resolver but asks for an unknown name, and its stroke is dropped because that one would
  // still resolve.
  for (const PatternResolver* none : {static_cast<const PatternResolver*>(nullptr), &stripes}) {
    ShapeContent other = shape;
    if (none) other.fill = Fill{Fill::Pattern{.name = "Missing", .scale = 1}}, other.stroke.reset();
    EXPECT_TRUE(rasterize_path_to_surface(other, rgba, area, none).tiles.empty());
  }
}

TEST(ShapeRender, BandTasksRunWithTheCallersDisplayTransform) {
  // A marker pair: nothing converts in these bands, so no transform object is needed.
  auto marker = std::make_shared<color::DisplayTransform>();
  marker->fingerprint = 0x5eed;
  // The marker is current on the calling thread while this scope lives; the bands may run on other
  // threads and must see it too.
  color::DisplayTransformScope scope(marker);
  raster::Surface surface = raster::new_surface({ColorMode::Cmyk, SampleType::U8, false});
  std::mutex m;
  std::vector<uint64_t> seen;
  // The height of 256 * 40 gives 40 bands. The callback returns no pieces, so nothing is written
  // and only the calls matter.
  render_bands_into_surface(surface, Rect{0, 0, 64, 256 * 40}, [&](const Rect&) {
    const auto& slot = color::current_display_transform();
    // Bands can run at the same time, so the shared vector needs the lock.
    std::lock_guard lock(m);
    seen.push_back(slot ? slot->fingerprint : 0);
    return std::vector<TilePiece>{};
  });
  // Forty equal entries show both that each band ran once and that none saw a missing transform,
  // which would have been recorded as 0.
  EXPECT_EQ(seen, std::vector<uint64_t>(40, 0x5eed));
  EXPECT_EQ(color::current_display_transform(), marker);
}

TEST(ShapeRender, HostileGeometryStaysBoundedAndFinite) {
  // Values of 1e300 are finite, but their squares overflow to infinity, which tests any length or
  // product taken from them.
  const double big = 1e300, nan = std::nan("");
  ShapeContent s;
  s.path.subpaths.push_back(Subpath{true, {Knot{{-big, -big}, {-big, -big}, {big, 0}}, Knot{{big, 3}, {0, big}, {big, 3}},
                                           Knot{{nan, 5}, {nan, 5}, {nan, 5}}, Knot{{7, big}, {7, big}, {7, big}}}});
  s.fill = Fill::Gradient{.stops = {{0, rgb(1, 0, 0)}, {1, rgb(0, 0, 1)}}, .angle = NAN, .scale = -5};
  // A dash period of about 1 along edges near 1e300 long would mean far too many pieces to
  // generate, so the render must limit that work to finish.
  s.stroke = ShapeStroke{.width = 2, .paint = Fill::Solid{rgb(0, 1, 0)}, .miter_limit = NAN, .dashes = {1e-30f, 1}};
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  auto surface = rasterize_path_to_surface(s, f, Rect{0, 0, 300, 300});
  auto px = pixels(surface, Rect{0, 0, 300, 300});
  // A NaN fails both comparisons, so this catches it as well as values out of range. The assertion
  // stops at the first bad sample out of 360000.
  for (float v : px) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
}

TEST(ShapeRender, ResultDoesNotDependOnThreadCount) {
  ShapeContent s;
  s.path = ellipse_path(-700.5, 30.25, 2900, 1500);
  // The heptagon overlaps the ellipse and is excluded from it, so the result depends on combining
  // subpaths and not on one simple outline.
  s.path.subpaths.push_back(polygon_path(100, 100, 1800, 1200, 7, 0.4).subpaths[0]);
  s.path.subpaths.back().op = SubpathOp::Exclude;
  s.fill = Fill::Gradient{.stops = {{0, rgb(1, 0, 0)}, {1, rgb(0, 0, 1, 0.5f)}}, .angle = 30, .scale = 1,
                          .style = GradientStyle::Radial};
  s.stroke = ShapeStroke{.width = 5, .paint = Fill::Solid{rgb(0, 1, 0)}, .opacity = 0.7f};
  const PixelFormat f{ColorMode::Cmyk, SampleType::U16, true};
  // The rect starts at negative coordinates and spans many tiles, which leaves plenty of work to
  // divide between threads.
  const Rect rect{-1000, -20, 2300, 1600};
  raster::Surface one, many;
  {
    // The limit to one thread holds only while this object lives, so the block must close before
    // the second render.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = rasterize_path_to_surface(s, f, rect);
  }
  many = rasterize_path_to_surface(s, f, rect);
  // Without this check, two empty surfaces would compare equal and the test would prove nothing.
  EXPECT_FALSE(one.tiles.empty());
  // The comparison is exact, so even a rounding difference caused by how the work is split would
  // fail.
  EXPECT_TRUE(one == many);
}

}  // namespace
}  // namespace qv::vector::shape_render_test
