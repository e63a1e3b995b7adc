// Reading the object-based effects blocks. Every value is looked up by key and narrowed to a 32-bit
// float; an item of an unexpected kind counts as missing, so a damaged effect still imports with the
// defaults of its kind instead of losing the layer's style.
#include <algorithm>
#include <utility>

#include "io/psd/descriptor_color.hpp"
#include "io/psd/effects.hpp"
#include "io/psd/gradient.hpp"
#include "io/psd/gradient_bake.hpp"

namespace qv::io {

using color::BlendMode;

// The third column has to equal the index of the alternative in `doc::Effect`, because
// effect_to_descriptor finds its row by comparing it with `effect.index()`. Each single key also
// needs a branch in effect_from_descriptor, whose result read_effects_block dereferences without a
// test.
const std::array<EffectKind, doc::kEffectKindCount> kEffectKindTable{{
    {"DrSh", "dropShadowMulti", 0},
    {"IrSh", "innerShadowMulti", 1},
    {"OrGl", "", 2},
    {"IrGl", "", 3},
    {"ebbl", "", 9},
    {"ChFX", "", 8},
    {"SoFi", "solidFillMulti", 5},
    {"GrFl", "gradientFillMulti", 6},
    {"patternFill", "", 7},
    {"FrFX", "frameFXMulti", 4},
}};

namespace {

// By `BlendMode` value; the same keys serve reading and writing.
constexpr std::array<std::string_view, color::kBlendModeCount> kBlendKeys{"passThrough",
                                                                          "Nrml",
                                                                          "Dslv",
                                                                          "Drkn",
                                                                          "Mltp",
                                                                          "CBrn",
                                                                          "linearBurn",
                                                                          "darkerColor",
                                                                          "Lghn",
                                                                          "Scrn",
                                                                          "CDdg",
                                                                          "linearDodge",
                                                                          "lighterColor",
                                                                          "Ovrl",
                                                                          "SftL",
                                                                          "HrdL",
                                                                          "vividLight",
                                                                          "linearLight",
                                                                          "pinLight",
                                                                          "hardMix",
                                                                          "Dfrn",
                                                                          "Xclu",
                                                                          "blendSubtraction",
                                                                          "blendDivide",
                                                                          "H   ",
                                                                          "Strt",
                                                                          "Clr ",
                                                                          "Lmns"};

// Searched only after kBlendKeys gave no match, so modes whose key there is already a long name,
// such as "linearBurn" or "pinLight", need no entry here.
constexpr std::pair<std::string_view, BlendMode> kLongNames[] = {
    {"normal", BlendMode::Normal},         {"dissolve", BlendMode::Dissolve},
    {"darken", BlendMode::Darken},         {"multiply", BlendMode::Multiply},
    {"colorBurn", BlendMode::ColorBurn},   {"lighten", BlendMode::Lighten},
    {"screen", BlendMode::Screen},         {"colorDodge", BlendMode::ColorDodge},
    {"overlay", BlendMode::Overlay},       {"softLight", BlendMode::SoftLight},
    {"hardLight", BlendMode::HardLight},   {"difference", BlendMode::Difference},
    {"exclusion", BlendMode::Exclusion},   {"hue", BlendMode::Hue},
    {"saturation", BlendMode::Saturation}, {"color", BlendMode::Color},
    {"luminosity", BlendMode::Luminosity}};

const psd::Descriptor* object_item(const psd::Descriptor& d, std::string_view key) {
  return psd::descriptor_object(d, key);
}

// A missing key reaches desc_value_number as a null pointer and yields no value, so the fallback
// applies. The narrowing to float undoes the widening done on writing.
float number(const psd::Descriptor& d, std::string_view key, float fallback) {
  const auto v = desc_value_number(psd::descriptor_get(d, key));
  return v ? float(*v) : fallback;
}

// Percentages of the file are fractions in the model.
float fraction(const psd::Descriptor& d, std::string_view key, float fallback_percent) {
  return number(d, key, fallback_percent) / 100.0f;
}

// Only a boolean item counts: a number 1 under the key is of another kind and gives the fallback,
// not true.
bool flag(const psd::Descriptor& d, std::string_view key, bool fallback) {
  const psd::DescValue* v = psd::descriptor_get(d, key);
  const bool* b = v ? std::get_if<bool>(&v->v) : nullptr;
  return b ? *b : fallback;
}

// A missing item gives an empty string, which equals none of the ids the callers compare with. The
// last alternative of their conditional chains is therefore the default: without "Styl" a stroke
// lies outside.
std::string enum_value(const psd::Descriptor& d, std::string_view key) {
  return psd::descriptor_enum_id(d.items, key).value_or(std::string());
}

// Trailing zero units dropped; empty when missing or not text.
std::string text(const psd::Descriptor* d, std::string_view key) {
  // A null descriptor is accepted so that pattern_ref can pass on the result of object_item
  // untested and get empty strings for a missing object.
  const psd::DescValue* v = d ? psd::descriptor_get(*d, key) : nullptr;
  const auto* t = v ? std::get_if<psd::DescText>(&v->v) : nullptr;
  if (!t) return {};
  std::span<const uint16_t> units = t->units;
  while (!units.empty() && units.back() == 0) units = units.first(units.size() - 1);
  return psd::string_from_utf16_lossy(units);
}

color::Color colour(const psd::Descriptor& d, std::string_view key, color::Color fallback = {}) {
  const psd::Descriptor* o = object_item(d, key);
  const auto c = o ? color_from_descriptor(*o) : std::nullopt;
  return c ? *c : fallback;
}

// Name first, then id: the callers unpack the pair by position, so swapping the two would still
// compile and exchange them silently.
std::pair<std::string, std::string> pattern_ref(const psd::Descriptor& d) {
  const psd::Descriptor* p = object_item(d, "Ptrn");
  return {text(p, "Nm  "), text(p, "Idnt")};
}

BlendMode blend(const psd::Descriptor& d, std::string_view key, BlendMode fallback) {
  const auto id = psd::descriptor_enum_id(d.items, key);
  return id ? blend_mode_from_key(*id).value_or(fallback) : fallback;
}

doc::Shadow read_shadow(const psd::Descriptor& d, bool drop) {
  doc::Shadow s;
  s.common = read_effect_common(d, BlendMode::Multiply, 0.75f);
  s.color = colour(d, "Clr ");
  s.angle = number(d, "lagl", 120);
  s.use_global_light = flag(d, "uglg", true);
  s.distance = number(d, "Dstn", 5);
  s.spread = fraction(d, "Ckmt", 0);
  s.size = number(d, "blur", 5);
  s.contour = read_contour(d, "TrnS");
  s.anti_alias = flag(d, "AntA", false);
  s.noise = fraction(d, "Nose", 0);
  // The writer leaves this key out for an inner shadow. Without the `drop` test such a shadow
  // would take the default true on reading and no longer equal the one that was written with
  // false.
  s.knocks_out = drop && flag(d, "layerConceals", true);
  return s;
}

doc::Glow read_glow(const psd::Descriptor& d, bool inner) {
  doc::Glow g;
  g.common = read_effect_common(d, BlendMode::Screen, 0.75f);
  // The mere presence of "Grad" selects the gradient, as no paint type is read for a glow. If the
  // item is not an object, read_fx_gradient still answers, with black to white.
  if (psd::descriptor_get(d, "Grad"))
    g.paint = vector::FxPaint(read_fx_gradient(d));
  else
    g.paint = vector::FxPaint(vector::FxPaint::Color{colour(d, "Clr ")});
  g.technique = enum_value(d, "GlwT") == "PrBL" ? doc::GlowTechnique::Precise : doc::GlowTechnique::Softer;
  g.spread = fraction(d, "Ckmt", 0);
  g.size = number(d, "blur", 5);
  g.contour = read_contour(d, "TrnS");
  g.anti_alias = flag(d, "AntA", false);
  g.range = fraction(d, "Inpr", 50);
  g.jitter = fraction(d, "ShdN", 0);
  g.noise = fraction(d, "Nose", 0);
  g.source = inner && enum_value(d, "glwS") == "SrcC" ? doc::GlowSource::Center : doc::GlowSource::Edge;
  return g;
}

// Unlike a glow, a stroke names its paint in "PntT", and that alone decides which keys are read: a
// "Grad" object beside the paint "Ptrn" is ignored. A missing or unknown paint id gives a plain
// colour.
doc::StrokeFx read_stroke(const psd::Descriptor& d) {
  doc::StrokeFx s;
  s.common = read_effect_common(d, BlendMode::Normal, 1.0f);
  const std::string paint = enum_value(d, "PntT");
  if (paint == "Ptrn") {
    auto [name, id] = pattern_ref(d);
    s.paint =
        vector::FxPaint(vector::FxPaint::Pattern{std::move(name), std::move(id), fraction(d, "Scl ", 100)});
  } else if (paint == "GrFl") {
    s.paint = vector::FxPaint(read_fx_gradient(d));
  } else {
    s.paint = vector::FxPaint(vector::FxPaint::Color{colour(d, "Clr ")});
  }
  s.size = number(d, "Sz  ", 3);
  const std::string position = enum_value(d, "Styl");
  s.position = position == "InsF"   ? doc::StrokePosition::Inside
               : position == "CtrF" ? doc::StrokePosition::Center
                                    : doc::StrokePosition::Outside;
  return s;
}

doc::PatternOverlay read_pattern_overlay(const psd::Descriptor& d) {
  doc::PatternOverlay p;
  p.common = read_effect_common(d, BlendMode::Normal, 1.0f);
  std::tie(p.name, p.id) = pattern_ref(d);
  const PatternPlacement placement = pattern_placement_from_descriptor(d.items);
  p.angle = placement.angle;
  p.link = placement.align;
  p.phase = {placement.phase_x, placement.phase_y};
  p.scale = fraction(d, "Scl ", 100);
  return p;
}

// The contour of satin stands under "MpgS", not under "TrnS" as for shadows and glows, and the
// defaults for angle, distance and size are its own.
doc::Satin read_satin(const psd::Descriptor& d) {
  doc::Satin s;
  s.common = read_effect_common(d, BlendMode::Multiply, 0.5f);
  s.color = colour(d, "Clr ");
  s.angle = number(d, "lagl", 19);
  s.distance = number(d, "Dstn", 11);
  s.size = number(d, "blur", 14);
  s.contour = read_contour(d, "MpgS");
  s.anti_alias = flag(d, "AntA", false);
  s.invert = flag(d, "Invr", false);
  return s;
}

// read_effect_common is not used, because a bevel has no single blend mode and opacity: those are
// read further down, once for the highlight and once for the shadow.
doc::Bevel read_bevel(const psd::Descriptor& d) {
  doc::Bevel b;
  b.enabled = flag(d, "enab", true);
  const std::string style = enum_value(d, "bvlS");
  b.style = style == "OtrB"           ? doc::BevelStyle::OuterBevel
            : style == "Embs"         ? doc::BevelStyle::Emboss
            : style == "PlEb"         ? doc::BevelStyle::PillowEmboss
            : style == "strokeEmboss" ? doc::BevelStyle::StrokeEmboss
                                      : doc::BevelStyle::InnerBevel;
  const std::string technique = enum_value(d, "bvlT");
  b.technique = technique == "PrBL"   ? doc::BevelTechnique::ChiselHard
                : technique == "Slmt" ? doc::BevelTechnique::ChiselSoft
                                      : doc::BevelTechnique::Smooth;
  b.depth = fraction(d, "srgR", 100);
  // Up unless the id is exactly "Out ", trailing space included; a missing direction therefore
  // means up.
  b.up = enum_value(d, "bvlD") != "Out ";
  b.size = number(d, "blur", 5);
  b.soften = number(d, "Sftn", 0);
  b.angle = number(d, "lagl", 120);
  b.altitude = number(d, "Lald", 30);
  b.use_global_light = flag(d, "uglg", true);
  b.gloss_contour = read_contour(d, "TrnS");
  // The leading true is fixed, since no key that switches the highlight or the shadow alone is
  // read, and bevel() in the writer stores none. A missing "hglO" gives 75 / 100 = 0.75.
  b.highlight = {true, blend(d, "hglM", BlendMode::Screen), fraction(d, "hglO", 75)};
  b.highlight_color = colour(d, "hglC", {raster::ColorMode::Rgb, {1, 1, 1, 0}, 1.0f});
  b.shadow = {true, blend(d, "sdwM", BlendMode::Multiply), fraction(d, "sdwO", 75)};
  b.shadow_color = colour(d, "sdwC");
  // The contour exists in the model only when its switch is on. Values found under "MpgS", "Inpr"
  // or "AntA" with the switch off are passed over, so a bevel written without a contour reads back
  // without one.
  if (flag(d, "useShape", false))
    b.contour = doc::BevelContour{read_contour(d, "MpgS"), fraction(d, "Inpr", 50), flag(d, "AntA", false)};
  if (flag(d, "useTexture", false)) {
    doc::BevelTexture t;
    std::tie(t.name, t.id) = pattern_ref(d);
    const PatternPlacement placement = pattern_placement_from_descriptor(d.items);
    t.link = placement.align;
    t.phase = {placement.phase_x, placement.phase_y};
    t.scale = fraction(d, "Scl ", 100);
    t.depth = fraction(d, "textureDepth", 100);
    t.invert = flag(d, "InvT", false);
    b.texture = std::move(t);
  }
  return b;
}

GradientInterpolation interpolation(const psd::Descriptor& gradient) {
  const std::string method = enum_value(gradient, "gs99");
  return method == "Lnr "   ? GradientInterpolation::Linear
         : method == "Perc" ? GradientInterpolation::Perceptual
                            : GradientInterpolation::Classic;
}

}  // namespace

// The position in kBlendKeys is the enumerator's value, so that table has to follow the order of
// `BlendMode`: "Mltp" at index 4 gives BlendMode(4), while "multiply" is found only in the second
// loop. Short keys match with their padding, so "H   " needs its three spaces.
std::optional<BlendMode> blend_mode_from_key(std::string_view key) {
  for (size_t i = 0; i < kBlendKeys.size(); ++i)
    if (kBlendKeys[i] == key) return BlendMode(i);
  for (const auto& [name, mode] : kLongNames)
    if (name == key) return mode;
  return std::nullopt;
}

// Indexes the same table that blend_mode_from_key searches, so a written mode reads back as
// itself. `mode` has to be a named enumerator, as its value is the index.
psd::DescValue blend_mode_enum(BlendMode mode) {
  return {psd::DescEnum{psd::DescKey::char_id("BlnM"), psd::desc_key_from_bytes(kBlendKeys[size_t(mode)])}};
}

// `opacity` is a fraction, but the fallback has to be in percent because the division follows:
// 0.75 becomes 75 and, with "Opct" missing, 0.75 again.
doc::FxCommon read_effect_common(const psd::Descriptor& d, BlendMode fallback_blend, float opacity) {
  return {flag(d, "enab", true), blend(d, "Md  ", fallback_blend),
          number(d, "Opct", opacity * 100.0f) / 100.0f};
}

// The object, its "Crv " item and the list inside are all needed; failing one of them the contour
// is linear. List elements that are not objects are skipped, and a missing coordinate counts as 0.
doc::Contour read_contour(const psd::Descriptor& d, std::string_view key) {
  const psd::Descriptor* o = object_item(d, key);
  const psd::DescValue* curve = o ? psd::descriptor_get(*o, "Crv ") : nullptr;
  const auto* list = curve ? std::get_if<psd::DescList>(&curve->v) : nullptr;
  if (!list) return doc::LinearContour{};
  doc::CustomContour custom{text(o, "Nm  "), {}};
  for (const psd::DescValue& element : list->values)
    if (const auto* point = std::get_if<psd::DescObject>(&element.v))
      custom.points.push_back(
          {number(point->descriptor, "Hrzn", 0) / 255.0f, number(point->descriptor, "Vrtc", 0) / 255.0f});
  // The exact comparison works because 0 / 255 and 255 / 255 are exactly 0 and 1 in floating
  // point. The writer stores a linear contour as these two points, so this test is what turns it
  // back into LinearContour. A custom contour with just these points becomes linear too and loses
  // its name.
  const bool identity = custom.points.size() == 2 && custom.points[0] == doc::CurvePoint{0, 0} &&
                        custom.points[1] == doc::CurvePoint{1, 1};
  if (custom.points.empty() || identity) return doc::LinearContour{};
  return custom;
}

// `d` is the effect's own object: the stops lie one level deeper under "Grad", while style, angle,
// scale and offset stand beside it and are read even when "Grad" is missing.
vector::Gradient read_fx_gradient(const psd::Descriptor& d) {
  vector::Gradient g;
  if (const psd::Descriptor* grad = object_item(d, "Grad")) {
    PsdGradientStops read = gradient_from_descriptor(grad->items);
    // A midpoint lies between two stops, so baking starts at two colours; fewer are passed on as
    // they are.
    g.stops = read.colors.size() >= 2
                  ? bake_gradient_stops(read.colors, read.midpoints, read.smoothness, interpolation(*grad))
                  : std::move(read.colors);
    g.opacity_stops = std::move(read.opacities);
  } else {
    g.stops = {{0, {raster::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}},
               {1, {raster::ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}}};
  }
  const std::string style = enum_value(d, "Type");
  g.style = style == "Rdl "   ? vector::GradientStyle::Radial
            : style == "Angl" ? vector::GradientStyle::Angle
            : style == "Rflc" ? vector::GradientStyle::Reflected
            : style == "Dmnd" ? vector::GradientStyle::Diamond
                              : vector::GradientStyle::Linear;
  g.angle = number(d, "Angl", 90);
  g.scale = fraction(d, "Scl ", 100);
  g.reverse = flag(d, "Rvrs", false);
  g.align = flag(d, "Algn", true);
  if (const psd::Descriptor* offset = object_item(d, "Ofst"))
    g.offset = {fraction(*offset, "Hrzn", 0), fraction(*offset, "Vrtc", 0)};
  return g;
}

// The key alone chooses the kind; the class id inside `d` is not looked at. Objects from a list
// are read with the single key of their kind as well, so a list key gives nothing here.
std::optional<doc::Effect> effect_from_descriptor(std::string_view key, const psd::Descriptor& d) {
  if (key == "DrSh") return doc::DropShadow{read_shadow(d, true)};
  if (key == "IrSh") return doc::InnerShadow{read_shadow(d, false)};
  if (key == "OrGl") return doc::OuterGlow{read_glow(d, false)};
  if (key == "IrGl") return doc::InnerGlow{read_glow(d, true)};
  if (key == "ebbl") return read_bevel(d);
  if (key == "ChFX") return read_satin(d);
  if (key == "SoFi")
    return doc::ColorOverlay{read_effect_common(d, BlendMode::Normal, 1.0f), colour(d, "Clr ")};
  if (key == "GrFl")
    return doc::GradientOverlay{read_effect_common(d, BlendMode::Normal, 1.0f), read_fx_gradient(d),
                                flag(d, "Dthr", false)};
  if (key == "patternFill") return read_pattern_overlay(d);
  if (key == "FrFX") return read_stroke(d);
  return std::nullopt;
}

std::optional<doc::EffectsImportState> read_effects_block(std::span<const uint8_t> block,
                                                          std::vector<std::string>* refused) {
  if (block.size() < 4) return std::nullopt;
  // The first 4 bytes are skipped without being looked at. `parsed` has to live until the function
  // ends, since `sources` below points into its descriptors.
  const auto parsed = psd::parse_versioned_descriptor(block.subspan(4));
  if (!parsed) return std::nullopt;
  const psd::Descriptor& top = parsed->value.descriptor;
  doc::EffectsImportState out;
  out.enabled = flag(top, "masterFXSwitch", true);
  // Each kind from its list when the block has one, else from its single object; the kinds in the order
  // their items stand in the block, which is the order the style listed them in.
  struct Source {
    const EffectKind* kind;
    std::string_view key;
    const psd::DescList* list = nullptr;
    const psd::Descriptor* single = nullptr;
  };
  std::vector<Source> sources;
  for (const EffectKind& kind : kEffectKindTable) {
    // A list that is present but empty still wins, so the kind then yields no effect even if a
    // single object stands beside it. An item under the list key that is not a list falls through
    // to the single object.
    const psd::DescValue* list = kind.list_key.empty() ? nullptr : psd::descriptor_get(top, kind.list_key);
    if (const auto* values = list ? std::get_if<psd::DescList>(&list->v) : nullptr)
      sources.push_back({&kind, kind.list_key, values, nullptr});
    else if (const psd::Descriptor* o = object_item(top, kind.single_key))
      sources.push_back({&kind, kind.single_key, nullptr, o});
  }
  auto position = [&](const Source& src) {
    // `src.key` is the key the source was found under, list or single. With "FrFX" at item 2 and
    // "dropShadowMulti" at item 3 the stroke comes first, although its table row is the last.
    for (size_t i = 0; i < top.items.size(); ++i)
      if (top.items[i].key.bytes == src.key) return i;
    return top.items.size();
  };
  std::stable_sort(sources.begin(), sources.end(),
                   [&](const Source& a, const Source& b) { return position(a) < position(b); });
  for (const Source& src : sources) {
    const auto read_one = [&](const psd::Descriptor& d) {
      // Has to exist before the effect is read and be asked afterwards, as it counts what is
      // refused in between. There is a new one per effect, so a name is added once however many
      // numbers were refused.
      const RefusedNumbers count;
      out.items.push_back(*effect_from_descriptor(src.kind->single_key, d));
      if (refused && count.count() > 0) refused->push_back(doc::effect_kind_name(src.kind->variant));
    };
    if (src.list) {
      for (const psd::DescValue& element : src.list->values)
        if (const auto* o = std::get_if<psd::DescObject>(&element.v)) read_one(o->descriptor);
    } else {
      read_one(*src.single);
    }
  }
  return out;
}

// The first "lmfx" block takes the place of the kept effects block even when its data is null, and
// the result is then NoUsableData. Order counts in the comparison: the same effects in another
// order are Changed.
KeptEffects effects_unchanged(const doc::Layer& layer) {
  doc::SharedBytes kept = layer.effects.psd_raw;
  for (const doc::PsdBlock& b : layer.psd_blocks)
    if (std::string_view(b.key.data(), 4) == "lmfx") {
      kept = b.data;
      break;
    }
  if (!kept) return KeptEffects::NoUsableData;
  const auto read = read_effects_block(*kept);
  if (!read) return KeptEffects::NoUsableData;
  return read->enabled == layer.effects.enabled && read->items == layer.effects.items ? KeptEffects::Unchanged
                                                                                      : KeptEffects::Changed;
}

}  // namespace qv::io
