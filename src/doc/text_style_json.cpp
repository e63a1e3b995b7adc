/*
 * Converts character and paragraph styles to JSON and back by two separate routes. The writers
 * build objects by hand, key by key, while the readers pass the JSON value to codecs driven by the
 * record tables kChar and kPara. A new style member therefore has to be added in both places under
 * the same key. The attribute maps are made from the writers' output, so they follow it without
 * further work. Lookups of style definitions by id close the file.
 */
#include "doc/text_style_json.hpp"

#include <array>
#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/json_record.hpp"
#include "doc/color_json.hpp"

namespace qv::doc {

using nlohmann::json;

namespace {

using base::Absent;
using base::field;
using base::F32Codec;
using base::BoolCodec;
using base::StringCodec;
using base::U16Codec;
using base::U32Codec;
using OptU32 = base::OptCodec<base::U32Codec>;
using OptString = base::OptCodec<base::StringCodec>;

// ---------------------------------------------------------------- enumeration names

constexpr std::array<std::string_view, 7> kAlignNames{"Left",          "Center",       "Right",     "JustifyLeft",
                                                      "JustifyCenter", "JustifyRight", "JustifyAll"};
// The order in each name table must follow its enum, because name_at uses the enumerator's number
// as the index: Rtl is 2 and finds "Rtl". Reordering one side alone would change the names
// written.
constexpr std::array<std::string_view, 3> kDirectionNames{"Auto", "Ltr", "Rtl"};
constexpr std::array<std::string_view, 3> kKerningNames{"Metrics", "Optical", "Off"};
constexpr std::array<std::string_view, 3> kCapsNames{"Normal", "SmallCaps", "AllCaps"};

using AlignCodec = base::EnumCodec<TextAlign, kAlignNames>;
using DirectionCodec = base::EnumCodec<TextDirection, kDirectionNames>;
using KerningCodec = base::EnumCodec<Kerning, kKerningNames>;
using CapsCodec = base::EnumCodec<Caps, kCapsNames>;

// Takes the raw number rather than the enum so that one template serves all four tables. A number
// past the end gives an empty string instead of reading outside the array.
template <size_t N>
const char* name_at(const std::array<std::string_view, N>& names, uint8_t v) {
  return v < N ? names[v].data() : "";  // the names are literals, so data() ends in a NUL
}

// ---------------------------------------------------------------- writing

json f32_value(float v) { return base::json_f32(v); }

// ---------------------------------------------------------------- records

constexpr auto kFeature = base::record<FontFeature>("FontFeature", field<&FontFeature::tag, StringCodec>("tag"),
                                                    field<&FontFeature::value, U16Codec>("value"));
constexpr auto kVariation = base::record<FontVariation>("FontVariation",
                                                        field<&FontVariation::axis, StringCodec>("axis"),
                                                        field<&FontVariation::value, F32Codec>("value"));

using FeaturesCodec = base::ListCodec<base::TableCodec<kFeature>>;
using VariationsCodec = base::ListCodec<base::TableCodec<kVariation>>;

// Every style member is defaulted: a style names only what differs from the defaults.
constexpr Absent D = Absent::Defaulted;
// A style that refers to no style sheet leaves the member out rather than writing null; the reader
// takes an absent member as none.
bool no_char_sheet(const CharStyle& s) { return !s.style_sheet; }
bool no_paragraph_sheet(const ParagraphStyle& s) { return !s.style_sheet; }

using C = CharStyle;
// The keys must match those char_style_to_value writes, or a written style would not read back the
// same. Only style_sheet carries a test for leaving the member out; the other optional members
// have none, which agrees with the nulls the hand-written writer puts there.
constexpr auto kChar = base::record<CharStyle>(
    "CharStyle", field<&C::font_family, StringCodec>("font_family", D),
    field<&C::font_style, StringCodec>("font_style", D), field<&C::postscript_name, OptString>("postscript_name", D),
    field<&C::weight, U16Codec>("weight", D), field<&C::italic, BoolCodec>("italic", D),
    field<&C::size_pt, F32Codec>("size_pt", D), field<&C::color, ColorCodec>("color", D),
    field<&C::tracking, F32Codec>("tracking", D), field<&C::leading_pt, base::OptCodec<F32Codec>>("leading_pt", D),
    field<&C::baseline_shift_pt, F32Codec>("baseline_shift_pt", D),
    field<&C::horizontal_scale, F32Codec>("horizontal_scale", D),
    field<&C::vertical_scale, F32Codec>("vertical_scale", D), field<&C::underline, BoolCodec>("underline", D),
    field<&C::strikethrough, BoolCodec>("strikethrough", D), field<&C::faux_bold, BoolCodec>("faux_bold", D),
    field<&C::faux_italic, BoolCodec>("faux_italic", D), field<&C::kerning, KerningCodec>("kerning", D),
    field<&C::kern, F32Codec>("kern", D), field<&C::caps, CapsCodec>("caps", D),
    field<&C::ligatures, BoolCodec>("ligatures", D),
    field<&C::discretionary_ligatures, BoolCodec>("discretionary_ligatures", D),
    field<&C::features, FeaturesCodec>("features", D), field<&C::variations, VariationsCodec>("variations", D),
    field<&C::language, OptString>("language", D), field<&C::style_sheet, OptU32>("style_sheet", D, no_char_sheet));

using P = ParagraphStyle;
// Pairs with paragraph_style_to_value in the same way: same keys, and style_sheet is the one
// member with a test for leaving it out.
constexpr auto kPara = base::record<ParagraphStyle>(
    "ParagraphStyle", field<&P::align, AlignCodec>("align", D),
    field<&P::first_line_indent_pt, F32Codec>("first_line_indent_pt", D),
    field<&P::start_indent_pt, F32Codec>("start_indent_pt", D),
    field<&P::end_indent_pt, F32Codec>("end_indent_pt", D),
    field<&P::space_before_pt, F32Codec>("space_before_pt", D),
    field<&P::space_after_pt, F32Codec>("space_after_pt", D), field<&P::auto_leading, F32Codec>("auto_leading", D),
    field<&P::direction, DirectionCodec>("direction", D), field<&P::hyphenate, BoolCodec>("hyphenate", D),
    field<&P::style_sheet, OptU32>("style_sheet", D, no_paragraph_sheet));

}  // namespace

// ==================================================================== public

const char* text_align_name(TextAlign v) { return name_at(kAlignNames, static_cast<uint8_t>(v)); }
// Like its neighbours, returns a pointer to a string literal, so the caller may keep it and must
// not free it.
const char* text_direction_name(TextDirection v) { return name_at(kDirectionNames, static_cast<uint8_t>(v)); }
const char* kerning_name(Kerning v) { return name_at(kKerningNames, static_cast<uint8_t>(v)); }
const char* caps_name(Caps v) { return name_at(kCapsNames, static_cast<uint8_t>(v)); }

std::string quote_for_message(std::string_view s) { return base::quote_for_message(s); }

// Writes four components whatever the mode, so the array has a fixed length. kOpaqueBlack gives
// "c" as four zeros and "alpha" as 1.
json color_to_value(const color::Color& c) {
  json o = json::object();
  o["mode"] = raster::color_mode_name(c.mode);
  o["c"] = json::array({f32_value(c.c[0]), f32_value(c.c[1]), f32_value(c.c[2]), f32_value(c.c[3])});
  o["alpha"] = f32_value(c.alpha);
  return o;
}

json font_features_to_value(const std::vector<FontFeature>& list) {
  json a = json::array();
  // Each inner pair starts with a string, which is what makes the JSON library read the braces as
  // an object and not as an array of arrays. The value is a 16-bit integer and is written as one,
  // without f32_value.
  for (const auto& f : list) a.push_back(json{{"tag", f.tag}, {"value", f.value}});
  return a;
}

json font_variations_to_value(const std::vector<FontVariation>& list) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  json a = json::array();
  for (const auto& f : list) a.push_back(json{{"axis", f.axis}, {"value", f32_value(f.value)}});
  return a;
}

