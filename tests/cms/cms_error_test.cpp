#include <gtest/gtest.h>

#include "cms/error.hpp"

namespace qv::cms {
namespace {

TEST(IccErrorText, DisplayTexts) {
  EXPECT_EQ(IccError::truncated().display(), "ICC profile is truncated");
  EXPECT_EQ(IccError::not_icc().display(), "not an ICC profile (missing 'acsp' signature)");
  EXPECT_EQ(IccError::invalid("bad lut dimensions").display(), "invalid ICC profile: bad lut dimensions");
  EXPECT_EQ(IccError::unsupported("LUT type ncl2").display(), "unsupported ICC feature: LUT type ncl2");
}

TEST(IccSignatures, ClassesAndSpacesRoundTrip) {
  EXPECT_EQ(profile_class_from_signature(sig("scnr")).kind, ProfileClass::Kind::Input);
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
    const uint32_t s = sig(*reinterpret_cast<const char(*)[5]>(c.signature));
    const auto space = color_space_from_signature(s);
    EXPECT_EQ(debug_text(space), c.text) << c.signature;
    EXPECT_EQ(channel_count(space), c.channels) << c.signature;
    EXPECT_EQ(color_space_signature(space), s) << c.signature;
  }
  for (const char* s : {"1CLR", "GCLR", "cmyk"}) {
    const auto space = color_space_from_signature(sig(*reinterpret_cast<const char(*)[5]>(s)));
    EXPECT_EQ(space.kind, IccColorSpace::Kind::Unknown) << s;
    EXPECT_EQ(channel_count(space), 0u);
  }
}

TEST(RenderingIntentNames, NormalisedLookup) {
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
  EXPECT_EQ(debug_text(IccColorSpace{IccColorSpace::Kind::Unknown, 0, 4294967295u}), "Unknown(4294967295)");
}

}  // namespace
}  // namespace qv::cms
