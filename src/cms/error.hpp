// The colour engine's error value and the enumerations of an ICC header (device class, data colour
// space, rendering intent) with their signatures, channel counts and display texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::cms {

// Every colour-management failure. The display text is the user's message.
struct IccError {
  enum class Kind : uint8_t { Truncated, NotIcc, Invalid, Unsupported };
  Kind kind = Kind::Truncated;
  std::string message;  // only for Invalid and Unsupported

  static IccError truncated() { return {Kind::Truncated, {}}; }
  static IccError not_icc() { return {Kind::NotIcc, {}}; }
  // Messages often quote bytes of the profile (a tag type, say): control characters in them, NUL
  // included, become U+FFFD, so a message never hides or garbles text where it is shown.
  static IccError invalid(std::string_view m);
  static IccError unsupported(std::string_view m);

  std::string display() const;
  bool operator==(const IccError&) const = default;
};

// Four ASCII characters as the big-endian 32-bit number ICC stores.
constexpr uint32_t sig(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// The four bytes of a signature decoded as UTF-8, as messages show them: U+FFFD for invalid sequences
// and for control characters.
std::string signature_text(uint32_t signature);

struct ProfileClass {
  enum class Kind : uint8_t { Input, Display, Output, DeviceLink, ColorSpace, Abstract, NamedColor, Unknown };
  Kind kind = Kind::Input;
  uint32_t unknown_signature = 0;  // only for Unknown

  bool operator==(const ProfileClass&) const = default;
};

ProfileClass profile_class_from_signature(uint32_t signature);
uint32_t profile_class_signature(ProfileClass c);
std::string debug_text(ProfileClass c);

struct IccColorSpace {
  enum class Kind : uint8_t { Xyz, Lab, Luv, YCbCr, Yxy, Rgb, Gray, Hsv, Hls, Cmyk, Cmy, Color, Unknown };
  Kind kind = Kind::Rgb;
  uint8_t colors = 0;              // only for Color: 2..15
  uint32_t unknown_signature = 0;  // only for Unknown

  bool operator==(const IccColorSpace&) const = default;
};

IccColorSpace color_space_from_signature(uint32_t signature);
uint32_t color_space_signature(IccColorSpace space);
std::string debug_text(IccColorSpace space);
// Gray 1, Cmyk 4, Color(n) n, Unknown 0, every other space 3.
uint32_t channel_count(IccColorSpace space);

// ICC rendering intents; profiles and transform options carry the plain number.
enum class RenderingIntent : uint8_t {
  Perceptual = 0,
  RelativeColorimetric = 1,
  Saturation = 2,
  AbsoluteColorimetric = 3
};

// Reads an intent named by a user or a command ("Relative Colorimetric", "absolute", "2"); nothing when
// the text names none.
std::optional<RenderingIntent> parse_rendering_intent(std::string_view text);

}  // namespace qv::cms
