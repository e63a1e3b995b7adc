// Curve points and levels channels as JSON.
#include "doc/adjustment_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace qv::doc::adjustment_json_test {
namespace {

TEST(AdjustmentJsonTest, CurvePoints) {
  EXPECT_EQ(curve_points_to_value({}), nlohmann::json::array());
  // Stored order, not sorted; f32 widened exactly; not finite becomes null.
  const nlohmann::json v = curve_points_to_value({{0.75f, NAN}, {0.1f, 0.2f}});
  EXPECT_EQ(v.dump(),
            R"([{"input":0.75,"output":null},{"input":0.10000000149011612,"output":0.20000000298023224}])");
}

TEST(AdjustmentJsonTest, LevelsChannelMembersInByteOrder) {
  LevelsChannel c;
  c.in_black = 0.25f;
  c.out_white = INFINITY;
  EXPECT_EQ(levels_channel_to_value(c).dump(),
            R"({"gamma":1.0,"in_black":0.25,"in_white":1.0,"out_black":0.0,"out_white":null})");
}

}  // namespace
}  // namespace qv::doc::adjustment_json_test
