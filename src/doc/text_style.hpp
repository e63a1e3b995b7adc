// Character and paragraph styles of text layers and the document's named style sheets. Style sheets
// keep only the attributes they set, as maps from the styles' JSON keys to JSON values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_value.hpp"
#include "color/color.hpp"

namespace qv::doc {

enum class TextAlign : uint8_t { Left, Center, Right, JustifyLeft, JustifyCenter, JustifyRight, JustifyAll };
enum class TextDirection : uint8_t { Auto, Ltr, Rtl };
enum class Kerning : uint8_t { Metrics, Optical, Off };
enum class Caps : uint8_t { Normal, SmallCaps, AllCaps };

struct FontFeature {
  std::string tag;
  uint16_t value = 0;
  friend bool operator==(const FontFeature&, const FontFeature&) = default;
};

struct FontVariation {
  std::string axis;
  float value = 0;
  friend bool operator==(const FontVariation&, const FontVariation&) = default;
};

// Opaque black in Rgb mode: the colour of a style that names none.
inline constexpr color::Color kOpaqueBlack{raster::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f};

// Member initialisers are the sheet defaults (what a style built from style sheets starts from).
struct CharStyle {
  std::string font_family;
  std::string font_style;
  std::optional<std::string> postscript_name;
  uint16_t weight = 400;
  bool italic = false;
  float size_pt = 12.0f;
  color::Color color = kOpaqueBlack;
  float tracking = 0;
  std::optional<float> leading_pt;
  float baseline_shift_pt = 0;
  float horizontal_scale = 1.0f;
  float vertical_scale = 1.0f;
  bool underline = false;
  bool strikethrough = false;
  bool faux_bold = false;
  bool faux_italic = false;
  Kerning kerning = Kerning::Metrics;
  float kern = 0;
  Caps caps = Caps::Normal;
  bool ligatures = true;
  bool discretionary_ligatures = false;
  std::vector<FontFeature> features;
  std::vector<FontVariation> variations;
  std::optional<std::string> language;
  std::optional<uint32_t> style_sheet;
  friend bool operator==(const CharStyle&, const CharStyle&) = default;
};

struct ParagraphStyle {
  TextAlign align = TextAlign::Left;
  float first_line_indent_pt = 0;
  float start_indent_pt = 0;
  float end_indent_pt = 0;
  float space_before_pt = 0;
  float space_after_pt = 0;
  float auto_leading = 1.2f;
  TextDirection direction = TextDirection::Auto;
  bool hyphenate = false;
  std::optional<uint32_t> style_sheet;
  friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// Independent deep copy of a character style (its strings and lists included).
inline CharStyle clone_char_style(const CharStyle& s) { return s; }

// Attribute key -> JSON value, ordered bytewise by key. `style_sheet` is never stored here.
using StyleAttrs = std::map<std::string, base::JsonValue, std::less<>>;

struct CharacterStyleDef {
  uint32_t id = 0;
  std::string name;
  StyleAttrs attrs;
  friend bool operator==(const CharacterStyleDef&, const CharacterStyleDef&) = default;
};

struct ParagraphStyleDef {
  uint32_t id = 0;
  std::string name;
  StyleAttrs para_attrs;  // paragraph keys
  StyleAttrs char_attrs;  // character keys the paragraph style gives its text
  friend bool operator==(const ParagraphStyleDef&, const ParagraphStyleDef&) = default;
};

inline constexpr const char* kBasicParagraphName = "Basic Paragraph";

struct TextStyles {
  std::vector<CharacterStyleDef> character;
  std::vector<ParagraphStyleDef> paragraph;
  ParagraphStyleDef basic{0, kBasicParagraphName, {}, {}};
  std::optional<base::JsonValue> psd_raw;  // kept from an imported PSD file, opaque here
  friend bool operator==(const TextStyles&, const TextStyles&) = default;
};

// The style sheets of a new document: no definitions, basic style id 0 "Basic Paragraph".
inline TextStyles default_text_styles() { return {}; }

// First definition in list order with that id.
const CharacterStyleDef* find_character_style(const TextStyles& styles, uint32_t id);
const ParagraphStyleDef* find_paragraph_style(const TextStyles& styles, uint32_t id);

}  // namespace qv::doc
