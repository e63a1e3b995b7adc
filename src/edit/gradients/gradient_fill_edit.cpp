// Gradient fill readers, the settings reply and the two pure gradient edits.
#include "edit/gradients/gradient_fill_edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/numeric.hpp"
#include "color/blend.hpp"
#include "color/color.hpp"
#include "compose/bounds.hpp"
#include "compose/gradient.hpp"
#include "edit/gradients/gradient_presets.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "raster/pixel_format.hpp"

namespace qv::edit {

using engine::CommandError;
using nlohmann::json;
using vector::Fill;
using vector::GradientStyle;

namespace {

// Turns JSON parameters into gradient fills and gradient fills back into JSON. The settings edit
// and the stop edit both work on a copy of the current fill and return it, so a request that fails
// halfway leaves the original as it was. Geometry is stored as angle, scale and offset relative to
// a reference box, and lines given by their end points are converted to that form. JSON carries
// scale, offset and opacity as percentages, while the fill keeps fractions. Creating a layer uses
// the same readers, then adds name, blend mode, opacity and a mask from the selection.
constexpr std::string_view kSet = "gradient.fill.set";
constexpr std::string_view kStop = "gradient.fill.stop";
// Indexed by the numeric value of GradientStyle in both directions, so the order must follow the
// enum.
constexpr std::string_view kStyleNames[] = {"linear", "radial", "angle", "reflected", "diamond"};
constexpr size_t kMaxStops = 1024;

// A JSON number that is finite as an f32.
std::optional<float> finite_f32(const json* v) {
  // Takes a null pointer as "no number", so callers can pass a member lookup straight in.
  if (!v || !v->is_number()) return std::nullopt;
  return base::to_finite_f32(v->get<double>());
}

float clamp_or_zero(float v, float lo, float hi) {
  // std::clamp hands NaN back unchanged, so NaN is caught first. It becomes 0 even when 0 lies
  // outside lo..hi.
  return std::isnan(v) ? 0.0f : std::clamp(v, lo, hi);
}

base::unexpected<CommandError> fail(std::string_view id, std::string message) {
  return base::unexpected(CommandError::invalid_params(id, message));
}

json number(float v) {
  // JSON has no way to write infinity or NaN, so these are sent as null.
  return std::isfinite(v) ? json(static_cast<double>(v)) : json(nullptr);
}

std::string color_text(const vector::Color& color) {
  const color::Rgb rgb = color::color_to_rgb(color);
  const auto byte = [](float v) {
    const float scaled = std::round(clamp_or_zero(v, 0.0f, 1.0f) * 255.0f);
    return static_cast<unsigned>(std::clamp(scaled, 0.0f, 255.0f));
  };
  std::string text = fmt::format("#{:02x}{:02x}{:02x}", byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
  // The alpha pair is written only below full opacity: 0.5 scales to 127.5, rounds to 128 and adds
  // "80". The negated test also catches NaN, which the next line turns into 0.
  if (!(color.alpha >= 1.0f)) {
    const float a = color.alpha > 0.0f ? color.alpha : 0.0f;
    text += fmt::format("{:02x}", static_cast<unsigned>(std::min(std::round(a * 255.0f), 255.0f)));
  }
  return text;
}

Fill::Gradient gradient_copy(const Fill& fill) {
  // std::get throws when the fill is of another kind, so callers check that it is a gradient
  // first.
  return std::get<Fill::Gradient>(vector::clone_fill(fill).value);
}

// One colour stop while stops are edited: it carries the midpoint of the segment that starts at it.
struct WorkStop {
  vector::Color color;
  float location = 0;
  // The last stop starts no segment, so its value is dropped when the list is written back.
  float midpoint = 0.5f;
};

void sort_by_location(auto& list) {
  // The sort is stable because stops may share a location: their order decides which colour lies
  // on which side of the hard edge.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.location < b.location; });
}

void rebuild_color_stops(std::vector<WorkStop> list, Fill::Gradient& g) {
  sort_by_location(list);
  g.stops.clear();
  for (const WorkStop& w : list) g.stops.push_back({w.location, w.color});
  std::vector<float> mids;
  bool all_default = true;
  // There is one midpoint fewer than there are stops. The bound is written as i + 1 because size()
  // - 1 would wrap around on an empty list.
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    mids.push_back(list[i].midpoint);
    all_default = all_default && std::abs(list[i].midpoint - 0.5f) <= 0.000001f;
  }
  // An empty list stands for even mixes throughout. Midpoints 0.5 and 0.5 are stored as nothing,
  // while 0.5 and 0.3 are both kept so that positions still match segments.
  g.midpoints = all_default ? std::vector<float>{} : std::move(mids);
}

}  // namespace

// ---------------------------------------------------------------- readers

base::expected<std::optional<GradientStyle>, CommandError> parse_gradient_style(const json& params,
                                                                               std::string_view id) {
  const json* v = base::json_member(params, "style");
  // No value means "leave the style alone", which callers tell apart from an error. They supply
  // their own default with value_or.
  if (!v || v->is_null()) return std::optional<GradientStyle>{};
  if (!v->is_string()) return fail(id, "`style` is a string");
  std::string s = v->get<std::string>();
  // Only ASCII letters are folded, so "Radial" matches "radial" and gives index 1, the enum value.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (size_t i = 0; i < std::size(kStyleNames); ++i)
    if (s == kStyleNames[i]) return std::optional<GradientStyle>(static_cast<GradientStyle>(i));
  return fail(id, fmt::format("unknown style `{}` (linear|radial|angle|reflected|diamond)", s));
}

std::string_view gradient_style_name(GradientStyle style) {
  const auto i = static_cast<size_t>(style);
  // A value beyond the table reads as "linear" instead of indexing past its end.
  return i < std::size(kStyleNames) ? kStyleNames[i] : kStyleNames[0];
}

base::expected<std::optional<vector::Vec2f>, CommandError> read_point_param(const json& params, std::string_view id,
                                                                           std::string_view key) {
  const json* v = base::json_member(params, key);
  // An absent point is a success with no value. Callers that require the point test for that
  // themselves.
  if (!v) return std::optional<vector::Vec2f>{};
  if (!v->is_array() || v->size() != 2) return fail(id, fmt::format("`{}` is [x, y]", key));
  float xy[2];
  for (size_t i = 0; i < 2; ++i) {
    const std::optional<float> f = finite_f32(&(*v)[i]);
    // Within this bound an f32 still holds each whole coordinate exactly.
    if (!f || std::abs(*f) > 10000000.0f)
      return fail(id, fmt::format("`{}` needs finite coordinates within ±10000000", key));
    xy[i] = *f;
  }
  return std::optional<vector::Vec2f>(vector::Vec2f{xy[0], xy[1]});
}

std::optional<vector::Color> parse_stop_color(const json& value, Rgba4 foreground, const Rgba4& background) {
  Rgba4 rgba{};
  if (value.is_array()) {
    if (value.size() != 3 && value.size() != 4) return std::nullopt;
    // Set before the loop, so three components give an opaque colour and a fourth overwrites this.
    rgba[3] = 1.0f;
    for (size_t i = 0; i < value.size(); ++i) {
      const std::optional<float> f = finite_f32(&value[i]);
      if (!f) return std::nullopt;
      rgba[i] = *f;
    }
  } else if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (s == "foreground") {
      rgba = foreground;
    } else if (s == "background") {
      rgba = background;
    } else {
      const std::optional<engine::Rgba> hex = engine::parse_hex_rgba(s);
      if (!hex) return std::nullopt;
      rgba = *hex;
    }
  } else {
    return std::nullopt;
  }
  // Out-of-range components are limited rather than refused: [2, 0, 0] is accepted as full red.
  for (float& c : rgba) c = clamp_or_zero(c, 0.0f, 1.0f);
  // Alpha travels beside the channels. The fourth channel is 0 because RGB uses three.
  return vector::Color{raster::ColorMode::Rgb, {rgba[0], rgba[1], rgba[2], 0}, rgba[3]};
}

