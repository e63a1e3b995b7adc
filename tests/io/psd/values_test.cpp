// The small value readers of the block mappings: what counts as a value and what answers nothing.
#include "io/psd/values.hpp"

#include <gtest/gtest.h>

namespace qv::io::psd_values_test {
namespace {

using psd::DescKey;
using psd::DescText;
using psd::DescUnitFloat;
using psd::DescValue;
using psd::Descriptor;

Descriptor with(Descriptor d, std::string_view key, DescValue v) {
  return psd::descriptor_with(std::move(d), key, std::move(v));
}
Descriptor empty() {
  return Descriptor{{}, DescKey::char_id("null"), {}};
}

TEST(PsdValues, BrightnessContrastDescriptor) {
  // Brightness is an int32 and contrast a percent unit float, so both kinds count as numbers here;
  // the unit is dropped and -10.5 stays -10.5.
  auto d = with(with(empty(), "Brgh", {int32_t(25)}), "Cntr", {DescUnitFloat{psd::os_type("#Prc"), -10.5}});
  EXPECT_EQ(brightness_contrast_from_descriptor(d), (doc::BrightnessContrast{25.0f, -10.5f, false}));
  EXPECT_EQ(brightness_contrast_from_descriptor(with(d, "useLegacy", {true})),
            (doc::BrightnessContrast{25.0f, -10.5f, true}));
  // An integer 1 is not a bool, so the flag falls back to false while the two numbers still read.
  EXPECT_FALSE(brightness_contrast_from_descriptor(with(d, "useLegacy", {int32_t(1)}))->legacy);
  // Text holding the character 1 is not parsed as a number, and one unusable value voids the whole
  // result, just as a missing one does.
  auto text_brightness = with(with(empty(), "Brgh", {DescText{{'1', 0}}}), "Cntr", {2.0});
  EXPECT_EQ(brightness_contrast_from_descriptor(text_brightness), std::nullopt);
  EXPECT_EQ(brightness_contrast_from_descriptor(with(empty(), "Brgh", {1.0})), std::nullopt);
}

TEST(PsdValues, MixerBlueRow) {
  // The blue row is five big-endian words at offsets 24 to 33, so 34 bytes is the shortest block
  // that holds it.
  std::vector<uint8_t> block(34, 0);
  auto put = [&](size_t at, uint16_t v) {
    block[at] = uint8_t(v >> 8);
    block[at + 1] = uint8_t(v);
  };
  // Words are signed hundredths: 0x0064 is 100, giving 1.0, and 0xFF9C is -100, giving -1.0. The
  // extremes, 327.67 and -327.68, clamp to 2 and -2.
  put(24, 0x7FFF);
  put(26, 0x8000);
  put(28, 0x0064);
  put(30, 0x1234);  // skipped
  put(32, 0xFF9C);
  EXPECT_EQ(read_mixer_row(block), (std::array<float, 4>{2.0f, -2.0f, 1.0f, -1.0f}));
  block.pop_back();
  EXPECT_EQ(read_mixer_row(block), std::nullopt);
}

TEST(PsdValues, ColorLookupName) {
  const auto nm = with(empty(), "NM  ", {DescText{{'A', 'B', 'C', 'D', 0, 0}}});
  EXPECT_EQ(color_lookup_name(std::nullopt, nm.items), "ABCD");
  // A name that is already known wins over the descriptor's text.
  EXPECT_EQ(color_lookup_name(std::string("file.cube"), nm.items), "file.cube");
  EXPECT_EQ(color_lookup_name(std::nullopt, with(empty(), "Nm  ", {DescText{{'x'}}}).items), std::nullopt);
  EXPECT_EQ(color_lookup_name(std::nullopt, with(empty(), "NM  ", {int32_t(3)}).items), std::nullopt);
  // A text key of the same four characters is the same key.
  Descriptor text_key = empty();
  // The lone surrogate 0xD800 turns into U+FFFD, whose UTF-8 bytes are EF BF BD.
  text_key.items.push_back({DescKey::text("NM  "), DescValue{DescText{{0xD800, 'z'}}}});
  EXPECT_EQ(color_lookup_name(std::nullopt, text_key.items), "\xEF\xBF\xBDz");
}

// Length byte, text and padding together take an even number of bytes: "ab" needs 1 + 2 + 1 = 4,
// while "abc" fills 4 unpadded. A lone zero length therefore fails, as its pad byte is absent.
TEST(PsdValues, PaddedPascalLatin1) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::optional<std::string> text;
    uint64_t consumed;
  } cases[] = {
      {{3, 'a', 'b', 'c'}, "abc", 4},
      {{2, 'a', 'b', 0}, "ab", 4},
      {{0, 0}, "", 2},
      {{0}, std::nullopt, 0},
      {{1, 0xE9}, "\xC3\xA9", 2},
      {{}, std::nullopt, 0},
      {{4, 'a'}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    psd::PsdCursor cur{c.bytes, 0, {}};
    EXPECT_EQ(read_padded_pascal_latin1(cur), c.text);
    if (c.text) {
      EXPECT_EQ(cur.position, c.consumed);
    }
  }
}

}  // namespace
}  // namespace qv::io::psd_values_test
