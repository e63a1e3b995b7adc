/*
 * Turns a character style into what shaping and font selection need, in two forms: a property
 * struct with families, pixel size, features, axes and language, or lists of quoted settings
 * strings that are joined with commas. Both forms take their OpenType features from the same
 * function, so a change to the feature rules reaches both. Tags that are not four printable ASCII
 * bytes are dropped, and non-finite sizes and spacings are replaced by fallback values. Separate
 * helpers cut text into paragraph byte ranges and normalise language tags through ICU. The
 * functions keep no state between calls.
 */
#include "text/run_styles.hpp"

#include <unicode/uloc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace qv::text {

namespace {

// An OpenType tag is four printable ASCII bytes; anything else would not name a feature or an axis
// and could break the settings text it is written into.
bool four_ascii(std::string_view tag) {
  if (tag.size() != 4) return false;
  for (char c : tag)
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) return false;
  return true;
}

std::string setting(std::string_view tag, std::string_view value) {
  std::string out;
  out.reserve(tag.size() + value.size() + 3);
  out += '"';
  out += tag;
  out += "\" ";
  out += value;
  return out;
}

}  // namespace

// Ranges are half-open byte offsets that include their terminator and together cover the whole
// text without gaps. CR LF counts as one break, so "a\r\nb" gives {0,3} and {3,4}.
std::vector<std::pair<uint64_t, uint64_t>> paragraph_ranges(std::string_view text) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  uint64_t start = 0;
  for (uint64_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back({start, i + 1});
      start = i + 1;
    }
  }
  // Pushed unconditionally, so the result is never empty: empty text gives {0,0}, and "a\n" gives
  // {0,2} followed by the empty paragraph {2,2}.
  out.push_back({start, text.size()});
  return out;
}

std::vector<doc::FontFeature> char_style_features(const doc::CharStyle& s) {
  std::vector<doc::FontFeature> out;
  // The font's own pair kerning stays on only for metrics kerning with no manual kern value;
  // otherwise it is switched off explicitly.
  if (s.kerning != doc::Kerning::Metrics || s.kern != 0) out.push_back({"kern", 0});
  if (!s.ligatures) {
    out.push_back({"liga", 0});
    out.push_back({"clig", 0});
  }
  if (s.discretionary_ligatures) out.push_back({"dlig", 1});
  if (s.caps == doc::Caps::SmallCaps) out.push_back({"smcp", 1});
  // The style's explicit features come after the derived ones and are not deduplicated, so a tag
  // can occur twice, with the explicit entry later.
  for (const doc::FontFeature& f : s.features)
    if (four_ascii(f.tag)) out.push_back(f);
  return out;
}

RunStyleProperties run_style_properties(const doc::CharStyle& s, float scale, const std::vector<std::string>& fallbacks,
                                        uint32_t style_index) {
  RunStyleProperties p;
  if (!s.font_family.empty()) p.families.push_back(s.font_family);
  p.families.insert(p.families.end(), fallbacks.begin(), fallbacks.end());
  // The generic family closes the list, so it is never empty; font_stack_text relies on this last
  // position to leave it unquoted.
  p.families.emplace_back("sans-serif");
  const float size = scale * s.size_pt;
  // Zero and negative sizes are raised to 0.01 px, and a NaN or infinite product becomes 0.01 px
  // too, so the size is always positive and finite.
  p.size_px = std::isfinite(size) ? std::max(size, 0.01f) : 0.01f;
  // Clamped as an int before narrowing, so a negative or huge weight cannot wrap around in 16
  // bits.
  p.weight = uint16_t(std::clamp<int>(s.weight, 1, 1000));
  p.italic = s.italic;
  p.features = char_style_features(s);
  for (const doc::FontVariation& v : s.variations)
    if (four_ascii(v.axis)) p.variations.push_back(v);
  // Tracking is in thousandths of the font size: 50 at 20 px adds 1 px per letter.
  const float spacing = p.size_px * s.tracking / 1000.0f;
  p.letter_spacing = std::isfinite(spacing) ? spacing : 0.0f;
  p.underline = s.underline;
  p.strikethrough = s.strikethrough;
  p.style = style_index;
  if (s.language) p.language = parse_language_tag(*s.language);
  return p;
}

// Quotes and backslashes are removed rather than escaped, so a name cannot end its quoted string
// early.
std::string quote_family_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name)
    if (c != '"' && c != '\\') out += c;
  out += '"';
  return out;
}

std::string font_stack_text(const std::vector<std::string>& families) {
  std::vector<std::string> items;
  items.reserve(families.size());
  for (size_t i = 0; i < families.size(); ++i) {
    // Only a final "sans-serif" is the generic keyword; the same word earlier in the list is
    // quoted as an ordinary family name.
    const bool generic = i + 1 == families.size() && families[i] == "sans-serif";
    items.push_back(generic ? families[i] : quote_family_name(families[i]));
  }
  return join_settings(items);
}

std::vector<std::string> feature_settings(const doc::CharStyle& style) {
  std::vector<std::string> out;
  for (const doc::FontFeature& f : char_style_features(style)) out.push_back(setting(f.tag, std::to_string(f.value)));
  return out;
}

std::vector<std::string> variation_settings(const doc::CharStyle& style) {
  std::vector<std::string> out;
  for (const doc::FontVariation& v : style.variations) {
    if (!four_ascii(v.axis)) continue;
    // Fixed notation, shortest round trip: 650 for 650.0, 87.5 for 87.5. No number has a decimal
    // form; such a value is left out rather than written as text the reader cannot take.
    if (!std::isfinite(v.value)) continue;
    std::array<char, 64> buf{};
    // to_chars writes no terminating NUL, so the text's length is taken from the returned pointer.
    // A value too long for the buffer reports an error and is skipped.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v.value, std::chars_format::fixed);
    if (r.ec != std::errc()) continue;
    out.push_back(setting(v.axis, std::string_view(buf.data(), static_cast<size_t>(r.ptr - buf.data()))));
  }
  return out;
}

std::string join_settings(const std::vector<std::string>& settings) {
  std::string out;
  for (size_t i = 0; i < settings.size(); ++i) {
    if (i > 0) out += ", ";
    out += settings[i];
  }
  return out;
}

// Returns the tag in canonical form by a round trip through an ICU locale, so "en-us" becomes
// "en-US".
std::optional<std::string> parse_language_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 256) return std::nullopt;
  const std::string input(tag);
  std::array<char, ULOC_FULLNAME_CAPACITY> locale{};
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  // ICU reads a NUL-terminated string, hence the copy above. An unterminated result is only a
  // warning to ICU, but it must be refused because the locale is read back as a C string below.
  const int32_t n = uloc_forLanguageTag(input.c_str(), locale.data(), int32_t(locale.size()), &parsed, &status);
  // The whole tag must be read: a tag with trailing junk or none of a language is not one.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || n <= 0 || parsed != int32_t(input.size()))
    return std::nullopt;
  std::array<char, ULOC_FULLNAME_CAPACITY> canonical{};
  status = U_ZERO_ERROR;
  const int32_t m = uloc_toLanguageTag(locale.data(), canonical.data(), int32_t(canonical.size()), true, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || m <= 0) return std::nullopt;
  std::string out(canonical.data(), size_t(m));
  // "und" means an undetermined language, so it is treated like no tag.
  if (out == "und") return std::nullopt;
  return out;
}

}  // namespace qv::text
