// The record readers that preset, shape, warp and effect values go through on their own: each gives
// the value or the first error's text, never part of a value.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "format/content_m.hpp"
#include "format/effects_m.hpp"
#include "format/paint.hpp"
#include "format/path_m.hpp"

namespace qv::format::named_readers_test {
namespace {

using nlohmann::json;

// "ok" or the refusal's text, for tables of cases.
template <class T>
std::string outcome(const base::JsonResult<T>& r) {
  return r ? "ok" : r.error();
}

using Cases = std::initializer_list<std::pair<const char*, const char*>>;

// Works with any reader that takes a parsed JSON value and returns a JsonResult. The value itself
// is dropped, so an "ok" here says that the text was accepted and nothing about what was read; the
// tests check values separately.
template <class Reader>
void check(Reader read, Cases cases) {
  // The parsed value is a temporary that lives until the end of the whole expression, long enough
  // for the reader and for outcome to produce its string. A mismatch is recorded with the
  // offending text, and the loop goes on to the next case.
  for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(read(json::parse(text))), expected) << text;
}

TEST(PathReaders, DefaultsAndTheKnotsArrayForms) {
  // The assertion on the result has to come before the dereferences below it, since it leaves the
  // test when there is no value to look at.
  const auto empty = path_from_value(json::parse(R"({"subpaths": []})"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->subpaths.empty());
  EXPECT_EQ(empty->fill_rule, vector::FillRule::NonZero);
  EXPECT_FALSE(empty->inverted);

  // The absent op becomes Combine. An empty knot list is accepted for a closed subpath.
  const auto one = subpath_list_from_value(json::parse(R"([{"closed": true, "knots": []}])"));
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_TRUE((*one)[0].closed);
  EXPECT_EQ((*one)[0].op, vector::SubpathOp::Combine);

  // Three points alone make a knot that is not smooth; control points are absolute.
  const auto knots = knot_list_from_value(json::parse("[[[0, 0], [0, 0], [10, 5]]]"));
  ASSERT_TRUE(knots) << knots.error();
  ASSERT_EQ(knots->size(), 1u);
  EXPECT_FALSE((*knots)[0].smooth);
  // The three pairs are the anchor, the incoming and the outgoing control point in that order, so
  // 10 and 5 come from the third pair.
  EXPECT_EQ((*knots)[0].out_ctrl.x, 10);
  EXPECT_EQ((*knots)[0].out_ctrl.y, 5);

  // A key the reader does not know, here z, is ignored and does not cause a refusal.
  const auto point = point_from_value(json::parse(R"({"x": 1, "y": 2, "z": 3})"));
  ASSERT_TRUE(point) << point.error();
  EXPECT_EQ(point->x, 1);
  EXPECT_EQ(point->y, 2);
  // A choice can also be written as an object with one key, its name, and null as the value.
  EXPECT_EQ(*fill_rule_from_value(json::parse(R"({"EvenOdd": null})")), vector::FillRule::EvenOdd);
}

TEST(PathReaders, Refusals) {
  // The first three points of a knot are required and smooth is the optional fourth: two elements
  // are too few and five too many. Keys named "in" and "out" count as unknown, so in_ctrl is
  // reported missing. Leaving smooth out is fine, but null is not a boolean.
  check(knot_list_from_value, {
      {"[[[0, 0], [0, 0]]]", "invalid length 2, expected struct Knot with 4 elements"},
      {"[[[0, 0], [0, 0], [1, 1], false, 5]]", "invalid length 5, expected fewer elements in array"},
      {R"([{"anchor": [0, 0], "in": [0, 0], "out": [0, 0]}])", "missing field `in_ctrl`"},
      {R"([{"anchor": [0, 0], "in_ctrl": [0, 0], "out_ctrl": [0, 0], "smooth": null}])",
       "invalid type: null, expected a boolean"},
  });
  // A number in quotes is not converted, and both coordinates are required in the object and in
  // the array form.
  check(point_from_value, {
      {R"({"x": "1", "y": 2})", "invalid type: string \"1\", expected f64"},
      {R"({"y": 2})", "missing field `x`"},
      {"[1]", "invalid length 1, expected struct Point with 2 elements"},
  });
  check(fill_rule_from_value, {{R"("evenodd")", "unknown variant `evenodd`, expected `NonZero` or `EvenOdd`"}});
  // The value under a choice's name must be null, so 1 is refused even though Subtract is a valid
  // name. An empty object has no name to choose by.
  check(path_op_from_value, {
      {R"({"Subtract": 1})", "invalid type: integer `1`, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"("Exclude")", "ok"},
  });
  check(subpath_list_from_value, {{"[{}]", "missing field `closed`"}});
  check(path_from_value, {
      {R"({"subpaths": {}})", "invalid type: map, expected a sequence"},
      {R"("M 0 0")", "invalid type: string \"M 0 0\", expected struct Path"},
      {R"({"subpaths": [], "inverted": null})", "invalid type: null, expected a boolean"},
  });
  // A coordinate built in memory as an infinity never becomes part of a path.
  const json inf = json::object({{"x", std::numeric_limits<double>::infinity()}, {"y", 0}});
  // JSON text has no way to write an infinity, so the value is built directly. Just the refusal is
  // checked, not its wording.
  EXPECT_FALSE(point_from_value(inf));
}

TEST(WarpReaders, MeshListsAreReadAsGivenAndPointsArePairs) {
  // Two values in us and two in vs go with four points, listed with x changing fastest, so the
  // last one is (100, 100).
  const auto mesh = bezier_mesh_from_value(
      json::parse(R"({"us": [0, 1], "vs": [0, 1], "points": [[0, 0], [100, 0], [0, 100], [100, 100]]})"));
  ASSERT_TRUE(mesh) << mesh.error();
  EXPECT_EQ(mesh->us, (std::vector<double>{0, 1}));
  ASSERT_EQ(mesh->points.size(), 4u);
  EXPECT_EQ(mesh->points[3].x, 100);
  // The first case is accepted with two values on both axes and no points at all, so the reader
  // does not check the counts against each other. Points here must be arrays of two numbers; the
  // object with x and y that point_from_value accepts is refused.
  check(bezier_mesh_from_value, {
      {"[[0, 1], [0, 1], []]", "ok"},
      {"[[0, 1], [0, 1]]", "invalid length 2, expected struct BezierMesh with 3 elements"},
      {R"({"us": [0, 1], "points": []})", "missing field `vs`"},
      {R"({"vs": [0, 1]})", "missing field `us`"},
      {R"({"us": [0, 1], "vs": [0, 1], "points": [{"x": 1, "y": 2}]})",
       "invalid type: map, expected an array of length 2"},
      {R"({"us": [0, 1], "vs": [0, 1], "points": [[1]]})", "invalid length 1, expected an array of length 2"},
      {R"({"us": [0, 1], "vs": [0, 1], "points": [[1, 2, 3]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"us": [0, "0.5", 1], "vs": [0, 1], "points": []})", "invalid type: string \"0.5\", expected f64"},
      {"7", "invalid type: integer `7`, expected struct BezierMesh"},
  });
  // Warp styles are spelled in lower camel case, and "Arc" with a capital is refused with the
  // whole list of names in the message.
  check(warp_style_from_value, {
      {R"({"arc": null})", "ok"},
      {R"("twist")", "ok"},
      {R"("Arc")",
       "unknown variant `Arc`, expected one of `none`, `custom`, `arc`, `arcLower`, `arcUpper`, `arch`, `bulge`, "
       "`shellLower`, `shellUpper`, `flag`, `wave`, `fish`, `rise`, `fisheye`, `inflate`, `squeeze`, `twist`"},
  });
  // The JSON string is built directly from the name, so no quotes or parsing are involved.
  EXPECT_EQ(*warp_style_from_value(json("fisheye")), geom::WarpStyle::Fisheye);
}

TEST(ColourReaders, StopsKeepTheirOrderAndColoursAreStrict) {
  const char* red = R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": 1})";
  // The stop at 1 comes before the stop at 0 to show that order is kept. The first colour is an
  // object and the second an array of mode, components and alpha, so both forms appear in one
  // list.
  const std::string reversed = std::string("[[1, ") + red + "], [0, [\"Lab\", [0.5, 0.25, 0.75, 0], 0.5]]]";
  const auto stops = gradient_stops_from_value(json::parse(reversed));
  ASSERT_TRUE(stops) << stops.error();
  ASSERT_EQ(stops->size(), 2u);
  EXPECT_EQ((*stops)[0].location, 1.0f);  // neither sorted nor checked
  EXPECT_EQ((*stops)[0].color.c[0], 1.0f);
  EXPECT_EQ((*stops)[1].color.mode, raster::ColorMode::Lab);
  EXPECT_EQ((*stops)[1].color.alpha, 0.5f);
  // Wraps a colour text into a list with one stop at location 0, so that "{}" becomes "[[0, {}]]"
  // and the refusal comes from the colour and not from the stop around it.
  const auto stop = [](const char* colour) { return std::string("[[0, ") + colour + "]]"; };
  // The pairs own their strings, unlike those of Cases, because the lambda builds the texts at run
  // time and plain pointers into them would dangle. Mode, c and alpha are all required: the empty
  // object names mode first, and an array without alpha has length 2 where 3 is expected.
  const std::pair<std::string, std::string> cases[] = {
      {"[[0.5]]", "invalid length 1, expected a tuple of size 2"},
      {R"([{"location": 0}])", "invalid type: map, expected a tuple of size 2"},
      {stop(R"(["Rgb", [1, 0, 0, 0]])"), "invalid length 2, expected struct Color with 3 elements"},
      {stop(R"({"mode": "Rgb", "c": [1, 0, 0]})"), "invalid length 3, expected an array of length 4"},
      {stop(R"({"mode": "Rgb", "alpha": 1})"), "missing field `c`"},
      {stop("{}"), "missing field `mode`"},
      {stop(R"({"mode": "RGB", "c": [0, 0, 0, 0], "alpha": 1})"),
       "unknown variant `RGB`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, `Lab`, "
       "`Multichannel`, `Duotone`"},
      {stop(R"({"mode": {"Lab": 1}, "c": [0, 0, 0, 0], "alpha": 1})"), "invalid type: integer `1`, expected unit"},
      {stop(R"({"mode": 3, "c": [0, 0, 0, 0], "alpha": 1})"), "invalid type: integer `3`, expected string or map"},
      {stop(R"({"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": "1"})"), "invalid type: string \"1\", expected f32"},
      // Past the f32 range an alpha would be an infinity no writer can put back.
      {stop(R"({"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1e39})"),
       "invalid value: floating point `1e+39`, expected f32"},
      {stop(R"({"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1, "name": "red"})"), "ok"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(outcome(gradient_stops_from_value(json::parse(text))), expected) << text;
}

TEST(EffectChoiceReaders, NamesAreExact) {
  // The effect choices are spelled with a leading capital, so "linear" is refused where the warp
  // styles would want lower case.
  check(gradient_style_from_value, {
      {R"("Diamond")", "ok"},
      {R"("linear")", "unknown variant `linear`, expected one of `Linear`, `Radial`, `Angle`, `Reflected`, `Diamond`"},
  });
  check(bevel_style_from_value, {
      {R"({"PillowEmboss": null})", "ok"},
      {R"("Bevel")",
       "unknown variant `Bevel`, expected one of `OuterBevel`, `InnerBevel`, `Emboss`, `PillowEmboss`, `StrokeEmboss`"},
  });
  // With two possible names the message joins them with "or"; the longer lists above are
  // introduced by "one of".
  check(glow_technique_from_value, {{R"("Precise")", "ok"},
                                    {R"("precise")", "unknown variant `precise`, expected `Softer` or `Precise`"}});
  // Null is no choice at all and is refused by its type, before any name is looked at.
  check(glow_source_from_value, {{R"("edge")", "unknown variant `edge`, expected `Center` or `Edge`"},
                                 {"null", "invalid type: null, expected string or map"}});
  EXPECT_EQ(*glow_source_from_value(json("Edge")), doc::GlowSource::Edge);
  EXPECT_EQ(*bevel_style_from_value(json("StrokeEmboss")), doc::BevelStyle::StrokeEmboss);
}

}  // namespace
}  // namespace qv::format::named_readers_test
