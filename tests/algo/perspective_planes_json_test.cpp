// Perspective warp planes as the command replies give them.
#include "algo/perspective_planes_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace qv::algo::perspective_planes_json_test {
namespace {

TEST(PerspectivePlanesJson, CornersInStoredOrder) {
  // No planes must give an empty array, not null, so a reader of the reply can loop over it
  // without a check.
  EXPECT_EQ(plane_list_to_value({}), nlohmann::json::array());
  PlaneQuad q;
  q.src = {geom::Point{0, 0}, geom::Point{10, 0}, geom::Point{10, 5}, geom::Point{0, 5}};
  q.dst = q.src;
  // JSON has no NaN, so the library writes null for it. The copy above was taken first, so src
  // still holds 5 in the same place, which shows that only the one coordinate is lost.
  q.dst[2].y = std::numeric_limits<double>::quiet_NaN();
  const std::vector<PlaneQuad> planes{q, PlaneQuad{}};
  const nlohmann::json v = plane_list_to_value(planes);
  ASSERT_EQ(v.size(), 2u);
  // The library's objects keep their keys sorted, which puts dst before src.
  EXPECT_EQ(v[0].dump(), R"({"dst":[[0.0,0.0],[10.0,0.0],[10.0,null],[0.0,5.0]],)"
                         R"("src":[[0.0,0.0],[10.0,0.0],[10.0,5.0],[0.0,5.0]]})");
  EXPECT_EQ(v[1].at("src").size(), 4u);
}

}  // namespace
}  // namespace qv::algo::perspective_planes_json_test
