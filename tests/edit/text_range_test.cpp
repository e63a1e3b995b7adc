// Character offsets and the "range" parameter of the type commands as bytes of UTF-8 text.
#include "edit/text_range.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace qv::edit::text_range_test {
namespace {

using nlohmann::json;

TEST(TextRange, CharacterAndByteOffsets) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1, 2, 3 and 4 bytes
  EXPECT_EQ(char_offset_of_byte(text, 10), 4u);
  EXPECT_EQ(char_offset_of_byte(text, 99), 4u);
  EXPECT_EQ(char_offset_of_byte(text, 3), 2u);
  EXPECT_EQ(byte_offset_of_char(text, 2), 3u);
  EXPECT_EQ(byte_offset_of_char(text, 3), 6u);
  EXPECT_EQ(byte_offset_of_char(text, 9), 10u);
  // A stray continuation byte never becomes a place to cut.
  EXPECT_EQ(byte_offset_of_char("\x80" "ab", 1), 2u);
}

TEST(TextRange, RangeParameter) {
  const std::string ten = "Hello worl";
  struct Case {
    json params;
    ByteSpan bytes;
  };
  const Case cases[] = {
      {{{"range", {2, 5}}}, {2, 5}},
      {{{"range", {5, 2}}}, {2, 5}},                    // either order
      {{{"range", {3}}}, {0, 10}},                      // not two elements: the whole text
      {{{"range", {1, 2, 3}}}, {0, 10}},
      {{{"range", {3, -1}}}, {3, 3}},                   // a bad end is the start
      {{{"range", json::parse("[2.0, 4]")}}, {0, 4}},   // 2.0 is no integer: the start is 0
      {{{"range", {0, 1000}}}, {0, 10}},
      {{{"range", {4, "x"}}}, {4, 4}},
      {{{"range", "all"}}, {0, 10}},
      {json::array({1, 2}), {0, 10}},                   // parameters that are no object
      {json::object(), {0, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(text_range_from_args(ten, c.params), c.bytes) << c.params.dump();
  EXPECT_EQ(text_range_from_args("a\xC3\xA9\xE2\x82\xAC", json{{"range", {1, 2}}}), (ByteSpan{1, 3}));
}

}  // namespace
}  // namespace qv::edit::text_range_test
