// The warp filters' choices read from JSON: names, one-key objects, and the exact refusals.
#include "algo/warp_filter_names.hpp"

#include "algo/wide_angle.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

namespace qv::algo::warp_filter_names_test {
namespace {

using nlohmann::json;

// Folds both results of a read into one string, so a table can hold successes and refusals side by
// side. A success prints the enumerator's integer value, which ties the tests to the order of the
// enum.
template <class E>
std::string outcome(const base::JsonResult<E>& r) {
  return r ? "ok " + std::to_string(static_cast<int>(*r)) : r.error();
}

// The numbers follow the order of the names in the refusal text: `forwardWarp` comes first and
// gives 0, `invertFreeze` comes fourteenth and gives 13. Adding or moving a tool therefore changes
// both the numbers and the messages here.
TEST(WarpFilterNames, LiquifyToolForms) {
  struct Case {
    const char* value;
    std::string expected;
  };
  // A choice may be a bare string or an object whose single key is the name and whose payload is
  // null. An empty object and one with two keys get the same refusal, and names must match
  // exactly, including case and spaces.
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
  // The string literal converts to a JSON string value here, so no parsing is involved.
  EXPECT_EQ(outcome(wide_angle_model_from_value("fullSpherical")), "ok 3");
  EXPECT_EQ(outcome(wide_angle_model_from_value(json::parse(R"({"fisheye": null})"))), "ok 1");
  // A default-constructed json is null, which is refused rather than read as the first model.
  EXPECT_EQ(outcome(wide_angle_model_from_value(json())), "invalid type: null, expected string or map");
  EXPECT_EQ(outcome(wide_angle_model_from_value("Auto")),
            "unknown variant `Auto`, expected one of `auto`, `fisheye`, `perspective`, `fullSpherical`");
  // The name is checked before the payload.
  EXPECT_EQ(outcome(constraint_orientation_from_value(json::parse(R"({"diagonal": 5})"))),
            "unknown variant `diagonal`, expected one of `free`, `horizontal`, `vertical`");
  EXPECT_EQ(outcome(constraint_orientation_from_value("vertical")), "ok 2");
  // An empty string is treated as an unknown name, not as a missing value.
  EXPECT_EQ(outcome(constraint_orientation_from_value("")),
            "unknown variant ``, expected one of `free`, `horizontal`, `vertical`");
}

// A read either gives the value, printed compactly, or the refusal's text.
std::string samples_text(const base::JsonResult<std::vector<std::vector<double>>>& r) {
  if (!r) return r.error();
  std::string out;
  for (const auto& sample : *r) {
    // Each inner list gets its own brackets and the outer list gets none, so an empty outer list
    // prints as an empty string while an empty sample prints as [].
    out += "[";
    // Dumping through json shows that the values became doubles: the integer 10 in the input
    // prints as 10.0.
    for (size_t i = 0; i < sample.size(); ++i) out += (i ? "," : "") + json(sample[i]).dump();
    out += "]";
  }
  return out;
}

// The reader does not enforce a sample length: two, three and zero numbers all pass. Callers that
// need coordinates have to check the size themselves.
TEST(WarpFilterRecords, StrokeSamplesKeepEveryLengthAndRefuseNonNumbers) {
  const std::pair<const char*, std::string> cases[] = {
      {R"([[10, 20], [11, 21, 0.5], []])", "[10.0,20.0][11.0,21.0,0.5][]"},
      {R"([])", ""},
      {R"([[1, "2"]])", "invalid type: string \"2\", expected f64"},
      {R"([[1, null]])", "invalid type: null, expected f64"},
      {R"([[1, 2], 3])", "invalid type: integer `3`, expected a sequence"},
      {R"({"x": [1, 2]})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(samples_text(number_lists_from_value(json::parse(text))), expected) << text;
  // A value built in memory can hold what JSON text cannot: an infinity or NaN is no sample.
  for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(number_lists_from_value(json::array({json::array({bad, 2.0})}))) << bad;
  // The flat reader takes one list of numbers and mixes integers and fractions freely, but a
  // number inside a string is still refused.
  EXPECT_EQ(number_list_from_value(json::parse("[0, 0.5, 1]")).value(), (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(number_list_from_value(json::parse(R"([0, "0.5", 1])")).error(),
            "invalid type: string \"0.5\", expected f64");
}

TEST(WarpFilterRecords, PairsAreExactlyTwoNumbersInAnArray) {
  // An empty expected string means the read succeeds. Short and long arrays are refused with
  // different wording: one element reports the length that was wanted, three report that fewer
  // were expected.
  const std::pair<const char*, std::string> cases[] = {
      {R"([[0, 0], [100, 12.5]])", ""},
      {R"([{"x": 1, "y": 2}])", "invalid type: map, expected an array of length 2"},
      {R"([[1]])", "invalid length 1, expected an array of length 2"},
      {R"([[]])", "invalid length 0, expected an array of length 2"},
      {R"([[1, 2, 3]])", "invalid length 3, expected fewer elements in array"},
      {R"([[1, true]])", "invalid type: boolean `true`, expected f64"},
      {R"("pairs")", "invalid type: string \"pairs\", expected a sequence"},
  };
  for (const auto& [text, expected] : cases) {
    const auto r = point_pair_list_from_value(json::parse(text));
    EXPECT_EQ(r ? std::string() : r.error(), expected) << text;
  }
  // The table checks only that good input is accepted, so the values themselves are compared here.
  const auto read = point_pair_list_from_value(json::parse("[[0, 0], [100, 12.5]]")).value();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].x, 100);
  EXPECT_EQ(read[1].y, 12.5);
}

// A constraint can be an object with `a`, `b` and an optional `orientation`, or an array holding
// the same parts in that order. Unknown keys such as `note` are ignored.
TEST(WarpFilterRecords, ConstraintListForms) {
  using O = ConstraintOrientation;
  struct Case {
    const char* value;
    std::string error;  // empty: reads as `lines`
    // The default lets the refusal cases leave this out. For the empty list it is also the
    // expected result.
    std::vector<Constraint> lines = {};
  };
  // The expected value when `orientation` is absent is Free. Leaving the key out is not the same
  // as giving null, which is refused.
  const Constraint line{{0, 10}, {100, 12}, O::Free};
  // With both points absent the message names `a`, so `a` is reported before `b`. In the last
  // array cases, `[[0, 10], [1, 2]]` passes without an orientation, since the refusal that follows
  // is about the 7.
  const Case cases[] = {
      {"[]", ""},
      {R"([{"a": [0, 10], "b": [100, 12]}])", "", {line}},
      {R"([[[0, 10], [100, 12], "horizontal"]])", "", {{{0, 10}, {100, 12}, O::Horizontal}}},
      {R"([{"a": [0, 10], "b": [100, 12], "orientation": {"vertical": null}, "note": 1}])", "",
       {{{0, 10}, {100, 12}, O::Vertical}}},
      {R"([{"a": [0, 10], "b": [100, 12], "orientation": null}])", "invalid type: null, expected string or map"},
      {R"([{"a": {"x": 0, "y": 10}, "b": [1, 2]}])", "invalid type: map, expected an array of length 2"},
      {R"([{"b": [1, 2]}])", "missing field `a`"},
      {R"([{"a": [1, 2]}])", "missing field `b`"},
      {R"([{}])", "missing field `a`"},
      {R"([[[0, 10]]])", "invalid length 1, expected struct Constraint with 3 elements"},
      {R"([[[0, 10], [1, 2], "free", 4]])", "invalid length 4, expected fewer elements in array"},
      {R"([[[0, 10], [1, 2], "diagonal"]])",
       "unknown variant `diagonal`, expected one of `free`, `horizontal`, `vertical`"},
      {R"(["line"])", "invalid type: string \"line\", expected struct Constraint"},
      // The first bad element ends the read, however many good ones came before.
      {R"([[[0, 10], [1, 2]], 7])", "invalid type: integer `7`, expected struct Constraint"},
      {R"({"a": [0, 10], "b": [1, 2]})", "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    const auto r = constraint_list_from_value(json::parse(c.value));
    if (c.error.empty()) {
      // The streamed error text is evaluated only when the assertion fails, so error() is not
      // called on a successful read.
      ASSERT_TRUE(r) << c.value << ": " << r.error();
      // Compares whole constraints, so the end points and the orientation are both covered.
      EXPECT_EQ(*r, c.lines) << c.value;
    } else {
      ASSERT_FALSE(r) << c.value;
      EXPECT_EQ(r.error(), c.error) << c.value;
    }
  }
}

}  // namespace
}  // namespace qv::algo::warp_filter_names_test