// Writes the nine plain members even when they equal the defaults, so the result is a full
// description of the style. paragraph_style_attrs depends on this to get an entry for each of
// them.
json paragraph_style_to_value(const ParagraphStyle& s) {
  json o = json::object();
  o["align"] = text_align_name(s.align);
  o["first_line_indent_pt"] = f32_value(s.first_line_indent_pt);
  o["start_indent_pt"] = f32_value(s.start_indent_pt);
  o["end_indent_pt"] = f32_value(s.end_indent_pt);
  o["space_before_pt"] = f32_value(s.space_before_pt);
  o["space_after_pt"] = f32_value(s.space_after_pt);
  o["auto_leading"] = f32_value(s.auto_leading);
  o["direction"] = text_direction_name(s.direction);
  o["hyphenate"] = s.hyphenate;
  // Left out when unset, in line with no_paragraph_sheet in the record table.
  if (s.style_sheet) o["style_sheet"] = *s.style_sheet;
  return o;
}

json char_style_to_value(const CharStyle& s) {
  // Both branches are wrapped in json because the two sides of the conditional need a common type.
  // Unset strings become null, so their keys are present in the output, unlike style_sheet.
  auto opt_str = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  json o = json::object();
  o["font_family"] = s.font_family;
  o["font_style"] = s.font_style;
  o["postscript_name"] = opt_str(s.postscript_name);
  o["weight"] = s.weight;
  o["italic"] = s.italic;
  o["size_pt"] = f32_value(s.size_pt);
  o["color"] = color_to_value(s.color);
  o["tracking"] = f32_value(s.tracking);
  // Null stands for no leading set, which keeps it apart from a leading of 0.
  o["leading_pt"] = s.leading_pt ? f32_value(*s.leading_pt) : json(nullptr);
  o["baseline_shift_pt"] = f32_value(s.baseline_shift_pt);
  o["horizontal_scale"] = f32_value(s.horizontal_scale);
  o["vertical_scale"] = f32_value(s.vertical_scale);
  o["underline"] = s.underline;
  o["strikethrough"] = s.strikethrough;
  o["faux_bold"] = s.faux_bold;
  o["faux_italic"] = s.faux_italic;
  o["kerning"] = kerning_name(s.kerning);
  o["kern"] = f32_value(s.kern);
  o["caps"] = caps_name(s.caps);
  o["ligatures"] = s.ligatures;
  o["discretionary_ligatures"] = s.discretionary_ligatures;
  o["features"] = font_features_to_value(s.features);
  o["variations"] = font_variations_to_value(s.variations);
  o["language"] = opt_str(s.language);
  // The one optional member that is omitted rather than written as null.
  if (s.style_sheet) o["style_sheet"] = *s.style_sheet;
  return o;
}

