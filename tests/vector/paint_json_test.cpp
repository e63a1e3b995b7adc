// The colour parameter form of the shape and type commands.
#include "vector/paint_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qv::vector::paint_json_test {
namespace {

using nlohmann::json;

TEST(ColorFromJson, HexStrings) {
  // Leading hash signs are optional and may repeat, and the digits may be in either case.
  for (const char* text : {"ff8000", "#ff8000", "##FF8000", "#Ff8000"}) {
    // `json(text)` wraps the text as a JSON string value; `json::parse` would try to read it as
    // JSON source.
    const auto c = color_from_json(json(text));
    ASSERT_TRUE(c.has_value()) << text;
    EXPECT_EQ(c->mode, color::ColorMode::Rgb);
    EXPECT_FLOAT_EQ(c->c[0], 1.0f);
    // Hex 80 is 128, so the channel is 128 / 255, about 0.502, and not exactly a half.
    EXPECT_FLOAT_EQ(c->c[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c->c[2], 0.0f);
    EXPECT_EQ(c->c[3], 0.0f);
    EXPECT_FLOAT_EQ(c->alpha, 1.0f);
  }
  // Eight digits carry alpha in the last pair.
  const auto with_alpha = color_from_json(json("ff800080"));
  ASSERT_TRUE(with_alpha.has_value());
  EXPECT_FLOAT_EQ(with_alpha->alpha, 128.0f / 255.0f);
  // After the hash only six or eight hex digits will do: these have three, none, seven or ten, or
  // hold a letter that is not a hex digit.
  for (const char* text : {"f80", "ff80zz", "", "#", "ff8000f", "ff80000000"})
    EXPECT_FALSE(color_from_json(json(text)).has_value()) << text;
}

TEST(ColorFromJson, Arrays) {
  const auto three = color_from_json(json::parse("[1, 0.5, 0]"));
  ASSERT_TRUE(three.has_value());
  EXPECT_FLOAT_EQ(three->c[1], 0.5f);
  EXPECT_FLOAT_EQ(three->alpha, 1.0f);

  // The fourth element is alpha and does not go into the fourth channel, which stays 0. The fifth
  // is never looked at, so its being a string does no harm.
  const auto four = color_from_json(json::parse(R"([1, 0, 2, 0.25, "not read"])"));
  ASSERT_TRUE(four.has_value());
  EXPECT_EQ(four->c[2], 2.0f);  // unclamped
  EXPECT_FLOAT_EQ(four->alpha, 0.25f);
  EXPECT_EQ(four->c[3], 0.0f);

  // Whole numbers are as good as fractions, and values below 0 pass through unclamped too.
  const auto ints = color_from_json(json::parse("[-1, 0, 1]"));
  ASSERT_TRUE(ints.has_value());
  EXPECT_EQ(ints->c[0], -1.0f);
}

// 1e39 is a valid double but larger than the greatest float, about 3.4e38, so it can't be stored
// as a channel. The same limit holds for the alpha in fourth place. An array needs at least three
// elements, and each of the first four that is present must be a number.
TEST(ColorFromJson, OtherFormsAndOverflowGiveNothing) {
  // An element that is not a number is no colour, never a 0 that paints black.
  for (const char* text : {"[1, 0]", "[]", "null", "1", "true", R"({"r":1,"g":0,"b":0})", "[1e39, 0, 0]",
                           "[0, 0, 0, -1e300]", R"([1, "x", 0])", "[1, 0, 0, null]", "[[1], 0, 0]"})
    EXPECT_FALSE(color_from_json(json::parse(text)).has_value()) << text;
  // An element past the alpha is ignored, even when it would overflow.
  EXPECT_TRUE(color_from_json(json::parse("[0, 0, 0, 1, 1e39]")).has_value());
}

color::Color red() { return color::Color{color::ColorMode::Rgb, {1, 0, 0, 0}, 1}; }

// Returns a marker on success, so a text that is wrongly accepted shows up as a mismatch with the
// expected message.
std::string fill_error(const char* text) {
  const auto r = fill_from_json(json::parse(text));
  return r ? std::string("<ok>") : r.error();
}

TEST(FillFromJson, Forms) {
  // There are two layers: the outer result says whether the text was understood, the inner
  // optional whether there is a paint. Null is understood and means no paint, so it is not an
  // error.
  EXPECT_FALSE(fill_from_json(json(nullptr)).value().has_value());
  const auto solid = fill_from_json(json("#ff0000")).value();
  ASSERT_TRUE(solid.has_value());
  EXPECT_EQ(std::get<Fill::Solid>(solid->value).color, red());

  // The message repeats the value as `dump` prints it. A colour that fails to read, such as "#fff"
  // or a two-element array, ends in the same message as a value of a wrong kind, and so does a
  // pattern whose name is not a string.
  for (const char* text : {"{}", "true", "42", R"("#fff")", "[1,0]", R"({"pattern":{}})"})
    EXPECT_EQ(fill_error(text), std::string("unrecognised fill ") + json::parse(text).dump()) << text;

  // A gradient without usable fields gets all the defaults, even when its value is not an object.
  for (const char* text : {R"({"gradient":{}})", R"({"gradient":3})"}) {
    const auto g = std::get<Fill::Gradient>(fill_from_json(json::parse(text)).value()->value);
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[1].color.c[0], 1.0f);
    EXPECT_EQ(g.angle, 90.0f);
    EXPECT_EQ(g.scale, 1.0f);
    EXPECT_EQ(g.style, GradientStyle::Linear);
    EXPECT_FALSE(g.reverse);
  }
  const auto g =
      std::get<Fill::Gradient>(fill_from_json(json::parse(R"({"gradient":{"stops":[[0,"#ff0000"],[1,[0,0,1]]],
        "style":"spiral","scale":150,"angle":1e39},"pattern":"p"})"))
                                   .value()
                                   ->value);
  // With both keys present the gradient wins over the pattern. The unknown style falls back to
  // linear instead of failing, and the scale is a percent, so 150 becomes 1.5.
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[0].color, red());
  EXPECT_EQ(g.stops[1].location, 1.0f);
  EXPECT_EQ(g.style, GradientStyle::Linear);
  EXPECT_FLOAT_EQ(g.scale, 1.5f);
  EXPECT_EQ(g.angle, 90.0f);  // an angle that does not fit a float is not taken
  // An explicit empty list is kept; the two default stops stand in only when the key is absent.
  EXPECT_TRUE(std::get<Fill::Gradient>(fill_from_json(json::parse(R"({"gradient":{"stops":[]}})")).value()->value)
                  .stops.empty());
  // A stop that does not read is refused by its place, never left out of the gradient.
  const std::pair<const char*, const char*> bad_stops[] = {
      {R"({"stops":[[0,"#ff0000"],[0.5]]})", "`fill.gradient.stops[1]` must be [location, colour]"},
      {R"({"stops":[["x","#00ff00"]]})", "`fill.gradient.stops[0]` must be [location, colour]"},
      {R"({"stops":[[1e39,"#000000"]]})", "`fill.gradient.stops[0]` must be [location, colour]"},
      {R"({"stops":[7]})", "`fill.gradient.stops[0]` must be [location, colour]"},
      {R"({"stops":[[0,"#ff0000"],[1,[0,"x",1]]]})",
       R"(`fill.gradient.stops[1][1]` must be "#rrggbb" or [r, g, b] in 0..1)"},
      {R"({"stops":[[0,"red"]]})", R"(`fill.gradient.stops[0][1]` must be "#rrggbb" or [r, g, b] in 0..1)"},
      {R"({"opacityStops":[[0.5,150],[0.2]]})",
       "`fill.gradient.opacityStops[1]` must be [location, opacity percent]"},
      {R"({"opacityStops":[["x",3]]})",
       "`fill.gradient.opacityStops[0]` must be [location, opacity percent]"},
  };
  // Each row is wrapped into a whole fill before reading. Places count from 0: `stops[1]` names a
  // malformed pair, while `stops[1][1]` names the colour inside an otherwise good pair.
  for (const auto& [gradient, message] : bad_stops)
    EXPECT_EQ(fill_error((std::string(R"({"gradient":)") + gradient + "}").c_str()), message) << gradient;
  // The same gradient reader serves strokes, and the path in the message must then begin with
  // `stroke.color` and not `fill`. The colour here has five digits.
  const auto stroked = stroke_from_json(json::parse(R"({"color":{"gradient":{"stops":[[0,"#12345"]]}}})"),
                                        std::nullopt, red());
  ASSERT_FALSE(stroked);
  EXPECT_EQ(stroked.error(), R"(`stroke.color.gradient.stops[0][1]` must be "#rrggbb" or [r, g, b] in 0..1)");

  // The pattern's scale is a percent as well, 50 giving 0.5; `link` is not in the text and keeps
  // its default of true.
  const auto p = std::get<Fill::Pattern>(fill_from_json(json::parse(R"({"pattern":"Dots","scale":50})")).value()->value);
  EXPECT_EQ(p.name, "Dots");
  EXPECT_FLOAT_EQ(p.scale, 0.5f);
  EXPECT_TRUE(p.link);
}

TEST(StrokeFromJson, OverBaseAndDefault) {
  // Blue differs from the red used as an explicit colour, so the tests can tell the fallback paint
  // from one that was given.
  const color::Color fg{color::ColorMode::Rgb, {0, 0, 1, 0}, 1};
  // Null and false both remove the stroke, even when there is a base to build on.
  EXPECT_FALSE(stroke_from_json(json(nullptr), ShapeStroke{}, fg).value().has_value());
  EXPECT_FALSE(stroke_from_json(json(false), ShapeStroke{}, fg).value().has_value());
  // A colour alone is no stroke: taken as the base, the colour the client gave would be dropped.
  for (const char* text : {R"("#ff0000")", "[1, 0, 0]", "3"}) {
    const auto refused = stroke_from_json(json::parse(text), std::nullopt, fg);
    ASSERT_FALSE(refused.has_value()) << text;
    EXPECT_NE(refused.error().find("`stroke` must be an object, null or false"), std::string::npos) << refused.error();
  }
  // With no base, `true` and an empty object both start from the default stroke, painted with the
  // colour passed in.
  for (const char* text : {"true", "{}"}) {
    const auto s = stroke_from_json(json::parse(text), std::nullopt, fg).value();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->width, 3.0f);
    EXPECT_EQ(s->miter_limit, 100.0f);
    EXPECT_EQ(std::get<Fill::Solid>(s->paint.value).color, fg);
  }
  const auto s = stroke_from_json(json::parse(R"({"width":-4,"opacity":40,"miterLimit":0.5,"dashOffset":-3,
      "dashes":[2,"a",-1],"align":"centre","cap":"round","join":"bevel","fill":"#00ff00","color":"#ff0000"})"),
                                  std::nullopt, fg)
                     .value()
                     .value();
  // A negative width is raised to 0 and a miter limit below 1 to 1, but the dash offset may be
  // negative. In the dashes "a" is dropped and -1 becomes 0, which leaves {2, 0}. `color` wins
  // over `fill` when both are present.
  EXPECT_EQ(s.width, 0.0f);
  EXPECT_FLOAT_EQ(s.opacity, 0.4f);
  EXPECT_EQ(s.miter_limit, 1.0f);
  EXPECT_EQ(s.dash_offset, -3.0f);
  EXPECT_EQ(s.dashes, (std::vector<float>{2, 0}));
  EXPECT_EQ(s.align, StrokeAlign::Center);
  EXPECT_EQ(s.cap, LineCap::Round);
  EXPECT_EQ(s.join, LineJoin::Bevel);
  EXPECT_EQ(std::get<Fill::Solid>(s.paint.value).color, red());
  // The stroke read above now serves as the base. The opacity of 150 percent is clamped to 1, and
  // null dashes are accepted, where a number is refused.
  EXPECT_EQ(stroke_from_json(json::parse(R"({"opacity":150,"dashes":null,"width":1e39})"), s, fg).value()->opacity, 1.0f);
  // A width too large for a float leaves the base's 0 in place; it does not fall back to the
  // default of 3.
  EXPECT_EQ(stroke_from_json(json::parse(R"({"width":1e39})"), s, fg).value()->width, 0.0f);  // not taken

  // The base carries many values that are not defaults, so a field reset by the reader would show
  // up in the comparison.
  ShapeStroke base = s;
  base.width = 9;
  const auto only_width = stroke_from_json(json::parse(R"({"width":5})"), base, fg).value().value();
  // The base is now changed into the expected result: the same stroke with only the width
  // replaced.
  base.width = 5;
  EXPECT_EQ(only_width, base);
}

// The row with both a bad align and a bad cap reports the align, so one message comes back even
// when several fields are wrong. Names are matched by exact case, hence the refusal of "Miter".
// Null is fine as a fill but not as a stroke colour.
TEST(StrokeFromJson, Messages) {
  const color::Color fg = red();
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"color":null})", "stroke colour cannot be null"},
      {R"({"color":"#fff"})", R"(unrecognised fill "#fff")"},
      {R"({"align":"middle","cap":"flat"})", "unknown align `middle`"},
      {R"({"cap":"flat"})", "unknown cap `flat`"},
      {R"({"join":"Miter"})", "unknown join `Miter`"},
      {R"({"dashes":4})", "`dashes` must be an array (multiples of the width)"},
  };
  for (const auto& c : cases) {
    const auto r = stroke_from_json(json::parse(c.text), std::nullopt, fg);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.message);
  }
  // A value that is not a string is ignored and the default stays; only an unknown name is an
  // error.
  EXPECT_EQ(stroke_from_json(json::parse(R"({"align":3})"), std::nullopt, fg).value()->align, StrokeAlign::Center);
}

TEST(PaintToJson, PrintsAndReadsBack) {
  EXPECT_EQ(color_to_hex(red()), "#ff0000");
  // Alpha is written only when it is not full. 0.5 * 255 = 127.5 rounds up to 128, which is hex
  // 80.
  EXPECT_EQ(color_to_hex(color::Color{color::ColorMode::Rgb, {0, 1, 0.5f, 0}, 0.5f}), "#00ff8080");
  // Channels are clamped for printing, 2 to ff and -1 to 00, although reading an array leaves them
  // as they are.
  EXPECT_EQ(color_to_hex(color::Color{color::ColorMode::Rgb, {2, -1, 0, 0}, 1}), "#ff0000");

  ShapeStroke s;
  s.opacity = 0.4f;
  s.width = 7;
  s.dashes = {2, 1};
  s.align = StrokeAlign::Outside;
  s.paint = Fill::Solid{red()};
  const json printed = stroke_to_json(s);
  // The comparison is exact: 0.4f widened to double and then multiplied by 100 would give about
  // 40.0000006 and fail.
  EXPECT_EQ(printed["opacity"], 40.0);
  EXPECT_EQ(printed["fill"], "#ff0000");
  EXPECT_EQ(printed["align"], "outside");
  // Reading back without a base shows that the printed form carries every field set above; the
  // rest must match the reader's defaults.
  EXPECT_EQ(stroke_from_json(printed, std::nullopt, color::Color{}).value().value(), s);

  Fill::Gradient g;
  g.stops = {{0.0f, red()}};
  g.angle = 45;
  g.scale = 1.5f;
  g.style = GradientStyle::Diamond;
  const json gj = fill_to_json(Fill{g});
  // The library's default object type sorts its keys, which makes the whole text predictable. The
  // scale prints as a percent, and the empty list of opacity stops is left out.
  EXPECT_EQ(gj.dump(), R"({"gradient":{"angle":45.0,"reverse":false,"scale":150.0,"stops":[[0.0,"#ff0000"]],"style":"diamond"}})");
  EXPECT_EQ(fill_from_json(gj).value().value(), Fill{g});

  // Opacity stops print as percent and read back; a percent is clamped.
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.25f}};
  const json with_opacity = fill_to_json(Fill{g});
  EXPECT_EQ(with_opacity["gradient"]["opacityStops"], json::parse("[[0.0,100.0],[1.0,25.0]]"));
  EXPECT_EQ(fill_from_json(with_opacity).value().value(), Fill{g});
  // Clamping applies to the percent alone: 150 becomes 1 and -5 becomes 0, while the locations 0.5
  // and 1 are taken over unchanged.
  const auto read = fill_from_json(json::parse(R"({"gradient":{"opacityStops":[[0.5,150],[1,-5]]}})"));
  EXPECT_EQ(std::get<Fill::Gradient>(read.value()->value).opacity_stops,
            (std::vector<OpacityStop>{{0.5f, 1.0f}, {1.0f, 0.0f}}));

  // A pattern paint keeps its id, scale and angle.
  const Fill pattern{Fill::Pattern{.name = "Dots", .scale = 0.5f, .id = "p-1", .angle = 30}};
  const json pj = fill_to_json(pattern);
  // JSON values compare without regard to key order, so the order written here doesn't matter.
  // `link` and `phase` are at their defaults and do not appear.
  EXPECT_EQ(pj, json::parse(R"({"pattern":"Dots","id":"p-1","scale":50.0,"angle":30.0})"));
  EXPECT_EQ(fill_from_json(pj).value().value(), pattern);
}

}  // namespace
}  // namespace qv::vector::paint_json_test
