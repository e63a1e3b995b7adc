// The "corners" reader of the perspective commands and the rectangle arrays of results.
#include "edit/params/points.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qv::edit::points_test {
namespace {

using nlohmann::json;

TEST(CornersParam, FourPointsOrNothing) {
  const auto four = corners_param(json::parse(R"({"corners": [[0, 0], [10, 0.5], [10, 10, 7], [0, 10], [99, 99]]})"));
  ASSERT_TRUE(four);
  EXPECT_EQ((*four)[1], (geom::Point{10, 0.5}));  // a third item of a point and a fifth corner are ignored
  EXPECT_EQ((*four)[3], (geom::Point{0, 10}));
  for (const char* text : {R"({"corners": [[0, 0], [10, 0], [10, 10]]})", R"({"corners": [[0, 0], [1], [2, 2], [3, 3]]})",
                           R"({"corners": [[0, 0], ["1", 1], [2, 2], [3, 3]]})", R"({"corners": "none"})", R"({})",
                           R"([[0, 0], [1, 1], [2, 2], [3, 3]])"})
    EXPECT_FALSE(corners_param(json::parse(text))) << text;
}

TEST(RectToJsonArray, CornersAsIntegersNegativesKept) {
  const json a = rect_to_json_array({-5, 0, 10, 20});
  EXPECT_EQ(a.dump(), "[-5,0,10,20]");
  EXPECT_TRUE(a[0].is_number_integer());
}

}  // namespace
}  // namespace qv::edit::points_test
