// The brush records' field tables, read by the shared record rules on both paths: a parsed value and
// JSON text. Enumerated members keep their names as text in the record; the readers admit only the
// listed names, so every name the paint engine meets is one it knows.
#include "paint/brush_settings_json.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <variant>

#include "base/json_record.hpp"
#include "base/json_union.hpp"
#include "color/blend_names.hpp"
#include "paint/brush_preset.hpp"
#include "paint/gray_tile_json.hpp"

namespace qv::paint {
namespace {

using base::Absent;
using base::field;
using base::JsonSource;
using base::JsonTextResult;
using base::record;
using nlohmann::json;
// Marks a field as optional: when its key is absent, the member keeps the default from the
// struct's own initialiser. A field listed without it must be present, or the whole record is
// refused.
constexpr Absent D = Absent::Defaulted;

using F32 = base::F32Codec;
using Bool = base::BoolCodec;
using U32 = base::U32Codec;

// A unit enumeration held by its name.
template <const auto& Names>
struct NameCodec {
  using type = std::string;
  // Reading goes by index: the helper finds which listed name the value is, and the string is then
  // built from the table entry, so a successful read cannot hold a name outside `Names`.
  static base::JsonResult<std::string> read(JsonSource s) {
    auto i = base::read_unit_variant(s, Names);
    if (!i) return base::unexpected(std::move(i.error()));
    return std::string(Names[*i]);
  }
  // The same lookup for JSON text. Both paths take the same `Names`, so a name accepted by one is
  // accepted by the other.
  static JsonTextResult<std::string> read_node(const base::JsonNode& n) {
    auto i = base::read_unit_variant_node(n, Names);
    if (!i) return base::unexpected(std::move(i.error()));
    return std::string(Names[*i]);
  }
  // The name goes out as held, without a check against `Names`. Code that sets such a member
  // directly has to use a listed name, or the readers will refuse the text written here.
  static void write(base::PrettyJsonWriter& w, const std::string& v) { w.string(v); }
  static bool equal(const std::string& a, const std::string& b) { return a == b; }
};

// These are the only control names the readers accept. The list repeats the one beside
// `Dynamic::control`, so a new control has to be added here before JSON can carry it. Codecs take
// these arrays by reference as template arguments, which is why they stand at namespace scope.
constexpr std::array<std::string_view, 8> kControlNames{
    "off", "fade", "penPressure", "penTilt", "stylusWheel", "rotation", "initialDirection", "direction"};
constexpr std::array<std::string_view, 4> kStyleNames{"noise", "canvas", "paper", "dots"};
// Shared by the texture and the dual brush. The brush's own `mode` does not use it: that one is a
// `color::BlendMode` with its own name table.
constexpr std::array<std::string_view, 10> kTextureModeNames{
    "multiply", "subtract", "darken", "overlay", "colorDodge", "colorBurn", "linearBurn", "hardMix", "linearHeight", "height"};
// Paired by position with the alternatives of `TipUnionCodec`: "round" with the empty one,
// "sampled" with the tile. Reordering one side alone would attach a name to the wrong data.
constexpr std::array<std::string_view, 2> kTipNames{"round", "sampled"};
// Paired by position as well: "procedural" with `ProceduralPattern`, "tile" with `GrayTile`.
constexpr std::array<std::string_view, 2> kPatternNames{"procedural", "tile"};

using ControlCodec = NameCodec<kControlNames>;
using StyleCodec = NameCodec<kStyleNames>;
using TextureModeCodec = NameCodec<kTextureModeNames>;
using BlendModeCodec = base::EnumCodec<color::BlendMode, color::kBlendModeNames>;
using ColorCodec = base::ArrayCodec<F32, 4>;

// A grey tile in its JSON form, {"width", "height", "data"} or the three as an array.
struct GrayTileCodec {
  using type = GrayTile;
  // Each path has its own tile reader, and both give a `GrayTile` by value; sharing begins only
  // when the tile is put into a tip or a pattern.
  static base::JsonResult<GrayTile> read(JsonSource s) { return gray_tile_from_value(*s); }
  static JsonTextResult<GrayTile> read_node(const base::JsonNode& n) { return gray_tile_from_json_text(n); }
  static void write(base::PrettyJsonWriter& w, const GrayTile& t) { w.value(gray_tile_form(t)); }
  static bool equal(const GrayTile& a, const GrayTile& b) { return a == b; }
};

// "round", or {"sampled": tile}; the record shares the immutable tile between copies.
struct TipUnion {
  // Holds the tip only while it is being read. The empty alternative comes first, so a
  // default-made union means the round tip.
  std::variant<std::monostate, GrayTile> value;
};
using TipUnionCodec =
    base::ExternalUnionCodec<TipUnion, kTipNames, base::UnitAlt<std::monostate>, base::DataAlt<GrayTileCodec>>;

// Consumes the union: the tile is moved into a new shared, immutable one. With the empty
// alternative `sampled` stays null, which is how the record says "round".
TipShape tip_from_union(TipUnion&& u) {
  TipShape t;
  if (auto* tile = std::get_if<GrayTile>(&u.value)) t.sampled = std::make_shared<const GrayTile>(std::move(*tile));
  return t;
}

// Reading through the union that the JSON form is, into the record that holds it apart.
template <class T, class Union, T (*Convert)(typename Union::type&&)>
struct ViaUnion {
  using type = T;
  // Only the union read can fail, and its error is passed on unchanged; `Convert` has no way to
  // report one. Writing and comparing are left to the derived codecs, because they work on the
  // record and not on the union.
  static base::JsonResult<T> read(JsonSource s) {
    auto u = Union::read(s);
    if (!u) return base::unexpected(std::move(u.error()));
    return Convert(std::move(*u));
  }
  // Runs the same `Convert` as the value path, so both paths build the record alike.
  static JsonTextResult<T> read_node(const base::JsonNode& n) {
    auto u = Union::read_node(n);
    if (!u) return base::unexpected(std::move(u.error()));
    return Convert(std::move(*u));
  }
};

// Reading is inherited and goes through the union; writing works straight from the record. The two
// meet only in the JSON form, so a change to `kTipNames` must be repeated in `write`.
struct TipShapeCodec : ViaUnion<TipShape, TipUnionCodec, tip_from_union> {
  static void write(base::PrettyJsonWriter& w, const TipShape& t) {
    // The round tip is a bare string, not an object with one key. A sampled tip becomes
    // {"sampled": tile}, the other form that the union reads.
    if (!t.sampled) return w.string("round");
    w.begin_object();
    w.key("sampled");
    GrayTileCodec::write(w, *t.sampled);
    w.end_object();
  }
  // Two tips that hold separate tiles with the same samples are equal, as are two round tips.
  static bool equal(const TipShape& a, const TipShape& b) { return a == b; }
};

// The order of entries is part of the format: it is the order of the array form and of the written
// text. As an array, a `Dynamic` reads [0.5, "fade", 10, 0] as jitter 0.5, control "fade", 10 fade
// steps and minimum 0. A table has to be defined above the first codec that names it, so the small
// records come before those that contain them.
const auto kDynamic = record<Dynamic>(
    "Dynamic", field<&Dynamic::jitter, F32>("jitter", D), field<&Dynamic::control, ControlCodec>("control", D),
    field<&Dynamic::fade_steps, U32>("fadeSteps", D), field<&Dynamic::minimum, F32>("minimum", D));
using DynamicCodec = base::TableCodec<kDynamic>;

// Entries do not follow the struct here: `tiltScale` stands between `size` and `angle`, while the
// struct declares it after `roundness`. Sorting the table to match the struct would change what an
// array form means.
const auto kShapeDynamics = record<ShapeDynamics>(
    "ShapeDynamics", field<&ShapeDynamics::enabled, Bool>("enabled", D),
    field<&ShapeDynamics::size, DynamicCodec>("size", D), field<&ShapeDynamics::tilt_scale, F32>("tiltScale", D),
    field<&ShapeDynamics::angle, DynamicCodec>("angle", D),
    field<&ShapeDynamics::roundness, DynamicCodec>("roundness", D),
    field<&ShapeDynamics::flip_x_jitter, Bool>("flipXJitter", D),
    field<&ShapeDynamics::flip_y_jitter, Bool>("flipYJitter", D),
    field<&ShapeDynamics::brush_projection, Bool>("brushProjection", D));

// The four numbers come before the three override switches, the reverse of the struct. With every
// entry optional, {"pressure": 0.5} gives a pose that is still disabled and overrides nothing.
const auto kPose = record<Pose>(
    "Pose", field<&Pose::enabled, Bool>("enabled", D), field<&Pose::tilt_x, F32>("tiltX", D),
    field<&Pose::tilt_y, F32>("tiltY", D), field<&Pose::rotation, F32>("rotation", D),
    field<&Pose::pressure, F32>("pressure", D), field<&Pose::override_tilt, Bool>("overrideTilt", D),
    field<&Pose::override_rotation, Bool>("overrideRotation", D),
    field<&Pose::override_pressure, Bool>("overridePressure", D));

// `count` is a plain unsigned number with default 1, while `countJitter` is a whole `Dynamic`
// object with its own control and fade steps.
const auto kScattering = record<Scattering>(
    "Scattering", field<&Scattering::enabled, Bool>("enabled", D),
    field<&Scattering::scatter, DynamicCodec>("scatter", D), field<&Scattering::both_axes, Bool>("bothAxes", D),
    field<&Scattering::count, U32>("count", D), field<&Scattering::count_jitter, DynamicCodec>("countJitter", D));

// Only `fgBg` is a full `Dynamic`; the hue, saturation and brightness jitters are bare numbers, so
// an object in their place does not read. `perTip` stays true when absent.
const auto kColorDynamics = record<ColorDynamics>(
    "ColorDynamics", field<&ColorDynamics::enabled, Bool>("enabled", D),
    field<&ColorDynamics::per_tip, Bool>("perTip", D), field<&ColorDynamics::fg_bg, DynamicCodec>("fgBg", D),
    field<&ColorDynamics::hue_jitter, F32>("hueJitter", D),
    field<&ColorDynamics::saturation_jitter, F32>("saturationJitter", D),
    field<&ColorDynamics::brightness_jitter, F32>("brightnessJitter", D),
    field<&ColorDynamics::purity, F32>("purity", D));

// One key per section, in the struct's order. Every lock starts off, so a partial object such as
// {"texture": true} locks the texture alone.
const auto kSectionLocks = record<SectionLocks>(
    "SectionLocks", field<&SectionLocks::shape_dynamics, Bool>("shapeDynamics", D),
    field<&SectionLocks::scattering, Bool>("scattering", D), field<&SectionLocks::texture, Bool>("texture", D),
    field<&SectionLocks::dual_brush, Bool>("dualBrush", D),
    field<&SectionLocks::color_dynamics, Bool>("colorDynamics", D),
    field<&SectionLocks::transfer, Bool>("transfer", D), field<&SectionLocks::pose, Bool>("pose", D),
    field<&SectionLocks::noise, Bool>("noise", D), field<&SectionLocks::wet_edges, Bool>("wetEdges", D),
    field<&SectionLocks::build_up, Bool>("buildUp", D), field<&SectionLocks::smoothing, Bool>("smoothing", D),
    field<&SectionLocks::protect_texture, Bool>("protectTexture", D));

// The procedural pattern's three members are all required, as the data of a variant.
const auto kProcedural = base::struct_variant<ProceduralPattern>(
    "Pattern::procedural", field<&ProceduralPattern::style, StyleCodec>("style"),
    field<&ProceduralPattern::size, U32>("size"), field<&ProceduralPattern::seed, U32>("seed"));
// Exactly one of the two, as in the JSON. The `Pattern` record keeps both members side by side,
// and `pattern_from_union` bridges the two forms.
struct PatternUnion {
  std::variant<ProceduralPattern, GrayTile> value;
};
using PatternUnionCodec = base::ExternalUnionCodec<
    PatternUnion, kPatternNames, base::DataAlt<base::TableCodec<kProcedural>, base::VariantForm::Struct>,
    base::DataAlt<GrayTileCodec>>;

// Fills one side of the record. For a tile, `procedural` keeps its defaults, which does no harm
// because a present tile is the pattern and comparison then ignores `procedural`.
Pattern pattern_from_union(PatternUnion&& u) {
  Pattern p;
  // The union has two alternatives, so once the tile is ruled out, `std::get` finds the procedural
  // one.
  if (auto* tile = std::get_if<GrayTile>(&u.value)) p.tile = std::make_shared<const GrayTile>(std::move(*tile));
  else p.procedural = std::get<ProceduralPattern>(u.value);
  return p;
}

// Follows the scheme of `TipShapeCodec`: read through the union, written from the record. Here
// both forms are objects with a single key.
struct PatternCodec : ViaUnion<Pattern, PatternUnionCodec, pattern_from_union> {
  static void write(base::PrettyJsonWriter& w, const Pattern& p) {
    w.begin_object();
    // The tile wins when there is one, and the procedural members are then not written, so the
    // reader finds one variant key. The default pattern gives
    // {"procedural":{"style":"paper","size":128,"seed":1}}.
    if (p.tile) {
      w.key("tile");
      GrayTileCodec::write(w, *p.tile);
    } else {
      w.key("procedural");
      base::TableCodec<kProcedural>::write(w, p.procedural);
    }
    w.end_object();
  }
  static bool equal(const Pattern& a, const Pattern& b) { return a == b; }
};

// `pattern` is optional within the texture, but a procedural pattern that is given must name its
// style, size and seed: {"pattern": {"procedural": {"style": "dots"}}} is refused instead of being
// filled with defaults.
const auto kTexture = record<Texture>(
    "Texture", field<&Texture::enabled, Bool>("enabled", D), field<&Texture::pattern, PatternCodec>("pattern", D),
    field<&Texture::invert, Bool>("invert", D), field<&Texture::scale, F32>("scale", D),
    field<&Texture::brightness, F32>("brightness", D), field<&Texture::contrast, F32>("contrast", D),
    field<&Texture::each_tip, Bool>("eachTip", D), field<&Texture::mode, TextureModeCodec>("mode", D),
    field<&Texture::depth, F32>("depth", D), field<&Texture::depth_jitter, DynamicCodec>("depthJitter", D));

// Four independent `Dynamic` controls behind one switch. An absent one is a default `Dynamic`:
// control "off" and no jitter.
const auto kTransfer = record<Transfer>(
    "Transfer", field<&Transfer::enabled, Bool>("enabled", D), field<&Transfer::opacity, DynamicCodec>("opacity", D),
    field<&Transfer::flow, DynamicCodec>("flow", D), field<&Transfer::wetness, DynamicCodec>("wetness", D),
    field<&Transfer::mix, DynamicCodec>("mix", D));

// Has its own tip, size and spacing, apart from the main brush's, and takes its mode from the
// texture names. An absent `spacing` is 0.25 here, against 0.1 for the main brush.
const auto kDualBrush = record<DualBrush>(
    "DualBrush", field<&DualBrush::enabled, Bool>("enabled", D), field<&DualBrush::mode, TextureModeCodec>("mode", D),
    field<&DualBrush::tip, TipShapeCodec>("tip", D), field<&DualBrush::size, F32>("size", D),
    field<&DualBrush::hardness, F32>("hardness", D), field<&DualBrush::roundness, F32>("roundness", D),
    field<&DualBrush::angle, F32>("angle", D), field<&DualBrush::spacing, F32>("spacing", D),
    field<&DualBrush::scatter, F32>("scatter", D), field<&DualBrush::both_axes, Bool>("bothAxes", D),
    field<&DualBrush::count, U32>("count", D), field<&DualBrush::flip, Bool>("flip", D));

// Three of the switches default to true, so {"amount": 0.3} still catches up, also at the end, and
// adjusts for zoom. Turning one off takes an explicit false.
const auto kSmoothing = record<Smoothing>(
    "Smoothing", field<&Smoothing::amount, F32>("amount", D),
    field<&Smoothing::pulled_string, Bool>("pulledString", D), field<&Smoothing::catch_up, Bool>("catchUp", D),
    field<&Smoothing::catch_up_on_end, Bool>("catchUpOnEnd", D),
    field<&Smoothing::adjust_for_zoom, Bool>("adjustForZoom", D));

// Absent members give 0.5 for wet, load and mix but 1 for `flow`. These are bare numbers, unlike
// the `Dynamic` members of `Transfer` that share the names `flow` and `mix`.
const auto kMixer = record<MixerSettings>(
    "MixerSettings", field<&MixerSettings::wet, F32>("wet", D), field<&MixerSettings::load, F32>("load", D),
    field<&MixerSettings::mix, F32>("mix", D), field<&MixerSettings::flow, F32>("flow", D),
    field<&MixerSettings::sample_all_layers, Bool>("sampleAllLayers", D));

using B = BrushSettings;
// The keys have to match those written by `brush_settings_to_value`, since
// `overlay_brush_settings` writes with that function and reads back through this table: a new
// member belongs in both. The two pressure switches are also known by their snake_case names.
// Every entry is optional, so {} reads as the default brush, and `seed` takes the 64-bit codec
// because its member is that wide.
const auto kBrushSettings = record<B>(
    "BrushSettings", field<&B::size, F32>("size", D), field<&B::hardness, F32>("hardness", D),
    field<&B::spacing, F32>("spacing", D), field<&B::spacing_enabled, Bool>("spacingEnabled", D),
    field<&B::opacity, F32>("opacity", D), field<&B::flow, F32>("flow", D),
    base::field_alias<&B::pressure_size, Bool>("pressureSize", "pressure_size", D),
    base::field_alias<&B::pressure_opacity, Bool>("pressureOpacity", "pressure_opacity", D),
    field<&B::color, ColorCodec>("color", D), field<&B::background, ColorCodec>("background", D),
    field<&B::erase, Bool>("erase", D), field<&B::mode, BlendModeCodec>("mode", D),
    field<&B::tip, TipShapeCodec>("tip", D), field<&B::angle, F32>("angle", D),
    field<&B::roundness, F32>("roundness", D), field<&B::flip_x, Bool>("flipX", D),
    field<&B::flip_y, Bool>("flipY", D), field<&B::aliased, Bool>("aliased", D),
    field<&B::shape_dynamics, base::TableCodec<kShapeDynamics>>("shapeDynamics", D),
    field<&B::scattering, base::TableCodec<kScattering>>("scattering", D),
    field<&B::texture, base::TableCodec<kTexture>>("texture", D),
    field<&B::dual_brush, base::TableCodec<kDualBrush>>("dualBrush", D),
    field<&B::color_dynamics, base::TableCodec<kColorDynamics>>("colorDynamics", D),
    field<&B::transfer, base::TableCodec<kTransfer>>("transfer", D),
    field<&B::pose, base::TableCodec<kPose>>("pose", D), field<&B::noise, Bool>("noise", D),
    field<&B::wet_edges, Bool>("wetEdges", D), field<&B::build_up, Bool>("buildUp", D),
    field<&B::build_up_rate, F32>("buildUpRate", D),
    field<&B::smoothing, base::TableCodec<kSmoothing>>("smoothing", D),
    field<&B::protect_texture, Bool>("protectTexture", D),
    field<&B::locks, base::TableCodec<kSectionLocks>>("locks", D),
    field<&B::mixer, base::TableCodec<kMixer>>("mixer", D), field<&B::seed, base::U64Codec>("seed", D));

using TipRefStr = base::OptCodec<base::StringCodec>;
// True when the preset has no reference for that part. The table below hands each of these tests
// to the entry for the same member.
bool no_tip(const TipRefs& r) { return !r.tip; }
bool no_dual_tip(const TipRefs& r) { return !r.dual_tip; }
bool no_texture(const TipRefs& r) { return !r.texture; }
const auto kTipRefs = record<TipRefs>(
    "TipRefs", field<&TipRefs::tip, TipRefStr>("tip", D, no_tip),
    field<&TipRefs::dual_tip, TipRefStr>("dualTip", D, no_dual_tip),
    field<&TipRefs::texture, TipRefStr>("texture", D, no_texture));

// `name` and `brush` are required; `tips` is not. The brush may be empty, though: {"name": "Ink",
// "brush": {}} is a whole preset with default settings and no references.
const auto kStoredPreset = record<StoredPreset>(
    "StoredPreset", field<&StoredPreset::name, base::StringCodec>("name"),
    field<&StoredPreset::brush, base::TableCodec<kBrushSettings>>("brush"),
    field<&StoredPreset::tips, base::TableCodec<kTipRefs>>("tips", D));

// Entry point for the parsed-value path: wraps the value as a source and lets the codec do the
// rest.
template <class C>
ValueRead<typename C::type> from_value(const json& v) {
  return C::read(base::tree_value(v));
}

// The whole text is parsed into nodes before any field is read, so a syntax error near the end is
// reported ahead of a wrong field near the start.
template <class C>
TextRead<typename C::type> from_text(std::string_view text) {
  auto node = base::parse_json_nodes(text);
  if (!node) return base::unexpected(std::move(node.error()));
  return base::read_node<C>(*node);
}

}  // namespace

// Defines the value reader and the text reader of one type from the same codec, so the two cannot
// drift apart in what they accept. It expands to complete functions, hence no semicolon after its
// uses.
#define QV_BRUSH_READERS(Type, value_name, text_name, Codec)                                   \
  ValueRead<Type> value_name(const json& v) { return from_value<Codec>(v); }                    \
  TextRead<Type> text_name(std::string_view text) { return from_text<Codec>(text); }

// `Pattern` and `TipShape` name their union-based codecs; the other types here go through a field
// table. The names must agree with the declarations in the header.
QV_BRUSH_READERS(BrushSettings, brush_settings_from_value, json_parse_brush_settings, base::TableCodec<kBrushSettings>)
QV_BRUSH_READERS(Dynamic, dynamic_from_value, json_parse_dynamic, DynamicCodec)
QV_BRUSH_READERS(ShapeDynamics, shape_dynamics_from_value, json_parse_shape_dynamics, base::TableCodec<kShapeDynamics>)
QV_BRUSH_READERS(Pose, pose_from_value, json_parse_pose, base::TableCodec<kPose>)
QV_BRUSH_READERS(Scattering, scattering_from_value, json_parse_scattering, base::TableCodec<kScattering>)
QV_BRUSH_READERS(ColorDynamics, color_dynamics_from_value, json_parse_color_dynamics, base::TableCodec<kColorDynamics>)
QV_BRUSH_READERS(SectionLocks, section_locks_from_value, json_parse_section_locks, base::TableCodec<kSectionLocks>)
QV_BRUSH_READERS(Texture, texture_from_value, json_parse_texture, base::TableCodec<kTexture>)
QV_BRUSH_READERS(Pattern, pattern_from_value, json_parse_pattern, PatternCodec)
QV_BRUSH_READERS(TipShape, tip_shape_from_value, json_parse_tip_shape, TipShapeCodec)
QV_BRUSH_READERS(Transfer, transfer_from_value, json_parse_transfer, base::TableCodec<kTransfer>)
QV_BRUSH_READERS(DualBrush, dual_brush_from_value, json_parse_dual_brush, base::TableCodec<kDualBrush>)
QV_BRUSH_READERS(Smoothing, smoothing_from_value, json_parse_smoothing, base::TableCodec<kSmoothing>)
QV_BRUSH_READERS(MixerSettings, mixer_settings_from_value, json_parse_mixer_settings, base::TableCodec<kMixer>)
#undef QV_BRUSH_READERS

base::expected<std::string, std::string> brush_settings_to_json_text(const BrushSettings& settings) {
  // Writing itself returns nothing, so a refused number comes to light only in `finish`, which
  // uses up the writer and gives either the text or the error.
  auto w = base::PrettyJsonWriter::compact();
  base::TableCodec<kBrushSettings>::write(w, settings);
  return std::move(w).finish();
}

// Writes the presets one after another without opening an array, so the caller has to have one
// open and close it afterwards. An empty span writes nothing.
void write_stored_presets_json(base::PrettyJsonWriter& w, std::span<const StoredPreset> presets) {
  for (const StoredPreset& p : presets) base::TableCodec<kStoredPreset>::write(w, p);
}

// The preset table is private to this file; these four members let other code use it as a codec
// without seeing it.
base::JsonResult<StoredPreset> StoredPresetCodec::read(base::JsonSource s) {
  return base::TableCodec<kStoredPreset>::read(s);
}
base::expected<StoredPreset, base::JsonTextError> StoredPresetCodec::read_node(const base::JsonNode& n) {
  return base::TableCodec<kStoredPreset>::read_node(n);
}
void StoredPresetCodec::write(base::PrettyJsonWriter& w, const StoredPreset& v) {
  base::TableCodec<kStoredPreset>::write(w, v);
}
// Compares by the preset's table, the same one that reading and writing use.
bool StoredPresetCodec::equal(const StoredPreset& a, const StoredPreset& b) {
  return base::TableCodec<kStoredPreset>::equal(a, b);
}

base::expected<StoredPreset, base::JsonTextError> json_parse_stored_preset(std::string_view text) {
  return from_text<base::TableCodec<kStoredPreset>>(text);
}

// Takes the presets by value and moves each into one of two lists: `first` for the group, `second`
// for the rest. Both keep the original order, and `first` is empty when nothing matches. `group`
// must not view a string inside `presets`, because those strings are moved away during the loop.
std::pair<std::vector<BrushPreset>, std::vector<BrushPreset>> split_presets_by_group(std::vector<BrushPreset> presets,
                                                                                     std::string_view group) {
  std::pair<std::vector<BrushPreset>, std::vector<BrushPreset>> out;
  for (BrushPreset& p : presets) (p.group == group ? out.first : out.second).push_back(std::move(p));
  return out;
}

ValueRead<color::BlendMode> blend_mode_from_value(const json& v) { return from_value<BlendModeCodec>(v); }
TextRead<GrayTile> json_parse_gray_tile(std::string_view text) { return from_text<GrayTileCodec>(text); }
TextRead<color::BlendMode> json_parse_blend_mode(std::string_view text) { return from_text<BlendModeCodec>(text); }

}  // namespace qv::paint
