#include "base/pretty_json_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace qv::base::pretty_json_writer_test {
namespace {

TEST(PrettyJsonWriter, LayoutOfNestedValues) {
  PrettyJsonWriter w;
  w.begin_object();
  w.u32_field("format_version", 1);
  w.key("empty_object");
  w.begin_object();
  w.end_object();
  w.key("empty_list");
  w.begin_array();
  w.end_array();
  w.key("inner");
  w.begin_object();
  w.bool_field("flag", true);
  w.key("list");
  w.begin_array();
  w.f32(0.5f);
  w.f32(1.0f);
  w.begin_object();
  w.i32_field("tx", -1);
  w.end_object();
  w.end_array();
  w.end_object();
  w.key("none");
  w.null();
  w.end_object();
  auto text = std::move(w).finish();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "{\n"
            "  \"format_version\": 1,\n"
            "  \"empty_object\": {},\n"
            "  \"empty_list\": [],\n"
            "  \"inner\": {\n"
            "    \"flag\": true,\n"
            "    \"list\": [\n"
            "      0.5,\n"
            "      1.0,\n"
            "      {\n"
            "        \"tx\": -1\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  \"none\": null\n"
            "}");
}

TEST(PrettyJsonWriter, IntegerExtremes) {
  PrettyJsonWriter w;
  w.begin_array();
  w.u64(0);
  w.u64(std::numeric_limits<uint64_t>::max());
  w.i64(std::numeric_limits<int64_t>::min());
  w.end_array();
  EXPECT_EQ(w.text(), "[\n  0,\n  18446744073709551615,\n  -9223372036854775808\n]");
}

// Long strings are scanned eight bytes at a time: a byte needing care is found at every position of
// such a block, also after plain runs and at the last byte.
TEST(PrettyJsonWriter, EscapesAtEveryPositionOfLongStrings) {
  const struct {
    std::string in;
    std::string out;
  } specials[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\0'), "\\u0000"},
                  {"\x1f", "\\u001f"}, {"\x7f", "\x7f"}, {" ", " "}, {"\xC3\xA9", "\xC3\xA9"},
                  {"\xff", "\xEF\xBF\xBD"}};
  for (const auto& sp : specials)
    for (size_t before = 0; before < 20; ++before)
      for (const size_t after : {size_t{0}, size_t{3}, size_t{9}}) {
        std::string out;
        append_json_string(out, std::string(before, 'a') + sp.in + std::string(after, 'b'));
        EXPECT_EQ(out, "\"" + std::string(before, 'a') + sp.out + std::string(after, 'b') + "\"")
            << before << " " << after;
      }
}

TEST(PrettyJsonWriter, StringEscapes) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"Grüße ✓ 😀", "\"Grüße ✓ 😀\""},
      // Ill-formed UTF-8: each maximal ill-formed part becomes one U+FFFD.
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},                                   // truncated two-byte sequence
      {"\xE2\x9C", "\"\xEF\xBF\xBD\""},                               // truncated three-byte sequence
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                   // overlong form
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},   // a surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
      {"\xF0\x9F\x98" "x", "\"\xEF\xBF\xBD" "x\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
    // Whatever went in, the text parses back as a string.
    EXPECT_NO_THROW({ const auto parsed = nlohmann::json::parse(out); EXPECT_TRUE(parsed.is_string()); }) << out;
  }
}

TEST(PrettyJsonWriter, KeysAreEscapedLikeValues) {
  PrettyJsonWriter w;
  w.begin_object();
  w.string_field("a\"\xff", "v");
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"a\\\"\xEF\xBF\xBD\": \"v\"\n}");
}

TEST(PrettyJsonWriter, NonFiniteFloatRefusesTheText) {
  PrettyJsonWriter w;
  w.begin_object();
  w.f32_field("opacity", 1.0f);
  w.key("c");
  w.begin_array();
  w.f32(0.0f);
  w.f32(std::numeric_limits<float>::quiet_NaN());
  w.end_array();
  w.f64_field("angle", std::numeric_limits<double>::infinity());
  w.end_object();
  EXPECT_EQ(w.non_finite_key(), "c");
  auto text = std::move(w).finish();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "cannot save: `c` is not a finite number");
}


