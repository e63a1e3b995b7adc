/*
 * Checks the conversion of stored colour records to display RGB and the reading and writing of
 * per-channel display settings. A colour is a space id with four 16-bit components whose scale
 * depends on the space. A display record wraps such a colour with an opacity percentage and a kind
 * byte, and the kind decides whether a channel's overlay settings or its spot colour are filled.
 * The full block puts a four-byte version before the records, while the records reader takes them
 * without it.
 */
#include "io/psd/color.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qv::io::psd_color_test {
namespace {

// A negative r marks a case with no exact expected colour; the test then checks only that red
// clearly exceeds green.
struct ColorCase {
  const char* what;
  uint16_t space, c1, c2, c3, c4;
  float r, g, b;
  float tolerance;
};

TEST(PsdColorRecord, ConvertsEachSpaceToDisplayRgb) {
  // RGB components divide by 65535, so 13107 gives 0.2. Grey counts ink up to 10000, so 2500 gives
  // 1 - 0.25 = 0.75 and 12000 clamps to black. Lab lightness is in hundredths, so 10000 is L =
  // 100.
  const ColorCase cases[] = {
      {"rgb", 0, 65535, 0, 32768, 0, 1.0f, 0.0f, 32768.0f / 65535.0f, 1e-6f},
      {"hsb read as rgb", 1, 0, 65535, 13107, 999, 0.0f, 1.0f, 0.2f, 1e-6f},
      {"unknown id read as rgb", 42, 13107, 13107, 13107, 0, 0.2f, 0.2f, 0.2f, 1e-6f},
      {"cmyk no ink is white", 2, 65535, 65535, 65535, 65535, 1.0f, 1.0f, 1.0f, 0.02f},
      {"grey above range clamps to black", 8, 12000, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f},
      {"grey zero is white", 8, 0, 0, 0, 0, 1.0f, 1.0f, 1.0f, 0.0f},
      {"grey quarter", 8, 2500, 0, 0, 0, 0.75f, 0.75f, 0.75f, 1e-6f},
      {"lab white", 7, 10000, 0, 0, 0, 1.0f, 1.0f, 1.0f, 0.01f},
      {"lab black", 7, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.01f},
      // a = +60 stored as signed hundredths: a reddish colour, red well above green.
      {"lab signed a", 7, 5000, uint16_t(6000), 0, 0, -1.0f, -1.0f, -1.0f, 0.0f},
  };
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const color::Color got = psd_color_to_color(c.space, c.c1, c.c2, c.c3, c.c4);
    EXPECT_EQ(got.mode, raster::ColorMode::Rgb);
    EXPECT_EQ(got.alpha, 1.0f);
    EXPECT_EQ(got.c[3], 0.0f);
    if (c.r < 0) {
      EXPECT_GT(got.c[0], got.c[1] + 0.2f);
      continue;
    }
    EXPECT_NEAR(got.c[0], c.r, c.tolerance);
    EXPECT_NEAR(got.c[1], c.g, c.tolerance);
    EXPECT_NEAR(got.c[2], c.b, c.tolerance);
  }
}

TEST(PsdColorRecord, NegativeLabComponentsAreSigned) {
  // b = -60 (0xE890) is blue-leaning; read unsigned it would be far past the yellow end.
  const color::Color blue = psd_color_to_color(7, 5000, 0, uint16_t(int16_t(-6000)), 0);
  EXPECT_GT(blue.c[2], blue.c[0] + 0.2f);
}

// Builds one 14-byte record: six big-endian 16-bit values, with the opacity at bytes 10 and 11,
// then the kind at byte 12 and a zero byte. The fourth colour component is fixed at 0.
std::vector<uint8_t> record(uint16_t space, uint16_t c1, uint16_t c2, uint16_t c3, uint16_t opacity,
                            uint8_t kind) {
  std::vector<uint8_t> r;
  for (const uint16_t v : {space, c1, c2, c3, uint16_t(0), opacity}) {
    r.push_back(uint8_t(v >> 8));
    r.push_back(uint8_t(v));
  }
  r.push_back(kind);
  r.push_back(0);
  return r;
}

