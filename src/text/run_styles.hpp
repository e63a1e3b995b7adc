// What the paragraph engine is told about one character run, and the settings texts of a run in the
// notation style sheets use: the family list with its fallback chain, the OpenType feature and
// variation settings, and the run's locale. Also where a text's paragraphs begin and end, which the
// layout and the type commands share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/text_content.hpp"

namespace qv::text {

// Byte ranges of the paragraphs: each ends after LF, after CR not followed by LF, or after CR LF (the
// terminator belongs to it); the last runs to the end and is empty when the text ends with a break.
std::vector<std::pair<uint64_t, uint64_t>> paragraph_ranges(std::string_view text);

// What the paragraph engine is told about one character run.
struct RunStyleProperties {
  std::vector<std::string> families;  // the run's family, the fallbacks, then "sans-serif"
  float size_px = 12;
  uint16_t weight = 400;  // 1..1000
  bool italic = false;
  std::vector<doc::FontFeature> features;  // OpenType feature settings, in order
  std::vector<doc::FontVariation> variations;  // four-letter axes only
  float letter_spacing = 0;  // pixels after each character
  bool underline = false, strikethrough = false;
  uint32_t style = 0;
  uint8_t vertical_class = 0;  // vertical text: 0 sideways, 1 upright, 2 punctuation
  std::optional<std::string> language;  // a well-formed language tag, as written canonically
};

// The features a style asks of the shaper: kern 0 unless kerning is Metrics with no manual kern (a kern
// that is no number counts as set), liga and clig 0 without ligatures, dlig 1, smcp 1 for small caps,
// then the style's own features whose tags are four printable ASCII bytes.
std::vector<doc::FontFeature> char_style_features(const doc::CharStyle& style);
// The run's properties at `scale` pixels per point: the family list with `fallbacks` after the run's
// own family, the size (at least 0.01 px), the weight within 1…1000, the letter spacing from the
// tracking, the features and variations with well-formed tags, `style_index` as the run's mark, and the
// language when it parses as a language tag. Never fails.
RunStyleProperties run_style_properties(const doc::CharStyle& style, float scale,
                                        const std::vector<std::string>& fallbacks, uint32_t style_index);

// A family name as a quoted family name: every double quote and backslash removed, double quotes
// around the rest; nothing else is escaped.
std::string quote_family_name(std::string_view name);
// The family list as text: each family quoted but a last "sans-serif", which stays bare, joined with
// ", ".
std::string font_stack_text(const std::vector<std::string>& families);
// One setting per feature of `char_style_features`: the tag in double quotes, a space, the value.
std::vector<std::string> feature_settings(const doc::CharStyle& style);
// One setting per variation with a well-formed axis tag, the value the shortest decimal text that
// reads back as the same 32-bit float, without an exponent ("650", "87.5").
std::vector<std::string> variation_settings(const doc::CharStyle& style);
// Settings joined with ", "; none gives the empty text.
std::string join_settings(const std::vector<std::string>& settings);
// A language tag ("ja-JP", "zh-Hant-TW") in its canonical form; none when it is empty or
// not well formed.
std::optional<std::string> parse_language_tag(std::string_view tag);

}  // namespace qv::text
