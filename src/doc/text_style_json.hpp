// The JSON object form of character and paragraph styles: writers, the strict readers that take it
// back (object or array form, with exact error texts), and the attribute maps built from it.
// A reader either returns the whole record or an error text; nothing is read partially.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/json_codec.hpp"
#include "base/json_read.hpp"
#include "doc/text_style.hpp"

namespace qv::doc {

template <typename T>
using JsonResult = base::JsonResult<T>;

// Writers. Every f32 is widened exactly to a double; a non-finite one is written as null.
nlohmann::json paragraph_style_to_value(const ParagraphStyle& s);
nlohmann::json char_style_to_value(const CharStyle& s);
nlohmann::json color_to_value(const color::Color& c);
nlohmann::json font_features_to_value(const std::vector<FontFeature>& list);
nlohmann::json font_variations_to_value(const std::vector<FontVariation>& list);

// The style's JSON entries without `style_sheet`.
StyleAttrs paragraph_style_attrs(const ParagraphStyle& s);
StyleAttrs char_style_attrs(const CharStyle& s);

// The record codecs of the styles (both reading paths; every member written, none as absent), for
// records that hold styles, such as the runs of a text layer in the manifest.
QV_JSON_CODEC(CharStyleCodec, CharStyle);
QV_JSON_CODEC(ParagraphStyleCodec, ParagraphStyle);

// Readers. Numbers that do not fit a finite f32 are refused, so that whatever is read writes back
// to a value that reads again.
JsonResult<CharStyle> char_style_from_value(const nlohmann::json& v);
JsonResult<ParagraphStyle> paragraph_style_from_value(const nlohmann::json& v);
JsonResult<color::Color> color_from_value(const nlohmann::json& v);
JsonResult<raster::ColorMode> color_mode_from_value(const nlohmann::json& v);
JsonResult<TextAlign> text_align_from_value(const nlohmann::json& v);
JsonResult<TextDirection> text_direction_from_value(const nlohmann::json& v);
JsonResult<Kerning> kerning_from_value(const nlohmann::json& v);
JsonResult<Caps> caps_from_value(const nlohmann::json& v);
JsonResult<std::vector<FontFeature>> font_features_from_value(const nlohmann::json& v);
JsonResult<std::vector<FontVariation>> font_variations_from_value(const nlohmann::json& v);
JsonResult<uint16_t> u16_from_value(const nlohmann::json& v);
JsonResult<std::optional<uint32_t>> optional_u32_from_value(const nlohmann::json& v);
JsonResult<std::array<float, 4>> f32x4_from_value(const nlohmann::json& v);

// Stored names of the enumerations (also their JSON form).
const char* text_align_name(TextAlign v);
const char* text_direction_name(TextDirection v);
const char* kerning_name(Kerning v);
const char* caps_name(Caps v);

// Text in double quotes with backslash escapes for quotes, backslashes and control characters, as the
// readers' messages quote strings.
std::string quote_for_message(std::string_view s);

// StyleAttrs <-> JSON object.
nlohmann::json style_attrs_to_value(const StyleAttrs& attrs);
StyleAttrs style_attrs_from_object(const nlohmann::json& obj);  // non-objects give an empty map

}  // namespace qv::doc
