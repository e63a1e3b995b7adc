// The path form commands exchange: the reader's aliases, defaults and messages, and the round trip.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "vector/path_json.hpp"

namespace qv::vector::path_json_test {
namespace {

using nlohmann::json;

// The tests parse short JSON texts, hand them to path_from_json and check either the exact error
// text or the Path that comes back. Two helpers split the work: read_error turns a success into
// "<ok>", so an unexpected pass shows up as a mismatched string, and read_ok unwraps a path that
// must be readable. The later tests start from Path values instead, write them with path_to_json
// and read the result back.
std::string read_error(const char* text) {
  const auto r = path_from_json(json::parse(text));
  return r ? std::string("<ok>") : r.error();
}

// A failed read is recorded without stopping the test, and an empty Path comes back. Callers that
// index into subpaths or knots therefore assert the sizes first.
Path read_ok(const char* text) {
  auto r = path_from_json(json::parse(text));
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error());
  return r ? *r : Path{};
}

// Knot messages count from zero as subpath.knot, so "knot 0.2" is the third knot of the first
// subpath. The entry with both a bad knot and an unknown op reports the knot, which fixes the
// order in which a subpath's parts are checked.
TEST(PathJson, Messages) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"{}", "path needs `subpaths`"},
      {"[]", "path needs `subpaths`"},
      {R"({"subpaths":3})", "path needs `subpaths`"},
      {R"({"subpaths":{}})", "path needs `subpaths`"},
      {R"({"subpaths":[{"knots":[]},{"closed":true}]})", "subpath 1 needs `knots`"},
      {R"({"subpaths":[{"knots":[[0,0],[1,1],[5]]}]})", "knot 0.2: expected [x, y]"},
      {R"({"subpaths":[{"knots":[[0,0],[1,1],["a",1]]}]})", "knot 0.2: expected [x, y]"},
      {R"({"subpaths":[{"knots":[{"x":1,"y":2}]}]})", "knot 0.0: missing anchor"},
      {R"({"subpaths":[{"knots":[7]}]})", "knot 0.0: missing anchor"},
      {R"({"subpaths":[{"knots":[],"op":""}]})", "subpath 0: unknown op ``"},
      {R"({"subpaths":[{"knots":[],"op":"Blend"}]})", "subpath 0: unknown op `Blend`"},
      {R"({"subpaths":[{"knots":[[1]],"op":"blend"}]})", "knot 0.0: expected [x, y]"},
      {R"({"subpaths":[{"knots":[{"anchor":[null,1]}]}]})", "knot 0.0: missing anchor"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(PathJson, DefaultsAndAliases) {
  const Path empty = read_ok(R"({"subpaths":[]})");
  EXPECT_TRUE(empty.subpaths.empty());
  EXPECT_EQ(empty.fill_rule, FillRule::NonZero);
  EXPECT_FALSE(empty.inverted);

  const Path one = read_ok(R"({"subpaths":[{"knots":[]}]})");
  ASSERT_EQ(one.subpaths.size(), 1u);
  EXPECT_TRUE(one.subpaths[0].closed);
  EXPECT_EQ(one.subpaths[0].op, SubpathOp::Combine);

  // A third array element is ignored, so [1,2,3] reads as the point (1, 2). Values of the wrong
  // type fall back to the default instead of failing: "smooth":1 gives false, "op":5 gives
  // Combine, and a null or text "closed" gives true.
  const Path p = read_ok(R"({"subpaths":[{"knots":[[1,2,3],{"anchor":{"x":1,"y":2},"smooth":1},
      {"anchor":[0,0],"in":"x","inCtrl":[1,1],"in_ctrl":[2,2],"out_ctrl":[3,4]}],"op":"XOR","closed":null},
      {"knots":[],"op":"Union","closed":"no"},{"knots":[],"op":5,"closed":false}],"fillRule":"Even-Odd"})");
  ASSERT_EQ(p.subpaths.size(), 3u);
  const auto& k = p.subpaths[0].knots;
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0], (Knot{{1, 2}, {1, 2}, {1, 2}, false}));
  EXPECT_EQ(k[1], (Knot{{1, 2}, {1, 2}, {1, 2}, false}));
  // The unreadable "in" does not end the search: the next alias, inCtrl, supplies (1, 1) and wins
  // over in_ctrl with (2, 2).
  EXPECT_EQ(k[2].in_ctrl, (Point{1, 1}));
  EXPECT_EQ(k[2].out_ctrl, (Point{3, 4}));
  EXPECT_EQ(p.subpaths[0].op, SubpathOp::Exclude);
  EXPECT_TRUE(p.subpaths[0].closed);
  EXPECT_EQ(p.subpaths[1].op, SubpathOp::Combine);
  EXPECT_TRUE(p.subpaths[1].closed);
  EXPECT_EQ(p.subpaths[2].op, SubpathOp::Combine);
  EXPECT_FALSE(p.subpaths[2].closed);
  EXPECT_EQ(p.fill_rule, FillRule::EvenOdd);

  // Unlike the handles, a fillRule that is present but not text hides fill_rule, so the result is
  // the default and not EvenOdd.
  EXPECT_EQ(read_ok(R"({"subpaths":[],"fillRule":1,"fill_rule":"evenodd"})").fill_rule, FillRule::NonZero);
  EXPECT_EQ(read_ok(R"({"subpaths":[],"fill_rule":"EVEN_ODD"})").fill_rule, FillRule::EvenOdd);
  EXPECT_EQ(read_ok(R"({"subpaths":[],"fillRule":"odd"})").fill_rule, FillRule::NonZero);
  EXPECT_EQ(path_op_from_name("MINUS"), SubpathOp::Subtract);
  EXPECT_EQ(path_op_from_name("join"), SubpathOp::Join);
  // An empty name gives no value, which is how the reader can tell an unknown op from a missing
  // one.
  EXPECT_FALSE(path_op_from_name("").has_value());
}

