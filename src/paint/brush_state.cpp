// Brush settings defaults and their JSON form.
#include "paint/brush_state.hpp"

#include <cmath>

#include "base/json.hpp"
#include "color/blend.hpp"
#include "paint/brush_settings_json.hpp"
#include "paint/gray_tile_json.hpp"

namespace qv::paint {
namespace {

using nlohmann::json;

// Numbers that JSON cannot hold make the whole value unwritable.
struct Writer {
  // Once false it stays false: one bad number anywhere condemns the whole value. Each conversion
  // therefore needs a fresh `Writer`, with `ok` looked at only after the last member.
  bool ok = true;
  // A NaN or infinity is still returned, so the caller can go on building without checking every
  // number. Widening to double is exact, which means 0.1f appears as 0.10000000149011612 and not
  // as 0.1.
  json num(float v) {
    if (!std::isfinite(v)) ok = false;
    return static_cast<double>(v);
  }
  // The nested braces become a JSON object because each inner pair starts with a string. The pair
  // form is used for the sections below too.
  json dyn(const Dynamic& d) {
    return {{"jitter", num(d.jitter)},
            {"control", d.control},
            {"fadeSteps", d.fade_steps},
            {"minimum", num(d.minimum)}};
  }
  // "round", or {"sampled": {"width", "height", "data"}} with the samples as base64 of two bytes each,
  // least significant first.
  json tip(const TipShape& t) {
    // The string literal turns into a JSON string, so a tip is either a string or an object, the
    // two forms the tip reader takes.
    if (!t.sampled) return "round";
    return gray_tile_to_value("sampled", *t.sampled);
  }
  // {"procedural": {"style", "size", "seed"}} or {"tile": {"width", "height", "data"}}.
  json pattern(const Pattern& p) {
    // A tile hides the procedural members, as it does in `Pattern`'s comparison, so whatever they
    // hold is left out.
    if (p.tile) return gray_tile_to_value("tile", *p.tile);
    const auto& pr = p.procedural;
    return {{"procedural", {{"style", pr.style}, {"size", pr.size}, {"seed", pr.seed}}}};
  }
  // Always four numbers, in the array's order; the default colour gives [0, 0, 0, 1].
  json rgba(const std::array<float, 4>& c) {
    return json::array({num(c[0]), num(c[1]), num(c[2]), num(c[3])});
  }
};

}  // namespace

// Builds the value by hand, key by key, where the text form is driven by the field table. The keys
// must stay the same as in that table, or a value written here would not read back. `json` sorts
// object keys, so the order of these lines does not matter.
json brush_settings_to_value(const BrushSettings& s) {
  Writer w;
  json o = json::object();
  o["size"] = w.num(s.size);
  o["hardness"] = w.num(s.hardness);
  o["spacing"] = w.num(s.spacing);
  o["spacingEnabled"] = s.spacing_enabled;
  o["opacity"] = w.num(s.opacity);
  o["flow"] = w.num(s.flow);
  o["pressureSize"] = s.pressure_size;
  o["pressureOpacity"] = s.pressure_opacity;
  o["color"] = w.rgba(s.color);
  o["background"] = w.rgba(s.background);
  o["erase"] = s.erase;
  // The enumerator's number serves as the index of its name, so the enumeration and the names have
  // to keep the same order.
  o["mode"] = std::string(color::blend_mode_identifier(static_cast<size_t>(s.mode)));
  o["tip"] = w.tip(s.tip);
  o["angle"] = w.num(s.angle);
  o["roundness"] = w.num(s.roundness);
  o["flipX"] = s.flip_x;
  o["flipY"] = s.flip_y;
  o["aliased"] = s.aliased;
  const auto& sd = s.shape_dynamics;
  o["shapeDynamics"] = {{"enabled", sd.enabled},
                        {"size", w.dyn(sd.size)},
                        {"angle", w.dyn(sd.angle)},
                        {"roundness", w.dyn(sd.roundness)},
                        {"tiltScale", w.num(sd.tilt_scale)},
                        {"flipXJitter", sd.flip_x_jitter},
                        {"flipYJitter", sd.flip_y_jitter},
                        {"brushProjection", sd.brush_projection}};
  const auto& sc = s.scattering;
  o["scattering"] = {{"enabled", sc.enabled},
                     {"bothAxes", sc.both_axes},
                     {"scatter", w.dyn(sc.scatter)},
                     {"countJitter", w.dyn(sc.count_jitter)},
                     {"count", sc.count}};
  const auto& t = s.texture;
  o["texture"] = {
      {"enabled", t.enabled},
      {"invert", t.invert},
      {"eachTip", t.each_tip},
      {"pattern", w.pattern(t.pattern)},
      {"scale", w.num(t.scale)},
      {"brightness", w.num(t.brightness)},
      {"contrast", w.num(t.contrast)},
      {"mode", t.mode},
      {"depth", w.num(t.depth)},
      {"depthJitter", w.dyn(t.depth_jitter)}};
  const auto& db = s.dual_brush;
  o["dualBrush"] = {{"enabled", db.enabled},
                    {"bothAxes", db.both_axes},
                    {"flip", db.flip},
                    {"mode", db.mode},
                    {"tip", w.tip(db.tip)},
                    {"size", w.num(db.size)},
                    {"hardness", w.num(db.hardness)},
                    {"roundness", w.num(db.roundness)},
                    {"angle", w.num(db.angle)},
                    {"scatter", w.num(db.scatter)},
                    {"spacing", w.num(db.spacing)},
                    {"count", db.count}};
  const auto& cd = s.color_dynamics;
  o["colorDynamics"] = {{"enabled", cd.enabled},
                        {"perTip", cd.per_tip},
                        {"fgBg", w.dyn(cd.fg_bg)},
                        {"hueJitter", w.num(cd.hue_jitter)},
                        {"saturationJitter", w.num(cd.saturation_jitter)},
                        {"brightnessJitter", w.num(cd.brightness_jitter)},
                        {"purity", w.num(cd.purity)}};
  const auto& tr = s.transfer;
  o["transfer"] = {{"enabled", tr.enabled},
                   {"opacity", w.dyn(tr.opacity)},
                   {"flow", w.dyn(tr.flow)},
                   {"wetness", w.dyn(tr.wetness)},
                   {"mix", w.dyn(tr.mix)}};
  const auto& p = s.pose;
  o["pose"] = {{"enabled", p.enabled},
               {"overrideTilt", p.override_tilt},
               {"overrideRotation", p.override_rotation},
               {"overridePressure", p.override_pressure},
               {"tiltX", w.num(p.tilt_x)},
               {"tiltY", w.num(p.tilt_y)},
               {"rotation", w.num(p.rotation)},
               {"pressure", w.num(p.pressure)}};
  o["noise"] = s.noise;
  o["wetEdges"] = s.wet_edges;
  o["buildUp"] = s.build_up;
  o["buildUpRate"] = w.num(s.build_up_rate);
  const auto& sm = s.smoothing;
  o["smoothing"] = {{"amount", w.num(sm.amount)},
                    {"pulledString", sm.pulled_string},
                    {"catchUp", sm.catch_up},
                    {"catchUpOnEnd", sm.catch_up_on_end},
                    {"adjustForZoom", sm.adjust_for_zoom}};
  o["protectTexture"] = s.protect_texture;
  const auto& l = s.locks;
  o["locks"] = {{"shapeDynamics", l.shape_dynamics},
                {"scattering", l.scattering},
                {"texture", l.texture},
                {"dualBrush", l.dual_brush},
                {"colorDynamics", l.color_dynamics},
                {"transfer", l.transfer},
                {"pose", l.pose},
                {"noise", l.noise},
                {"wetEdges", l.wet_edges},
                {"buildUp", l.build_up},
                {"smoothing", l.smoothing},
                {"protectTexture", l.protect_texture}};
  const auto& m = s.mixer;
  o["mixer"] = {{"wet", w.num(m.wet)},
                {"load", w.num(m.load)},
                {"mix", w.num(m.mix)},
                {"flow", w.num(m.flow)},
                {"sampleAllLayers", m.sample_all_layers}};
  o["seed"] = s.seed;
  // Checked last, when every number has passed through `w`. The result is null instead of an
  // object with a hole in it, and callers test for that.
  if (!w.ok) return nullptr;
  return o;
}

BrushState default_brush_state() {
  return BrushState{};
}

json brush_settings_value_without(const BrushSettings& settings, BitmapParts parts) {
  // Without any part to drop, not even the copy of the settings is needed.
  if (!parts) return brush_settings_to_value(settings);
  // The tiles are shared, never copied: dropping a pointer costs nothing.
  BrushSettings copy = settings;
  // A dropped tip is written as "round". The value alone does not show that a bitmap was left out;
  // the caller knows it from `parts`.
  if (parts & uint8_t(BitmapPart::Tip)) copy.tip.sampled.reset();
  if (parts & uint8_t(BitmapPart::DualTip)) copy.dual_brush.tip.sampled.reset();
  // Resets the procedural members along with the tile. Two patterns with equal tiles count as
  // equal even if their hidden procedural members differ, and clearing the tile alone would bring
  // that difference into a diff.
  if (parts & uint8_t(BitmapPart::Pattern)) copy.texture.pattern = Pattern{};
  return brush_settings_to_value(copy);
}

// Bitmaps that are the same on both sides are dropped from both before comparing, so their samples
// are never encoded. If only `size` went from 20 to 30 under one sampled tip, both values say
// "round" for the tip and the size is all that differs.
json brush_settings_diff(const BrushSettings& before, const BrushSettings& after) {
  const auto same_tile = [](const std::shared_ptr<const GrayTile>& a, const std::shared_ptr<const GrayTile>& b) {
    // Two absent tiles are the same, and a shared tile is recognised by its pointer; the samples
    // are compared only for two distinct tiles.
    return a == b || (a && b && *a == *b);
  };
  BitmapParts equal = 0;
  if (same_tile(before.tip.sampled, after.tip.sampled)) equal |= uint8_t(BitmapPart::Tip);
  if (same_tile(before.dual_brush.tip.sampled, after.dual_brush.tip.sampled)) equal |= uint8_t(BitmapPart::DualTip);
  // Without tiles the procedural pattern is the pattern: equal only when it is.
  if (before.texture.pattern == after.texture.pattern) equal |= uint8_t(BitmapPart::Pattern);
  json to = brush_settings_value_without(after, equal);
  // Null means that `after` cannot be written, which differs from the empty object returned when
  // nothing changed.
  if (!to.is_object()) return nullptr;
  const json from = brush_settings_value_without(before, equal);
  // With no usable starting point the full new settings are given. They are written afresh because
  // `to` may lack bitmaps, which would then read as a round tip or the default pattern.
  if (!from.is_object()) return brush_settings_to_value(after);
  std::optional<json> diff = base::json_value_diff(from, to);
  return diff ? std::move(*diff) : json::object();
}

// Applies a partial change by way of JSON: write, merge, read back. The read checks the merged
// result as a whole, and `settings` itself is never altered, so a failure leaves the caller's
// brush as it was.
base::expected<BrushSettings, std::string> overlay_brush_settings(const BrushSettings& settings, const json& fields) {
  json value = brush_settings_to_value(settings);
  // Has to come before the merge: merging into null would start from an empty object, and every
  // member missing from `fields` would silently fall back to its default.
  if (value.is_null()) return base::unexpected(std::string("the current brush cannot be written"));
  // Objects merge member by member, so {"shapeDynamics": {"size": {"jitter": 0.5}}} changes that
  // one number. A null removes a key, which the reader then fills with the default, and an array
  // such as `color` is replaced whole. Anything other than an object stands for the entire brush.
  if (fields.is_object()) value.merge_patch(fields);
  else value = fields;
  auto read = brush_settings_from_value(value);
  if (!read) return base::unexpected("invalid brush: " + read.error());
  return std::move(*read);
}

// Null when the current settings hold a number JSON cannot carry.
json get_brush(const BrushState& state) {
  return brush_settings_to_value(state.settings);
}

}  // namespace qv::paint
