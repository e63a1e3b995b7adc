/*
 * Exercises the JSON text reader in both its forms, the one that builds a json value and the one
 * that builds a node tree, and then the compact writer. Small helpers flatten a result to "ok" or
 * to its error text, so a single table of inputs can hold both readers to the same messages. Later
 * tests look at what a node records about its place in the text, which members a keep predicate
 * drops, how wide numbers and deep nesting are handled, and whether written text reads back to an
 * equal value.
 */
#include "base/json_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace qv::base::json_text_test {
namespace {

using nlohmann::json;

std::string error_of(std::string_view text) {
  auto r = parse_json_text(text);
  return r ? std::string("ok") : r.error().text();
}

// Takes a finished result instead of text, so it serves parse_json_nodes with or without a keep
// predicate, whatever result type comes back.
template <typename Result>
std::string error_text(const Result& r) {
  return r ? std::string("ok") : r.error().text();
}

// Turns down every member, so a case text wrapped in an object is passed over unread and no node
// is built for it.
bool keep_none(const std::vector<std::string>&, std::string_view) { return false; }

TEST(JsonText, ErrorsNameTheFaultAndWhereTheReaderStopped) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1 and name the byte where reading stopped: in `[1 2]` that is the second
  // number, byte 4, and in `[1,]` it is the bracket after the comma. When the input runs out, the
  // column is that of the last byte, so `{` gives 1 and empty text gives 0. A number out of range
  // points back to its first byte.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"nul!", "expected ident at line 1 column 4"},
      {"?", "expected value at line 1 column 1"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 1"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{\n  \"a\": [1,\n  }", "expected value at line 3 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.text), c.error) << c.text;
    // The node tree is read by the same rules, and a member skipped unread is still checked the same way.
    EXPECT_EQ(error_text(parse_json_nodes(c.text)), c.error) << c.text;
    const std::string member = "{\"x\":\n" + std::string(c.text) + "\n}";
    EXPECT_EQ(error_text(parse_json_nodes(member, keep_none)), error_of(member)) << c.text;
  }
}

TEST(JsonText, NodesKeepEveryMemberInOrderAndWhereEachValueEnds) {
  auto v = parse_json_nodes("{\"k\": 1,\n \"a\": [true, \"s\"],\r\n\"k\": -2.5}");
  ASSERT_TRUE(v) << v.error().text();
  using K = JsonNode::Kind;
  ASSERT_EQ(v->kind, K::Object);
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].key, "k");
  EXPECT_EQ(v->members[0].value.kind, K::UInt);
  EXPECT_EQ(v->members[0].value.end.line, 1u);
  EXPECT_EQ(v->members[0].value.end.column, 7u);
  const JsonNode& a = v->members[1].value;
  ASSERT_EQ(a.items.size(), 2u);
  EXPECT_EQ(a.items[1].text, "s");
  EXPECT_EQ(a.items[1].end.column, 16u);
  EXPECT_EQ(a.end.line, 2u);
  EXPECT_EQ(a.end.column, 17u);
  EXPECT_EQ(v->members[2].key, "k");  // a repeated key is a second member
  EXPECT_EQ(v->members[2].value.float_value, -2.5);
  EXPECT_EQ(v->members[2].value.error("bad").text(), "bad at line 3 column 9");
  EXPECT_EQ(v->end.line, 3u);
  EXPECT_EQ(v->end.column, 10u);
  EXPECT_EQ(invalid_type(a, "a string"), "invalid type: sequence, expected a string");
  EXPECT_EQ(a.items[1].describe(), "string \"s\"");
}

TEST(JsonText, NodesLeaveOutMembersNotKeptAtAnyDepth) {
  // Keep the top level's "id" and everything inside "p" but its "skip" members.
  auto keep = [](const std::vector<std::string>& path, std::string_view key) {
    // The path is empty for members of the outermost object. Inside "p" it is not, even for an
    // object held in an array; otherwise "y" would be tested against "id" and "p" and dropped.
    return path.empty() ? key == "id" || key == "p" : key != "skip";
  };
  // Well-formed text with 10,000 arrays around a small object, so its nesting is the only thing
  // that could make a reader refuse it. It stands under both "x" and "skip", the members the
  // predicate turns down.
  const std::string deep = std::string(10'000, '[') + "{\"a\":[1,{}]}" + std::string(10'000, ']');
  auto v = parse_json_nodes(R"({"x":)" + deep + R"(,"id":"q","p":[{"skip":)" + deep + R"(,"y":null}],"id":3})",
                            keep);
  ASSERT_TRUE(v) << v.error().text();
  // "x" is gone, while both "id" members stay on either side of "p", in the order of the text.
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].value.text, "q");
  const JsonNode& p = v->members[1].value;
  ASSERT_EQ(p.items.size(), 1u);
  ASSERT_EQ(p.items[0].members.size(), 1u);
  EXPECT_EQ(p.items[0].members[0].key, "y");
  EXPECT_EQ(v->members[2].value.uint_value, 3u);
  // The depth bound holds for kept values only.
  EXPECT_EQ(parse_json_nodes(R"({"id":)" + deep + "}", keep).error().message, "recursion limit exceeded");
  // The outer object counts as a level too: one object and three arrays make four, which a limit
  // of 4 admits and a limit of 3 does not.
  EXPECT_TRUE(parse_json_nodes(R"({"id":[[[]]]})", keep, 4));
  EXPECT_FALSE(parse_json_nodes(R"({"id":[[[]]]})", keep, 3));
}

