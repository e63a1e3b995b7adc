/*
 * Checks the texts and the signature mappings that the ICC reader reports with. Bytes taken from a
 * profile can end up in an error message, so the tests feed control characters through the parser,
 * the error constructors and signature_text, and expect U+FFFD in their place. The other tests map
 * four-character signatures to classes and colour spaces and back, and look up rendering intents
 * by name or number.
 */
#include <gtest/gtest.h>

#include "cms/error.hpp"

#include <algorithm>

#include "cms/profile.hpp"
#include "icc_fixture.hpp"

namespace qv::cms::cms_error_test {
namespace {

TEST(IccErrorText, DisplayTexts) {
  EXPECT_EQ(IccError::truncated().display(), "ICC profile is truncated");
  EXPECT_EQ(IccError::not_icc().display(), "not an ICC profile (missing 'acsp' signature)");
  EXPECT_EQ(IccError::invalid("bad lut dimensions").display(), "invalid ICC profile: bad lut dimensions");
  EXPECT_EQ(IccError::unsupported("LUT type ncl2").display(), "unsupported ICC feature: LUT type ncl2");
}

// Besides the parsed profiles, a message built directly is tried with an explicit length of 9,
// which keeps the text from ending at its embedded NUL. Its last two bytes, C2 9B, are the UTF-8
// form of the control character U+009B and become a single U+FFFD, not two.
TEST(IccErrorText, ProfileBytesNeverBringControlCharactersIntoAMessage) {
  using testing::IccFixture;
  const auto has_control = [](const std::string& text) {
    // The cast matters where char is signed: the bytes of U+FFFD itself, EF BF BD, would be
    // negative and count as being below 0x20.
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
  };
  // Tag types are four bytes of the file: NUL, ESC, BEL and DEL in them must not reach the message.
  const std::vector<uint8_t> curve_type{0x00, 0x1B, 0x07, 0x7F, 0, 0, 0, 0};
  // A readable first letter must survive while the three bytes after it are replaced one for one.
  const std::vector<uint8_t> lut_type{'m', 0x00, 0x00, 0x0A, 0, 0, 0, 0};
  const struct {
    IccFixture profile;
    const char* display;
  } cases[] = {
      {IccFixture{"mntr", "GRAY", "XYZ ", 0, {}}.tag("kTRC", curve_type),
       "unsupported ICC feature: curve type \uFFFD\uFFFD\uFFFD\uFFFD"},
      {IccFixture{"scnr", "RGB ", "Lab ", 0, {}}.tag("A2B0", lut_type),
       "unsupported ICC feature: LUT type m\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    const auto p = parse_icc_profile(c.profile.bytes());
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().display(), c.display);
    EXPECT_FALSE(has_control(p.error().message));
  }
  // Whatever a message is built from.
  EXPECT_EQ(IccError::invalid(std::string("a\0b\x1b[1m\xC2\x9B", 9)).display(),
            "invalid ICC profile: a\uFFFDb\uFFFD[1m\uFFFD");
  // Here the cleaning is applied to a signature value without any error around it: the newline and
  // the 0x01 are replaced, the letters stay.
  EXPECT_EQ(signature_text(sig("a\nb\x01")), "a\uFFFDb\uFFFD");
}

TEST(IccSignatures, ClassesAndSpacesRoundTrip) {
  EXPECT_EQ(profile_class_from_signature(sig("scnr")).kind, ProfileClass::Kind::Input);
  // An unknown signature keeps its number, or it could not be written back unchanged. Each x is
  // 0x78, so the four bytes read as 0x78787878, which is 2021161080.
  const auto unknown = profile_class_from_signature(sig("xxxx"));
  EXPECT_EQ(debug_text(unknown), "Unknown(2021161080)");
  EXPECT_EQ(profile_class_signature(unknown), sig("xxxx"));

  struct Case {
    const char* signature;
    const char* text;
    uint32_t channels;
  };
  const Case cases[] = {
      {"XYZ ", "Xyz", 3},   {"GRAY", "Gray", 1},     {"CMYK", "Cmyk", 4},       {"CMY ", "Cmy", 3},
      {"YCbr", "YCbCr", 3}, {"6CLR", "Color(6)", 6}, {"FCLR", "Color(15)", 15}, {"ACLR", "Color(10)", 10},
  };
  for (const auto& c : cases) {
    // sig takes an array of four characters and the closing NUL, but the table stores plain
    // pointers. The cast restores the array type and is valid only because each entry is a literal
    // of exactly that length.
    const uint32_t s = sig(*reinterpret_cast<const char(*)[5]>(c.signature));
    const auto space = color_space_from_signature(s);
    EXPECT_EQ(debug_text(space), c.text) << c.signature;
    EXPECT_EQ(channel_count(space), c.channels) << c.signature;
    EXPECT_EQ(color_space_signature(space), s) << c.signature;
  }
  // The digit before CLR is hexadecimal, so F means 15 while G is no digit. A single channel has
  // no such form, and signatures are case-sensitive. Unknown spaces report 0 channels, which
  // callers must not take for a usable count.
  for (const char* s : {"1CLR", "GCLR", "cmyk"}) {
    const auto space = color_space_from_signature(sig(*reinterpret_cast<const char(*)[5]>(s)));
    EXPECT_EQ(space.kind, IccColorSpace::Kind::Unknown) << s;
    EXPECT_EQ(channel_count(space), 0u);
  }
}

TEST(RenderingIntentNames, NormalisedLookup) {
  // Names match whole after normalising, so a longer phrase that merely contains a known name
  // fails. Of the numbers, 2 is accepted and 4 lies past the last intent.
  const std::pair<const char*, std::optional<RenderingIntent>> cases[] = {
      {"Relative Colorimetric", RenderingIntent::RelativeColorimetric},
      {"relative-colorimetric", RenderingIntent::RelativeColorimetric},
      {"RELATIVE", RenderingIntent::RelativeColorimetric},
      {"Absolute_Colorimetric", RenderingIntent::AbsoluteColorimetric},
      {" perceptual ", RenderingIntent::Perceptual},
      {"2", RenderingIntent::Saturation},
      {"media-relative colorimetric", std::nullopt},
      {"4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_rendering_intent(text), want) << text;
}

TEST(CmsErrorText, ColorSpaceDebugForms) {
  EXPECT_EQ(debug_text(IccColorSpace{IccColorSpace::Kind::Gray}), "Gray");
  EXPECT_EQ(debug_text(IccColorSpace{IccColorSpace::Kind::Color, 7}), "Color(7)");
  // The largest 32-bit value shows that the number is printed unsigned.
  EXPECT_EQ(debug_text(IccColorSpace{IccColorSpace::Kind::Unknown, 0, 4294967295u}), "Unknown(4294967295)");
}

}  // namespace
}  // namespace qv::cms::cms_error_test
