// Lenient record lists: lights, Blur Gallery pins and paths, stroke samples and gradient stops.
#include "edit/params/record_lists.hpp"

#include <gtest/gtest.h>

namespace qv::edit::record_lists_test {
namespace {

using nlohmann::json;

// An element that cannot be read is left out and its neighbours stay. In array form the items are
// positional and missing ones at the end take defaults, up to 13 items; a fourteenth drops the
// light. In object form unknown keys are ignored, but a known key with a bad value drops the
// light.
TEST(RecordLists, LightsInBothFormsAndRejectedElements) {
  Light point;
  point.kind = LightKind::Point;
  point.x = 0.1f;
  struct Case {
    const char* lights;
    std::vector<Light> expected;
  };
  Light red, hundred, minus, infinite, x3;
  red.color = {1, 0, 0};
  hundred.intensity = 100;
  minus.intensity = -250;
  infinite.kind = LightKind::Infinite;
  x3.x = 0.3f;
  Light y9;
  y9.y = 0.9f;
  // Kind names are case-sensitive, and {"infinite": null} is accepted as a kind while {"infinite":
  // 1} is not. A colour needs an array of exactly three numbers, and intensities of 100 and -250
  // come through unclamped.
  const Case cases[] = {
      {"[]", {}},
      {R"([null, 5, "spot", true])", {}},
      {R"([{"kind": "point", "x": 0.1}])", {point}},
      {R"([["point", 0.1]])", {point}},
      {"[{}, []]", {Light{}, Light{}}},
      {R"([["spot", 0.25, 0.2, 0.6, 0.5, 0.55, 135, 45, [1, 1, 1], 75, 45, 50, 0.8]])", {Light{}}},
      {R"([["spot", 0.25, 0.2, 0.6, 0.5, 0.55, 135, 45, [1, 1, 1], 75, 45, 50, 0.8, 1]])", {}},
      {R"([{"x": "0.5"}])", {}},
      {R"([{"x": 0.3, "shadow": true}])", {x3}},
      {R"([{"intensity": 100}, {"intensity": -250}])", {hundred, minus}},
      {R"([{"kind": "Spot"}, {"kind": null}, {"kind": {"infinite": 1}}, {"kind": {"infinite": null}}])",
       {infinite}},
      {R"([{"color": [1, 0, 0]}, {"color": [1, 0]}, {"color": [1, 0, 0, 1]}, {"color": "#ff0000"}])", {red}},
      {R"([{"x": 0.3}, {"x": "bad"}, {"y": 0.9}])", {x3, y9}},
  };
  for (const Case& c : cases) EXPECT_EQ(lights_from_values(json::parse(c.lights)), c.expected) << c.lights;
  EXPECT_TRUE(lights_from_values(json::object()).empty());
}

// Large or negative values are kept as given, such as a feather of -1 or a blur of 9000. The
// unknown key centerX is skipped, which leaves a default pin, whereas a fourth item in a field
// pin's array drops that pin.
TEST(RecordLists, BlurGalleryPinsAndPaths) {
  auto iris = iris_pins_from_values(json::parse(R"([{"x": 0.2, "y": 0.3, "feather": -1, "blur": 9000}])"));
  ASSERT_EQ(iris.size(), 1u);
  EXPECT_EQ(iris[0], (IrisPin{0.2f, 0.3f, 0.35f, 0.25f, 0, 0, -1, 9000}));
  EXPECT_EQ(field_pins_from_values(json::parse("[[0.2, 0.3, 40], [0.2, 0.3, 40, 1]]")),
            (std::vector<FieldPin>{{0.2f, 0.3f, 40}}));
  EXPECT_EQ(field_pins_from_values(json::parse(R"([{"centerX": 0.1}])")),
            (std::vector<FieldPin>{FieldPin{}}));
  EXPECT_EQ(spin_pins_from_values(json::parse(R"([{"x": 0.7, "blurAngle": 90}, {"x": "0.1"}, 3])")),
            (std::vector<SpinPin>{{0.7f, 0.5f, 0.3f, 0.3f, 0, 90}}));

  BlurPath fast;
  fast.speed = 120;
  BlurPath three;
  three.points = {{0.1f, 0.1f}, {0.5f, 0.9f}, {0.9f, 0.1f}};
  three.taper = 20;
  BlurPath empty;
  // An explicit empty list has to stay empty and not fall back to the default points.
  empty.points.clear();
  // One malformed point drops its whole path: [0.5] has too few items, and a point written as an
  // object is not read.
  EXPECT_EQ(blur_paths_from_values(json::parse(R"([{"speed": 120},
      {"points": [[0.1, 0.1], [0.5, 0.9], [0.9, 0.1]], "taper": 20},
      {"points": [[0.1, 0.1], [0.5]]}, {"points": [{"x": 0.2, "y": 0.5}]}, {"points": []}])")),
            (std::vector<BlurPath>{fast, three, empty}));
}

// These readers of whole parameter objects skip bad records like the list readers, but return
// nothing when no record is left, so a caller can tell unusable parameters from a usable list. The
// key matters as well: paths does not stand in for pins.
TEST(RecordLists, PinAndPathParametersNeedOneRecordThatReads) {
  const SpinPin first{0.1f, 0.2f, 0.3f, 0.3f, 0, 15};
  const SpinPin second{0.9f, 0.5f, 0.3f, 0.3f, 0, 40};
  EXPECT_EQ(spin_pins_param(json::parse(R"({"pins": [{"x": 0.1, "y": 0.2}, "pin", {"x": 0.9, "blurAngle": 40}]})")),
            (std::vector<SpinPin>{first, second}));
  for (const char* none : {R"({"pins": []})", R"({"pins": ["pin"]})", R"({"pins": {"x": 1}})", R"({})",
                           R"([{"x": 1}])", R"({"paths": [{}]})"})
    EXPECT_FALSE(spin_pins_param(json::parse(none))) << none;
  const auto paths = blur_paths_param(json::parse(R"({"paths": [{"speed": 10}, 7]})"));
  ASSERT_TRUE(paths);
  ASSERT_EQ(paths->size(), 1u);
  EXPECT_EQ((*paths)[0].speed, 10.0f);
  EXPECT_EQ((*paths)[0].points, BlurPath{}.points);
  EXPECT_FALSE(blur_paths_param(json::parse(R"({"paths": [null, true]})")));
}

// The full reader takes objects as well as arrays and uses the first eight items of an array; the
// short one takes arrays alone and stops after the third item.
TEST(RecordLists, StrokeSamples) {
  const StrokeSample plain{10, 20};
  EXPECT_EQ(stroke_samples_from_values(json::parse("[[10, 20]]")), std::vector<StrokeSample>{plain});
  EXPECT_EQ(short_stroke_samples_from_values(json::parse("[[10, 20]]")), std::vector<StrokeSample>{plain});

  const json full = json::parse("[[10, 20, 0.5, 30, -10, 90, 1500, 0]]");
  EXPECT_EQ(stroke_samples_from_values(full),
            (std::vector<StrokeSample>{{10, 20, 0.5f, 30, -10, 90, 1500, 0}}));
  EXPECT_EQ(short_stroke_samples_from_values(full), (std::vector<StrokeSample>{{10, 20, 0.5f}}));
  // A third item of the wrong type falls back to 1 without shifting the items after it, so 5 still
  // lands in the fourth field.
  EXPECT_EQ(stroke_samples_from_values(json::parse(R"([[10, 20, "hard", 5]])")),
            (std::vector<StrokeSample>{{10, 20, 1, 5}}));
  EXPECT_EQ(stroke_samples_from_values(json::parse("[[10, 20, 0.5, 1, 2, 3, 4, 5, 6, 7]]")).size(), 1u);
  for (const char* bad : {R"([[10], ["10", 20], [null, 1], 7, "a", null])"}) {
    EXPECT_TRUE(stroke_samples_from_values(json::parse(bad)).empty());
    EXPECT_TRUE(short_stroke_samples_from_values(json::parse(bad)).empty());
  }
  const json obj = json::parse(R"([{"x": 10, "y": 20, "pressure": 0.3}])");
  EXPECT_EQ(stroke_samples_from_values(obj), (std::vector<StrokeSample>{{10, 20, 0.3f}}));
  EXPECT_TRUE(short_stroke_samples_from_values(obj).empty());
  // In an object a missing x or y reads as 0, unlike in an array, where both must be numbers.
  EXPECT_EQ(stroke_samples_from_values(
                json::parse(R"([{"y": 5}, {"x": 10, "pressure": "0.3"}, {"x": 10, "speed": 4}])")),
            (std::vector<StrokeSample>{{0, 5}, {10, 0}}));
  EXPECT_EQ(stroke_samples_from_values(json::parse(R"([[1, 2], {"x": 3}, [5], [6, 7, 0.2]])")),
            (std::vector<StrokeSample>{{1, 2}, {3, 0}, {6, 7, 0.2f}}));
}

// A stop is a [location, colour] array; items past the second are ignored, and the object form is
// not read.
TEST(RecordLists, GradientStops) {
  const auto stops =
      gradient_stops_from_values(json::parse(R"([[0, "#ff0000"], [1, [0, 0, 1]], [0.5, "#00ff0080", 9]])"));
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[0], (ColorStop{0, {raster::ColorMode::Rgb, {1, 0, 0, 0}, 1}}));
  EXPECT_EQ(stops[1].color.c[2], 1.0f);
  // The last two hex digits are alpha: 80 is 128, hence 128 / 255.
  EXPECT_EQ(stops[2].color.alpha, 128.0f / 255.0f);
  for (const char* bad :
       {"[[0.5]]", R"([["0.5", "#ff0000"]])", R"([[0.5, "red"]])", R"([{"t": 0.5, "color": "#ff0000"}])"})
    EXPECT_TRUE(gradient_stops_from_values(json::parse(bad)).empty()) << bad;
  const auto kept =
      gradient_stops_from_values(json::parse(R"([[1, "#000000"], [0, "#ffffff"], [-3, "#000000"]])"));
  ASSERT_EQ(kept.size(), 3u);
  // Stops keep the order they came in and their raw locations: 1, 0, -3 is neither sorted nor
  // clamped.
  EXPECT_EQ(kept[0].location, 1);
  EXPECT_EQ(kept[2].location, -3);
}

}  // namespace
}  // namespace qv::edit::record_lists_test