// Any JSON value is written as it stands in the writer's layout: the same text nlohmann's own
// two-space dump gives for values it prints alike, and integers never turn into floats.
TEST(PrettyJsonWriter, ArbitraryValuesKeepTheirKinds) {
  const nlohmann::json v = nlohmann::json::parse(
      R"({"b": [1, -2, 2.5, 1.0, 18446744073709551615, "s\u0001", null, true, {}, []], "a": {"z": {}, "y": [[]]}})");
  PrettyJsonWriter w;
  w.value(v);
  auto text = std::move(w).finish();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, v.dump(2));
  const nlohmann::json back = nlohmann::json::parse(*text);
  EXPECT_TRUE(back["b"][3].is_number_float());
  EXPECT_TRUE(back["b"][4].is_number_unsigned());
  EXPECT_TRUE(back["b"][1].is_number_integer());
}

// The text is written into room that grows as it fills: whatever room was asked for up front, a long
// text with keys and strings that need escapes, deep nesting and long plain runs comes out as
// nlohmann's own dump of the same tree, and a non-finite number far into it is still named by its key.
TEST(PrettyJsonWriter, LongTextsThroughEveryGrowth) {
  nlohmann::json tree = nlohmann::json::object();
  for (int i = 0; i < 3000; ++i) {
    nlohmann::json item = {{"id", i}, {"name", "layer \"" + std::to_string(i) + "\"\n"}, {"hash", std::string(64, 'c')},
                           {"k\u00e9y\t" + std::to_string(i % 7), i % 3 == 0}, {"empty", nlohmann::json::array()}};
    if (i % 500 == 0) item["deep"] = {{"a", {{"b", {{"c", {-i, std::string(1000 + i, 'x')}}}}}}};
    tree["item " + std::to_string(i)] = std::move(item);
  }
  const std::string expected = tree.dump(2);
  for (const size_t reserved : {size_t{0}, size_t{100}, expected.size() - 1, expected.size(), size_t{1} << 24}) {
    PrettyJsonWriter w;
    w.reserve(reserved);
    w.value(tree);
    EXPECT_EQ(*std::move(w).finish(), expected) << reserved;
    PrettyJsonWriter bad;
    bad.reserve(reserved);
    bad.begin_object();
    bad.key("tree");
    bad.value(tree);
    bad.key("not a number \"here\"");
    bad.f32(std::numeric_limits<float>::infinity());
    bad.f32_field("later", std::numeric_limits<float>::quiet_NaN());
    bad.end_object();
    auto text = std::move(bad).finish();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "cannot save: `not a number \\\"here\\\"` is not a finite number") << reserved;
  }
}

// A float array written whole (long ones in pieces side by side) is the text of its elements written
// one by one, with the same refusal of a non-finite element under the array's key.
TEST(PrettyJsonWriter, FloatArrayAsItsElements) {
  const struct {
    size_t count;
    size_t nan_at;  // count: none
  } cases[] = {{0, 0}, {1, 1}, {32767, 32767}, {32768, 32768}, {100000, 100000}, {100000, 99999}, {100000, 40000}};
  for (const auto& c : cases) {
    std::vector<float> v(c.count);
    for (size_t i = 0; i < c.count; ++i) v[i] = static_cast<float>(i) * 0.37f - 1000.0f;
    if (c.nan_at < c.count) v[c.nan_at] = std::numeric_limits<float>::quiet_NaN();
    PrettyJsonWriter whole, one_by_one;
    for (PrettyJsonWriter* w : {&whole, &one_by_one}) {
      w->begin_object();
      w->key("size");
      w->begin_array();
      w->u64(3);
      w->end_array();
      w->key("lut");
    }
    whole.f32_array(v);
    one_by_one.begin_array();
    for (const float f : v) one_by_one.f32(f);
    one_by_one.end_array();
    for (PrettyJsonWriter* w : {&whole, &one_by_one}) w->end_object();
    EXPECT_EQ(whole.text(), one_by_one.text()) << c.count << " " << c.nan_at;
    EXPECT_EQ(whole.non_finite_key(), one_by_one.non_finite_key()) << c.count << " " << c.nan_at;
    EXPECT_EQ(whole.non_finite_key().has_value(), c.nan_at < c.count);
  }
}

}  // namespace
}  // namespace qv::base::pretty_json_writer_test
