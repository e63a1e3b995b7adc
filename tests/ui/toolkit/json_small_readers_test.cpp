// The small readers of JSON values the interface's panels share: a pair of numbers under a key, the
// numbers of a list, and the first spelling suggestion.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/toolkit/json_fields.hpp"

namespace qv::ui::json_small_readers_test {
namespace {

using json = nlohmann::json;

TEST(JsonNumberPair, OnlyTwoLeadingNumbersMakeAPair) {
  EXPECT_EQ(json_number_pair(json{{"a", {3, -2.5}}}, "a"), (std::pair<double, double>{3.0, -2.5}));
  EXPECT_EQ(json_number_pair(json{{"a", {3u, 4, "x"}}}, "a"), (std::pair<double, double>{3.0, 4.0}));
  for (const json& v : {json{{"a", {3}}}, json{{"a", {3, "x"}}}, json{{"b", {1, 2}}}, json{{"a", "12"}},
                        json::array({1, 2}), json()})
    EXPECT_FALSE(json_number_pair(v, "a")) << v;
}

TEST(JsonNumbersToF64, KeepsTheNumbersInOrder) {
  EXPECT_EQ(json_numbers_to_f64(json::array({1, "a", -2, 0.5, nullptr})), (std::vector<double>{1.0, -2.0, 0.5}));
  EXPECT_EQ(json_numbers_to_f64(json::array({18446744073709551615ull})), (std::vector<double>{18446744073709551615.0}));
  EXPECT_TRUE(json_numbers_to_f64(json::array({"x", true})).empty());
  EXPECT_TRUE(json_numbers_to_f64(json(4)).empty());
}

TEST(FirstSuggestion, TheFirstElementWhenItIsAText) {
  EXPECT_EQ(first_suggestion(json{{"suggestions", {"word", "ward"}}}), "word");
  for (const json& v : {json{{"suggestions", json::array()}}, json{{"suggestions", {3, "word"}}},
                        json{{"suggestions", "word"}}, json::array({"word"}), json()})
    EXPECT_FALSE(first_suggestion(v)) << v;
}

}  // namespace
}  // namespace qv::ui::json_small_readers_test
