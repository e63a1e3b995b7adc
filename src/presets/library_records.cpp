// The preset library records over the shared record tables: each table gives a record's reader from a
// parsed value, its reader from JSON text, its writer and its equality.
#include "presets/library_records.hpp"

#include <nlohmann/json.hpp>

#include "base/json_record.hpp"
#include "base/json_text.hpp"
#include "base/pretty_json_writer.hpp"
#include "doc/gradient_preset_json.hpp"
#include "format/effects_m.hpp"
#include "format/path_m.hpp"
#include "format/values.hpp"

namespace qv::presets {

namespace {

using base::field;
using base::unexpected;
using nlohmann::json;
// Marks a field that may be left out of the JSON. In the tables below it goes with every Opt field
// and with the tool options, the one field that has it without being Opt.
constexpr base::Absent D = base::Absent::Defaulted;
template <class C>
using List = base::ListCodec<C>;
template <class C>
using Opt = base::OptCodec<C>;

// A gradient preset through its own reader; written member by member so that a number that is not
// finite makes the writer refuse the text instead of writing a null no reader takes back.
struct GradientPresetCodec {
  using type = doc::GradientPreset;
  static base::JsonResult<type> read(base::JsonSource s) { return doc::gradient_preset_from_value(*s); }
  // Gives a form like {"name": "A", "opacity": [[0, 1]], "stops": [[0, "foreground"], [1, {"rgb":
  // [1, 0, 0]}]]}. Unlike the listing form of gradient_preset_to_json, colours and opacities stay
  // floats and are not rounded to bytes or percents. Whatever is changed here must remain readable
  // by doc::gradient_preset_from_value, which read uses.
  static void write(base::PrettyJsonWriter& w, const type& p) {
    w.begin_object();
    w.key("name");
    w.string(p.name);
    w.key("opacity");
    // Written even when there are no opacity stops, as an empty array.
    w.begin_array();
    for (const vector::OpacityStop& s : p.opacity_stops) {
      w.begin_array();
      w.f32(s.location);
      w.f32(s.opacity);
      w.end_array();
    }
    w.end_array();
    w.key("stops");
    w.begin_array();
    for (const doc::PresetStop& s : p.stops) {
      w.begin_array();
      w.f32(s.location);
      // The location is already in the array at this point, so a new Ref value needs its own case,
      // or its stop would be written as a location alone.
      switch (s.ref) {
        case doc::PresetStop::Ref::Foreground: w.string("foreground"); break;
        case doc::PresetStop::Ref::Background: w.string("background"); break;
        case doc::PresetStop::Ref::Rgb:
          w.begin_object();
          w.key("rgb");
          w.f32_array(s.rgb);
          w.end_object();
          break;
      }
      w.end_array();
    }
    w.end_array();
    w.end_object();
  }
  // Compares what write puts out, floats through the same F32Codec comparison that the float
  // fields of the record tables name. The sizes are checked first because the loops index both
  // presets with the positions of `a`.
  static bool equal(const type& a, const type& b) {
    const auto bits_equal = [](float x, float y) { return base::F32Codec::equal(x, y); };
    if (a.name != b.name || a.stops.size() != b.stops.size() || a.opacity_stops.size() != b.opacity_stops.size())
      return false;
    for (size_t i = 0; i < a.stops.size(); ++i) {
      const doc::PresetStop &x = a.stops[i], &y = b.stops[i];
      if (!bits_equal(x.location, y.location) || x.ref != y.ref) return false;
      // The rgb of a foreground or background stop is not compared, since write leaves it out too:
      // two foreground stops with different leftover components are equal.
      if (x.ref == doc::PresetStop::Ref::Rgb)
        for (size_t c = 0; c < 3; ++c)
          if (!bits_equal(x.rgb[c], y.rgb[c])) return false;
    }
    for (size_t i = 0; i < a.opacity_stops.size(); ++i)
      if (!bits_equal(a.opacity_stops[i].location, b.opacity_stops[i].location) ||
          !bits_equal(a.opacity_stops[i].opacity, b.opacity_stops[i].opacity))
        return false;
    return true;
  }
};

using GradientGroup = doc::GradientPresetGroup;
// The member is called `presets` but its key is "items", as in the style, shape and pattern
// groups, so all four kinds of group have the same outline in JSON. Renaming the key would make
// stored libraries unreadable.
constexpr auto kGradientGroup =
    base::record<GradientGroup>("Group", field<&GradientGroup::name, base::StringCodec>("name"),
                                field<&GradientGroup::presets, List<GradientPresetCodec>>("items"));
using GradientGroupCodec = base::TableCodec<kGradientGroup>;

constexpr auto kCustomShape =
    base::record<CustomShape>("ShapePreset", field<&CustomShape::name, base::StringCodec>("name"),
                              field<&CustomShape::path, format::PathCodec>("path"));

// Name and effects are plain fields; blend and fill opacity are optional, so a style can leave
// either of them unset.
constexpr auto kStylePreset = base::record<StylePreset>(
    "StylePreset", field<&StylePreset::name, base::StringCodec>("name"),
    field<&StylePreset::effects, List<EffectElementCodec>>("effects"),
    field<&StylePreset::blend, Opt<format::BlendModeCodec>>("blend", D),
    field<&StylePreset::fill_opacity, Opt<base::F32Codec>>("fill_opacity", D));

// The options are held as arbitrary JSON, so this table does not check them against the tool named
// beside them.
constexpr auto kToolPreset = base::record<ToolPreset>(
    "ToolPreset", field<&ToolPreset::name, base::StringCodec>("name"),
    field<&ToolPreset::tool, base::StringCodec>("tool"), field<&ToolPreset::options, base::JsonAnyCodec>("options", D));

constexpr auto kStyleGroup =
    base::record<StyleGroup>("Group", field<&StyleGroup::name, base::StringCodec>("name"),
                             field<&StyleGroup::items, List<StylePresetCodec>>("items"));
constexpr auto kShapeGroup =
    base::record<ShapeGroup>("Group", field<&ShapeGroup::name, base::StringCodec>("name"),
                             field<&ShapeGroup::items, List<CustomShapeCodec>>("items"));
// The items are bare strings rather than records, because a pattern entry is its own id.
constexpr auto kPatternGroup =
    base::record<PatternGroup>("Group", field<&PatternGroup::name, base::StringCodec>("name"),
                               field<&PatternGroup::items, List<base::StringCodec>>("items"));

using P = PresetLibraries;
// The top-level record nests the codecs of the tables above. Every member is optional and may be
// absent, so text holding only some of the libraries can still be read, and a library added later
// should be declared the same way to keep existing text readable.
constexpr auto kPresetLibraries = base::record<P>(
    "Persisted", field<&P::gradients, Opt<List<GradientGroupCodec>>>("gradients", D),
    field<&P::gradient, Opt<GradientPresetCodec>>("gradient", D),
    field<&P::styles, Opt<List<StyleGroupCodec>>>("styles", D),
    field<&P::shapes, Opt<List<ShapeGroupCodec>>>("shapes", D),
    field<&P::pattern_groups, Opt<List<PatternGroupCodec>>>("pattern_groups", D),
    field<&P::tool_presets, Opt<List<ToolPresetCodec>>>("tool_presets", D),
    field<&P::custom_shapes, Opt<List<CustomShapeCodec>>>("custom_shapes", D));

// The common path of the readers below: the codec C walks the already parsed tree and its error is
// handed on unchanged, so a reader differs from its neighbours only in the codec it names.
template <class C>
Read<typename C::type> from_value(const json& value) {
  return C::read(base::tree_value(value));
}

// The value of what codec C writes, through the writer that refuses what no reader takes back.
template <class C>
Read<json> to_value(const typename C::type& v) {
  // The value goes through text instead of being built directly, so that the checks of the writer
  // apply to it. Compact form is enough because the text is parsed again at once and then thrown
  // away.
  auto w = base::PrettyJsonWriter::compact();
  C::write(w, v);
  // C::write returns nothing, so this is where a refused value, such as a number that is not
  // finite, shows up as an error. The writer is moved from and must not be used afterwards.
  auto text = std::move(w).finish();
  if (!text) return unexpected(std::move(text.error()));
  auto parsed = base::parse_json_text(*text);
  if (!parsed) return unexpected(parsed.error().text());
  return std::move(*parsed);
}

}  // namespace

// One effect of a style: a map whose one key names the kind and whose value is the kind's settings, as
// the layer effects of the document manifest are written.
base::JsonResult<doc::Effect> EffectElementCodec::read(base::JsonSource s) {
  // An object must have exactly one key, so both an empty one and one naming two kinds stop here
  // with this message instead of a less direct one from the effect reader.
  if (s->is_object() && s->size() != 1) return unexpected(base::invalid_value(*s, "map with a single key"));
  // Rejects arrays, numbers, booleans and null. A text passes on to format::EffectCodec, which
  // decides whether it stands for an effect.
  if (!s->is_object() && !s->is_string()) return unexpected(base::invalid_type(*s, "string or map"));
  return format::EffectCodec::read(s);
}
void EffectElementCodec::write(base::PrettyJsonWriter& w, const doc::Effect& v) { format::EffectCodec::write(w, v); }
bool EffectElementCodec::equal(const doc::Effect& a, const doc::Effect& b) { return format::EffectCodec::equal(a, b); }

// Ties each codec, which the tables above already use by name, to its own table. A new record
// needs a table and a line here, and the pair must describe the same type.
QV_JSON_RECORD_CODEC_FROM_TABLE(CustomShapeCodec, kCustomShape)
QV_JSON_RECORD_CODEC_FROM_TABLE(StylePresetCodec, kStylePreset)
QV_JSON_RECORD_CODEC_FROM_TABLE(ToolPresetCodec, kToolPreset)
QV_JSON_RECORD_CODEC_FROM_TABLE(StyleGroupCodec, kStyleGroup)
QV_JSON_RECORD_CODEC_FROM_TABLE(ShapeGroupCodec, kShapeGroup)
QV_JSON_RECORD_CODEC_FROM_TABLE(PatternGroupCodec, kPatternGroup)
QV_JSON_RECORD_CODEC_FROM_TABLE(PresetLibrariesCodec, kPresetLibraries)

Read<std::vector<doc::GradientPresetGroup>> gradient_groups_from_value(const json& value) {
  return from_value<List<GradientGroupCodec>>(value);
}
Read<std::vector<StyleGroup>> style_groups_from_value(const json& value) {
  return from_value<List<StyleGroupCodec>>(value);
}
Read<std::vector<ShapeGroup>> shape_groups_from_value(const json& value) {
  return from_value<List<ShapeGroupCodec>>(value);
}
Read<std::vector<PatternGroup>> pattern_groups_from_value(const json& value) {
  return from_value<List<PatternGroupCodec>>(value);
}
Read<std::vector<ToolPreset>> tool_presets_from_value(const json& value) {
  return from_value<List<ToolPresetCodec>>(value);
}
// A flat list of presets without groups around them; grouped input belongs to
// gradient_groups_from_value. The style and shape preset readers below differ from their group
// readers in the same way.
Read<std::vector<doc::GradientPreset>> gradient_presets_from_value(const json& value) {
  return from_value<List<GradientPresetCodec>>(value);
}
Read<std::vector<StylePreset>> style_presets_from_value(const json& value) {
  return from_value<List<StylePresetCodec>>(value);
}
Read<std::vector<CustomShape>> shape_presets_from_value(const json& value) {
  return from_value<List<CustomShapeCodec>>(value);
}
// Accepts exactly what shape_presets_from_value does, as both name the same list codec; a change
// to kCustomShape reaches the two of them and the shape groups.
Read<std::vector<CustomShape>> custom_shapes_from_value(const json& value) {
  return from_value<List<CustomShapeCodec>>(value);
}
// Uses the element codec of a style's "effects" field, so a list taken out of a stored style can
// be read here, under the same one-key rule.
Read<std::vector<doc::Effect>> effect_list_from_value(const json& value) {
  return from_value<List<EffectElementCodec>>(value);
}
Read<std::vector<std::string>> string_list_from_value(const json& value) {
  return from_value<List<base::StringCodec>>(value);
}
Read<PresetLibraries> preset_libraries_from_value(const json& value) {
  return from_value<PresetLibrariesCodec>(value);
}

// Can fail although the shapes are already in memory, because to_value refuses what could not be
// read back; the caller has to check the result. The output has the form custom_shapes_from_value
// takes.
Read<json> custom_shapes_to_value(const std::vector<CustomShape>& shapes) {
  return to_value<List<CustomShapeCodec>>(shapes);
}

// The counterpart of preset_libraries_from_value, over the same table. One value the writer
// refuses, in any library, fails the whole conversion, so no partial result comes back.
Read<json> preset_libraries_to_value(const PresetLibraries& libraries) {
  return to_value<PresetLibrariesCodec>(libraries);
}

}  // namespace qv::presets