geom::Rect gradient_fill_reference_box(const doc::Layer& layer, const Fill::Gradient& settings,
                                       const geom::Rect& canvas) {
  // The box is measured on a copy of the layer that carries the candidate settings, so the effect
  // of a change can be seen before the layer itself is touched.
  doc::Layer copy = layer;
  copy.content = Fill(settings);
  return compose::layer_visible_bounds(copy, canvas);
}

json gradient_fill_to_json(const Fill& fill, const geom::Rect& box) {
  const auto* g = std::get_if<Fill::Gradient>(&fill.value);
  if (!g) return nullptr;
  json out = json::object();
  out["style"] = gradient_style_name(g->style);
  out["angle"] = number(g->angle);
  out["scale"] = number(g->scale * 100.0f);
  out["offset"] = json::array({number(g->offset.x * 100.0f), number(g->offset.y * 100.0f)});
  out["reverse"] = g->reverse;
  out["dither"] = g->dither;
  out["align"] = g->align;
  // The fill does not store its end points. They are worked out for this box, so the same settings
  // report other points when the box changes.
  const auto line = compose::gradient_line(g->style, g->angle, g->scale, g->offset.x, g->offset.y, box);
  out["from"] = json::array({number(line[0]), number(line[1])});
  out["to"] = json::array({number(line[2]), number(line[3])});
  json stops = json::array();
  for (const vector::ColorStop& s : g->stops) stops.push_back(json::array({number(s.location), color_text(s.color)}));
  out["stops"] = std::move(stops);
  json opacity = json::array();
  for (const vector::OpacityStop& s : g->opacity_stops)
    opacity.push_back(json::array({number(s.location), number(s.opacity * 100.0f)}));
  out["transparency"] = std::move(opacity);
  json mids = json::array();
  for (float m : g->midpoints) mids.push_back(number(m));
  out["midpoints"] = std::move(mids);
  return out;
}

