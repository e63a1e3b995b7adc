// Grey tiles in JSON: the base64 form written, both data forms read, and the refusals with their texts.
#include "paint/gray_tile_json.hpp"

#include <gtest/gtest.h>

#include "base/json_text.hpp"

namespace qv::paint::gray_tile_json_test {
namespace {

using nlohmann::json;

// The samples 1 and 258 are the bytes 01 00 02 01. The first three become "AQAC" and the last one
// "AQ==", so the expected text fixes both the byte order and the padding.
TEST(GrayTileJson, WritesBase64OfLittleEndianSamplesAndReadsItBack) {
  const GrayTile tile{2, 1, {1, 258}};
  const json value = gray_tile_to_value("sampled", tile);
  EXPECT_EQ(value, (json{{"sampled", {{"width", 2}, {"height", 1}, {"data", "AQACAQ=="}}}}));
  std::string text;
  gray_tile_to_json_text(text, "tile", tile);
  // Comparing text also fixes the member order, width, height, data, which the comparison of
  // parsed values above cannot see.
  EXPECT_EQ(text, R"({"tile":{"width":2,"height":1,"data":"AQACAQ=="}})");
  // Two bytes are three characters and one pad; no samples, no characters.
  struct Case {
    GrayTile tile;
    const char* text;
  };
  // 1234 is 0x04D2, written as D2 04, which gives "0gQ=". Three samples are six bytes and fill
  // eight characters without a pad.
  const Case cases[] = {
      {GrayTile{1, 1, {1234}}, R"({"tile":{"width":1,"height":1,"data":"0gQ="}})"},
      {GrayTile{0, 0, {}}, R"({"tile":{"width":0,"height":0,"data":""}})"},
      {GrayTile{3, 1, {1, 2, 3}}, R"({"tile":{"width":3,"height":1,"data":"AQACAAMA"}})"},
  };
  for (const Case& c : cases) {
    // Starting with a bracket shows that the writer appends to the string and keeps what is
    // already there.
    std::string out = "[";
    gray_tile_to_json_text(out, "tile", c.tile);
    EXPECT_EQ(out, std::string("[") + c.text);
  }
  for (const GrayTile& t : {tile, GrayTile{3, 2, {0, 65535, 7, 8, 9, 40000}}, GrayTile{1, 1, {12345}}}) {
    // gray_tile_form gives the object without the outer key that the two writers above put around
    // it, which is the shape the reader takes.
    auto back = gray_tile_from_value(gray_tile_form(t));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, t);
  }
}

// Both readers: the value reader on the parsed value, the text reader on the node tree of the same text.
struct Read {
  base::expected<GrayTile, std::string> from_value;
  base::expected<GrayTile, base::JsonTextError> from_text;
};
// EXPECT_TRUE does not stop the test, so a text that fails to parse is replaced by a null value
// and an empty node instead of reading an expected that holds no value.
Read read_both(std::string_view text) {
  auto value = base::parse_json_text(text);
  auto nodes = base::parse_json_nodes(text);
  EXPECT_TRUE(value && nodes) << text;
  return {gray_tile_from_value(value ? *value : json()),
          gray_tile_from_json_text(nodes ? *nodes : base::JsonNode{})};
}

TEST(GrayTileJson, AcceptedInputForms) {
  struct Case {
    const char* text;
    GrayTile tile;
  };
  // An array gives width, height and data by position, while an object may list them in any order
  // and carry unknown members. Whitespace inside base64 is skipped. Number samples are clamped to
  // 0..1, scaled by 65535 and rounded: 0.5 gives 32767.5 and so 32768, 0.25 gives 16383.75 and so
  // 16384, and 2 and -1 become 65535 and 0.
  const Case cases[] = {
      {R"([2, 1, "AQACAQ=="])", {2, 1, {1, 258}}},
      {R"({"data": "AQACAQ==", "height": 1, "width": 2})", {2, 1, {1, 258}}},
      {R"({"width": 1, "height": 1, "data": "AQAC"})", {1, 1, {1}}},  // an odd last byte is dropped
      {R"({"width": 2, "height": 1, "data": "AQ\nAC AQ=="})", {2, 1, {1, 258}}},
      {R"({"width": 5, "height": 1, "data": [0, 0.5, 1, 2, -1], "depth": {"x": [8]}})",
       {5, 1, {0, 32768, 65535, 65535, 0}}},
      {R"({"width": 2, "height": 1, "data": [0.25, 1e-9]})", {2, 1, {16384, 0}}},
  };
  for (const Case& c : cases) {
    const Read r = read_both(c.text);
    ASSERT_TRUE(r.from_value.has_value()) << c.text << ": " << r.from_value.error();
    EXPECT_EQ(*r.from_value, c.tile) << c.text;
    ASSERT_TRUE(r.from_text.has_value()) << c.text << ": " << r.from_text.error().text();
    EXPECT_EQ(*r.from_text, c.tile) << c.text;
  }
}

TEST(GrayTileJson, RefusalsAndTheirTexts) {
  struct Case {
    const char* text;
    const char* error;
    // Null means that the text reader gives the same message as the value reader. A null error
    // skips the value reader's check, so a case must set at least one of the two.
    const char* text_error;  // where the text reader says otherwise (it sees what a parsed value has lost)
  };
  // A size of 0×5 is refused although its product matches the zero samples. The 65536×65537 case
  // gets the sample count message, not the one about tip bounds, so the count is checked first.
  const Case cases[] = {
      {R"({"width": 0, "height": 5, "data": ""})", "tile data has 0 samples, expected 0×5", nullptr},
      {R"({"width": 2, "height": 2, "data": "AQACAQ=="})", "tile data has 2 samples, expected 2×2", nullptr},
      {R"({"width": 65536, "height": 65537, "data": "AQAC"})", "tile data has 1 samples, expected 65536×65537",
       nullptr},
      {R"({"width": 1, "height": 1, "data": "A*=="})", "invalid base64 in tile data", nullptr},
      {R"({"width": 1, "height": 1, "data": null})", "data did not match any variant of untagged enum DataIn", nullptr},
      {R"({"width": 1, "height": 1, "data": {}})", "data did not match any variant of untagged enum DataIn", nullptr},
      {R"({"width": 1, "height": 1, "data": [1, "x"]})", "data did not match any variant of untagged enum DataIn",
       nullptr},
      {R"({"width": 1, "height": 1})", "missing field `data`", nullptr},
      {R"({"height": 1})", "missing field `width`", nullptr},
      {R"([2, 1])", "invalid length 2, expected struct GrayTileIn with 3 elements", nullptr},
      {R"([2, 1, "AQACAQ==", 0])", "invalid length 4, expected fewer elements in array", "trailing characters"},
      {R"({"width": 2, "width": 2, "height": 1, "data": "AQACAQ=="})", nullptr, "duplicate field `width`"},
      {R"({"width": 2.0, "height": 1, "data": "AQACAQ=="})", "invalid type: floating point `2.0`, expected u32",
       nullptr},
      {R"({"width": 1, "height": "1", "data": "AQAC"})", "invalid type: string \"1\", expected u32", nullptr},
      {R"({"width": [1], "height": 1, "data": "AQAC"})", "invalid type: sequence, expected u32", nullptr},
      {R"({"width": -1, "height": 1, "data": "AQACAQ=="})", "invalid value: integer `-1`, expected u32", nullptr},
      {R"({"width": 4294967296, "height": 1, "data": ""})", "invalid value: integer `4294967296`, expected u32",
       nullptr},
      {R"("round")", "invalid type: string \"round\", expected struct GrayTileIn", nullptr},
  };
  for (const Case& c : cases) {
    const Read r = read_both(c.text);
    if (c.error) {
      ASSERT_FALSE(r.from_value.has_value()) << c.text;
      EXPECT_EQ(r.from_value.error(), c.error) << c.text;
    }
    ASSERT_FALSE(r.from_text.has_value()) << c.text;
    // Only the message is compared here; text() would add the line and column.
    EXPECT_EQ(r.from_text.error().message, c.text_error ? c.text_error : c.error) << c.text;
  }
}

TEST(GrayTileJson, TextReaderPlacesItsErrorsAndReadsWhatTheWriterWrote) {
  const GrayTile tile{3, 2, {0, 65535, 7, 8, 9, 40000}};
  std::string text;
  gray_tile_to_json_text(text, "sampled", tile);
  auto nodes = base::parse_json_nodes(text);
  // The writer wraps the tile in an object under its key, so the tile itself is the value of the
  // single member. The size is read only if parsing succeeded.
  ASSERT_TRUE(nodes && nodes->members.size() == 1);
  auto back = gray_tile_from_json_text(nodes->members[0].value);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, tile);

