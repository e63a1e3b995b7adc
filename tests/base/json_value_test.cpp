/*
 * Checks a JSON value wrapper, the diff between two json values, and the widening of 32-bit floats
 * to doubles. Diffs between objects are also applied to their starting value with merge_patch, to
 * see that they lead to the target. The float results are compared as dumped text, where every
 * digit of the widened value shows.
 */
#include "base/json_value.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <array>
#include <limits>
#include <optional>

#include "base/json.hpp"

namespace qv::base::json_value_test {
namespace {

TEST(JsonValue, DeepCopiesAndStrictEquality) {
  JsonValue empty;
  EXPECT_TRUE(empty.get().is_null());
  EXPECT_EQ(empty, JsonValue(nlohmann::json(nullptr)));
  JsonValue a(nlohmann::json{{"k", {1, 2}}});
  JsonValue b = a;
  b.get()["k"][0] = 5;
  EXPECT_EQ(a.get()["k"][0], 1);  // the copy shares nothing
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(JsonValue(nlohmann::json(1)) == JsonValue(nlohmann::json(1.0)));  // integer and float differ
  // Signed and unsigned storage of the same integer still compare equal; only the step from
  // integer to float counts as a difference.
  EXPECT_TRUE(JsonValue(nlohmann::json(1)) == JsonValue(nlohmann::json(1u)));
  JsonValue moved = std::move(b);
  EXPECT_EQ(moved.get()["k"][0], 5);
  a = moved;
  EXPECT_EQ(a, moved);
}

TEST(JsonValueDiff, NewAndChangedMembersWithNullForRemovedOnes) {
  using nlohmann::json;
  const struct {
    json from, to;
    std::optional<json> diff;
  } cases[] = {
      {json{{"a", 1}}, json{{"a", 1}}, std::nullopt},
      {json{{"a", 1}}, json{{"a", 1.0}}, json{{"a", 1.0}}},  // an integer and a float differ
      {json{{"a", 1}, {"b", 2}}, json{{"a", 1}}, json{{"b", nullptr}}},
      {json{{"o", {{"x", 1}, {"y", 2}}}}, json{{"o", {{"x", 1}, {"y", 3}}}}, json{{"o", {{"y", 3}}}}},
      {json{{"l", {1, 2}}}, json{{"l", {1, 3}}}, json{{"l", {1, 3}}}},  // arrays whole
      {json(5), json("x"), json("x")},
      {json::array(), json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::json_value_diff(c.from, c.to), c.diff) << c.from << " -> " << c.to;
    if (c.diff && c.from.is_object()) {
      json merged = c.from;
      // In a merge patch a null deletes the member: `{"b":null}` applied to `{"a":1,"b":2}` leaves
      // `{"a":1}`, which is why the diff marks removals that way.
      merged.merge_patch(*c.diff);
      EXPECT_EQ(merged, c.to);
    }
  }
}

TEST(JsonF32, PairsAndTextAreWidenedExactly) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // JSON has no way to write NaN or infinity, so such a half of the pair becomes null and the
  // other half keeps its value.
  EXPECT_EQ(json_from_f32_pair(0.5f, nan).dump(), "[0.5,null]");
  EXPECT_EQ(json_from_f32_pair(inf, -inf).dump(), "[null,null]");
  // 0.1 has no exact float; the long digits are the double equal to the nearest one. The -3 stays
  // a float and so prints with its ".0".
  EXPECT_EQ(json_from_f32_pair(std::array<float, 2>{0.1f, -3}).dump(), "[0.10000000149011612,-3.0]");
  // Fractions are the f32s their text names; integers stay integers of their sign.
  EXPECT_EQ(json_from_f32_text(R"({"a":[0.1,1e-7,3.4028235e38],"b":7,"c":-2,"d":"0.1"})").dump(),
            R"({"a":[0.10000000149011612,1.0000000116860974e-07,3.4028234663852886e+38],"b":7,"c":-2,"d":"0.1"})");
  // Text that breaks off and empty text both come back as null; there is no separate error to test
  // for.
  EXPECT_TRUE(json_from_f32_text(R"({"a":)").is_null());
  EXPECT_TRUE(json_from_f32_text("").is_null());
}

}  // namespace
}  // namespace qv::base::json_value_test