// ---------------------------------------------------------------- settings

base::expected<Fill::Gradient, CommandError> apply_gradient_fill_params(const doc::Layer& layer, const Fill& current,
                                                                        const geom::Rect& canvas, const json& params,
                                                                        Rgba4 foreground, const Rgba4& background) {
  const auto* cur = std::get_if<Fill::Gradient>(&current.value);
  if (!cur) return fail(kSet, "not a gradient fill");
  Fill::Gradient g = gradient_copy(current);

  // Box and line as they were before the request, kept for a style change that has to hold the
  // line in place. Both read `cur`, because `g` is about to change.
  const geom::Rect old_box = gradient_fill_reference_box(layer, *cur, canvas);
  const auto old_line = compose::gradient_line(cur->style, cur->angle, cur->scale, cur->offset.x, cur->offset.y, old_box);

  if (const json* v = base::json_member(params, "align")) {
    if (!v->is_boolean()) return fail(kSet, "`align` is a boolean");
    g.align = v->get<bool>();
  }
  auto style = parse_gradient_style(params, kSet);
  if (!style) return base::unexpected(style.error());
  // Naming any of the three means the caller sets the geometry, which turns off the automatic line
  // keeping further down.
  const bool manual_geometry = base::json_member(params, "angle") || base::json_member(params, "scale") || base::json_member(params, "offset");
  if (const json* v = base::json_member(params, "angle")) {
    const std::optional<float> f = finite_f32(v);
    if (!f) return fail(kSet, "`angle` is a number (degrees)");
    // Brings the angle into -180 (exclusive) to 180 (inclusive). 270 becomes -90, -190 becomes
    // 170, and -180 itself becomes 180.
    float a = std::fmod(*f, 360.0f);
    if (a < 0) a += 360.0f;
    if (a > 180.0f) a -= 360.0f;
    g.angle = a;
  }
  if (const json* v = base::json_member(params, "scale")) {
    const std::optional<float> f = finite_f32(v);
    if (!f || !(*f > 0.0f)) return fail(kSet, "`scale` is a positive percentage");
    // Only zero and negative values are errors. Other values are limited to 10%..150%, so 5 is
    // stored as 0.1 and 200 as 1.5.
    g.scale = std::clamp(*f / 100.0f, 0.1f, 1.5f);
  }
  if (const json* v = base::json_member(params, "offset")) {
    if (!v->is_array() || v->size() != 2) return fail(kSet, "`offset` is [x%, y%]");
    const std::optional<float> x = finite_f32(&(*v)[0]);
    const std::optional<float> y = finite_f32(&(*v)[1]);
    if (!x || !y || std::abs(*x) > 100000.0f || std::abs(*y) > 100000.0f)
      return fail(kSet, "`offset` needs finite percentages");
    g.offset = {*x / 100.0f, *y / 100.0f};
  }
  // Both switches follow one rule, so the loop pairs each key with the field of `g` it writes.
  for (const auto& [key, field] : {std::pair{"reverse", &g.reverse}, std::pair{"dither", &g.dither}}) {
    if (const json* v = base::json_member(params, key)) {
      if (!v->is_boolean()) return fail(kSet, fmt::format("`{}` is a boolean", key));
      *field = v->get<bool>();
    }
  }
  auto from = read_point_param(params, kSet, "from");
  if (!from) return base::unexpected(from.error());
  auto to = read_point_param(params, kSet, "to");
  if (!to) return base::unexpected(to.error());

  // Measured only after align, angle, scale and offset are in `g`, as the box is taken for the new
  // settings and can differ from old_box.
  const geom::Rect box = gradient_fill_reference_box(layer, g, canvas);
  const GradientStyle s = style->value_or(cur->style);
  if (*style) g.style = s;
  const bool points = from->has_value() || to->has_value();
  // Re-derive angle, scale and offset for the style and box from a line: the given ends where present,
  // else `base`'s.
  const auto derive = [&](const std::array<float, 4>& base) {
    const vector::Vec2f a = from->value_or(vector::Vec2f{base[0], base[1]});
    const vector::Vec2f b = to->value_or(vector::Vec2f{base[2], base[3]});
    const auto p = compose::gradient_params_from_line(s, a, b, box, g.angle);
    g.angle = p[0];
    // The limits apply here too, so a line whose scale comes out as 2.0 is stored as 1.5 and the
    // resulting line no longer spans the given ends.
    g.scale = std::clamp(p[1], 0.1f, 1.5f);
    g.offset = {p[2], p[3]};
  };
  if (points) {
    // The starting line already includes any angle, scale or offset from this request. With only
    // `from` given, the far end comes from that line; with both ends given, it has no influence.
    derive(compose::gradient_line(s, g.angle, g.scale, g.offset.x, g.offset.y, box));
  } else if (*style && s != cur->style && !manual_geometry) {
    // The line the user sees stays where it is under the new style.
    derive(old_line);
  }

  if (const json* v = base::json_member(params, "stops")) {
    if (!v->is_array()) return fail(kSet, "`stops` is [[location, colour], …]");
    // The new list is built apart and replaces the old one whole, once every entry has been read.
    std::vector<vector::ColorStop> stops;
    for (const json& e : *v) {
      if (!e.is_array() || e.size() != 2) return fail(kSet, "a stop is [location 0..1, colour]");
      const std::optional<float> loc = finite_f32(&e[0]);
      if (!loc) return fail(kSet, "stop location is a number");
      const std::optional<vector::Color> c = parse_stop_color(e[1], foreground, background);
      if (!c) return fail(kSet, R"(stop colour is "#rrggbb", [r,g,b,a], "foreground" or "background")");
      stops.push_back({std::clamp(*loc, 0.0f, 1.0f), *c});
    }
    if (stops.size() < 2) return fail(kSet, "a gradient needs at least 2 colour stops");
    if (stops.size() > kMaxStops) return fail(kSet, "too many colour stops (max 1024)");
    sort_by_location(stops);
    // Midpoints belong to segments by position, so they mean nothing once the count changes: going
    // from 3 stops to 4 clears them. With an equal count they stay and apply to the new colours.
    if (stops.size() != g.stops.size()) g.midpoints.clear();
    g.stops = std::move(stops);
  }
  auto opacity = opacity_stops_from_params(params, kSet);
  if (!opacity) return base::unexpected(opacity.error());
  // No value inside the success means the request did not set opacity stops, and the current ones
  // stay.
  if (*opacity) g.opacity_stops = std::move(**opacity);
  if (const json* v = base::json_member(params, "midpoints")) {
    if (!v->is_array()) return fail(kSet, "`midpoints` is [0..1, …] (one per segment)");
    std::optional<std::vector<float>> mids = midpoints_from_json(*v);
    if (!mids) return fail(kSet, "midpoints are numbers");
    // Counted after `stops` has been applied, so both keys may come in one request and the
    // midpoints are checked against the new stops. Three stops have two segments: one or two
    // midpoints pass, three are refused.
    const size_t segments = g.stops.empty() ? 0 : g.stops.size() - 1;
    if (mids->size() > segments) return fail(kSet, fmt::format("{} midpoints for {} segments", mids->size(), segments));
    g.midpoints = std::move(*mids);
  }
  return g;
}

// ---------------------------------------------------------------- stop actions

base::expected<uint64_t, CommandError> stop_index_param(const json& params) {
  // Checks only that a usable index was given. The range test is left to the caller, which knows
  // whether the colour or the opacity list is meant.
  if (const std::optional<uint64_t> i = engine::json_index(base::json_member(params, "index"))) return *i;
  return fail(kStop, "missing `index` (a stop number from 0)");
}

base::expected<float, CommandError> stop_location_param(const json& params) {
  if (const std::optional<float> f = finite_f32(base::json_member(params, "location"))) return std::clamp(*f, 0.0f, 1.0f);
  return fail(kStop, "missing `location` (0..1)");
}

base::expected<float, CommandError> stop_opacity_param(const json& params) {
  // Converts percent to a fraction and limits it: 40 gives 0.4 and 150 gives 1.
  if (const std::optional<float> f = finite_f32(base::json_member(params, "opacity"))) return std::clamp(*f / 100.0f, 0.0f, 1.0f);
  return fail(kStop, "missing `opacity` (0..100)");
}

CommandError no_colour_stop_error(uint64_t index) {
  return CommandError::invalid_params(kStop, fmt::format("no colour stop {}", index));
}

CommandError no_opacity_stop_error(uint64_t index) {
  return CommandError::invalid_params(kStop, fmt::format("no opacity stop {}", index));
}

float color_stop_alpha_at(const Fill& fill, float location) {
  const auto* g = std::get_if<Fill::Gradient>(&fill.value);
  if (!g) return 1.0f;
  // The ramp is built from the colour stops and midpoints alone, so the alpha found is that of the
  // colour stops, without the fill's opacity stops mixed in.
  Fill::Gradient colours;
  colours.stops = g->stops;
  colours.midpoints = g->midpoints;
  const std::optional<compose::GradientRamp> ramp = compose::gradient_ramp(Fill(std::move(colours)));
  if (!ramp) return 1.0f;
  // The floor keeps the result above zero, even between fully transparent stops.
  return std::max(compose::gradient_color_at(*ramp, location)[3], 0.000001f);
}

base::expected<Fill::Gradient, CommandError> apply_gradient_stop_action(const Fill& current, const json& params,
                                                                        Rgba4 foreground, const Rgba4& background) {
  if (!std::holds_alternative<Fill::Gradient>(current.value)) return fail(kStop, "not a gradient fill");
  // Indices in the request count stops in location order, because each branch sorts its list
  // before using one. A stop that moves past another therefore has a new index in the next
  // request.
  Fill::Gradient g = gradient_copy(current);
  const json* action_value = base::json_member(params, "action");
  if (!action_value || !action_value->is_string())
    return fail(kStop, "missing `action` (add|move|delete|color|opacity|midpoint)");
  const std::string& action = action_value->get_ref<const std::string&>();
  bool opacity_kind = false;
  // Colour stops are the default. A `kind` that is not a string is passed over, but an unknown
  // string is an error.
  if (const json* k = base::json_member(params, "kind"); k && k->is_string()) {
    const std::string& kind = k->get_ref<const std::string&>();
    if (kind == "opacity")
      opacity_kind = true;
    else if (kind != "color")
      return fail(kStop, fmt::format("unknown kind `{}` (color|opacity)", kind));
  }
  // Taken from the unedited fill, to find the colour an added stop should have when none is given.
  const std::optional<compose::GradientRamp> ramp = compose::gradient_ramp(current);

  if (opacity_kind) {
    std::vector<vector::OpacityStop> list = g.opacity_stops;
    sort_by_location(list);
    // A fill without opacity stops is treated as opaque from 0 to 1. Writing these two out gives
    // indices 0 and 1 something to act on, and the edit then stores them.
    if (list.empty()) list = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    if (action == "add") {
      auto loc = stop_location_param(params);
      if (!loc) return base::unexpected(loc.error());
      const std::optional<float> given = finite_f32(base::json_member(params, "opacity"));
      // Without a usable `opacity` the new stop's value is worked out from the current fill at
      // that location.
      const std::optional<double> percent = given ? std::optional<double>(*given) : std::nullopt;
      list.push_back({*loc, compose::default_opacity_stop_value(percent, current, *loc)});
    } else if (action == "move" || action == "opacity") {
      auto index = stop_index_param(params);
      if (!index) return base::unexpected(index.error());
      // Move and opacity differ only in the value read and the field written. The value is checked
      // before the index, so a request with both wrong reports the value.
      auto value = action == "move" ? stop_location_param(params) : stop_opacity_param(params);
      if (!value) return base::unexpected(value.error());
      if (*index >= list.size()) return base::unexpected(no_opacity_stop_error(*index));
      (action == "move" ? list[*index].location : list[*index].opacity) = *value;
    } else if (action == "delete") {
      auto index = stop_index_param(params);
      if (!index) return base::unexpected(index.error());
      if (*index >= list.size()) return base::unexpected(no_opacity_stop_error(*index));
      if (list.size() <= 2) return fail(kStop, "a gradient keeps at least 2 opacity stops");
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
    } else {
      return fail(kStop, fmt::format("unknown action `{}` for opacity stops (add|move|delete|opacity)", action));
    }
    // Adding or moving can break the order, so the list is sorted again before it is stored.
    sort_by_location(list);
    if (list.size() > kMaxStops) return fail(kStop, "too many opacity stops (max 1024)");
    g.opacity_stops = std::move(list);
    return g;
  }

  std::vector<WorkStop> list;
  // Each midpoint is tied to its stop before sorting, so it follows the stop through every later
  // change of order. Missing entries count as an even 0.5.
  for (size_t i = 0; i < g.stops.size(); ++i)
    list.push_back({g.stops[i].color, g.stops[i].location, i < g.midpoints.size() ? g.midpoints[i] : 0.5f});
  sort_by_location(list);
  if (action == "add") {
    auto loc = stop_location_param(params);
    if (!loc) return base::unexpected(loc.error());
    vector::Color colour;
    if (const json* c = base::json_member(params, "color")) {
      const std::optional<vector::Color> parsed = parse_stop_color(*c, foreground, background);
      if (!parsed) return fail(kStop, "bad `color`");
      colour = *parsed;
    } else {
      // The colour comes from the full ramp, but the alpha from the colour stops alone. The
      // opacity stops still apply to the fill, so including them here would count them twice.
      // Without a ramp the colour channels are 0.
      const std::array<float, 4> at = ramp ? compose::gradient_color_at(*ramp, *loc) : std::array<float, 4>{};
      colour = vector::Color{raster::ColorMode::Rgb, {at[0], at[1], at[2], 0}, color_stop_alpha_at(current, *loc)};
    }
    // The segment the new stop splits starts again from an even mix.
    for (size_t i = list.size(); i-- > 0;)
      if (list[i].location <= *loc) {
        // Searching from the end finds the nearest stop at or before the new one, which owns the
        // segment being split. With stops at 0 and 1 and midpoint 0.3, adding at 0.5 leaves both
        // halves at 0.5. A stop added before the first one resets nothing.
        list[i].midpoint = 0.5f;
        break;
      }
    // Tested before the push, so a list already holding 1024 stops is refused.
    if (list.size() >= kMaxStops) return fail(kStop, "too many colour stops (max 1024)");
    list.push_back({colour, *loc, 0.5f});
  } else if (action == "move") {
    auto index = stop_index_param(params);
    if (!index) return base::unexpected(index.error());
    auto loc = stop_location_param(params);
    if (!loc) return base::unexpected(loc.error());
    if (*index >= list.size()) return base::unexpected(no_colour_stop_error(*index));
    // Only the location changes here. The stop keeps its colour and midpoint, and
    // rebuild_color_stops puts it in its new place.
    list[*index].location = *loc;
  } else if (action == "color") {
    auto index = stop_index_param(params);
    if (!index) return base::unexpected(index.error());
    const json* c = base::json_member(params, "color");
    const std::optional<vector::Color> parsed = c ? parse_stop_color(*c, foreground, background) : std::nullopt;
    if (!parsed) return fail(kStop, "missing or bad `color`");
    if (*index >= list.size()) return base::unexpected(no_colour_stop_error(*index));
    list[*index].color = *parsed;
  } else if (action == "delete") {
    auto index = stop_index_param(params);
    if (!index) return base::unexpected(index.error());
    if (*index >= list.size()) return base::unexpected(no_colour_stop_error(*index));
    if (list.size() <= 2) return fail(kStop, "a gradient keeps at least 2 colour stops");
    // The stop's midpoint goes with it, and the segment before it now reaches the next stop. Stops
    // 0, 0.5, 1 with midpoints 0.3 and 0.7 become 0, 1 with 0.3.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
  } else if (action == "midpoint") {
    auto index = stop_index_param(params);
    if (!index) return base::unexpected(index.error());
    const std::optional<float> loc = finite_f32(base::json_member(params, "location"));
    if (!loc) return fail(kStop, "missing `location` (0..1 of the segment)");
    // Segment i runs from stop i to i + 1, so the last stop has none. The second test is needed
    // because the largest index plus one wraps to 0 and would pass the first.
    if (*index + 1 >= list.size() || *index == UINT64_MAX)
      return fail(kStop, fmt::format("no segment {} (there are {})", *index, list.empty() ? 0 : list.size() - 1));
    // The location is a share of the segment, not of the whole gradient. The limits keep the
    // midpoint off both ends.
    list[*index].midpoint = std::clamp(*loc, 0.05f, 0.95f);
  } else {
    return fail(kStop, fmt::format("unknown action `{}` (add|move|delete|color|midpoint)", action));
  }
  rebuild_color_stops(std::move(list), g);
  return g;
}

namespace {

constexpr std::string_view kCreate = "gradient.fill.create";

bool ascii_iequal(std::string_view a, std::string_view b) {
  // Only ASCII letters are folded; other bytes, such as those of accented letters, must match
  // exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

base::expected<doc::GradientPreset, CommandError> gradient_source_from_params(const engine::Engine& engine,
                                                                             const json& params) {
  // The engine's current gradient is used unless a preset name or `stops` replaces it. A name wins
  // when both are given.
  doc::GradientPreset preset = engine.current_gradient;
  if (const json* name = base::json_member(params, "gradient"); name && name->is_string()) {
    const std::string& wanted = name->get_ref<const std::string&>();
    const doc::GradientPreset* match = nullptr;
    for (const auto& group : engine.gradient_library) {
      for (const auto& p : group.presets)
        if (ascii_iequal(p.name, wanted)) {
          match = &p;
          break;
        }
      // Leaves the outer loop as well, so when several groups hold the same name the first group's
      // preset is taken.
      if (match) break;
    }
    if (!match)
      return base::unexpected(CommandError::invalid_params(
          kCreate, fmt::format("no gradient preset \"{}\" (see gradient.presets.list)", wanted)));
    // Copied out of the library, so changes made to the result do not reach the stored preset.
    preset = *match;
  } else if (base::json_member(params, "stops")) {
    // Returns directly, without the transparency step below that presets and the current gradient
    // go through.
    return gradient_from_params("Custom", params, kCreate);
  }
  return apply_transparency_param(std::move(preset), params, kCreate);
}

base::expected<doc::Layer, CommandError> new_gradient_fill_layer(const engine::Engine& engine,
                                                                        const doc::Document& document,
                                                                        const json& params) {
  auto from = read_point_param(params, kCreate, "from");
  if (!from) return base::unexpected(from.error());
  if (!*from) return base::unexpected(CommandError::invalid_params(kCreate, "missing `from` [x, y]"));
  auto to = read_point_param(params, kCreate, "to");
  if (!to) return base::unexpected(to.error());
  if (!*to) return base::unexpected(CommandError::invalid_params(kCreate, "missing `to` [x, y]"));
  auto style = parse_gradient_style(params, kCreate);
  if (!style) return base::unexpected(style.error());
  auto preset = gradient_source_from_params(engine, params);
  if (!preset) return base::unexpected(preset.error());
  // The engine's foreground and background colours are passed in at creation, and only the
  // resulting stops go into the fill.
  FillStops stops = gradient_from_preset(*preset, engine.foreground_color, engine.background_color);

  Fill::Gradient g;
  g.stops = std::move(stops.stops);
  g.opacity_stops = std::move(stops.opacity_stops);
  g.style = style->value_or(vector::GradientStyle::Linear);
  const json* reverse = base::json_member(params, "reverse");
  g.reverse = reverse && reverse->is_boolean() && reverse->get<bool>();
  const json* dither = base::json_member(params, "dither");
  // Dithering is on unless `dither` is explicitly false, while reverse is off unless explicitly
  // true. Values of another type are ignored here, whereas the settings edit refuses them.
  g.dither = !(dither && dither->is_boolean()) || dither->get<bool>();
  g.align = false;
  float opacity = 100.0f;
  // A percentage that falls back to 100 when it is not a usable number. It is limited and turned
  // into a fraction when the layer is filled in.
  if (const json* v = base::json_member(params, "opacity"); v && v->is_number())
    if (const std::optional<float> f = base::to_finite_f32(v->get<double>())) opacity = *f;
  color::BlendMode mode = color::BlendMode::Normal;
  if (const json* v = base::json_member(params, "mode"); v && v->is_string() && !v->get_ref<const std::string&>().empty()) {
    const std::optional<color::BlendMode> m = color::parse_blend_mode(v->get<std::string>());
    if (!m)
      return base::unexpected(CommandError::invalid_params(
          kCreate, fmt::format("unknown blend mode `{}`", v->get_ref<const std::string&>())));
    mode = *m;
  }
  // Has to come before the conversion below, which measures the line against the canvas rectangle.
  if (document.width == 0 || document.height == 0)
    return base::unexpected(CommandError::invalid_params(kCreate, "the document is empty"));
  const auto p = compose::gradient_params_from_line(g.style, **from, **to, doc::canvas_rect(document), 0.0f);
  g.angle = p[0];
  // A line that needs more than 150% or less than 10% is stored at the limit, so the layer's line
  // can be shorter or longer than the one given.
  g.scale = std::clamp(p[1], 0.1f, 1.5f);
  g.offset = {p[2], p[3]};

  // The plain name while no layer bears it; a numbered one after that.
  const bool taken = std::ranges::any_of(doc::collect_layer_paths(document),
                                         [](const doc::LayerEntry& e) { return e.layer->name == "Gradient Fill"; });
  doc::Layer layer = doc::new_layer(taken ? doc::unique_layer_name(document, "Gradient Fill") : "Gradient Fill",
                                    Fill(std::move(g)));
  layer.opacity = std::clamp(opacity, 0.0f, 100.0f) / 100.0f;
  layer.blend = mode;
  // With a selection, its surface is copied into the layer's mask and limits where the gradient
  // shows. The document is const here, so its selection stays and adding the returned layer is up
  // to the caller.
  if (document.selection) {
    doc::Mask mask = doc::new_white_mask();
    mask.surface = *document.selection;
    layer.mask = std::move(mask);
  }
  return layer;
}

}  // namespace qv::edit