  struct Case {
    const char* text;
    const char* error;
  };
  // Lines and columns count from 1. In the first case the second line starts with a space, so
  // "height" takes columns 2 to 9 and -3 ends at 13. A string ends at its closing quote, column 14
  // in the second case.
  const Case cases[] = {
      // The bad value is named where it ends; a tile that does not add up where its object ends.
      {"{\"width\": 1,\n \"height\": -3, \"data\": \"\"}", "invalid value: integer `-3`, expected u32 at line 2 column 13"},
      {"{\"width\": 1, \"height\": 1,\n\"data\": \"A*==\"}", "invalid base64 in tile data at line 2 column 14"},
      {"{\"width\": 1, \"height\": 2,\n\"data\": \"AQAC\"\n}", "tile data has 1 samples, expected 1×2 at line 3 column 1"},
      {"[1, 1, \"AQAC\",\n  7]", "trailing characters at line 2 column 3"},
  };
  for (const Case& c : cases) {
    auto nodes = base::parse_json_nodes(c.text);
    ASSERT_TRUE(nodes.has_value()) << c.text;
    auto read = gray_tile_from_json_text(*nodes);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().text(), c.error);
  }
}

}  // namespace
}  // namespace qv::paint::gray_tile_json_test

namespace qv::paint::gray_tile_json_test {
namespace {

TEST(GrayTileJson, DataInForms) {
  using F = std::vector<float>;
  // This step only tells a string from a list of numbers. Text that is not base64 passes here and
  // fails later, when the tile is built, and 2 and -1 stay unclamped.
  EXPECT_EQ(tile_data_from_value("AAAA").value(), DataIn{std::string("AAAA")});
  EXPECT_EQ(tile_data_from_value("!not base64").value(), DataIn{std::string("!not base64")});
  EXPECT_EQ(tile_data_from_value(nlohmann::json::parse("[0, 0.5, 1]")).value(), (DataIn{F{0, 0.5f, 1}}));
  EXPECT_EQ(tile_data_from_value(nlohmann::json::parse("[2, -1]")).value(), (DataIn{F{2, -1}}));
  EXPECT_EQ(tile_data_from_value(nlohmann::json::array()).value(), DataIn{F{}});
  // A number no 32-bit float holds is refused like any other non-sample.
  for (const char* text : {R"([0, "1"])", "[null]", R"({"b64": "AAAA"})", "7", "null", "[1e39]"}) {
    auto v = tile_data_from_value(nlohmann::json::parse(text));
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error(), "data did not match any variant of untagged enum DataIn");
    auto t = json_parse_tile_data(text);
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error().message, "data did not match any variant of untagged enum DataIn");
  }
  // A list that breaks off is reported as a syntax error, not as data of the wrong kind. The
  // leading space is skipped.
  EXPECT_EQ(json_parse_tile_data(" [1, 2").error().message, "EOF while parsing a list");
}

