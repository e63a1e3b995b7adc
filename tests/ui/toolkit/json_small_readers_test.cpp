// The small readers of JSON values the interface's panels share: a pair of numbers under a key, the
// numbers of a list, the first spelling suggestion and the named fields a map holds; and the positions
// a flag list leaves free; the layers a command result names and the Gradient Map's stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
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
  // Only the first two elements decide, so a text in third place does no harm, and signed,
  // unsigned and float storage all come out as doubles.
  EXPECT_EQ(json_number_pair(json{{"a", {3u, 4, "x"}}}, "a"), (std::pair<double, double>{3.0, 4.0}));
  // Refused in turn: a single number, a text in second place, another key, a text that merely
  // looks like digits, a list where a map is needed, and null. None of them gives a half-filled
  // pair.
  for (const json& v : {json{{"a", {3}}}, json{{"a", {3, "x"}}}, json{{"b", {1, 2}}}, json{{"a", "12"}},
                        json::array({1, 2}), json()})
    EXPECT_FALSE(json_number_pair(v, "a")) << v;
}

TEST(JsonNumbersToF64, KeepsTheNumbersInOrder) {
  // Other elements are dropped without a placeholder, so places are not kept: 0.5 stands at index
  // 3 in the list and at index 2 in the result.
  EXPECT_EQ(json_numbers_to_f64(json::array({1, "a", -2, 0.5, nullptr})),
            (std::vector<double>{1.0, -2.0, 0.5}));
  // The largest unsigned 64-bit value must not pass through a signed type, where it would turn
  // into -1. As a double it rounds to 2^64, and the expected literal rounds the same way.
  EXPECT_EQ(json_numbers_to_f64(json::array({18446744073709551615ull})),
            (std::vector<double>{18446744073709551615.0}));
  // A flag is not counted as 1, and in the next check a lone number is not taken for a list of
  // one.
  EXPECT_TRUE(json_numbers_to_f64(json::array({"x", true})).empty());
  EXPECT_TRUE(json_numbers_to_f64(json(4)).empty());
}

TEST(JsonFieldsPresent, TheNamesThatAreKeysInTheListsOrderWithTheirValues) {
  using Fields = std::vector<std::pair<std::string, json>>;
  // The JSON object keeps its keys sorted as a, b, c, whatever order they are written in here. The
  // result c, a, b, c can therefore only come from walking the name list and looking each name up.
  const json map = {{"b", {1, 2}}, {"a", nullptr}, {"c", "text"}};
  constexpr std::string_view kNames[] = {"c", "missing", "a", "b", "c"};
  EXPECT_EQ(json_fields_present(kNames, map),
            (Fields{{"c", "text"}, {"a", nullptr}, {"b", json::array({1, 2})}, {"c", "text"}}))
      << "list order, not key order; a null value is still present; a name given twice comes twice";
  EXPECT_TRUE(json_fields_present(kNames, json::object()).empty());
  // Holding "c" as an element is not the same as having it as a key.
  EXPECT_TRUE(json_fields_present(kNames, json::array({"c"})).empty()) << "no map, no fields";
  EXPECT_TRUE(json_fields_present({}, map).empty());
}

TEST(FreePositions, OffFlagsAndPositionsPastTheListInOrder) {
  // The range is half open, with last left out. For flags {true, false} over 0 to 5, position 0 is
  // taken, 1 is off, and 2, 3 and 4 lie past the list, which gives {1, 2, 3, 4}.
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
  for (const Case& c : cases)
    EXPECT_EQ(free_positions(c.flags, c.first, c.last), c.free) << c.first << ".." << c.last;
}

TEST(FirstSuggestion, TheFirstElementWhenItIsAText) {
  EXPECT_EQ(first_suggestion(json{{"suggestions", {"word", "ward"}}}), "word");
  // In the second case the leading 3 is not skipped to reach "word": either the first element is a
  // text or there is no suggestion. A bare text under the key is not taken as a list of one.
  for (const json& v : {json{{"suggestions", json::array()}}, json{{"suggestions", {3, "word"}}},
                        json{{"suggestions", "word"}}, json::array({"word"}), json()})
    EXPECT_FALSE(first_suggestion(v)) << v;
}

