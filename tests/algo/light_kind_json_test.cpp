// The lighting filter's light kinds read by name: lower case exactly, as a name or a one-key object.
#include "algo/light_kind_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qv::algo::light_kind_json_test {
namespace {

using nlohmann::json;

TEST(LightKindJson, NamesAreExactLowerCase) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("spot")", "ok 0"},
      {R"({"infinite": null})", "ok 2"},
      {R"("Spot")", "unknown variant `Spot`, expected one of `spot`, `point`, `infinite`"},
      {R"({"point": 1})", "invalid type: integer `1`, expected unit"},
      {"2", "invalid type: integer `2`, expected string or map"},
  };
  for (const auto& [text, expected] : cases) {
    const auto r = light_kind_from_value(json::parse(text));
    EXPECT_EQ(r ? "ok " + std::to_string(static_cast<int>(*r)) : r.error(), expected) << text;
  }
}

}  // namespace
}  // namespace qv::algo::light_kind_json_test
