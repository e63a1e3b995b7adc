#include "doc/text_style_json.hpp"

#include <array>
#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>
#include <span>

#include "base/numeric.hpp"
#include "base/text.hpp"

namespace qv::doc {

using nlohmann::json;

namespace {

// ---------------------------------------------------------------- enumeration names

constexpr std::array<const char*, 7> kAlignNames{"Left",         "Center",       "Right",     "JustifyLeft",
                                                 "JustifyCenter", "JustifyRight", "JustifyAll"};
constexpr std::array<const char*, 3> kDirectionNames{"Auto", "Ltr", "Rtl"};
constexpr std::array<const char*, 3> kKerningNames{"Metrics", "Optical", "Off"};
constexpr std::array<const char*, 3> kCapsNames{"Normal", "SmallCaps", "AllCaps"};
constexpr std::array<const char*, 8> kModeNames{"Bitmap", "Grayscale", "Indexed",      "Rgb",
                                                "Cmyk",   "Lab",       "Multichannel", "Duotone"};

template <size_t N>
const char* name_at(const std::array<const char*, N>& names, uint8_t v) {
  return v < N ? names[v] : "";
}

// ---------------------------------------------------------------- writing

json f32_value(float v) { return std::isfinite(v) ? json(static_cast<double>(v)) : json(nullptr); }

// ---------------------------------------------------------------- error texts

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + base::format_float(v.get<double>()) + "`";
    case json::value_t::string: return "string " + quote_for_message(v.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "bytes";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}
std::string invalid_value(const json& v, std::string_view expected) {
  return "invalid value: " + describe(v) + ", expected " + std::string(expected);
}
std::string invalid_length(size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}
constexpr const char* kFewerElements = "fewer elements in array";

using Err = std::optional<std::string>;  // a member reader's failure

// ---------------------------------------------------------------- scalar readers

// Any JSON number to the nearest f32. A magnitude beyond the f32 range is refused rather than turned
// into an infinity: the writer prints infinities as null, which no reader accepts again.
JsonResult<float> read_f32(const json& v) {
  switch (v.type()) {
    case json::value_t::number_unsigned: return static_cast<float>(v.get<uint64_t>());
    case json::value_t::number_integer: return static_cast<float>(v.get<int64_t>());
    case json::value_t::number_float: {
      if (const std::optional<float> f = base::to_finite_f32(v.get<double>())) return *f;
      return base::unexpected(invalid_value(v, "f32"));
    }
    default: return base::unexpected(invalid_type(v, "f32"));
  }
}

template <typename U>
JsonResult<U> read_unsigned(const json& v, const char* expect) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > std::numeric_limits<U>::max()) return base::unexpected(invalid_value(v, expect));
    return static_cast<U>(u);
  }
  if (v.is_number_integer()) {  // a negative integer (non-negative ones are stored unsigned)
    const int64_t i = v.get<int64_t>();
    if (i < 0 || static_cast<uint64_t>(i) > std::numeric_limits<U>::max())
      return base::unexpected(invalid_value(v, expect));
    return static_cast<U>(i);
  }
  return base::unexpected(invalid_type(v, expect));
}