TEST(JsonText, ReadsValuesKeepingIntegersExact) {
  auto v = parse_json_text(" {\"id\": 18446744073709551615, \"n\": -9223372036854775808, \"f\": 0.1,"
                           " \"big\": 1e300, \"s\": \"\\u00e9\\ud83d\\ude00/\\n\", \"a\": [true, false, null],"
                           " \"k\": 1, \"k\": 2}\r\n\t");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_TRUE((*v)["id"].is_number_unsigned());
  // The largest unsigned and the smallest signed 64-bit integers; a detour through double would
  // round the first up to 2^64.
  EXPECT_EQ((*v)["id"].get<uint64_t>(), UINT64_MAX);
  EXPECT_EQ((*v)["n"].get<int64_t>(), INT64_MIN);
  EXPECT_TRUE((*v)["f"].is_number_float());
  EXPECT_EQ((*v)["f"].get<double>(), 0.1);
  EXPECT_EQ((*v)["s"], "\xc3\xa9\xf0\x9f\x98\x80/\n");
  EXPECT_EQ((*v)["a"], json::parse("[true,false,null]"));
  EXPECT_EQ((*v)["k"], 2);  // a repeated key keeps its last value
  // Integers beyond 64 bits become doubles rather than failing.
  auto big = parse_json_text("-99999999999999999999");
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->is_number_float());
  // A tiny exponent reads as zero.
  EXPECT_EQ(parse_json_text("1e-999").value(), json(0.0));
}

TEST(JsonText, NestingStopsAtTheDepthLimit) {
  // Gives balanced brackets, `[[]]` for 2, so the text is valid at every depth and only the limit
  // can refuse it.
  auto nest = [](unsigned depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json_text(nest(127)));
  auto deep = parse_json_text(nest(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  // Deep garbage fails on the limit before anything else, whatever its length.
  EXPECT_EQ(parse_json_text(std::string(100000, '{')).error().message, "key must be a string");
  // Each bracket is a proper start of a value, so the reader goes down until the limit stops it.
  // With braces it gets no further than the second one, which stands where a key must be.
  EXPECT_EQ(parse_json_text(std::string(100000, '[')).error().message, "recursion limit exceeded");
  EXPECT_TRUE(parse_json_text(nest(3), 3));
  EXPECT_FALSE(parse_json_text(nest(4), 3));
}

TEST(JsonText, CompactWriterOrdersKeysEscapesAndKeepsItsBudget) {
  json v = {{"ok", true}, {"id", nullptr}, {"error", "a\"\\/\x01\t"}, {"n", 1.0}, {"u", 7}};
  auto text = write_json_compact(v, 1000);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"error":"a\"\\/\u0001\t","id":null,"n":1.0,"ok":true,"u":7})");
  // Exactly at the limit passes; one byte less fails with the budget text.
  EXPECT_TRUE(write_json_compact(v, text->size()));
  EXPECT_EQ(write_json_compact(v, text->size() - 1).error(),
            "response exceeds " + std::to_string(text->size() - 1) + " bytes");
  // A huge value fails without building its whole text.
  json big = json::array();
  for (int i = 0; i < 100000; ++i) big.push_back("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
  // 100,000 elements cannot fit in 4096 bytes even at one byte each.
  auto r = write_json_compact(big, 4096);
  EXPECT_FALSE(r);
  // Whatever the reader reads, the writer writes back to the same value.
  auto back = parse_json_text(*text);
  ASSERT_TRUE(back);
  // nlohmann's == compares numbers by value across types, so it does not matter here whether 7
  // comes back signed or unsigned. It would not tell 1.0 from 1 either; the exact text checked
  // above does that.
  EXPECT_EQ(*back, v);
}

}  // namespace
}  // namespace qv::base::json_text_test
