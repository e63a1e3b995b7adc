// The numbers behind the value widgets and the four-number parameter fields.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/toolkit/json_fields.hpp"
#include "ui/toolkit/value_entry.hpp"

namespace qv::ui::value_test {
namespace {

// Halves go away from zero, so 2.25 gives 2.3 where rounding to even would give 2.2. Trailing
// zeros go only after the decimal point, so 100 stays whole. A value that rounds to zero loses its
// minus sign, NaN prints as 0, and a huge value stops at the largest 64-bit integer.
TEST(ValueFormats, OneAndTwoDecimals) {
  const std::pair<double, const char*> two[] = {{2.0, "2"}, {1.5, "1.5"}, {10.0, "10"}, {0.125, "0.13"}, {100.0, "100"}};
  for (auto [x, want] : two) EXPECT_EQ(format_two_decimals(x), want) << x;
  const std::pair<double, const char*> one[] = {{2.25, "2.3"}, {3.96, "4"}, {-0.04, "0"}, {10.0, "10"}, {-1.25, "-1.3"},
                                                {1e300, "9223372036854775807"}, {NAN, "0"}};
  for (auto [x, want] : one) EXPECT_EQ(format_one_decimal(x), want) << x;
  // A span of exactly 10 still counts as small. The extra parentheses keep the comma inside the
  // braces from splitting the macro's arguments.
  EXPECT_TRUE((ValueRange{0, 10}.small()));
  EXPECT_FALSE((ValueRange{0, 10.5f}.small()));
  EXPECT_EQ((ValueRange{0, 10.5f}.drag_speed()), 0.5f);
}

TEST(Slider, PointerPositionsClampAndTinyMovesChangeNothing) {
  const ValueRange r{0, 100};
  EXPECT_EQ(slider_value_at(-50, 10, 110, 50, r), std::optional<float>(0.0f));   // left of the track
  EXPECT_EQ(slider_value_at(500, 10, 110, 50, r), std::optional<float>(100.0f));  // right of it
  // The track runs from 10 to 110, so 60 is halfway: 0.5 of 0 to 100 is 50, the current value, and
  // no change is reported.
  EXPECT_EQ(slider_value_at(60, 10, 110, 50, r), std::nullopt);                   // where it already is
  EXPECT_EQ(slider_value_at(60, 10, 110, 50.0000001f, ValueRange{0, 100}), std::nullopt);
  EXPECT_FLOAT_EQ(slider_fraction(25, r), 0.25f);
  EXPECT_EQ(slider_fraction(-5, r), 0.0f);
  EXPECT_EQ(slider_fraction(500, r), 1.0f);
  // An empty range puts the handle at the start, never NaN.
  EXPECT_EQ(slider_fraction(3, ValueRange{3, 3}), 0.0f);
  EXPECT_EQ(slider_fraction(7, ValueRange{3, 3}), 0.0f);
  // The pointer is at 0.7 of the track, but an empty range can only give 3, which the value
  // already is.
  EXPECT_EQ(slider_value_at(80, 10, 110, 3, ValueRange{3, 3}), std::nullopt);
}

TEST(FourNumberField, EachComponentFallsBackOnItsOwn) {
  // The four defaults differ, so a fallback taken from the wrong position would show: [1,"x",3,4]
  // must give 8 in second place.
  const std::array<float, 4> d{9, 8, 7, 6};
  using A = std::array<float, 4>;
  struct Case {
    const char* json;
    A want;
  };
  const Case cases[] = {
      {R"({"other":[1,2,3,4]})", d},
      {R"(null)", d},
      {R"(5)", d},
      {R"("red")", d},
      {R"({"red":5})", d},
      {R"({"red":[]})", d},
      {R"({"red":[1,2]})", {1, 2, 7, 6}},
      {R"({"red":[1,"x",3,4]})", {1, 8, 3, 4}},
      {R"({"red":[1,2,3,4,5]})", {1, 2, 3, 4}},
      {R"({"red":[0.1,-7,3,2.5]})", {0.1f, -7, 3, 2.5f}},
      {R"({"red":[null,true,{},[1]]})", d},
      {R"({"Red":[1,2,3,4]})", d},
      {R"({"red":[18446744073709551615,0,0,0]})", {1.8446744e19f, 0, 0, 0}},
  };
  // Numbers past the fourth are ignored, and booleans and nulls count as no number. The comparison
  // is exact, so 0.1 must arrive as the nearest float.
  for (const Case& c : cases) EXPECT_EQ(f32x4_field_or_default(nlohmann::json::parse(c.json), "red", d), c.want) << c.json;
}

}  // namespace
}  // namespace qv::ui::value_test
