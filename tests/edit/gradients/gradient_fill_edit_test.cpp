// The gradient fill readers and the two pure edits: settings parameters and stop actions.
#include "edit/gradients/gradient_fill_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "compose/gradient.hpp"
#include "doc/layer.hpp"

namespace qv::edit::gradient_fill_edit_test {
namespace {

using nlohmann::json;
using vector::Fill;

// The alpha of 0.5 differs from the opaque kBack, so a test that resolves "foreground" also shows
// that the colour's alpha reaches the stop.
const Rgba4 kFore{0.2f, 0.4f, 0.6f, 0.5f};
const Rgba4 kBack{1, 1, 1, 1};
const geom::Rect kCanvas{0, 0, 200, 100};

// The fourth channel stays 0 and alpha is held apart from the channels. The tests compare whole
// colours, so the unused channel has to match too.
vector::Color rgb(float r, float g, float b, float a = 1) {
  return vector::Color{raster::ColorMode::Rgb, {r, g, b, 0}, a};
}

// The grey of a stop equals its location, so the colour expected at a point can be read off the
// point: n = 3 gives 0, 0.5 and 1. Pass at least 2, because n = 1 would divide 0 by 0 and store
// NaN. `align` is off so that geometry is measured against the canvas.
Fill::Gradient black_to_white(size_t n = 2) {
  Fill::Gradient g;
  for (size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n - 1);
    g.stops.push_back({t, rgb(t, t, t)});
  }
  g.align = false;
  return g;
}

doc::Layer layer_of(const Fill::Gradient& g) {
  return doc::new_layer("Gradient Fill", Fill(g));
}

// The same gradient goes in through the layer and as the fill. `g` is const, so calls in a row all
// start from the same settings and do not build on each other.
base::expected<Fill::Gradient, engine::CommandError> set(const Fill::Gradient& g, const json& params) {
  return apply_gradient_fill_params(layer_of(g), Fill(g), kCanvas, params, kFore, kBack);
}

// Stop edits take no layer or canvas, since they don't depend on where the gradient lies.
base::expected<Fill::Gradient, engine::CommandError> stop(const Fill::Gradient& g, const json& params) {
  return apply_gradient_stop_action(Fill(g), params, kFore, kBack);
}

// Success becomes "(ok)" so that a case which wrongly succeeds fails its message search, and
// `error()` is not called on a result that holds a value.
std::string error_of(const base::expected<Fill::Gradient, engine::CommandError>& r) {
  return r ? std::string("(ok)") : r.error().text();
}

// Up to two leading "#" are accepted, hex digits may be in either case, and eight digits carry
// alpha: 80 is 128/255. Three or seven digits are refused. The word "foreground" must be lower
// case. Arrays need three or four numbers, and [255, 0, 0] reads as the same red as [1, 0, 0].
TEST(GradientFillReadersTest, StopColours) {
  const std::pair<json, std::optional<vector::Color>> cases[] = {
      {"##ff0000", rgb(1, 0, 0)},
      {"ff0000", rgb(1, 0, 0)},
      {"#FF0000", rgb(1, 0, 0)},
      {"#ff000080", rgb(1, 0, 0, 128.0f / 255.0f)},
      {"#f00", std::nullopt},
      {"red", std::nullopt},
      {"#ff0000f", std::nullopt},
      {"Foreground", std::nullopt},
      {"foreground", rgb(0.2f, 0.4f, 0.6f, 0.5f)},
      {json::array({1, 0, 0}), rgb(1, 0, 0)},
      {json::array({255, 0, 0}), rgb(1, 0, 0)},
      {json::array({1, 0}), std::nullopt},
      {json::array({1, 0, 0, 1, 0}), std::nullopt},
      {json::array({1, "0", 0}), std::nullopt},
      {json(5), std::nullopt},
  };
  // Refused values come back as an empty optional, so good and bad inputs share one comparison. It
  // is exact, with no tolerance.
  for (const auto& [value, expected] : cases) EXPECT_EQ(parse_stop_color(value, kFore, kBack), expected) << value;
}

TEST(GradientFillReadersTest, StyleAndPointErrors) {
  // The result is an optional inside an expected: the outer layer tells of an error, the inner one
  // whether a style was given.
  EXPECT_EQ(*parse_gradient_style({{"style", "RADIAL"}}, "x"), vector::GradientStyle::Radial);
  // A null style counts as not given and is no error. A null point, tested below, is an error.
  EXPECT_FALSE(parse_gradient_style({{"style", nullptr}}, "x")->has_value());
  // A trailing space is not trimmed, so both spellings fail. Equal texts mean that the message
  // doesn't depend on the case the caller typed.
  EXPECT_EQ(parse_gradient_style({{"style", "Radial "}}, "x").error().text(),
            parse_gradient_style({{"style", "radial "}}, "x").error().text());
  EXPECT_NE(parse_gradient_style({{"style", 3}}, "x").error().text().find("`style` is a string"), std::string::npos);

  // A wrong shape and a wrong element give different messages: three numbers or null miss the [x,
  // y] form, while the string "1" inside a pair is reported as a bad coordinate.
  const std::pair<json, std::string> points[] = {
      {json::array({1, 2, 3}), "`from` is [x, y]"},
      {nullptr, "`from` is [x, y]"},
      {json::array({20000000, 0}), "`from` needs finite coordinates within ±10000000"},
      {json::array({"1", 0}), "`from` needs finite coordinates within ±10000000"},
  };
  for (const auto& [value, message] : points) {
    auto r = read_point_param({{"from", value}}, "x", "from");
    ASSERT_FALSE(r) << value;
    EXPECT_NE(r.error().text().find(message), std::string::npos) << r.error().text();
  }
  // The limit itself is still allowed, on both the negative and the positive side.
  auto ok = read_point_param({{"from", {-10000000, 10000000}}}, "x", "from");
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((*ok)->y, 10000000.0f);
}

// The mask hides all but one rectangle. With `align` off the box is the canvas in spite of the
// mask; with it on, the box shrinks to the revealed rectangle.
TEST(GradientFillReadersTest, ReferenceBoxFollowsAlign) {
  Fill::Gradient g = black_to_white();
  doc::Layer l = layer_of(g);
  l.mask = doc::new_hide_all_mask();
  const float on[1] = {1};
  (void)raster::fill_region(l.mask->surface, {10, 10, 50, 30}, on);
  EXPECT_EQ(gradient_fill_reference_box(l, g, kCanvas), kCanvas);
  g.align = true;
  EXPECT_EQ(gradient_fill_reference_box(l, g, kCanvas), (geom::Rect{10, 10, 50, 30}));
}

TEST(GradientFillSetTest, RawGeometry) {
  // Angles wrap into the range above -180 up to and including 180: 270 - 360 = -90, -190 + 360 =
  // 170, and 540 - 360 = 180. Scale is a percentage stored as a fraction and held to 0.1..1.5, so
  // 5 gives 0.1 and 400 gives 1.5. Offsets are percentages too, without that clamp. The last row
  // gives an angle along with the style, and the scale then stays 1; a style on its own refits the
  // line, as the next test shows.
  const std::pair<json, std::array<float, 4>> cases[] = {  // angle, scale, offset x, offset y
      {{{"angle", 270}}, {-90, 1, 0, 0}},
      {{{"angle", -190}}, {170, 1, 0, 0}},
      {{{"angle", 180}}, {180, 1, 0, 0}},
      {{{"angle", 540}}, {180, 1, 0, 0}},
      {{{"scale", 5}}, {0, 0.1f, 0, 0}},
      {{{"scale", 400}}, {0, 1.5f, 0, 0}},
      {{{"offset", {50, -25}}}, {0, 1, 0.5f, -0.25f}},
      {{{"style", "radial"}, {"angle", 30}}, {30, 1, 0, 0}},
  };
  for (const auto& [params, want] : cases) {
    auto r = set(black_to_white(), params);
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ((std::array<float, 4>{r->angle, r->scale, r->offset.x, r->offset.y}), want) << params;
  }
  // Parameters that name no setting leave the gradient equal to its input, and an array in place
  // of an object is treated the same way.
  EXPECT_EQ(*set(black_to_white(), json::object()), black_to_white());
  EXPECT_EQ(*set(black_to_white(), json::array()), black_to_white());
}

TEST(GradientFillSetTest, StyleChangeKeepsTheLineOnCanvas) {
  const Fill::Gradient g = black_to_white();
  // The end points are worked out before the edit. Elements 0 and 1 are the start, 2 and 3 the
  // end, in canvas coordinates, which lets gradients of different styles be compared by where they
  // lie.
  const auto line = compose::gradient_line(g.style, g.angle, g.scale, g.offset.x, g.offset.y, kCanvas);
  auto r = set(g, {{"style", "radial"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->style, vector::GradientStyle::Radial);
  // The radial gradient is centred on the old start and reaches towards the old end, cut to 150 %.
  const auto now = compose::gradient_line(r->style, r->angle, r->scale, r->offset.x, r->offset.y, kCanvas);
  // The points are turned into angle, scale and offset and back again, so they match within a
  // tolerance and not exactly.
  EXPECT_NEAR(now[0], line[0], 1e-3f);
  EXPECT_NEAR(now[1], line[1], 1e-3f);
  EXPECT_NEAR(r->angle, 0.0f, 1e-4f);
  EXPECT_EQ(r->scale, 1.5f);

  // Only "to": the start stays where it is.
  r = set(g, {{"to", {100, 0}}});
  ASSERT_TRUE(r);
  const auto moved = compose::gradient_line(r->style, r->angle, r->scale, r->offset.x, r->offset.y, kCanvas);
  EXPECT_NEAR(moved[0], line[0], 1e-3f);
  EXPECT_NEAR(moved[1], line[1], 1e-3f);
  // The end lands on the requested point, so the scale this needs was within its limits and
  // nothing was cut.
  EXPECT_NEAR(moved[2], 100.0f, 1e-3f);
  EXPECT_NEAR(moved[3], 0.0f, 1e-3f);

  // Equal points keep the angle and give the smallest useful scale.
  r = set(g, {{"angle", 30}, {"from", {40, 40}}, {"to", {40, 40}}});
  ASSERT_TRUE(r);
  // Two equal points have no direction, so the angle of 30 from the same call is used. The zero
  // length would give scale 0, which is raised to the lower limit of 0.1.
  EXPECT_EQ(r->angle, 30.0f);
  EXPECT_EQ(r->scale, 0.1f);

  // "align" alone changes the box, not the settings.
  r = set(g, {{"align", true}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->align);
  EXPECT_EQ(r->angle, g.angle);
  EXPECT_EQ(r->offset, g.offset);
}

TEST(GradientFillSetTest, StopsAndMidpoints) {
  Fill::Gradient g = black_to_white();
  g.midpoints = {0.3f};
  // The stops are given out of order and come back sorted by location, with 0.5 in the middle.
  // Three stops make two segments, so the single old midpoint no longer fits and is dropped.
  auto r = set(g, {{"stops", {{0, "#000000"}, {1, "#ffffff"}, {0.5, "foreground"}}}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->stops.size(), 3u);
  EXPECT_EQ(r->stops[1].location, 0.5f);
  EXPECT_EQ(r->stops[1].color, rgb(0.2f, 0.4f, 0.6f, 0.5f));
  EXPECT_TRUE(r->midpoints.empty());
  // Midpoints sent along with stops are counted against the new stops: two values for two
  // segments, although the old gradient had just one segment.
  r = set(g, {{"stops", {{0, "#000000"}, {1, "#ffffff"}, {0.5, "foreground"}}}, {"midpoints", {0.3, 0.7}}});
  EXPECT_EQ(r->midpoints, (std::vector<float>{0.3f, 0.7f}));
  // A midpoint too near the end of its segment is pulled in to 0.05, not refused.
  EXPECT_EQ(set(g, {{"midpoints", {0.01}}})->midpoints, std::vector<float>{0.05f});
  EXPECT_TRUE(set(g, {{"midpoints", json::array()}})->midpoints.empty());
  // Opacities arrive as percentages.
  r = set(g, {{"transparency", {{0, 100}, {1, 100}}}});
  EXPECT_EQ(r->opacity_stops.size(), 2u);  // kept although opaque
}

TEST(GradientFillSetTest, Errors) {
  const std::pair<json, std::string> cases[] = {
      {{{"align", 1}}, "`align` is a boolean"},
      {{{"reverse", "yes"}}, "`reverse` is a boolean"},
      {{{"dither", nullptr}}, "`dither` is a boolean"},
      {{{"angle", "90"}}, "`angle` is a number (degrees)"},
      {{{"scale", 0}}, "`scale` is a positive percentage"},
      {{{"scale", -10}}, "`scale` is a positive percentage"},
      {{{"offset", {1}}}, "`offset` is [x%, y%]"},
      {{{"offset", {200000, 0}}}, "`offset` needs finite percentages"},
      {{{"stops", 3}}, "`stops` is [[location, colour], …]"},
      {{{"stops", {{0, "#000000", 1}, {1, "#fff"}}}}, "a stop is [location 0..1, colour]"},
      {{{"stops", {{"0", "#000000"}, {1, "#ffffff"}}}}, "stop location is a number"},
      {{{"stops", {{0, "#000000"}, {1, "#fff"}}}}, R"(stop colour is "#rrggbb", [r,g,b,a], "foreground" or "background")"},
      {{{"stops", {{0, "#000000"}}}}, "a gradient needs at least 2 colour stops"},
      {{{"midpoints", 0.5}}, "`midpoints` is [0..1, …] (one per segment)"},
      {{{"midpoints", {"a"}}}, "midpoints are numbers"},
      {{{"midpoints", {0.5, 0.5, 0.5}}}, "3 midpoints for 2 segments"},
  };
  for (const auto& [params, message] : cases) {
    // Three stops make two segments, which the last case needs: its three midpoints are one too
    // many.
    auto r = set(black_to_white(3), params);
    EXPECT_NE(error_of(r).find(message), std::string::npos) << params << ": " << error_of(r);
  }
  json many = json::array();
  // 1025 stops are one more than the limit. They all share one location, which is not what the
  // error complains about.
  for (int i = 0; i < 1025; ++i) many.push_back({0.5, "#000000"});
  EXPECT_NE(error_of(set(black_to_white(), {{"stops", many}})).find("too many colour stops (max 1024)"),
            std::string::npos);
}

TEST(GradientStopActionTest, OpacityStops) {
  // The gradient starts with no opacity stops. Adding the first one also writes out the opaque
  // ends at 0 and 1, so one action leaves three stops, and 50 percent is stored as 0.5.
  auto r = stop(black_to_white(), {{"action", "add"}, {"kind", "opacity"}, {"location", 0.5}, {"opacity", 50}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->opacity_stops, (std::vector<vector::OpacityStop>{{0, 1}, {0.5f, 0.5f}, {1, 1}}));
  // Without "opacity" the new stop takes what the gradient shows there, so nothing looks different.
  Fill::Gradient g = black_to_white();
  g.opacity_stops = {{0, 0}, {1, 1}};
  r = stop(g, {{"action", "add"}, {"kind", "opacity"}, {"location", 0.25}});
  ASSERT_TRUE(r);
  // Opacity rises from 0 to 1 along the gradient, so a quarter of the way along it is 0.25.
  EXPECT_NEAR(r->opacity_stops[1].opacity, 0.25f, 1e-5f);
  // Opacity outside 0..100 is clamped, not refused: 150 gives 1 and -20 gives 0. The unstored
  // opaque ends can be addressed by index as if they were stored.
  EXPECT_EQ(stop(g, {{"action", "opacity"}, {"kind", "opacity"}, {"index", 0}, {"opacity", 150}})->opacity_stops[0].opacity, 1.0f);
  EXPECT_EQ(stop(g, {{"action", "opacity"}, {"kind", "opacity"}, {"index", 1}, {"opacity", -20}})->opacity_stops[1].opacity, 0.0f);
}

TEST(GradientStopActionTest, ColourStops) {
  // A stop added without colour shows the colour there; all midpoints even again means none stored.
  Fill::Gradient g = black_to_white();
  auto r = stop(g, {{"action", "add"}, {"location", 0.5}});
  ASSERT_TRUE(r) << error_of(r);
  ASSERT_EQ(r->stops.size(), 3u);
  EXPECT_NEAR(r->stops[1].color.c[0], 0.5f, 1e-4f);
  EXPECT_EQ(r->stops[1].color.alpha, 1.0f);
  EXPECT_TRUE(r->midpoints.empty());
  // The split segment's midpoint starts again from 0.5 on both sides.
  g.midpoints = {0.3f};
  r = stop(g, {{"action", "add"}, {"location", 0.5}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->midpoints.empty());

  // A moved stop carries its segment's midpoint.
  g = black_to_white(3);
  g.midpoints = {0.3f, 0.5f};
  // Midpoint i belongs to the segment that starts at stop i. Moving stop 0 from 0 to 0.8 changes
  // the order to 0.5, 0.8, 1. The stop at 0.5 now comes first with its midpoint 0.5, and the moved
  // stop follows with its 0.3.
  r = stop(g, {{"action", "move"}, {"index", 0}, {"location", 0.8}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stops[0].location, 0.5f);
  EXPECT_EQ(r->stops[1].location, 0.8f);
  EXPECT_EQ(r->midpoints, (std::vector<float>{0.5f, 0.3f}));

  EXPECT_EQ(stop(black_to_white(), {{"action", "midpoint"}, {"index", 0}, {"location", 0}})->midpoints,
            std::vector<float>{0.05f});
  EXPECT_EQ(stop(black_to_white(), {{"action", "midpoint"}, {"index", 0}, {"location", 2}})->midpoints,
            std::vector<float>{0.95f});
  // A location below 0 is clamped to 0. The moved stop then shares that place with the other one,
  // so the check holds whichever of them sorts first.
  EXPECT_EQ(stop(black_to_white(), {{"action", "move"}, {"index", 1}, {"location", -3}})->stops[0].location, 0.0f);
  EXPECT_EQ(stop(black_to_white(), {{"action", "color"}, {"index", 1}, {"color", "background"}})->stops[1].color,
            rgb(1, 1, 1));
  // Three stops may lose one because two remain, the fewest a gradient keeps.
  EXPECT_EQ(stop(black_to_white(3), {{"action", "delete"}, {"index", 1}})->stops.size(), 2u);
  // "kind" that is not a string works on colour stops.
  EXPECT_EQ(stop(black_to_white(), {{"action", "add"}, {"kind", 3}, {"location", 0.5}})->stops.size(), 3u);
}

TEST(GradientStopActionTest, Errors) {
  // Some rows fix the order of checks. With two stops, deleting index 5 reports the missing stop,
  // not the minimum of two, and a bad colour is reported ahead of the bad index 9. An index must
  // be a non-negative integer, so 1.0 is refused, and the largest 64-bit value is reported whole,
  // without wrapping. A null colour is an error, though leaving the colour out is fine.
  const std::pair<json, std::string> cases[] = {
      {{{"kind", "opacity"}}, "missing `action` (add|move|delete|color|opacity|midpoint)"},
      {{{"action", "add"}, {"kind", "Opacity"}}, "unknown kind `Opacity` (color|opacity)"},
      {{{"action", "Add"}, {"location", 0.5}}, "unknown action `Add` (add|move|delete|color|midpoint)"},
      {{{"action", "color"}, {"kind", "opacity"}}, "unknown action `color` for opacity stops (add|move|delete|opacity)"},
      {{{"action", "delete"}, {"kind", "opacity"}, {"index", 0}}, "a gradient keeps at least 2 opacity stops"},
      {{{"action", "delete"}, {"index", 0}}, "a gradient keeps at least 2 colour stops"},
      {{{"action", "delete"}, {"index", 5}}, "no colour stop 5"},
      {{{"action", "move"}, {"kind", "opacity"}, {"index", 2}, {"location", 0}}, "no opacity stop 2"},
      {{{"action", "midpoint"}, {"index", 1}, {"location", 0.5}}, "no segment 1 (there are 1)"},
      {{{"action", "midpoint"}, {"index", 1}}, "missing `location` (0..1 of the segment)"},
      {{{"action", "midpoint"}, {"index", UINT64_MAX}, {"location", 0.5}}, "no segment 18446744073709551615 (there are 1)"},
      {{{"action", "move"}, {"index", 1.0}, {"location", 0}}, "missing `index` (a stop number from 0)"},
      {{{"action", "move"}, {"index", -1}, {"location", 0}}, "missing `index` (a stop number from 0)"},
      {{{"action", "move"}, {"index", "1"}, {"location", 0}}, "missing `index` (a stop number from 0)"},
      {{{"action", "move"}, {"index", 0}}, "missing `location` (0..1)"},
      {{{"action", "opacity"}, {"kind", "opacity"}, {"index", 0}}, "missing `opacity` (0..100)"},
      {{{"action", "color"}, {"index", 9}, {"color", "bogus"}}, "missing or bad `color`"},
      {{{"action", "add"}, {"location", 0.5}, {"color", nullptr}}, "bad `color`"},
  };
  for (const auto& [params, message] : cases)
    EXPECT_NE(error_of(stop(black_to_white(), params)).find(message), std::string::npos)
        << params << ": " << error_of(stop(black_to_white(), params));
  // A gradient with 1024 stops is already full, so the add must fail even though its own
  // parameters are good.
  EXPECT_NE(error_of(stop(black_to_white(1024), {{"action", "add"}, {"location", 0.5}})).find("too many colour stops (max 1024)"),
            std::string::npos);
  Fill solid(Fill::Solid{});
  // The parameters lack a location as well, yet the error names the fill, so the kind of fill is
  // checked first.
  EXPECT_EQ(apply_gradient_stop_action(solid, {{"action", "add"}}, kFore, kBack).error().text().find("not a gradient fill") !=
                std::string::npos,
            true);
}

}  // namespace
}  // namespace qv::edit::gradient_fill_edit_test
