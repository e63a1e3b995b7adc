#include "base/json_value.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
  EXPECT_TRUE(JsonValue(nlohmann::json(1)) == JsonValue(nlohmann::json(1u)));
  JsonValue moved = std::move(b);
  EXPECT_EQ(moved.get()["k"][0], 5);
  a = moved;
  EXPECT_EQ(a, moved);
}

}  // namespace
}  // namespace qv::base::json_value_test
