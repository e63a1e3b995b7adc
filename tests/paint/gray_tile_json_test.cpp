// Grey tiles in JSON: the base64 form written, both data forms read, and the refusals with their texts.
#include "paint/gray_tile_json.hpp"

#include <gtest/gtest.h>

namespace qv::paint {
namespace {

using nlohmann::json;

TEST(GrayTileJson, WritesBase64OfLittleEndianSamplesAndReadsItBack) {
  const GrayTile tile{2, 1, {1, 258}};
  const json value = gray_tile_to_value("sampled", tile);
  EXPECT_EQ(value, (json{{"sampled", {{"width", 2}, {"height", 1}, {"data", "AQACAQ=="}}}}));
  std::string text;
  gray_tile_to_json_text(text, "tile", tile);
  EXPECT_EQ(text, R"({"tile":{"width":2,"height":1,"data":"AQACAQ=="}})");
  for (const GrayTile& t : {tile, GrayTile{3, 2, {0, 65535, 7, 8, 9, 40000}}, GrayTile{1, 1, {12345}}}) {
    auto back = gray_tile_from_value(gray_tile_form(t));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, t);
  }
}

TEST(GrayTileJson, AcceptedInputForms) {
  struct Case {
    json value;
    GrayTile tile;
  };
  const Case cases[] = {
      {json::array({2, 1, "AQACAQ=="}), {2, 1, {1, 258}}},
      {{{"width", 1}, {"height", 1}, {"data", "AQAC"}}, {1, 1, {1}}},  // an odd last byte is dropped
      {{{"width", 2}, {"height", 1}, {"data", "AQ\nAC AQ=="}}, {2, 1, {1, 258}}},
      {{{"width", 5}, {"height", 1}, {"data", {0, 0.5, 1, 2, -1}}, {"depth", 8}}, {5, 1, {0, 32768, 65535, 65535, 0}}},
  };
  for (const Case& c : cases) {
    auto tile = gray_tile_from_value(c.value);
    ASSERT_TRUE(tile.has_value()) << c.value.dump() << ": " << tile.error();
    EXPECT_EQ(*tile, c.tile) << c.value.dump();
  }
}

TEST(GrayTileJson, RefusalsAndTheirTexts) {
  struct Case {
    json value;
    const char* error;
  };
  const Case cases[] = {
      {{{"width", 0}, {"height", 5}, {"data", ""}}, "tile data has 0 samples, expected 0×5"},
      {{{"width", 2}, {"height", 2}, {"data", "AQACAQ=="}}, "tile data has 2 samples, expected 2×2"},
      {{{"width", 1}, {"height", 1}, {"data", "A*=="}}, "invalid base64 in tile data"},
      {{{"width", 1}, {"height", 1}, {"data", nullptr}}, "data did not match any variant of untagged enum DataIn"},
      {{{"width", 1}, {"height", 1}, {"data", {1, "x"}}}, "data did not match any variant of untagged enum DataIn"},
      {{{"width", 1}, {"height", 1}}, "missing field `data`"},
      {json::array({2, 1}), "invalid length 2, expected struct GrayTileIn with 3 elements"},
      {json::array({2, 1, "AQACAQ==", 0}), "invalid length 4, expected fewer elements in array"},
      {{{"width", 2.0}, {"height", 1}, {"data", "AQACAQ=="}}, "invalid type: floating point `2.0`, expected u32"},
      {{{"width", -1}, {"height", 1}, {"data", "AQACAQ=="}}, "invalid value: integer `-1`, expected u32"},
      {{{"width", 4294967296}, {"height", 1}, {"data", ""}}, "invalid value: integer `4294967296`, expected u32"},
  };
  for (const Case& c : cases) {
    auto tile = gray_tile_from_value(c.value);
    ASSERT_FALSE(tile.has_value()) << c.value.dump();
    EXPECT_EQ(tile.error(), c.error) << c.value.dump();
  }
}

}  // namespace
}  // namespace qv::paint