JsonResult<bool> read_bool(const json& v) {
  if (!v.is_boolean()) return base::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

JsonResult<std::string> read_string(const json& v) {
  if (!v.is_string()) return base::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

JsonResult<std::optional<std::string>> read_opt_string(const json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  auto s = read_string(v);
  if (!s) return base::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

JsonResult<std::optional<float>> read_opt_f32(const json& v) {
  if (v.is_null()) return std::optional<float>{};
  auto f = read_f32(v);
  if (!f) return base::unexpected(f.error());
  return std::optional<float>(*f);
}

template <typename E, size_t N>
JsonResult<E> read_enum(const json& v, const std::array<const char*, N>& names) {
  const std::string* name = nullptr;
  const json* unit = nullptr;
  if (v.is_string()) {
    name = &v.get_ref<const std::string&>();
  } else if (v.is_object()) {
    if (v.size() != 1) return base::unexpected(invalid_value(v, "map with a single key"));
    name = &v.begin().key();
    unit = &v.begin().value();
  } else {
    return base::unexpected(invalid_type(v, "string or map"));
  }
  for (size_t i = 0; i < N; ++i) {
    if (*name == names[i]) {
      if (unit && !unit->is_null()) return base::unexpected(invalid_type(*unit, "unit"));
      return static_cast<E>(i);
    }
  }
  std::string msg = "unknown variant `" + *name + "`, expected one of ";
  for (size_t i = 0; i < N; ++i) {
    if (i) msg += ", ";
    msg += "`";
    msg += names[i];
    msg += "`";
  }
  return base::unexpected(msg);
}

// ---------------------------------------------------------------- records

struct RecordShape {
  std::span<const char* const> keys;
  bool defaults;            // missing members keep the record's initial values
  const char* expect;       // named when the value is neither object nor array
  const char* len_expect;   // named when the array form is too short (records without defaults)
};

// Reads a record in object or array form. `read_member(rec, index, value)` reads one member.
template <typename R, typename F>
JsonResult<R> read_record(const json& v, const RecordShape& shape, R rec, F&& read_member) {
  const size_t n = shape.keys.size();
  if (v.is_object()) {
    std::array<bool, 32> seen{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      size_t idx = n;
      for (size_t i = 0; i < n; ++i)
        if (key == shape.keys[i]) idx = i;
      if (idx == n) continue;  // not one of ours: ignored
      if (seen[idx]) return base::unexpected("duplicate field `" + key + "`");
      if (Err e = read_member(rec, idx, it.value())) return base::unexpected(std::move(*e));
      seen[idx] = true;
    }
    if (!shape.defaults)
      for (size_t i = 0; i < n; ++i)
        if (!seen[i]) return base::unexpected(std::string("missing field `") + shape.keys[i] + "`");
    return rec;
  }
  if (v.is_array()) {
    const size_t len = v.size();
    for (size_t i = 0; i < len && i < n; ++i)
      if (Err e = read_member(rec, i, v[i])) return base::unexpected(std::move(*e));
    if (len < n && !shape.defaults) return base::unexpected(invalid_length(len, shape.len_expect));
    if (len > n) return base::unexpected(invalid_length(len, kFewerElements));
    return rec;
  }
  return base::unexpected(invalid_type(v, shape.expect));
}

// Stores a reader's result into `out`, or passes its error on.
template <typename T, typename U>
Err store(JsonResult<T>&& r, U& out) {
  if (!r) return std::move(r.error());
  out = std::move(*r);
  return std::nullopt;
}

constexpr std::array<const char*, 3> kColorKeys{"mode", "c", "alpha"};
constexpr std::array<const char*, 2> kFeatureKeys{"tag", "value"};
constexpr std::array<const char*, 2> kVariationKeys{"axis", "value"};
constexpr std::array<const char*, 25> kCharKeys{
    "font_family", "font_style",        "postscript_name",  "weight",     "italic",
    "size_pt",     "color",             "tracking",         "leading_pt", "baseline_shift_pt",
    "horizontal_scale", "vertical_scale", "underline",      "strikethrough", "faux_bold",
    "faux_italic", "kerning",           "kern",             "caps",       "ligatures",
    "discretionary_ligatures", "features", "variations",    "language",   "style_sheet"};
constexpr std::array<const char*, 10> kParaKeys{
    "align",           "first_line_indent_pt", "start_indent_pt", "end_indent_pt", "space_before_pt",
    "space_after_pt",  "auto_leading",         "direction",       "hyphenate",     "style_sheet"};

JsonResult<FontFeature> read_feature(const json& v) {
  return read_record(v, {kFeatureKeys, false, "struct FontFeature", "struct FontFeature with 2 elements"},
                     FontFeature{}, [](FontFeature& r, size_t i, const json& m) -> Err {
                       if (i == 0) return store(read_string(m), r.tag);
                       return store(read_unsigned<uint16_t>(m, "u16"), r.value);
                     });
}

JsonResult<FontVariation> read_variation(const json& v) {
  return read_record(v,
                     {kVariationKeys, false, "struct FontVariation", "struct FontVariation with 2 elements"},
                     FontVariation{}, [](FontVariation& r, size_t i, const json& m) -> Err {
                       if (i == 0) return store(read_string(m), r.axis);
                       return store(read_f32(m), r.value);
                     });
}

template <typename T, typename F>
JsonResult<std::vector<T>> read_list(const json& v, F&& read_elem) {
  if (!v.is_array()) return base::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto r = read_elem(e);
    if (!r) return base::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

void put_escaped(std::string& out, unsigned char ch) {
  switch (ch) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\0': out += "\\0"; return;
    default: break;
  }
  if (ch < 0x20 || ch == 0x7f) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u{";
    if (ch >= 0x10) out += kHex[ch >> 4];
    out += kHex[ch & 15];
    out += "}";
    return;
  }
  out += static_cast<char>(ch);
}

}  // namespace

// ==================================================================== public

const char* text_align_name(TextAlign v) { return name_at(kAlignNames, static_cast<uint8_t>(v)); }
const char* text_direction_name(TextDirection v) { return name_at(kDirectionNames, static_cast<uint8_t>(v)); }
const char* kerning_name(Kerning v) { return name_at(kKerningNames, static_cast<uint8_t>(v)); }
const char* caps_name(Caps v) { return name_at(kCapsNames, static_cast<uint8_t>(v)); }
const char* color_mode_name(raster::ColorMode v) { return name_at(kModeNames, static_cast<uint8_t>(v)); }

std::string pixel_format_text(raster::PixelFormat format) {
  static constexpr const char* kSamples[] = {"U8", "U16", "F32"};
  const auto s = static_cast<uint8_t>(format.sample);
  return "PixelFormat { mode: " + std::string(color_mode_name(format.mode)) +
         ", sample: " + (s < 3 ? kSamples[s] : "U8") + ", alpha: " + (format.alpha ? "true" : "false") + " }";
}

std::string quote_for_message(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) put_escaped(out, static_cast<unsigned char>(ch));
  out += '"';
  return out;
}

json color_to_value(const color::Color& c) {
  json o = json::object();
  o["mode"] = color_mode_name(c.mode);
  o["c"] = json::array({f32_value(c.c[0]), f32_value(c.c[1]), f32_value(c.c[2]), f32_value(c.c[3])});
  o["alpha"] = f32_value(c.alpha);
  return o;
}

json font_features_to_value(const std::vector<FontFeature>& list) {
  json a = json::array();
  for (const auto& f : list) a.push_back(json{{"tag", f.tag}, {"value", f.value}});
  return a;
}

json font_variations_to_value(const std::vector<FontVariation>& list) {
  json a = json::array();
  for (const auto& f : list) a.push_back(json{{"axis", f.axis}, {"value", f32_value(f.value)}});
  return a;
}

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
  if (s.style_sheet) o["style_sheet"] = *s.style_sheet;
  return o;
}

