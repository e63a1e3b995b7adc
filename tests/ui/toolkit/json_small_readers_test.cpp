// The small readers of JSON values the interface's panels share: a pair of numbers under a key, the
// numbers of a list, the first spelling suggestion and the named fields a map holds; and the positions
// a flag list leaves free.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/toolkit/free_positions.hpp"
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

TEST(JsonFieldsPresent, TheNamesThatAreKeysInTheListsOrderWithTheirValues) {
  using Fields = std::vector<std::pair<std::string, json>>;
  const json map = {{"b", {1, 2}}, {"a", nullptr}, {"c", "text"}};
  constexpr std::string_view kNames[] = {"c", "missing", "a", "b", "c"};
  EXPECT_EQ(json_fields_present(kNames, map),
            (Fields{{"c", "text"}, {"a", nullptr}, {"b", json::array({1, 2})}, {"c", "text"}}))
      << "list order, not key order; a null value is still present; a name given twice comes twice";
  EXPECT_TRUE(json_fields_present(kNames, json::object()).empty());
  EXPECT_TRUE(json_fields_present(kNames, json::array({"c"})).empty()) << "no map, no fields";
  EXPECT_TRUE(json_fields_present({}, map).empty());
}

TEST(FreePositions, OffFlagsAndPositionsPastTheListInOrder) {
  struct Case {
    std::vector<bool> flags;
    size_t first, last;
    std::vector<size_t> free;
  };
  const Case cases[] = {
      {{true, false, true, false}, 0, 4, {1, 3}},
      {{true, false}, 0, 5, {1, 2, 3, 4}},  // beyond the list counts as free
      {{false, false, false}, 1, 3, {1, 2}},
      {{true, true, true}, 0, 3, {}},
      {{false}, 2, 2, {}},  // an empty range
      {{}, 0, 3, {0, 1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(free_positions(c.flags, c.first, c.last), c.free) << c.first << ".." << c.last;
}

TEST(FirstSuggestion, TheFirstElementWhenItIsAText) {
  EXPECT_EQ(first_suggestion(json{{"suggestions", {"word", "ward"}}}), "word");
  for (const json& v : {json{{"suggestions", json::array()}}, json{{"suggestions", {3, "word"}}},
                        json{{"suggestions", "word"}}, json::array({"word"}), json()})
    EXPECT_FALSE(first_suggestion(v)) << v;
}

}  // namespace
}  // namespace qv::ui::json_small_readers_test
