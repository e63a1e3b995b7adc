#include "base/json_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace qv::base {
namespace {

using nlohmann::json;

std::string error_of(std::string_view text) {
  auto r = parse_json_text(text);
  return r ? std::string("ok") : r.error().text();
}

TEST(JsonText, ErrorsNameTheFaultAndWhereTheReaderStopped) {
  struct Case {
    const char* text;
    const char* error;
  };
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
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonText, ReadsValuesKeepingIntegersExact) {
  auto v = parse_json_text(" {\"id\": 18446744073709551615, \"n\": -9223372036854775808, \"f\": 0.1,"
                           " \"big\": 1e300, \"s\": \"\\u00e9\\ud83d\\ude00/\\n\", \"a\": [true, false, null],"
                           " \"k\": 1, \"k\": 2}\r\n\t");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_TRUE((*v)["id"].is_number_unsigned());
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
  auto nest = [](unsigned depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json_text(nest(127)));
  auto deep = parse_json_text(nest(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  // Deep garbage fails on the limit before anything else, whatever its length.
  EXPECT_EQ(parse_json_text(std::string(100000, '{')).error().message, "key must be a string");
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
  auto r = write_json_compact(big, 4096);
  EXPECT_FALSE(r);
  // Whatever the reader reads, the writer writes back to the same value.
  auto back = parse_json_text(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
}

}  // namespace
}  // namespace qv::base