json char_style_to_value(const CharStyle& s) {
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
  if (s.style_sheet) o["style_sheet"] = *s.style_sheet;
  return o;
}

StyleAttrs style_attrs_from_object(const json& obj) {
  StyleAttrs out;
  if (!obj.is_object()) return out;
  for (auto it = obj.begin(); it != obj.end(); ++it) out.emplace(it.key(), it.value());
  return out;
}

json style_attrs_to_value(const StyleAttrs& attrs) {
  json o = json::object();
  for (const auto& [k, v] : attrs) o[k] = v.get();
  return o;
}

StyleAttrs paragraph_style_attrs(const ParagraphStyle& s) {
  StyleAttrs a = style_attrs_from_object(paragraph_style_to_value(s));
  a.erase("style_sheet");
  return a;
}

StyleAttrs char_style_attrs(const CharStyle& s) {
  StyleAttrs a = style_attrs_from_object(char_style_to_value(s));
  a.erase("style_sheet");
  return a;
}

JsonResult<raster::ColorMode> color_mode_from_value(const json& v) {
  return read_enum<raster::ColorMode>(v, kModeNames);
}
JsonResult<TextAlign> text_align_from_value(const json& v) { return read_enum<TextAlign>(v, kAlignNames); }
JsonResult<TextDirection> text_direction_from_value(const json& v) {
  return read_enum<TextDirection>(v, kDirectionNames);
}
JsonResult<Kerning> kerning_from_value(const json& v) { return read_enum<Kerning>(v, kKerningNames); }
JsonResult<Caps> caps_from_value(const json& v) { return read_enum<Caps>(v, kCapsNames); }

JsonResult<uint16_t> u16_from_value(const json& v) { return read_unsigned<uint16_t>(v, "u16"); }

JsonResult<std::optional<uint32_t>> optional_u32_from_value(const json& v) {
  if (v.is_null()) return std::optional<uint32_t>{};
  auto r = read_unsigned<uint32_t>(v, "u32");
  if (!r) return base::unexpected(r.error());
  return std::optional<uint32_t>(*r);
}