StyleAttrs style_attrs_from_object(const json& obj) {
  StyleAttrs out;
  if (!obj.is_object()) return out;
  // Keys in a JSON object are unique, so emplace never meets an existing entry and each value is
  // taken over. Values are not checked here; an unknown key goes into the map like a known one.
  for (auto it = obj.begin(); it != obj.end(); ++it) out.emplace(it.key(), it.value());
  return out;
}

json style_attrs_to_value(const StyleAttrs& attrs) {
  // An explicit object, so that an empty map gives {} and style_attrs_from_object gets back the
  // kind of value it accepts.
  json o = json::object();
  for (const auto& [k, v] : attrs) o[k] = v.get();
  return o;
}

StyleAttrs paragraph_style_attrs(const ParagraphStyle& s) {
  StyleAttrs a = style_attrs_from_object(paragraph_style_to_value(s));
  // A style sheet's attributes must not refer to a style sheet themselves. Erasing does nothing
  // when the style had none and the writer left the key out.
  a.erase("style_sheet");
  return a;
}

StyleAttrs char_style_attrs(const CharStyle& s) {
  // Goes through the JSON form so that keys and value formats are the writer's own. Unset members
  // written as null stay in the map as null entries: a style without a language still has the key
  // "language".
  StyleAttrs a = style_attrs_from_object(char_style_to_value(s));
  a.erase("style_sheet");
  return a;
}

// This and the readers below wrap the JSON tree with tree_value and leave all checking to a codec,
// so error texts come from the codecs and not from here.
JsonResult<raster::ColorMode> color_mode_from_value(const json& v) {
  return ColorModeCodec::read(base::tree_value(v));
}
JsonResult<TextAlign> text_align_from_value(const json& v) { return AlignCodec::read(base::tree_value(v)); }
JsonResult<TextDirection> text_direction_from_value(const json& v) {
  return DirectionCodec::read(base::tree_value(v));
}
JsonResult<Kerning> kerning_from_value(const json& v) { return KerningCodec::read(base::tree_value(v)); }
JsonResult<Caps> caps_from_value(const json& v) { return CapsCodec::read(base::tree_value(v)); }

JsonResult<uint16_t> u16_from_value(const json& v) { return U16Codec::read(base::tree_value(v)); }

JsonResult<std::optional<uint32_t>> optional_u32_from_value(const json& v) {
  return OptU32::read(base::tree_value(v));
}

JsonResult<std::array<float, 4>> f32x4_from_value(const json& v) {
  return base::ArrayCodec<F32Codec, 4>::read(base::tree_value(v));
}

JsonResult<color::Color> color_from_value(const json& v) { return ColorCodec::read(base::tree_value(v)); }

// Uses the same codec as the "features" member in kChar, so a list is judged alike whether it is
// read alone or inside a style. The variations reader does likewise.
JsonResult<std::vector<FontFeature>> font_features_from_value(const json& v) {
  return FeaturesCodec::read(base::tree_value(v));
}

JsonResult<std::vector<FontVariation>> font_variations_from_value(const json& v) {
  return VariationsCodec::read(base::tree_value(v));
}

// Defines the two codecs declared in the header from the tables above. char_style_from_value and
// other records that hold styles thus share one set of keys and defaults.
QV_JSON_RECORD_CODEC_FROM_TABLE(CharStyleCodec, kChar)
QV_JSON_RECORD_CODEC_FROM_TABLE(ParagraphStyleCodec, kPara)

JsonResult<CharStyle> char_style_from_value(const json& v) { return CharStyleCodec::read(base::tree_value(v)); }

JsonResult<ParagraphStyle> paragraph_style_from_value(const json& v) {
  return ParagraphStyleCodec::read(base::tree_value(v));
}

// The pointer aims into the styles' vector and holds only until that list is changed or destroyed.
// An unknown id gives null.
const CharacterStyleDef* find_character_style(const TextStyles& styles, uint32_t id) {
  for (const auto& d : styles.character)
    if (d.id == id) return &d;
  return nullptr;
}

// Searches the list alone and not styles.basic, so the basic style's id 0 gives null unless a
// listed definition has that id. Callers that want the basic style must take it from the field.
const ParagraphStyleDef* find_paragraph_style(const TextStyles& styles, uint32_t id) {
  for (const auto& d : styles.paragraph)
    if (d.id == id) return &d;
  return nullptr;
}

}  // namespace qv::doc
