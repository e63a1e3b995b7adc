/*
 * Exercises both directions of the engine data text format: bytes are parsed into a tree of
 * EngineDataValue nodes, and trees are written back to bytes. Parse cases compare whole trees, or
 * the exact error text with its byte offset, so a change in wording or in position counting fails
 * here. Writer cases compare exact bytes, including tabs, line breaks and escapes. The round trip
 * joins the two halves by writing a tree, parsing the result and expecting an equal tree. The last
 * test covers the helpers that edit a dictionary and look values up by a path of keys.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "text/engine_data.hpp"

namespace qv::text::engine_data_test {
namespace {

using namespace std::literals;
using V = EngineDataValue;
using Kind = EngineDataValue::Kind;

// The view carries its own length, so zero bytes reach the parser as long as the literal has the
// sv suffix or an explicit size.
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
base::expected<V, std::string> parse(std::string_view s) { return parse_engine_data(bytes(s)); }
// Writes one value alone, without the line breaks that write_engine_data puts around a document.
// depth sets how many tabs stand before the closing mark.
std::string written(const V& v, uint32_t depth = 0) {
  std::vector<uint8_t> out;
  write_engine_data_value(v, depth, out);
  return {out.begin(), out.end()};
}

// A backslash passes the next byte through as it is, so \n gives the letter n and not a line
// break. Parentheses do not nest: in (a(b) the first bare ) ends the string. The spelling decides
// the kind of a number: 12 is an integer, 12.0, 5. and 1e3 are reals, and twenty nines become the
// real 1e20 because no 64-bit integer can hold them.
TEST(EngineDataParse, Values) {
  struct Case {
    std::string_view text;
    V want;
  } cases[] = {
      {"<< >>", V::dict()},
      {"[ ]", V::array()},
      {"[]", V::array()},
      {"()", V::string("")},
      {"(\xFE\xFF)", V::string("")},
      {"(\xFE\xFF\x00H\x00i)"sv, V::string("Hi")},
      {"(\xE9)", V::string("\xC3\xA9")},                      // ISO 8859-1
      {"(\xFF\xFE)", V::string("\xC3\xBF\xC3\xBE")},          // only FE FF marks UTF-16
      {std::string_view("(\x00" "A)", 4), V::string(std::string("\0A", 2))},
      {"(\xFE\xFF\xD8\x00)"sv, V::string("\xEF\xBF\xBD")},     // unpaired surrogate
      {"(a\\)b\\\\c\\n)", V::string("a)b\\cn")},
      {"(a(b)", V::string("a(b")},
      {"12", V::of_integer(12)},
      {"+5", V::of_integer(5)},
      {"-7", V::of_integer(-7)},
      {"12.0", V::of_real(12)},
      {".5", V::of_real(0.5)},
      {"5.", V::of_real(5)},
      {"1e3", V::of_real(1000)},
      {"99999999999999999999", V::of_real(1e20)},
      {"Infinity", V::of_real(INFINITY)},
      {"true", V::of_bool(true)},
      {"false", V::of_bool(false)},
      {"/ ", V::name("")},
      {"/a/b", V::name("a")},
      {"1 garbage", V::of_integer(1)},
      {"\x00\t\r\n 3"sv, V::of_integer(3)},
  };
  for (const Case& c : cases) {
    const auto got = parse(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // NaN does not equal itself, so the comparison used for the table could not accept it; kind and
  // value are checked apart.
  const auto nan = parse("nan");
  ASSERT_TRUE(nan);
  EXPECT_EQ(nan->kind, Kind::Real);
  EXPECT_TRUE(std::isnan(nan->real));
}

// Siblings and cousins at one depth each keep their own members, and strings decode the same with or
// without an escape among their bytes.
TEST(EngineDataParse, NestedSiblingsAndEncodings) {
  V inner_a = V::dict();
  engine_data_set(inner_a, "B", V::of_integer(1));
  V inner_c = V::dict();
  engine_data_set(inner_c, "D", V::array({V::of_integer(2), V::array({V::of_integer(3)})}));
  V outer = V::dict();
  engine_data_set(outer, "A", inner_a);
  engine_data_set(outer, "C", inner_c);
  engine_data_set(outer, "E", V::of_integer(4));
  struct Case {
    std::string_view text;
    V want;
  } cases[] = {
      {"<< /A << /B 1 >> /C << /D [ 2 [ 3 ] ] >> /E 4 >>", outer},
      {"[ [ 1 2 ] [ ] [ 3 ] 4 ]", V::array({V::array({V::of_integer(1), V::of_integer(2)}), V::array(),
                                             V::array({V::of_integer(3)}), V::of_integer(4)})},
      {"[ << /A 1 >> << >> << /B 2 /B 3 >> ]",
       V::array({[] { V d = V::dict(); d.entries.push_back({"A", V::of_integer(1)}); return d; }(), V::dict(),
                 [] {
                   // engine_data_set would replace the first B, so the repeated key has to be
                   // pushed straight into entries.
                   V d = V::dict();
                   d.entries.push_back({"B", V::of_integer(2)});
                   d.entries.push_back({"B", V::of_integer(3)});
                   return d;
                 }()})},
      {"(\xFE\xFF\x00\xE9\x20\xAC\xD8\x3D\xDE\x00)"sv, V::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
      {"(\xFE\xFF\x00" "a\x00\\)\x20\xAC)"sv, V::string("a)\xE2\x82\xAC")},
      {"/N\xC3\xA9", V::name("N\xC3\xA9")},
      {"/N\xFF", V::name("N\xEF\xBF\xBD")},
  };
  // UTF-16 input comes back as UTF-8: D8 3D DE 00 is one surrogate pair, U+1F600, and gives F0 9F
  // 98 80. In the escaped case the backslash stands between the two bytes of one unit, 00 and ),
  // so escapes must be removed before bytes are paired. A name byte that is not valid UTF-8
  // becomes U+FFFD.
  for (const Case& c : cases) {
    const auto got = parse(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(EngineDataParse, KeysAndDuplicates) {
  // No white space is needed where a delimiter starts the next token, so 1/A ends the number and
  // opens a new key.
  const auto d = parse("<</A 1/A 2 /B[1]/C(x)/D<<>>/E/n>>");
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->entries.size(), 6u);
  EXPECT_EQ(d->entries[0], (EngineDataEntry{"A", V::of_integer(1)}));
  EXPECT_EQ(d->entries[1], (EngineDataEntry{"A", V::of_integer(2)}));
  // Parsing keeps both A entries in file order, and a lookup by path answers with the first, here
  // 1.
  const std::string_view a[] = {"A"};
  EXPECT_EQ(*engine_data_get_path(*d, a), V::of_integer(1));
  EXPECT_EQ(d->entries[2].value, V::array({V::of_integer(1)}));
  EXPECT_EQ(d->entries[3].value, V::string("x"));
  EXPECT_EQ(d->entries[4].value, V::dict());
  EXPECT_EQ(d->entries[5].value, V::name("n"));
}

// The offset tells where reading stopped, which is not always the faulty byte. In "<< /A >>" the
// value is missing and the count stands at 7, one past the > at byte 6, while "expected key"
// points at the offending byte 3 itself. Tokens are judged once read to their end, so abc fails at
// 3 and 1.2.3 at 5.
TEST(EngineDataParse, Errors) {
  struct Case {
    std::string_view text;
    const char* want;
  } cases[] = {
      {"", "unexpected end at byte 0"},
      {"   ", "unexpected end at byte 3"},
      {"<< /A >>", "unexpected byte at byte 7"},
      {"<4142>", "unexpected byte at byte 1"},
      {"<< 1 >>", "expected key at byte 3"},
      {"[1 2", "unterminated array at byte 4"},
      {"<< /A 1", "unterminated dictionary at byte 7"},
      {"(abc", "unterminated string at byte 4"},
      {"(ab\\", "unterminated string at byte 5"},  // one past the end
      {"-", "bad token at byte 1"},
      {"abc", "bad token at byte 3"},
      {"TRUE", "bad number at byte 4"},  // it holds an E, so it is read as a number
      {"+-5", "bad token at byte 3"},
      {"1.2.3", "bad number at byte 5"},
      {"none", "bad number at byte 4"},
      {"]", "unexpected byte at byte 1"},
      {"\xFF\xFE", "unexpected byte at byte 3"},
  };
  for (const Case& c : cases) {
    const auto got = parse(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.want) << c.text;
  }
}

TEST(EngineDataParse, NestingLimit) {
  const auto nested = [](int n) { return std::string(size_t(n), '[') + std::string(size_t(n), ']'); };
  EXPECT_TRUE(parse(nested(65)));
  // The sixty-sixth bracket is the first one refused; counted from 0 it sits at byte 65, the
  // offset in the message.
  const auto deep = parse(nested(66));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "nesting too deep at byte 65");
}

// A body is the inside of a dictionary without its marks. The end of the input closes it, but a
// key without a value or an open array is still an error, and a >> in the input closes it early.
TEST(EngineDataParse, Body) {
  const auto body = parse_engine_data_body(bytes("/A 1 /B (x)"));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->entries.size(), 2u);
  EXPECT_FALSE(parse_engine_data_body(bytes("/A")));
  EXPECT_FALSE(parse_engine_data_body(bytes("/A [")));
  EXPECT_TRUE(parse_engine_data_body(bytes(">> trailing")));  // bytes after the value are not read
}

TEST(EngineDataWrite, Reals) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0.1, ".1"},        {-1.5, "-1.5"},        {100, "100.0"},         {0.0000025, "0.0"},
      {-0.0000025, "-0.0"}, {0.000006, ".00001"}, {INFINITY, "0.0"},      {NAN, "0.0"},
      {12, "12.0"},        {-3, "-3.0"},          {0.0, "0.0"},           {-0.0, "-0.0"},
      {12.25, "12.25"},    {1e15, "1000000000000000."}, {1234567.000004, "1234567."}, {-0.25, "-.25"},
      {0.5, ".5"},         {0.00001, ".00001"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_data_real_text(c.v), c.want) << c.v;
}

TEST(EngineDataWrite, Layout) {
  V inner = V::dict();
  engine_data_set(inner, "C", V::array({V::of_real(0.5), V::of_real(1)}));
  V root = V::dict();
  engine_data_set(root, "A", V::of_integer(1));
  engine_data_set(root, "B", inner);
  // An array of plain values stays on one line, while a dictionary as a value moves to its own
  // line below the key.
  EXPECT_EQ(written(root), "<<\n\t/A 1\n\t/B\n\t<<\n\t\t/C [ .5 1.0 ]\n\t>>\n>>");
  const std::vector<uint8_t> doc = write_engine_data(root);
  EXPECT_EQ(std::string(doc.begin(), doc.begin() + 7), "\n\n<<\n\t/");
  EXPECT_EQ(doc.back(), '\n');

  // A dictionary inside an array forces the array onto several lines, with its elements at the tab
  // level of the brackets.
  V k = V::dict();
  engine_data_set(k, "K", V::array({V::dict()}));
  EXPECT_EQ(written(k), "<<\n\t/K\n\t[\n\t<<\n\t>>\n\t]\n>>");
  EXPECT_EQ(written(V::array()), "[ ]");
  EXPECT_EQ(written(V::array({V::of_integer(1), V::of_integer(2), V::of_integer(3)})), "[ 1 2 3 ]");
  EXPECT_EQ(written(V::dict(), 2), "<<\n\t\t>>");
  // Strings are written as UTF-16 with the FE FF mark, even when empty. Escaping works on bytes
  // and not on characters: U+5C00 has the high byte 5C, a backslash, which must be doubled or the
  // parser would drop it.
  EXPECT_EQ(written(V::string("")), "(\xFE\xFF)");
  EXPECT_EQ(written(V::string("a)b")), std::string("(\xFE\xFF\x00" "a\x00\\)\x00" "b)", 11));
  EXPECT_EQ(written(V::string("\xE5\xB0\x80")), std::string("(\xFE\xFF\\\\\x00)", 7));  // U+5C00
  EXPECT_EQ(written(V::string("\xF0\x9F\x98\x80")), "(\xFE\xFF\xD8\x3D\xDE\x00)"sv);     // a surrogate pair
  EXPECT_EQ(written(V::name("Name")), "/Name");
  EXPECT_EQ(written(V::of_bool(false)), "false");
  EXPECT_EQ(written(V::of_integer(-7)), "-7");
}

// The sample mixes what could be lost on the way: a carriage return, a non-Latin-1 character,
// escaped bytes, a nested array, and reals such as 0.25 and -12.5 that fit in five decimals.
TEST(EngineDataWrite, RoundTrip) {
  V root = new_engine_data_document();
  V editor = V::dict();
  engine_data_set(editor, "Text", V::string("Hi\r\xE2\x82\xAC (x) \\"));
  engine_data_set(root.entries[0].value, "Editor", editor);
  engine_data_set(root.entries[0].value, "Runs", V::array({V::of_integer(3), V::of_real(0.25), V::of_bool(true)}));
  engine_data_set(root.entries[1].value, "Fonts",
                  V::array({V::dict(), V::array({V::name("Inter-Regular"), V::of_real(-12.5)})}));
  const auto back = parse_engine_data(write_engine_data(root));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, root);
}

// Setting an existing key replaces its value in place, so Editor stays second between First and
// Last. Setting a key on an array changes nothing.
TEST(EngineDataTree, SetAndPath) {
  V d = V::dict();
  engine_data_set(d, "First", V::of_integer(1));
  engine_data_set(d, "Editor", V::of_integer(2));
  engine_data_set(d, "Last", V::of_integer(3));
  engine_data_set(d, "Editor", V::string("new"));
  ASSERT_EQ(d.entries.size(), 3u);
  EXPECT_EQ(d.entries[1], (EngineDataEntry{"Editor", V::string("new")}));
  V array = V::array({V::of_integer(1)});
  engine_data_set(array, "Editor", V::of_integer(2));
  EXPECT_EQ(array, V::array({V::of_integer(1)}));

  const V skeleton = new_engine_data_document();
  ASSERT_EQ(skeleton.entries.size(), 2u);
  EXPECT_EQ(skeleton.entries[0].key, "EngineDict");
  EXPECT_EQ(skeleton.entries[1].key, "ResourceDict");
  const std::string_view deep[] = {"EngineDict", "Editor", "Text"};
  EXPECT_EQ(engine_data_get_path(skeleton, deep), nullptr);
  const std::string_view top[] = {"EngineDict"};
  ASSERT_NE(engine_data_get_path(skeleton, top), nullptr);
  EXPECT_EQ(*engine_data_get_path(skeleton, top), V::dict());
  // An empty path returns the address of the root itself, while a missing step gives a null
  // pointer, so callers must check before they dereference.
  EXPECT_EQ(engine_data_get_path(skeleton, {}), &skeleton);
}

}  // namespace
}  // namespace qv::text::engine_data_test