TEST(PsdDisplayInfo, ReadsKindsAndClampsOpacity) {
  std::vector<uint8_t> bytes;
  // The kinds 0, 1 and 2 stand for selected areas, masked areas and spot. The first opacity, 150
  // percent, must clamp to 1.
  for (const auto& r :
       {record(0, 65535, 0, 0, 150, 0), record(0, 0, 65535, 0, 40, 1), record(0, 0, 0, 65535, 70, 2)})
    bytes.insert(bytes.end(), r.begin(), r.end());
  std::vector<doc::Channel> channels(3);
  ASSERT_EQ(read_display_info_records(bytes, channels), 3u);

  EXPECT_EQ(channels[0].color.c, (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(channels[0].opacity, 1.0f);
  EXPECT_EQ(channels[0].indicates, doc::ChannelIndicates::SelectedAreas);
  EXPECT_FALSE(channels[0].spot);

  EXPECT_EQ(channels[1].color.c, (std::array<float, 4>{0, 1, 0, 0}));
  EXPECT_FLOAT_EQ(channels[1].opacity, 0.4f);
  EXPECT_EQ(channels[1].indicates, doc::ChannelIndicates::MaskedAreas);

  // A spot record sets the spot colour and solidity and leaves the overlay settings alone.
  const doc::Channel untouched;
  // This must stop the test on failure, since the lines below dereference the optional spot.
  ASSERT_TRUE(channels[2].spot);
  EXPECT_EQ(channels[2].spot->color.c, (std::array<float, 4>{0, 0, 1, 0}));
  EXPECT_FLOAT_EQ(channels[2].spot->solidity, 0.7f);
  EXPECT_EQ(channels[2].color, untouched.color);
  EXPECT_EQ(channels[2].opacity, untouched.opacity);
}

TEST(PsdDisplayInfo, AppliesOnlyWholeRecordsUpToTheChannelCount) {
  std::vector<uint8_t> one_and_tail = record(0, 65535, 65535, 65535, 10, 0);
  // 14 bytes of record plus 6 of tail. The 0xFF filler would show up in the second channel if the
  // tail were applied.
  one_and_tail.resize(20, 0xFF);  // a 6-byte tail that is no record
  std::vector<doc::Channel> two(2);
  EXPECT_EQ(read_display_info_records(one_and_tail, two), 1u);
  EXPECT_FLOAT_EQ(two[0].opacity, 0.1f);
  EXPECT_EQ(two[1], doc::Channel{});

  std::vector<uint8_t> two_records = record(0, 0, 0, 0, 20, 1);
  const auto second = record(0, 65535, 0, 0, 90, 0);
  two_records.insert(two_records.end(), second.begin(), second.end());
  std::vector<doc::Channel> one(1);
  // Two whole records but one channel: the count returned is what was applied, and the opacity of
  // 0.2 shows that the second record did not overwrite the first.
  EXPECT_EQ(read_display_info_records(two_records, one), 1u);
  EXPECT_FLOAT_EQ(one[0].opacity, 0.2f);

  // Three bytes are too short to hold the version, so nothing is applied.
  EXPECT_EQ(read_display_info(std::vector<uint8_t>{0, 0, 1}, two), 0u);
  EXPECT_EQ(read_display_info_records({}, two), 0u);
}

TEST(PsdDisplayInfo, WritesAndReadsBack) {
  std::vector<doc::Channel> channels(3);
  channels[0].color = {raster::ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1.0f};
  channels[0].opacity = 0.35f;
  channels[0].indicates = doc::ChannelIndicates::SelectedAreas;
  // A grey colour is written as RGB, so its 0.5 must also turn up in the green component when read
  // back.
  channels[1].color = {raster::ColorMode::Grayscale, {0.5f, 0, 0, 0}, 1.0f};
  channels[1].opacity = 2.0f;  // out of range: written clamped
  // The red of 1.5 is out of range and must read back as 1.
  channels[2].spot = doc::SpotColor{{raster::ColorMode::Rgb, {1.5f, 0, 0.25f, 0}, 1.0f}, 0.8f};

  const std::vector<uint8_t> bytes = write_display_info(channels);
  ASSERT_EQ(bytes.size(), 4 + 3 * kPsdDisplayRecordSize);
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{0, 0, 0, 1}));
  // Offsets count from the end of the four-byte version in steps of 14. The opacity is a
  // big-endian 16-bit value at offset 10, so its low byte is at 11.
  EXPECT_EQ(bytes[4 + 10 + 1], 35);        // opacity as a percentage
  EXPECT_EQ(bytes[4 + 12], 0);             // selected areas
  EXPECT_EQ(bytes[4 + 14 + 10 + 1], 100);  // clamped
  EXPECT_EQ(bytes[4 + 14 + 12], 1);        // masked areas
  EXPECT_EQ(bytes[4 + 28 + 12], 2);        // spot

  std::vector<doc::Channel> back(3);
  ASSERT_EQ(read_display_info(bytes, back), 3u);
  // One 16-bit step is the most that rounding may cost, as components are stored as multiples of
  // 1/65535.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[0].color.c[i], channels[0].color.c[i], 1.0f / 65535);
  EXPECT_FLOAT_EQ(back[0].opacity, 0.35f);
  EXPECT_EQ(back[0].indicates, doc::ChannelIndicates::SelectedAreas);
  EXPECT_NEAR(back[1].color.c[1], 0.5f, 1.0f / 65535);
  EXPECT_EQ(back[1].opacity, 1.0f);
  EXPECT_EQ(back[1].indicates, doc::ChannelIndicates::MaskedAreas);
  ASSERT_TRUE(back[2].spot);
  EXPECT_EQ(back[2].spot->color.c[0], 1.0f);
  EXPECT_NEAR(back[2].spot->color.c[2], 0.25f, 1.0f / 65535);
  EXPECT_FLOAT_EQ(back[2].spot->solidity, 0.8f);
}

}  // namespace
}  // namespace qv::io::psd_color_test

namespace qv::io::psd_color_test {
namespace {

TEST(PsdColorRecord, Rgb255ToUnitClamps) {
  // 127.5 / 255 is exactly 0.5, so fractional input must not be rounded to a whole byte value
  // first. 300 and -5 clamp to the ends of the range.
  EXPECT_EQ(rgb255_to_unit(255, 127.5, 300), (std::array<float, 3>{1.0f, 0.5f, 1.0f}));
  EXPECT_EQ(rgb255_to_unit(-5, 0, 0), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
}

}  // namespace
}  // namespace qv::io::psd_color_test