// A parsed object is read in key order: "data" before "height" before "width"; presence comes before
// decoding.
TEST(GrayTileJson, ValueReaderMemberOrder) {
  // In the first two cases width is bad too, but the member read earlier is the one reported. The
  // third lacks both height and data and names height, so absent members are looked for in the
  // order width, height, data. In the fourth, the missing width is reported ahead of the bad
  // base64.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"width": -1, "height": 1, "data": true})", "data did not match any variant of untagged enum DataIn"},
      {R"({"width": -1, "height": 1.5, "data": "AAAA"})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"width": 1})", "missing field `height`"},
      {R"({"height": 1, "data": "!!!!"})", "missing field `width`"},
  };
  for (const auto& [text, message] : cases)
    EXPECT_EQ(gray_tile_from_value(nlohmann::json::parse(text)).error(), message) << text;
  auto t = gray_tile_from_value(nlohmann::json::parse("[4, 1, [0, 0.25, 0.5, 1]]"));
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->data, (std::vector<uint16_t>{0, 16384, 32768, 65535}));
}

TEST(GrayTileJson, MissingPayload) {
  // The cast picks the pointer overload explicitly, since a json value can also be built from
  // nullptr. A null pointer must come back as an error.
  EXPECT_EQ(gray_tile_from_value(static_cast<const nlohmann::json*>(nullptr)).error(),
            "invalid type: unit variant, expected newtype variant");
}

// A tile past the tip files' bounds is refused before it reaches a brush, whatever its data.
TEST(GrayTileJson, RefusesTilesPastTheTipBounds) {
  // The list has exactly 16385 samples, matching 16385 x 1 and 1 x 16385. The sample count
  // therefore passes, and the refusal can only come from the side length.
  const std::string zeros = nlohmann::json(std::vector<int>(16385, 0)).dump();
  const std::pair<std::string, const char*> cases[] = {
      {R"({"width": 16385, "height": 1, "data": )" + zeros + "}", "brush tip size out of range: 16385 x 1"},
      {R"({"width": 1, "height": 16385, "data": )" + zeros + "}", "brush tip size out of range: 1 x 16385"},
  };
  for (const auto& [text, message] : cases) {
    auto v = gray_tile_from_value(nlohmann::json::parse(text));
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error(), message);
    // The text reader must refuse the same tile with the same message, so neither way in gets
    // around the bound.
    auto nodes = base::parse_json_nodes(text);
    ASSERT_TRUE(nodes);
    auto t = gray_tile_from_json_text(*nodes);
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error().message, message);
  }
}

}  // namespace
}  // namespace qv::paint::gray_tile_json_test
