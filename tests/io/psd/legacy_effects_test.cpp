/*
 * Assembles legacy effects blocks byte by byte and checks the effects that
 * read_legacy_effects_block() makes of them. Field bytes are placed by record offset, wrapped in a
 * signed and sized header, then joined behind a record count. Well-formed blocks must give items
 * in record order with unknown keys skipped, while structural damage must give no result at all. A
 * last test feeds the same reader with bytes produced by psd-tools, so the layout is not checked
 * only against these helpers.
 */
#include "io/psd/legacy_effects.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "psd/oracle_tools.hpp"

namespace qv::io::psd_legacy_effects_test {
namespace {

using Bytes = std::vector<uint8_t>;

// One record: "8BIM", the key, the size, then `data` (which starts with the data version).
Bytes record(std::string_view key, Bytes data) {
  // `key` must be four characters long, or the 12-byte header that data_of() assumes would shift.
  Bytes out{'8', 'B', 'I', 'M'};
  out.insert(out.end(), key.begin(), key.end());
  const uint32_t n = uint32_t(data.size());
  // The size is big-endian and counts only the data, not the header: a 53-byte shadow record
  // stores 41, as 0, 0, 0, 41.
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(n >> s));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// `count` is passed apart from the records so that a test can declare more records than it
// supplies.
Bytes block(uint16_t count, std::initializer_list<Bytes> records) {
  Bytes out{0, 0, uint8_t(count >> 8), uint8_t(count)};
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// Record data laid out by offsets from the record's start (12 header bytes come first).
Bytes data_of(size_t record_length, std::initializer_list<std::pair<size_t, Bytes>> fields) {
  // Offsets must be at least 12 and each field must end within `record_length`, as the copy does
  // no bounds check. Offset 16 lands at d[4], and bytes not named stay zero.
  Bytes d(record_length - 12, 0);
  for (const auto& [at, bytes] : fields) std::copy(bytes.begin(), bytes.end(), d.begin() + long(at - 12));
  return d;
}

// Sizes are signed 16.16 fixed point: 0x00058000 is 5 + 32768/65536 = 5.5, and 0xFFFF0000 is -1.
// Colour channels take two bytes each, and the nonzero low bytes 0x12, 0x34 and 0xFF must be
// ignored, leaving 1, 51/255 = 0.2 and 0. `blend` needs four characters to fill offsets 46 to 49,
// ahead of the enabled flag, the global light flag and the opacity.
Bytes shadow_data(std::string_view blend) {
  return data_of(53, {{16, {0x00, 0x05, 0x80, 0x00}},  // size 5.5
                      {24, {0xFF, 0xFF, 0x00, 0x00}},  // angle -1
                      {28, {0x00, 0x0A, 0x00, 0x00}},  // distance 10
                      {34, {0xFF, 0x12, 0x33, 0x34, 0x00, 0xFF}},
                      {46, Bytes(blend.begin(), blend.end())},
                      {50, {1, 0, 51}}});
}

TEST(PsdLegacyEffects, ReadsKnownRecordsAndSkipsTheRest) {
  // The odd length of 7 matters: records follow each other without padding, so a reader that
  // rounded the size up would miss the next signature.
  const Bytes other = record("bevl", Bytes(7, 9));
  const auto read = read_legacy_effects_block(block(3, {other, record("dsdw", shadow_data("mul ")), other}));
  ASSERT_TRUE(read && read->items.size() == 1);
  EXPECT_TRUE(read->enabled);
  const auto& s = std::get<doc::DropShadow>(read->items[0]);
  EXPECT_EQ(s.size, 5.5f);
  EXPECT_EQ(s.angle, -1.0f);
  EXPECT_EQ(s.distance, 10.0f);
  EXPECT_EQ(s.color, (color::Color{raster::ColorMode::Rgb, {1, 0.2f, 0, 0}, 1.0f}));
  EXPECT_EQ(s.common, (doc::FxCommon{true, color::BlendMode::Multiply, 0.2f}));
  EXPECT_FALSE(s.use_global_light);
  EXPECT_TRUE(s.knocks_out);
  EXPECT_EQ(s.spread, 0.0f);

  const auto inner = read_legacy_effects_block(block(1, {record("isdw", shadow_data("scrn"))}));
  ASSERT_TRUE(inner && inner->items.size() == 1);
  // The payload differs from the drop shadow's only in its blend key, so `knocks_out` follows from
  // the record type and not from a stored byte.
  EXPECT_FALSE(std::get<doc::InnerShadow>(inner->items[0]).knocks_out);
  EXPECT_EQ(std::get<doc::InnerShadow>(inner->items[0]).common.blend, color::BlendMode::Screen);

  // Both glow keys share this layout, with the enabled flag at 42 and the opacity at 43.
  const Bytes glow = data_of(
      44, {{16, {0, 2, 0, 0}}, {26, {0, 0, 0xFF, 0, 0, 0}}, {38, {'x', 'x', 'x', 'x'}}, {42, {1, 255}}});
  // Here the opacity comes before the enabled flag, the reverse of the shadow and glow records.
  // The values 0 and 1 expose a swap, which would read as disabled with opacity 1/255.
  const Bytes fill = data_of(36, {{20, {'d', 'i', 'f', 'f'}}, {26, {0, 0, 0, 0, 0xFF, 0}}, {34, {0, 1}}});
  const auto rest =
      read_legacy_effects_block(block(3, {record("oglw", glow), record("iglw", glow), record("sofi", fill)}));
  ASSERT_TRUE(rest && rest->items.size() == 3);
  const auto& outer = std::get<doc::OuterGlow>(rest->items[0]);
  EXPECT_EQ(outer.common, (doc::FxCommon{true, color::BlendMode::Normal, 1.0f}));  // "xxxx" is no mode
  EXPECT_EQ(outer.size, 2.0f);
  EXPECT_EQ(outer.paint,
            vector::FxPaint(vector::FxPaint::Color{{raster::ColorMode::Rgb, {0, 1, 0, 0}, 1.0f}}));
  EXPECT_EQ(outer.range, 0.5f);
  EXPECT_EQ(outer.source, doc::GlowSource::Edge);
  EXPECT_EQ(std::get<doc::InnerGlow>(rest->items[1]).source, doc::GlowSource::Edge);
  const auto& overlay = std::get<doc::ColorOverlay>(rest->items[2]);
  EXPECT_EQ(overlay.common, (doc::FxCommon{true, color::BlendMode::Difference, 0.0f}));
  EXPECT_EQ(overlay.color.c, (std::array<float, 4>{0, 0, 1, 0}));

  // A count of zero is valid and gives an empty item list, as distinct from the empty optional
  // returned for a damaged block.
  const auto none = read_legacy_effects_block(block(0, {}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->items.empty());
}

TEST(PsdLegacyEffects, StructuralFaultsDiscardTheWholeBlock) {
  const Bytes good = record("dsdw", shadow_data("norm"));
  Bytes unsigned_record = good;
  unsigned_record[0] = 'X';
  Bytes short_shadow = record("dsdw", Bytes(40, 0));  // 52 bytes, one short of the opacity
  Bytes huge = record("bevl", {});
  // Index 8 is the top byte of the size, so the record claims 0xFF000000 bytes of data while
  // holding none.
  huge[8] = 0xFF;  // a skipped record whose size runs far past the end
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Two cases put a good shadow before the fault, to show that effects already read are not
  // returned on their own. The cut-off cases are short by a single byte: 11 of the 12 header
  // bytes, and 40 of the 41 data bytes declared.
  const Case cases[] = {
      {"under four bytes", {0, 0, 0}},
      {"count above the records", block(2, {good})},
      {"no signature", block(1, {unsigned_record})},
      {"known record too short", block(2, {good, short_shadow})},
      {"header cut off", block(1, {Bytes(good.begin(), good.begin() + 11)})},
      {"fields cut off", block(1, {Bytes(good.begin(), good.end() - 1)})},
      {"size beyond the end, then more", block(2, {huge, good})},
  };
  for (const Case& c : cases) EXPECT_FALSE(read_legacy_effects_block(c.bytes)) << c.name;
  // The huge skipped record is harmless when it is the last one counted.
  EXPECT_TRUE(read_legacy_effects_block(block(2, {good, huge})));
}

// A block psd-tools writes: its 16.16 sizes, high colour bytes, blend keys and flags as we read them.
TEST(PsdLegacyEffectsOracle, ReadsWhatPsdToolsWrites) {
  // Without the external package the test is reported as skipped, not failed.
  if (!psd::test::has_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  const std::string script = std::string(QV_SOURCE_DIR) + "/tests/io/data/psd_tools_effects.py";
  const std::string hex = psd::test::run(fmt::format("{} {} legacy", psd::test::kPython, script));
  Bytes bytes;
  // Two hex digits make one byte. Testing i + 1 leaves out an unpaired last character, such as the
  // newline that ends printed output.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  const auto read = read_legacy_effects_block(bytes);
  ASSERT_TRUE(read && read->items.size() == 3) << hex;
  const auto& shadow = std::get<doc::DropShadow>(read->items[0]);
  EXPECT_EQ(std::tuple(shadow.size, shadow.angle, shadow.distance), std::tuple(5.5f, 120.0f, 10.0f));
  EXPECT_EQ(shadow.color.c, (std::array<float, 4>{1, 128 / 255.0f, 0, 0}));
  EXPECT_EQ(shadow.common, (doc::FxCommon{true, color::BlendMode::Multiply, 191 / 255.0f}));
  // The flag is set in this block and clear in the handmade shadow, so between them the tests
  // cover both values.
  EXPECT_TRUE(shadow.use_global_light);
  const auto& glow = std::get<doc::OuterGlow>(read->items[1]);
  EXPECT_EQ(glow.size, 3.0f);
  EXPECT_EQ(glow.common, (doc::FxCommon{true, color::BlendMode::Screen, 1.0f}));
  EXPECT_EQ(glow.paint,
            vector::FxPaint(vector::FxPaint::Color{{raster::ColorMode::Rgb, {0, 1, 0, 0}, 1.0f}}));
  const auto& fill = std::get<doc::ColorOverlay>(read->items[2]);
  EXPECT_EQ(fill.common, (doc::FxCommon{true, color::BlendMode::Difference, 51 / 255.0f}));
  EXPECT_EQ(fill.color.c, (std::array<float, 4>{0, 0, 1, 0}));
}

}  // namespace
}  // namespace qv::io::psd_legacy_effects_test
