// Lenient list readers, JSON differences that keep 1 and 1.0 apart, pattern lists and action steps.
#include "engine/json_args.hpp"

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::engine::json_args_test {
namespace {

using nlohmann::json;

// A bad element is dropped and reading goes on. Ids must be non-negative integers, so −2, 3.0 and
// "4" go, while the largest 64-bit value comes through exactly, which it would not by way of a
// double.
TEST(JsonLists, SkipElementsOfTheWrongKind) {
  EXPECT_EQ(collect_json_u64s(json::parse(R"([1, -2, 3.0, "4", 5, 18446744073709551615])")),
            (std::vector<uint64_t>{1, 5, 18446744073709551615ull}));
  EXPECT_EQ(collect_json_u64s(json(7)), std::vector<uint64_t>{});  // not an array
  // Any JSON number counts here, but true is not read as 1 nor null as 0; both are left out and
  // the list gets shorter.
  EXPECT_EQ(json_numbers_to_vec(json::parse("[1, -2, 3.5, true, null]")),
            (std::vector<double>{1.0, -2.0, 3.5}));
  EXPECT_EQ(collect_json_strings(json::parse(R"(["a", 1, null, "b"])")),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(collect_json_strings(json::array()).empty());
  EXPECT_TRUE(collect_json_strings(json::parse("[1, {}]")).empty());
  // A point is exactly two numbers. [3] is not padded and [4, 5, 6] is not cut; both are dropped
  // whole, as is [7, "8"].
  const auto points =
      collect_json_points(json::parse(R"([[1, 2], [3], [4, 5, 6], [7, "8"], 9, [10.5, 11]])"));
  EXPECT_EQ(points, (std::vector<std::array<float, 2>>{{1, 2}, {10.5f, 11}}));
}

// Objects are compared key by key, and only what differs is kept: c stays 2 and is left out, d
// goes from 3 to 4, and e is new. Other values, arrays included, are replaced whole, so [1, 2] to
// [1, 3] gives [1, 3]. Going from {"a": 1} to {} counts as no change, so a diff cannot carry a
// removal.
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
      // The library's own == takes 1 and 1.0 as equal, so with it the row that expects {"a": 1.0}
      // would also pass for {"a": 1}.
      EXPECT_TRUE(json_values_equal(*d, json::parse(c.diff))) << d->dump();
    }
  }
  EXPECT_FALSE(json_values_equal(json(1), json(1.0)));
  // Only integer against floating point matters; the same integer stored as signed or unsigned is
  // equal.
  EXPECT_TRUE(json_values_equal(json(int64_t{3}), json(uint64_t{3})));
  EXPECT_FALSE(json_values_equal(json::parse(R"({"a": 1})"), json::parse(R"({"a": 1, "b": 2})")));
}

// The 7 is skipped silently, but a string that matches no pattern fails the whole list, even after
// a good entry. A pattern is found by name or by id and duplicates stay, so "Stripes" and "p-1"
// give the same pattern twice.
TEST(PatternList, SkipsNonStringsAndFailsOnTheFirstUnknownName) {
  Engine engine = new_engine();
  doc::Document d = testing::document_with({"a"});
  doc::Pattern stripes;
  stripes.id = "p-1";
  stripes.name = "Stripes";
  d.patterns.push_back(stripes);
  // The pattern has to be in d by now, because d is moved away here and the lookup goes through
  // the engine.
  add_document(engine, std::move(d));

  auto ok = resolve_pattern_list(json::parse(R"(["Stripes", 7, "p-1"])"), engine, "pattern.export");
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[1].name, "Stripes");
  auto bad = resolve_pattern_list(json::parse(R"(["Stripes", 7, "Nope"])"), engine, "pattern.export");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), CommandError::invalid_params("pattern.export", "no pattern \"Nope\""));
}

// Each form becomes a pair of id and params, with an empty object where the params are left out.
// One bad step fails the whole list.
TEST(ActionSteps, ReadTheThreeFormsAndFailWithTheReadersTexts) {
  auto steps = parse_action_steps(json::parse(R"(["layer.new", ["edit.fill", {"color": "#ff0000"}],
                     {"command": "filter.blur.gaussianBlur", "params": {"radius": 2}},
                     {"id": "layer.new"}, {"command": "layer.new", "id": "x"}, ["edit.fill"], ["edit.fill", 5, 6]])"),
                                  "actions.run");
  ASSERT_TRUE(steps);
  // An object may name its step with "command" or "id", and "command" wins when both are there. In
  // ["edit.fill", 5, 6] the 5 is taken as params without having to be an object, and the 6 is
  // ignored.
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
  // The two readers word the general error differently, and only the Actions text offers a bare
  // id. A "command" of the wrong type is an error even beside a valid "id", which is a fallback
  // only when "command" is absent.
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

