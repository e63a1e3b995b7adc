// Lenient list readers, JSON differences that keep 1 and 1.0 apart, pattern lists and action steps.
#include "engine/json_args.hpp"

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::engine {
namespace {

using nlohmann::json;

TEST(JsonLists, SkipElementsOfTheWrongKind) {
  EXPECT_EQ(collect_json_u64s(json::parse(R"([1, -2, 3.0, "4", 5, 18446744073709551615])")),
            (std::vector<uint64_t>{1, 5, 18446744073709551615ull}));
  EXPECT_EQ(collect_json_u64s(json(7)), std::vector<uint64_t>{});  // not an array
  EXPECT_EQ(json_numbers_to_vec(json::parse("[1, -2, 3.5, true, null]")),
            (std::vector<double>{1.0, -2.0, 3.5}));
  EXPECT_EQ(collect_json_strings(json::parse(R"(["a", 1, null, "b"])")),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(collect_json_strings(json::array()).empty());
  EXPECT_TRUE(collect_json_strings(json::parse("[1, {}]")).empty());
  const auto points =
      collect_json_points(json::parse(R"([[1, 2], [3], [4, 5, 6], [7, "8"], 9, [10.5, 11]])"));
  EXPECT_EQ(points, (std::vector<std::array<float, 2>>{{1, 2}, {10.5f, 11}}));
}

TEST(JsonDiff, RecordsChangesAndAdditionsButNeverRemovals) {
  struct Case {
    const char* old_value;
    const char* new_value;
    const char* diff;  // null: nothing changed
  };
  const Case cases[] = {
      {R"({"a": 1, "b": {"c": 2, "d": 3}})", R"({"a": 1, "b": {"c": 2, "d": 4}, "e": 5})",
       R"({"b": {"d": 4}, "e": 5})"},
      {R"({"a": 1})", "{}", nullptr},
      {R"({"a": 1})", R"({"a": 1.0})", R"({"a": 1.0})"},
      {"[1, 2]", "[1, 3]", "[1, 3]"},
      {"1", "\"1\"", "\"1\""},
      {R"({"a": [1, {"b": 2}]})", R"({"a": [1, {"b": 2}]})", nullptr},
      {R"({"a": {"b": 1}})", R"({"a": 5})", R"({"a": 5})"},
      {"-1", "-1.0", "-1.0"},
  };
  for (const Case& c : cases) {
    const auto d = json_diff(json::parse(c.old_value), json::parse(c.new_value));
    if (!c.diff) {
      EXPECT_FALSE(d) << c.old_value << " -> " << c.new_value;
    } else {
      ASSERT_TRUE(d) << c.old_value << " -> " << c.new_value;
      EXPECT_TRUE(json_values_equal(*d, json::parse(c.diff))) << d->dump();
    }
  }
  EXPECT_FALSE(json_values_equal(json(1), json(1.0)));
  EXPECT_TRUE(json_values_equal(json(int64_t{3}), json(uint64_t{3})));
  EXPECT_FALSE(json_values_equal(json::parse(R"({"a": 1})"), json::parse(R"({"a": 1, "b": 2})")));
}

TEST(PatternList, SkipsNonStringsAndFailsOnTheFirstUnknownName) {
  Engine engine = new_engine();
  doc::Document d = testing::document_with({"a"});
  doc::Pattern stripes;
  stripes.id = "p-1";
  stripes.name = "Stripes";
  d.patterns.push_back(stripes);
  add_document(engine, std::move(d));

  auto ok = resolve_pattern_list(json::parse(R"(["Stripes", 7, "p-1"])"), engine, "pattern.export");
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[1].name, "Stripes");
  auto bad = resolve_pattern_list(json::parse(R"(["Stripes", 7, "Nope"])"), engine, "pattern.export");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), CommandError::invalid_params("pattern.export", "no pattern \"Nope\""));
}

TEST(ActionSteps, ReadTheThreeFormsAndFailWithTheReadersTexts) {
  auto steps = parse_action_steps(json::parse(R"(["layer.new", ["edit.fill", {"color": "#ff0000"}],
                     {"command": "filter.blur.gaussianBlur", "params": {"radius": 2}},
                     {"id": "layer.new"}, {"command": "layer.new", "id": "x"}, ["edit.fill"], ["edit.fill", 5, 6]])"),
                                  "actions.run");
  ASSERT_TRUE(steps);
  const std::vector<ActionStep> expected = {
      {"layer.new", json::object()},
      {"edit.fill", json::parse(R"({"color": "#ff0000"})")},
      {"filter.blur.gaussianBlur", json::parse(R"({"radius": 2})")},
      {"layer.new", json::object()},
      {"layer.new", json::object()},
      {"edit.fill", json::object()},
      {"edit.fill", json(5)},
  };
  EXPECT_EQ(*steps, expected);

  struct Bad {
    const char* step;
    StepReader reader;
    const char* message;
  };
  const Bad bad[] = {
      {"[]", StepReader::Actions, "each step is [id, params], {\"command\", \"params\"} or an id"},
      {"[]", StepReader::Batch, "each step is [id, params] or {\"command\", \"params\"}"},
      {"null", StepReader::Actions, "each step is [id, params], {\"command\", \"params\"} or an id"},
      {"[5, {}]", StepReader::Actions, "step id must be a string"},
      {R"({"params": {}})", StepReader::Batch, "step needs \"command\""},
      {R"({"command": 5, "id": "layer.new"})", StepReader::Actions, "step needs \"command\""},
  };
  for (const Bad& b : bad) {
    const char* id = b.reader == StepReader::Batch ? "file.automate.batch" : "actions.run";
    auto r = parse_action_steps(json::parse(std::string("[\"layer.new\", \"edit.fill\", ") + b.step + "]"),
                                id, b.reader);
    ASSERT_FALSE(r) << b.step;
    EXPECT_EQ(r.error(), CommandError::invalid_params(id, b.message));
  }
}

TEST(NumbersFromJson, NonNumbersReadAsZero) {
  EXPECT_EQ(numbers_from_json(json::parse(R"([1, "2", null, -3.5])")), (std::vector<double>{1, 0, 0, -3.5}));
  EXPECT_TRUE(numbers_from_json(json::parse(R"({"a": 1})")).empty());
}

}  // namespace
}  // namespace qv::engine