TEST(LayerNameEntries, NonNegativeIntegerIdsWithTheirNames) {
  using Entries = std::vector<std::pair<uint64_t, std::string>>;
  // The stored type of the id decides, not its value: 3.0 is dropped although it is a whole
  // number. A missing or unusable name leaves the entry in with an empty text, while a missing or
  // unusable id drops it. Repeated ids are kept, as the two 5s show, and the largest id would lose
  // its exact value if it went through a double.
  struct Case {
    const char* what;
    json list;
    Entries entries;
  };
  const Case cases[] = {
      {"a named id, a negative one, an unnamed one and a name alone",
       json::array({{{"layer", 7}, {"name", "Sky"}},
                    {{"layer", -1}, {"name", "x"}},
                    {{"layer", 3}},
                    {{"name", "y"}}}),
       {{7, "Sky"}, {3, ""}}},
      // Built in code a small id is stored signed, read from text unsigned: both are ids.
      {"signed and unsigned storage",
       json::array({{{"layer", int64_t{5}}}, {{"layer", uint64_t{5}}}}),
       {{5, ""}, {5, ""}}},
      {"the largest id",
       json::array({{{"layer", std::numeric_limits<uint64_t>::max()}, {"name", "Top"}}}),
       {{std::numeric_limits<uint64_t>::max(), "Top"}}},
      {"a float, a text, a flag and null name no layer",
       json::array({{{"layer", 3.0}}, {{"layer", "3"}}, {{"layer", true}}, {{"layer", nullptr}}}),
       {}},
      {"a name that is no text reads as empty", json::array({{{"layer", 2}, {"name", 12}}}), {{2, ""}}},
      {"elements that are no objects", json::array({7, "layer", json::array({7, "Sky"}), nullptr}), {}},
      {"no array", json{{"layer", 7}, {"name", "Sky"}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(layer_name_entries(c.list), c.entries) << c.what;
}

TEST(GradientMapStops, NumberLedPairsClampedWithTheirColours) {
  using Stops = std::vector<doc::GradientMapStop>;
  // An unusable location drops the stop, but an unusable colour only turns it black. Stops are not
  // sorted after clamping: 1.5 becomes 1 and stays ahead of -0.2, which becomes 0. A colour may be
  // a hex text, where a doubled hash still reads, or an array of components, so that [0.5] gives
  // red 0.5 with green and blue at 0.
  struct Case {
    const char* what;
    json stops;
    Stops read;
  };
  const Case cases[] = {
      {"clamped into 0..1, a single item skipped",
       json::array({json::array({1.5, "#ff0000"}), json::array({-0.2, "#00ff00"}), json::array({0.5})}),
       {{1, {1, 0, 0}}, {0, {0, 1, 0}}}},
      {"stored order kept, extra elements ignored",
       json::array({json::array({0.75, json::array({0, 0, 1}), "x"}), json::array({0.25, "##ffffff"})}),
       {{0.75f, {0, 0, 1}}, {0.25f, {1, 1, 1}}}},
      {"a colour that does not read is black; a short array keeps black's other components",
       json::array(
           {json::array({0.5, "teal"}), json::array({0.5, nullptr}), json::array({0.5, json::array({0.5})})}),
       {{0.5f, {0, 0, 0}}, {0.5f, {0, 0, 0}}, {0.5f, {0.5f, 0, 0}}}},
      {"integers are locations too",
       json::array({json::array({0, "#000000"}), json::array({1u, "#ffffff"})}),
       {{0, {0, 0, 0}}, {1, {1, 1, 1}}}},
      {"a location that is no number skips the stop",
       json::array({json::array({"0.5", "#ffffff"}), json::array({nullptr, "#ffffff"}), "0.5", 0.5}),
       {}},
      {"no array", json{{"stops", json::array({json::array({0.5, "#ffffff"})})}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(gradient_map_stops(c.stops), c.read) << c.what;

  // A location built in code as NaN is no place: it reads as 0.
  EXPECT_EQ(gradient_map_stops(json::array({json::array({std::nan(""), "#ffffff"})})),
            (Stops{{0, {1, 1, 1}}}));
  // Reading stops at the bound, however long the list.
  json many = json::array();
  // Stops sit at the odd indices and texts at the even ones, so the 1000 items hold 500 stops.
  for (int i = 0; i < 1000; ++i) many.push_back(i % 2 ? json::array({0.5, "#ffffff"}) : json("skipped"));
  // The bound counts stops read, not items passed. The first three items hold one stop only, and
  // the third stop is found at index 5.
  EXPECT_EQ(gradient_map_stops(many, 3).size(), 3u);
  // The default bound must let all 500 through.
  EXPECT_EQ(gradient_map_stops(many).size(), 500u);
}

}  // namespace
}  // namespace qv::ui::json_small_readers_test