// Unlike json_numbers_to_vec, this keeps every element's place: four elements give four values,
// with 0 for "2" and null. An object is not searched for numbers and gives an empty list.
TEST(NumbersFromJson, NonNumbersReadAsZero) {
  EXPECT_EQ(numbers_from_json(json::parse(R"([1, "2", null, -3.5])")), (std::vector<double>{1, 0, 0, -3.5}));
  EXPECT_TRUE(numbers_from_json(json::parse(R"({"a": 1})")).empty());
}

}  // namespace
}  // namespace qv::engine::json_args_test

namespace qv::engine::json_args_test {
namespace {

// Actions as arrays or objects, and script files in their JSON and line forms, with the errors.
TEST(ParseScript, ActionsAndScriptFiles) {
  // An error comes out as an empty list, so comparing with a non-empty list also checks that
  // parsing succeeded.
  const auto ids = [](const base::expected<std::vector<ActionStep>, CommandError>& r) {
    std::vector<std::string> out;
    if (r)
      for (const ActionStep& s : *r) out.push_back(s.first);
    return out;
  };
  EXPECT_EQ(ids(parse_action(json::parse(R"({"action": {"steps": ["a", ["b"]]}})"), "x")),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ids(parse_action(json::parse(R"({"action": [{"id": "c"}]})"), "x")), std::vector<std::string>{"c"});
  // With both keys present, "steps" is used and "action" is ignored.
  EXPECT_EQ(ids(parse_action(json::parse(R"({"steps": ["s"], "action": ["t"]})"), "x")), std::vector<std::string>{"s"});
  struct Bad {
    const char* value;
    const char* message;
  } bad[] = {{R"({"name": "n"})", "an action object needs \"steps\""},
             {R"("layer.new")", "an action must be an array of steps or an object"},
             {R"({"steps": 5})", "steps must be an array"}};
  for (const Bad& b : bad) {
    auto r = parse_action(json::parse(b.value), "x");
    ASSERT_FALSE(r) << b.value;
    EXPECT_EQ(r.error().message, b.message);
  }

  // Both byte order marks and the blanks after them have to be skipped before the first real
  // character, here a bracket, can select the JSON form.
  auto json_form = parse_script_json("\xEF\xBB\xBF\xEF\xBB\xBF  [\"layer.new\", [\"edit.fill\", {\"opacity\": 5}]]\n");
  ASSERT_TRUE(json_form);
  EXPECT_EQ(ids(json_form), (std::vector<std::string>{"layer.new", "edit.fill"}));
  EXPECT_EQ((*json_form)[1].second, json({{"opacity", 5}}));
  // Comments and blank lines are skipped but counted; a no-break space ends the id like a blank.
  auto lines = parse_script_json("# made by hand\r\n\nlayer.new {\"name\": \"a b\"}\n// note\nlayer.flattenImage\n"
                                 "edit.fill\xC2\xA0{\"opacity\": 50}");
  ASSERT_TRUE(lines);
  EXPECT_EQ(ids(lines), (std::vector<std::string>{"layer.new", "layer.flattenImage", "edit.fill"}));
  // Only the first blank splits the id from its params, so the one inside "a b" survives.
  EXPECT_EQ((*lines)[0].second, json({{"name", "a b"}}));
  EXPECT_EQ((*lines)[1].second, json::object());
  EXPECT_EQ((*lines)[2].second, json({{"opacity", 50}}));
  auto broken = parse_script_json("# one\n\nlayer.new {oops}\n");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, CommandError::Kind::InvalidParams);
  EXPECT_TRUE(broken.error().message.starts_with("line 3: ")) << broken.error().message;
  // The parser is given no command id, yet its error text names this one.
  EXPECT_TRUE(broken.error().text().find("file.scripts.browse") != std::string::npos) << broken.error().text();
  auto bad_json = parse_script_json("{\"steps\": [");
  ASSERT_FALSE(bad_json);
  EXPECT_TRUE(bad_json.error().message.starts_with("script JSON: ")) << bad_json.error().message;
  // A script of blanks and comments is valid and has no steps, so success does not promise a first
  // step.
  auto empty = parse_script_json(" \n# nothing\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace qv::engine::json_args_test
