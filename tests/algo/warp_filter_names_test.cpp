// The warp filters' choices read from JSON: names, one-key objects, and the exact refusals.
#include "algo/warp_filter_names.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qv::algo::warp_filter_names_test {
namespace {

using nlohmann::json;

template <class E>
std::string outcome(const base::JsonResult<E>& r) {
  return r ? "ok " + std::to_string(static_cast<int>(*r)) : r.error();
}

TEST(WarpFilterNames, LiquifyToolForms) {
  struct Case {
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {R"("forwardWarp")", "ok 0"},
      {R"({"forwardWarp": null})", "ok 0"},
      {R"("invertFreeze")", "ok 13"},
      {R"({"forwardWarp": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"forwardWarp": {}})", "invalid type: map, expected unit"},
      {R"({"forwardWarp": "x"})", "invalid type: string \"x\", expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"smooth": null, "bloat": null})", "invalid value: map, expected map with a single key"},
      {R"(3)", "invalid type: integer `3`, expected string or map"},
      {R"(-1.5)", "invalid type: floating point `-1.5`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(true)", "invalid type: boolean `true`, expected string or map"},
      {R"(["smooth"])", "invalid type: sequence, expected string or map"},
      {R"("Smooth")",
       "unknown variant `Smooth`, expected one of `forwardWarp`, `reconstruct`, `smooth`, `twirlCw`, `twirlCcw`, "
       "`pucker`, `bloat`, `pushLeft`, `freeze`, `thaw`, `reconstructAll`, `freezeAll`, `thawAll`, "
       "`invertFreeze`"},
      {R"(" smooth")", "unknown variant ` smooth`, expected one of `forwardWarp`, `reconstruct`, `smooth`, "
                       "`twirlCw`, `twirlCcw`, `pucker`, `bloat`, `pushLeft`, `freeze`, `thaw`, `reconstructAll`, "
                       "`freezeAll`, `thawAll`, `invertFreeze`"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(liquify_tool_from_value(json::parse(c.value))), c.expected) << c.value;
}

TEST(WarpFilterNames, WideAngleModelAndConstraintOrientation) {
  EXPECT_EQ(outcome(wide_angle_model_from_value("fullSpherical")), "ok 3");
  EXPECT_EQ(outcome(wide_angle_model_from_value(json::parse(R"({"fisheye": null})"))), "ok 1");
  EXPECT_EQ(outcome(wide_angle_model_from_value(json())), "invalid type: null, expected string or map");
  EXPECT_EQ(outcome(wide_angle_model_from_value("Auto")),
            "unknown variant `Auto`, expected one of `auto`, `fisheye`, `perspective`, `fullSpherical`");
  // The name is checked before the payload.
  EXPECT_EQ(outcome(constraint_orientation_from_value(json::parse(R"({"diagonal": 5})"))),
            "unknown variant `diagonal`, expected one of `free`, `horizontal`, `vertical`");
  EXPECT_EQ(outcome(constraint_orientation_from_value("vertical")), "ok 2");
  EXPECT_EQ(outcome(constraint_orientation_from_value("")),
            "unknown variant ``, expected one of `free`, `horizontal`, `vertical`");
}

}  // namespace
}  // namespace qv::algo::warp_filter_names_test