JsonResult<std::array<float, 4>> f32x4_from_value(const json& v) {
  if (!v.is_array()) return base::unexpected(invalid_type(v, "an array of length 4"));
  std::array<float, 4> out{};
  const size_t len = v.size();
  for (size_t i = 0; i < len && i < 4; ++i) {
    auto f = read_f32(v[i]);
    if (!f) return base::unexpected(f.error());
    out[i] = *f;
  }
  if (len < 4) return base::unexpected(invalid_length(len, "an array of length 4"));
  if (len > 4) return base::unexpected(invalid_length(len, kFewerElements));
  return out;
}

JsonResult<color::Color> color_from_value(const json& v) {
  return read_record(v, {kColorKeys, false, "struct Color", "struct Color with 3 elements"}, color::Color{},
                     [](color::Color& r, size_t i, const json& m) -> Err {
                       switch (i) {
                         case 0: return store(color_mode_from_value(m), r.mode);
                         case 1: return store(f32x4_from_value(m), r.c);
                         default: return store(read_f32(m), r.alpha);
                       }
                     });
}

JsonResult<std::vector<FontFeature>> font_features_from_value(const json& v) {
  return read_list<FontFeature>(v, read_feature);
}

JsonResult<std::vector<FontVariation>> font_variations_from_value(const json& v) {
  return read_list<FontVariation>(v, read_variation);
}

JsonResult<CharStyle> char_style_from_value(const json& v) {
  return read_record(v, {kCharKeys, true, "struct CharStyle", ""}, CharStyle{},
                     [](CharStyle& r, size_t i, const json& m) -> Err {
                       switch (i) {
                         case 0: return store(read_string(m), r.font_family);
                         case 1: return store(read_string(m), r.font_style);
                         case 2: return store(read_opt_string(m), r.postscript_name);
                         case 3: return store(u16_from_value(m), r.weight);
                         case 4: return store(read_bool(m), r.italic);
                         case 5: return store(read_f32(m), r.size_pt);
                         case 6: return store(color_from_value(m), r.color);
                         case 7: return store(read_f32(m), r.tracking);
                         case 8: return store(read_opt_f32(m), r.leading_pt);
                         case 9: return store(read_f32(m), r.baseline_shift_pt);
                         case 10: return store(read_f32(m), r.horizontal_scale);
                         case 11: return store(read_f32(m), r.vertical_scale);
                         case 12: return store(read_bool(m), r.underline);
                         case 13: return store(read_bool(m), r.strikethrough);
                         case 14: return store(read_bool(m), r.faux_bold);
                         case 15: return store(read_bool(m), r.faux_italic);
                         case 16: return store(kerning_from_value(m), r.kerning);
                         case 17: return store(read_f32(m), r.kern);
                         case 18: return store(caps_from_value(m), r.caps);
                         case 19: return store(read_bool(m), r.ligatures);
                         case 20: return store(read_bool(m), r.discretionary_ligatures);
                         case 21: return store(font_features_from_value(m), r.features);
                         case 22: return store(font_variations_from_value(m), r.variations);
                         case 23: return store(read_opt_string(m), r.language);
                         default: return store(optional_u32_from_value(m), r.style_sheet);
                       }
                     });
}

JsonResult<ParagraphStyle> paragraph_style_from_value(const json& v) {
  return read_record(v, {kParaKeys, true, "struct ParagraphStyle", ""}, ParagraphStyle{},
                     [](ParagraphStyle& r, size_t i, const json& m) -> Err {
                       switch (i) {
                         case 0: return store(text_align_from_value(m), r.align);
                         case 1: return store(read_f32(m), r.first_line_indent_pt);
                         case 2: return store(read_f32(m), r.start_indent_pt);
                         case 3: return store(read_f32(m), r.end_indent_pt);
                         case 4: return store(read_f32(m), r.space_before_pt);
                         case 5: return store(read_f32(m), r.space_after_pt);
                         case 6: return store(read_f32(m), r.auto_leading);
                         case 7: return store(text_direction_from_value(m), r.direction);
                         case 8: return store(read_bool(m), r.hyphenate);
                         default: return store(optional_u32_from_value(m), r.style_sheet);
                       }
                     });
}

const CharacterStyleDef* find_character_style(const TextStyles& styles, uint32_t id) {
  for (const auto& d : styles.character)
    if (d.id == id) return &d;
  return nullptr;
}

const ParagraphStyleDef* find_paragraph_style(const TextStyles& styles, uint32_t id) {
  for (const auto& d : styles.paragraph)
    if (d.id == id) return &d;
  return nullptr;
}

}  // namespace qv::doc
