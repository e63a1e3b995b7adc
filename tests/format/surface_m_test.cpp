/*
 * Checks how surface records, made of a pixel format, a default pixel text and a list of tile
 * references, travel between JSON and the program's types. Whole sample records go through the
 * shared form checks first. A table then pairs malformed or odd input with the exact message a
 * read must give, and a last test looks at the values that a read delivers.
 */
#include "format/surface_m.hpp"

#include <gtest/gtest.h>

#include "format/record_checks.hpp"

namespace qv::format::surface_m_test {
namespace {

using test::check_cases;

// Sixty-four filler characters in the place of a hash; reading does not examine them, as the error
// table shows with "ABC" and an empty string.
const std::string kHash(64, 'a');

TEST(SurfaceRecord, RecordForms) {
  test::check_record_forms<TileRefCodec>("{\n  \"tx\": -1,\n  \"ty\": 2147483647,\n  \"hash\": \"" + kHash + "\"\n}");
  // The default text matches the format here: Rgb plus alpha is four samples of two bytes, so
  // eight bytes or 16 hex digits. The tiles cover negative coordinates.
  test::check_record_forms<SurfaceMCodec>(
      "{\n  \"format\": {\n    \"mode\": \"Rgb\",\n    \"sample\": \"U16\",\n    \"alpha\": true\n  },\n"
      "  \"default\": \"0000000000000000\",\n  \"tiles\": [\n    {\n      \"tx\": -1,\n      \"ty\": -1,\n"
      "      \"hash\": \"" + kHash + "\"\n    },\n    {\n      \"tx\": 0,\n      \"ty\": 3,\n      \"hash\": \"" +
      kHash + "\"\n    }\n  ]\n}");
  test::check_record_forms<SurfaceMCodec>(
      "{\n  \"format\": {\n    \"mode\": \"Grayscale\",\n    \"sample\": \"U8\",\n    \"alpha\": false\n  },\n"
      "  \"default\": \"ff\",\n  \"tiles\": []\n}");
}

TEST(SurfaceRecord, ErrorTexts) {
  const std::string fmt = R"({"mode": "Grayscale", "sample": "U8", "alpha": false})";
  // Puts a valid format first, so each row shows only what it varies. The last row repeats the
  // "format" key, and its expected error comes from the second object, which lacks alpha.
  const auto surface = [&](const std::string& rest) { return "{\"format\": " + fmt + ", " + rest + "}"; };
  check_cases<SurfaceMCodec>({
      // The texts are not examined while reading: a wrong-sized default or an upper-case hash reads.
      {surface(R"("default": "ffff", "tiles": [])"), "ok"},
      {surface(R"("default": "F", "tiles": [{"tx": 0, "ty": 0, "hash": "ABC"}])"), "ok"},
      {surface(R"("default": "ff")"), "missing field `tiles`"},
      {surface(R"("default": "ff", "tiles": null)"), "invalid type: null, expected a sequence"},
      {surface(R"("default": 255, "tiles": [])"), "invalid type: integer `255`, expected a string"},
      {surface(R"("default": "ff", "tiles": [{"tx": 1.0, "ty": 0, "hash": ""}])"),
       "invalid type: floating point `1.0`, expected i32"},
      {surface(R"("default": "ff", "tiles": [{"tx": 2147483648, "ty": 0, "hash": ""}])"),
       "invalid value: integer `2147483648`, expected i32"},
      {surface(R"("default": "ff", "tiles": [{"tx": 0, "hash": ""}])"), "missing field `ty`"},
      {surface(R"("default": "ff", "tiles": [[0, 0]])"), "invalid length 2, expected struct TileRef with 3 elements"},
      {surface(R"("default": "ff", "tiles": [[0, 0, "", 1]])"), "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {surface(R"("default": "ff", "tiles": ["tile"])"), "invalid type: string \"tile\", expected struct TileRef"},
      {"[" + fmt + R"(, "ff"])", "invalid length 2, expected struct SurfaceM with 3 elements"},
      {surface(R"("default": "ff", "tiles": [], "format": {"mode": "Rgb", "sample": "U8"})"),
       "missing field `alpha`"},
  });
}

// Members come in another order than the written one, and one tile is positional (tx, ty, hash)
// while the other is keyed. Both spellings must fill the same fields.
TEST(SurfaceRecord, ReadsTheMembers) {
  const nlohmann::json s = nlohmann::json::parse(
      R"({"tiles": [[-1, 5, "h1"], {"hash": "h2", "ty": 0, "tx": 7}], "default": "00ff",
          "format": ["Grayscale", "U8", true]})");
  auto r = SurfaceMCodec::read(base::tree_value(s));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->format, (raster::PixelFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, true}));
  EXPECT_EQ(r->default_pixel, "00ff");
  // Must stop the test on a mismatch, since the lines below index the list.
  ASSERT_EQ(r->tiles.size(), 2u);
  EXPECT_EQ(r->tiles[0].tx, -1);
  EXPECT_EQ(r->tiles[0].ty, 5);
  EXPECT_EQ(r->tiles[0].hash, "h1");
  EXPECT_EQ(r->tiles[1].tx, 7);
  EXPECT_EQ(r->tiles[1].hash, "h2");
}

}  // namespace
}  // namespace qv::format::surface_m_test