TEST(PathJson, WriteReadRoundTrip) {
  Path p;
  p.fill_rule = FillRule::EvenOdd;
  p.inverted = true;
  p.subpaths.push_back(Subpath{true, {Knot{{10, 20}, {9, 19.5}, {11, 20.5}, true}, Knot{{30, 40}, {30, 40}, {30, 40}, false}},
                               SubpathOp::Combine});
  p.subpaths.push_back(Subpath{false, {Knot{{-1e300, 0.125}, {0, 0}, {1, 1}, false}}, SubpathOp::Join});
  p.subpaths.push_back(Subpath{true, {}, SubpathOp::Subtract});
  const json j = path_to_json(p);
  // The json type keeps object keys sorted, so the start of the dump is stable. The length 61 must
  // match the expected prefix if a key is added before "closed".
  EXPECT_EQ(j.dump().substr(0, 61), R"({"fillRule":"evenodd","inverted":true,"subpaths":[{"closed":t)");
  EXPECT_EQ(j["subpaths"][0]["knots"][0].dump(),
            R"({"anchor":[10.0,20.0],"in":[9.0,19.5],"out":[11.0,20.5],"smooth":true})");
  EXPECT_EQ(j["subpaths"][1]["op"], "join");
  // The json value is read directly, not its dumped text, so the comparison covers the field
  // mapping and not number formatting.
  const auto back = path_from_json(j);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, p);
}

TEST(PathJson, NonFiniteCoordinates) {
  const double inf = std::numeric_limits<double>::infinity();
  Path p;
  p.subpaths.push_back(Subpath{true, {Knot{{1, 2}, {inf, 0}, {3, 4}, false}}, SubpathOp::Combine});
  const json j = path_to_json(p);
  // The writer itself stores null for an infinite coordinate, before any text is produced.
  EXPECT_TRUE(j["subpaths"][0]["knots"][0]["in"][0].is_null());
  const auto back = path_from_json(j);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->subpaths[0].knots[0].in_ctrl, (Point{1, 2}));  // an unreadable handle falls back to the anchor

  p.subpaths[0].knots[0].anchor.x = inf;
  // The anchor has nothing to fall back to, so the same null that was harmless in a handle makes
  // the whole read fail.
  EXPECT_EQ(path_from_json(path_to_json(p)).error(), "knot 0.0: missing anchor");
}

}  // namespace
}  // namespace qv::vector::path_json_test
