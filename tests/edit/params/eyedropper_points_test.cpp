// Eyedropper point lists and the per-command invalid-parameters errors.
#include "edit/params/eyedropper_points.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "edit/params/param_errors.hpp"

namespace qv::edit::eyedropper_points_test {
namespace {

using nlohmann::json;

// A 4 x 3 area at (10, 20) whose pixel (i, j) has red i / 10 and green j / 10.
struct Area {
  // Half-open: x runs from 10 to 13 and y from 20 to 22, so 14 and 23 are already outside.
  geom::Rect rect{10, 20, 14, 23};
  std::vector<float> rgba;
  Area() {
    // Rows go outermost, so pixel (i, j) starts at float (j * 4 + i) * 4, the layout the reader is
    // given together with the rectangle.
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {i / 10.0f, j / 10.0f, 0.5f, 1.0f});
  }
};

// A missing key, an empty array and parameters that are no object all read as an empty list, not
// as an error. A point is rounded down to its pixel and reported relative to the area: (10.7,
// 20.2) falls in pixel (0, 0), and (13, 22) in (3, 2) with red 0.3 and green 0.2.
TEST(EyedropperPoints, SamplesThePixelUnderEachPoint) {
  const Area a;
  struct Case {
    json params;
    std::vector<ColorRangeSample> expected;
  };
  const Case cases[] = {
      {json::object(), {}},
      {json{{"points", json::array()}}, {}},
      {json::array(), {}},
      {json{{"points", {{10.7, 20.2}}}}, {{1, 0, 0, 0.0f, 0.0f, 0.5f}}},
      {json{{"points", {{13, 22}, {11u, 20}}}}, {{1, 3, 2, 0.3f, 0.2f, 0.5f}, {1, 1, 0, 0.1f, 0.0f, 0.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    auto samples = parse_eyedropper_points(c.params, "points", a.rect, a.rgba);
    ASSERT_TRUE(samples);
    EXPECT_EQ(*samples, c.expected);
  }
  // The other key of the same command is read the same way.
  auto subtract = parse_eyedropper_points(json{{"subtractPoints", {{12, 21}}}}, "subtractPoints", a.rect, a.rgba);
  ASSERT_TRUE(subtract);
  EXPECT_EQ(subtract->size(), 1u);
}

// One bad point fails the whole list, even after a good one, and the message quotes that point
// with its numbers as JSON prints them. A value such as 1e20 has to be refused while still a
// double, since it fits no 64-bit integer.
TEST(EyedropperPoints, RefusesWhatIsNotAPointInsideTheArea) {
  const Area a;
  struct Case {
    json points;
    const char* message;
  };
  const Case cases[] = {
      {"a", "`points` must be [[x, y], \u2026]"},
      {{{10, 20, 30}}, "bad point [10,20,30] in `points` (want [x, y])"},
      {{{10, "20"}}, "bad point [10,\"20\"] in `points` (want [x, y])"},
      {{{10}}, "bad point [10] in `points` (want [x, y])"},
      {{{9.5, 20}}, "point [9.5, 20] in `points` is outside the canvas"},
      {{{14, 20}}, "point [14, 20] in `points` is outside the canvas"},  // the right edge x1
      {{{12.0, -1e300}}, "point [12.0, -1e+300] in `points` is outside the canvas"},
      {{{11, 21}, {1e20, 21}}, "point [1e+20, 21] in `points` is outside the canvas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points.dump());
    auto samples = parse_eyedropper_points(json{{"points", c.points}}, "points", a.rect, a.rgba);
    ASSERT_FALSE(samples);
    EXPECT_EQ(samples.error().text(), std::string("invalid parameters for `select.colorRange`: ") + c.message);
  }
  // A point inside the area but beyond the pixels given is outside too.
  auto short_pixels = parse_eyedropper_points(json{{"points", {{13, 22}}}}, "points", a.rect,
                                              std::span<const float>(a.rgba).first(8 * 4));
  // (13, 22) is pixel 2 * 4 + 3 = 11 of the area, while the span holds just the first 8 pixels.
  ASSERT_FALSE(short_pixels);
}

// Each enumerator has to map to its own command id; the message after the colon is passed through
// unchanged.
TEST(ParamErrors, EachNamesItsOwnCommand) {
  struct Case {
    ParamsOf command;
    const char* id;
  };
  const Case cases[] = {
      {ParamsOf::ViewLayerMask, "view.layerMask"},
      {ParamsOf::EditTransform, "edit.transform"},
      {ParamsOf::DefineVariables, "image.variables.define"},
      {ParamsOf::SetExpanded, "layer.setExpanded"},
      {ParamsOf::CheckSpelling, "edit.checkSpelling"},
      {ParamsOf::RenameBrushGroup, "brush.presets.renameGroup"},
      {ParamsOf::TransformSelection, "select.transformSelection"},
      {ParamsOf::ColorRange, "select.colorRange"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(invalid_params_of(c.command, "m").text(), std::string("invalid parameters for `") + c.id + "`: m");
}

}  // namespace
}  // namespace qv::edit::eyedropper_points_test
