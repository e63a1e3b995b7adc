// The transform session and GPU status as the control server and commands report them.
#include "ui/state/snapshots.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::ui::snapshots_test {
namespace {

using nlohmann::json;

// Compares the JSON reports with literal values, for no session, a fresh one and an edited one,
// then for the GPU status. A new session's quad is its rectangle's corners, clockwise from the top
// left, and its pivot their centre: (10 + 110) / 2 = 60 and (20 + 70) / 2 = 45. A NaN corner
// coordinate becomes null alone.
TEST(Snapshots, TransformSession) {
  EXPECT_EQ(transform_session_json(std::nullopt), nullptr);
  TransformSession s = new_transform_session(4, 9, {10, 20, 110, 70});
  EXPECT_EQ(transform_session_json(s), json::parse(R"({"copy":false,"interpolation":"bicubic","layer":9,
      "pivot":[60.0,45.0],"quad":[[10.0,20.0],[110.0,20.0],[110.0,70.0],[10.0,70.0]],"rect":[10.0,20.0,110.0,70.0],
      "selection":false,"session":4,"target":null,"warp":null})"));
  s.quad[1][0] = NAN;
  s.copy = true;
  const json j = transform_session_json(s);
  EXPECT_EQ(j["quad"][1], json::parse("[null,20.0]"));
  EXPECT_EQ(j["copy"], true);
}

TEST(Snapshots, GpuStatusKeepsItsFallbackAfterALoss) {
  GpuStatus g{"llvmpipe", "gl", "cpu", "Mesa", "auto", "cpu", std::string("fell back"), "gpu", std::nullopt};
  json j = gpu_status_json(g);
  EXPECT_EQ(j.size(), 11u);
  EXPECT_EQ(j["lost"], nullptr);
  EXPECT_EQ(j["compositor"], "cpu");
  EXPECT_EQ(j["compositorReason"], "the canvas draws on the CPU");
  // The loss is recorded on the same status, so the earlier fallback text must still be reported
  // beside it.
  g.canvas = "cpu";
  g.lost = "device lost";
  j = gpu_status_json(g);
  EXPECT_EQ(j["canvas"], "cpu");
  EXPECT_EQ(j["lost"], "device lost");
  EXPECT_EQ(j["fallback"], "fell back");
  // With no fallback set, the report gives null.
  EXPECT_EQ(gpu_status_json(GpuStatus{})["fallback"], nullptr);
}

}  // namespace
}  // namespace qv::ui::snapshots_test
