// Texts and signature tables of the colour engine's error and header enumerations.
#include "cms/error.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"
#include "cms/text_util.hpp"

namespace qv::cms {

// Two constant tables drive the conversions between 32-bit header signatures and enumeration
// values: reading searches a table by signature, while writing, naming and channel counting search
// the same rows by kind. A signature that matches nothing travels inside the Unknown value, so
// writing it back gives the same 32 bits. The numbered colour spaces have no row and are computed
// from their leading character instead. Error messages have control characters replaced when the
// error is built, so display only puts a fixed prefix before the stored text.
IccError IccError::invalid(std::string_view m) {
  return {Kind::Invalid, replace_control_chars(m, "\uFFFD")};
}

IccError IccError::unsupported(std::string_view m) {
  return {Kind::Unsupported, replace_control_chars(m, "\uFFFD")};
}

std::string IccError::display() const {
  switch (kind) {
    case Kind::Truncated:
      return "ICC profile is truncated";
    case Kind::NotIcc:
      return "not an ICC profile (missing 'acsp' signature)";
    case Kind::Invalid:
      return "invalid ICC profile: " + message;
    case Kind::Unsupported:
      return "unsupported ICC feature: " + message;
  }
  // Reached only if kind holds a value outside the enumeration; with no default label, compilers
  // can warn when a new Kind lacks a text.
  return {};
}

std::string signature_text(uint32_t signature) {
  // Most significant byte first, the reverse of sig(): 0x52474220 gives "RGB ". The array has no
  // terminator, so the view below needs its explicit length, which also keeps NUL bytes in the
  // text.
  const char raw[4] = {char(signature >> 24), char(signature >> 16), char(signature >> 8), char(signature)};
  return replace_control_chars(base::utf8_lossy(std::string_view(raw, 4)), "\uFFFD");
}

namespace {

struct ClassRow {
  ProfileClass::Kind kind;
  uint32_t signature;
  const char* name;
};
// Unknown must stay out of this table: the lookups by kind rely on finding no row for it to reach
// their fallback.
constexpr std::array<ClassRow, 7> kClasses{{
    {ProfileClass::Kind::Input, sig("scnr"), "Input"},
    {ProfileClass::Kind::Display, sig("mntr"), "Display"},
    {ProfileClass::Kind::Output, sig("prtr"), "Output"},
    {ProfileClass::Kind::DeviceLink, sig("link"), "DeviceLink"},
    {ProfileClass::Kind::ColorSpace, sig("spac"), "ColorSpace"},
    {ProfileClass::Kind::Abstract, sig("abst"), "Abstract"},
    {ProfileClass::Kind::NamedColor, sig("nmcl"), "NamedColor"},
}};

struct SpaceRow {
  IccColorSpace::Kind kind;
  uint32_t signature;
  uint32_t channels;
  const char* name;
};
// Color and Unknown have no row, since their channel count or signature lives in the value itself.
constexpr std::array<SpaceRow, 11> kSpaces{{
    {IccColorSpace::Kind::Xyz, sig("XYZ "), 3, "Xyz"},
    {IccColorSpace::Kind::Lab, sig("Lab "), 3, "Lab"},
    {IccColorSpace::Kind::Luv, sig("Luv "), 3, "Luv"},
    {IccColorSpace::Kind::YCbCr, sig("YCbr"), 3, "YCbCr"},
    {IccColorSpace::Kind::Yxy, sig("Yxy "), 3, "Yxy"},
    {IccColorSpace::Kind::Rgb, sig("RGB "), 3, "Rgb"},
    {IccColorSpace::Kind::Gray, sig("GRAY"), 1, "Gray"},
    {IccColorSpace::Kind::Hsv, sig("HSV "), 3, "Hsv"},
    {IccColorSpace::Kind::Hls, sig("HLS "), 3, "Hls"},
    {IccColorSpace::Kind::Cmyk, sig("CMYK"), 4, "Cmyk"},
    {IccColorSpace::Kind::Cmy, sig("CMY "), 3, "Cmy"},
}};

}  // namespace

ProfileClass profile_class_from_signature(uint32_t signature) {
  for (const auto& row : kClasses)
    if (row.signature == signature) return {row.kind, 0};
  return {ProfileClass::Kind::Unknown, signature};
}

uint32_t profile_class_signature(ProfileClass c) {
  for (const auto& row : kClasses)
    if (row.kind == c.kind) return row.signature;
  return c.unknown_signature;
}

std::string debug_text(ProfileClass c) {
  for (const auto& row : kClasses)
    if (row.kind == c.kind) return row.name;
  return "Unknown(" + std::to_string(c.unknown_signature) + ")";
}

IccColorSpace color_space_from_signature(uint32_t signature) {
  for (const auto& row : kSpaces)
    if (row.signature == signature) return {row.kind, 0, 0};
  // "2CLR" … "9CLR", "ACLR" … "FCLR".
  if ((signature & 0x00FFFFFFu) == (sig("xCLR") & 0x00FFFFFFu)) {
    const char c = char(signature >> 24);
    // "6CLR" starts with 0x36, giving 6 colours. "0CLR", "1CLR" and lower-case letters pass
    // neither test and end as Unknown with their signature kept.
    if (c >= '2' && c <= '9') return {IccColorSpace::Kind::Color, uint8_t(c - '0'), 0};
    if (c >= 'A' && c <= 'F') return {IccColorSpace::Kind::Color, uint8_t(c - 'A' + 10), 0};
  }
  return {IccColorSpace::Kind::Unknown, 0, signature};
}

uint32_t color_space_signature(IccColorSpace space) {
  for (const auto& row : kSpaces)
    if (row.kind == space.kind) return row.signature;
  if (space.kind == IccColorSpace::Kind::Color) {
    // Inverse of the reading step: 12 colours give 'A' + 2 = 'C', hence "CCLR". This holds for 2
    // to 15; 16 would give 'G', which the reader does not accept as a Color.
    const uint32_t c = space.colors < 10 ? uint32_t('0' + space.colors) : uint32_t('A' + (space.colors - 10));
    return (c << 24) | (sig("xCLR") & 0x00FFFFFFu);
  }
  return space.unknown_signature;
}

std::string debug_text(IccColorSpace space) {
  for (const auto& row : kSpaces)
    if (row.kind == space.kind) return row.name;
  // to_string promotes the uint8_t to int, so 6 prints as the digit and not as a control
  // character.
  if (space.kind == IccColorSpace::Kind::Color) return "Color(" + std::to_string(space.colors) + ")";
  return "Unknown(" + std::to_string(space.unknown_signature) + ")";
}

uint32_t channel_count(IccColorSpace space) {
  for (const auto& row : kSpaces)
    if (row.kind == space.kind) return row.channels;
  if (space.kind == IccColorSpace::Kind::Color) return space.colors;
  return 0;
}

std::optional<RenderingIntent> parse_rendering_intent(std::string_view text) {
  const std::string key = lower_alnum_key(text);
  static constexpr std::pair<std::string_view, RenderingIntent> kNames[] = {
      {"0", RenderingIntent::Perceptual},
      {"1", RenderingIntent::RelativeColorimetric},
      {"2", RenderingIntent::Saturation},
      {"3", RenderingIntent::AbsoluteColorimetric},
      {"perceptual", RenderingIntent::Perceptual},
      {"relative", RenderingIntent::RelativeColorimetric},
      {"colorimetric", RenderingIntent::RelativeColorimetric},
      {"relativecolorimetric", RenderingIntent::RelativeColorimetric},
      {"saturation", RenderingIntent::Saturation},
      {"absolute", RenderingIntent::AbsoluteColorimetric},
      {"absolutecolorimetric", RenderingIntent::AbsoluteColorimetric},
  };
  // The whole key must match, so short forms such as "relative" need their own rows, and a new row
  // must be spelled as lower_alnum_key would return it.
  for (const auto& [name, intent] : kNames)
    if (key == name) return intent;
  return std::nullopt;
}

}  // namespace qv::cms
