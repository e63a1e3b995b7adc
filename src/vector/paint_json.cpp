/*
 * Translates colours, fills and strokes between JSON and the vector model. Reading is layered: a
 * stroke reads its paint as a fill, a fill tries a colour, then a gradient, then a pattern, and
 * colours all end in read_color. Failures travel back up as messages that name the offending key,
 * while a single optional setting of the wrong JSON type is mostly passed over and keeps its
 * default or base value. Scales and opacities are percentages in JSON and fractions in the model,
 * so each reader divides by 100 and each writer multiplies. The writers produce the key names and
 * layouts that the readers accept.
 */
#include "vector/paint_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "base/json_quote.hpp"
#include "base/numeric.hpp"

namespace qv::vector {

namespace {

// Skips any number of leading `#`, including none, then wants exactly six or eight digits.
// "#ff800080" gives the bytes 255, 128, 0, 128, so red is 1 and alpha about 0.502.
std::optional<color::Color> color_from_hex(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == '#') ++start;
  const std::size_t digits = text.size() - start;
  if (digits != 6 && digits != 8) return std::nullopt;
  // Alpha starts at 255, so six digits give an opaque colour.
  float bytes[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < digits / 2; ++i) {
    const int hi = base::hex_digit(text[start + 2 * i]);
    const int lo = base::hex_digit(text[start + 2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<float>(hi * 16 + lo);
  }
  return color::Color{color::ColorMode::Rgb, {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 0},
                      bytes[3] / 255.0f};
}

using nlohmann::json;

// A JSON number narrowed to f32; none when it is not a number or does not fit (1e39 would be
// stored as infinity and make every later save of the document fail).
std::optional<float> finite_f32(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const float f = static_cast<float>(value.get<double>());
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

// A missing key, a value of another type and a number that does not fit all give none, so callers
// keep what they had: `"width": "3"` leaves the width alone.
std::optional<float> number_at(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? std::nullopt : finite_f32(*it);
}

color::Color rgb(float r, float g, float b) { return color::Color{color::ColorMode::Rgb, {r, g, b, 0}, 1.0f}; }

// A stop that does not read is refused rather than left out: the gradient drawn without it would be
// another gradient than the one asked for.
base::expected<Fill::Gradient, std::string> gradient_from_json(const json& value, std::string_view key) {
  // Black to white at 90 degrees and full scale, the result when `gradient` is not an object;
  // otherwise each readable key replaces its own part.
  Fill::Gradient g;
  g.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
  g.angle = 90;
  g.scale = 1;
  if (!value.is_object()) return g;
  if (const auto stops = value.find("stops"); stops != value.end() && stops->is_array()) {
    // The default stops go only once an array was given. An empty array therefore leaves no colour
    // stops at all.
    g.stops.clear();
    for (std::size_t i = 0; i < stops->size(); ++i) {
      const json& stop = (*stops)[i];
      // Elements after the second are ignored, and locations are kept as given, neither sorted nor
      // limited to a range.
      const auto t = stop.is_array() && stop.size() >= 2 ? finite_f32(stop[0]) : std::nullopt;
      if (!t)
        return base::unexpected(fmt::format("`{}.gradient.stops[{}]` must be [location, colour]", key, i));
      // Uses read_color and not color_from_json, because the message needs to tell a malformed
      // colour from a number out of range.
      const auto c = read_color(stop[1]);
      if (!c)
        return base::unexpected(
            color_fault_message(c.error(), fmt::format("{}.gradient.stops[{}][1]", key, i)));
      g.stops.push_back({*t, *c});
    }
  }
  // [location, opacity percent] pairs.
  if (const auto stops = value.find("opacityStops"); stops != value.end() && stops->is_array()) {
    for (std::size_t i = 0; i < stops->size(); ++i) {
      const json& stop = (*stops)[i];
      const bool pair = stop.is_array() && stop.size() >= 2;
      const auto t = pair ? finite_f32(stop[0]) : std::nullopt;
      const auto o = pair ? finite_f32(stop[1]) : std::nullopt;
      if (!t || !o)
        return base::unexpected(
            fmt::format("`{}.gradient.opacityStops[{}]` must be [location, opacity percent]", key, i));
      // 50 becomes 0.5 and 150 is held at 1.
      g.opacity_stops.push_back({*t, std::clamp(*o / 100.0f, 0.0f, 1.0f)});
    }
  }
  if (const auto style = value.find("style"); style != value.end() && style->is_string()) {
    const auto& s = style->get_ref<const std::string&>();
    // An unknown style falls back to linear, unlike the align, cap and join names of a stroke,
    // which are refused.
    g.style = s == "radial"      ? GradientStyle::Radial
              : s == "angle"     ? GradientStyle::Angle
              : s == "reflected" ? GradientStyle::Reflected
              : s == "diamond"   ? GradientStyle::Diamond
                                 : GradientStyle::Linear;
  }
  if (const auto angle = number_at(value, "angle")) g.angle = *angle;
  // 150 becomes 1.5; no limits are applied here.
  if (const auto scale = number_at(value, "scale")) g.scale = *scale / 100.0f;
  if (const auto rev = value.find("reverse"); rev != value.end() && rev->is_boolean()) g.reverse = rev->get<bool>();
  return g;
}

// These names have to match the ones gradient_from_json compares against, where a name it does not
// know silently turns into linear. The final return covers values outside the enumerators.
const char* gradient_style_name(GradientStyle style) {
  switch (style) {
    case GradientStyle::Linear: return "linear";
    case GradientStyle::Radial: return "radial";
    case GradientStyle::Angle: return "angle";
    case GradientStyle::Reflected: return "reflected";
    case GradientStyle::Diamond: return "diamond";
  }
  return "linear";
}

// Rounds to the nearest byte, halves upwards: 0.5 gives 127.5 and so 128. NaN passes through the
// first clamp because its comparisons are false, and is turned into 0 before the cast, since
// converting NaN to an integer is undefined.
uint8_t to_byte(float v) {
  const double clamped = std::clamp(static_cast<double>(v), 0.0, 1.0);  // NaN stays NaN
  const double scaled = std::round(std::isnan(clamped) ? 0.0 : clamped * 255.0);
  return static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

}  // namespace

// Accepts a hex string, [r, g, b] or [r, g, b, a]. Form means the shape of the value is wrong,
// Range that a number has no finite f32 value; the first bad element decides, so [1e39, "x", 0]
// reports Range. Components are not clamped to 0..1.
base::expected<color::Color, ColorFault> read_color(const nlohmann::json& value) {
  if (value.is_string()) {
    if (const auto c = color_from_hex(value.get_ref<const std::string&>())) return *c;
    return base::unexpected(ColorFault::Form);
  }
  if (!value.is_array() || value.size() < 3) return base::unexpected(ColorFault::Form);
  float parts[4] = {0, 0, 0, 1};
  // With three elements alpha keeps its preset 1; elements past the fourth are not looked at.
  const std::size_t used = value.size() == 3 ? 3 : 4;
  for (std::size_t i = 0; i < used; ++i) {
    const auto& element = value[i];
    if (!element.is_number()) return base::unexpected(ColorFault::Form);
    const auto part = base::to_finite_f32(element.get<double>());
    if (!part) return base::unexpected(ColorFault::Range);
    parts[i] = *part;
  }
  return color::Color{color::ColorMode::Rgb, {parts[0], parts[1], parts[2], 0}, parts[3]};
}

// For callers that only ask whether the value is a colour; the kind of fault is dropped.
std::optional<color::Color> color_from_json(const nlohmann::json& value) {
  const auto c = read_color(value);
  return c ? std::optional<color::Color>(*c) : std::nullopt;
}

std::string color_fault_message(ColorFault fault, std::string_view key) {
  return fault == ColorFault::Range ? fmt::format("`{}` must hold finite numbers", key)
                                    : fmt::format("`{}` must be \"#rrggbb\" or [r, g, b] in 0..1", key);
}

// Three outcomes: an empty optional for null, meaning no fill, a fill, or an error message.
// stroke_from_json relies on null being the only input that succeeds with an empty optional.
base::expected<std::optional<Fill>, std::string> fill_from_json(const json& value, std::string_view key) {
  if (value.is_null()) return std::optional<Fill>{};
  // Colours are strings or arrays, while gradients and patterns are objects, so trying the colour
  // first cannot hide either. A malformed colour falls through to the general message at the end.
  if (const auto c = color_from_json(value)) return std::optional<Fill>{Fill::Solid{*c}};
  if (value.is_object()) {
    // With both keys present, the gradient wins and the pattern is not read.
    if (const auto g = value.find("gradient"); g != value.end()) {
      auto gradient = gradient_from_json(*g, key);
      if (!gradient) return base::unexpected(std::move(gradient.error()));
      return std::optional<Fill>{std::move(*gradient)};
    }
    if (const auto p = value.find("pattern"); p != value.end() && p->is_string()) {
      Fill::Pattern pattern;
      pattern.name = p->get<std::string>();
      // A pattern's scale, angle and id sit beside the `pattern` key, whereas a gradient's
      // settings are nested inside `gradient`.
      if (const auto scale = number_at(value, "scale")) pattern.scale = *scale / 100.0f;
      if (const auto angle = number_at(value, "angle")) pattern.angle = *angle;
      if (const auto id = value.find("id"); id != value.end() && id->is_string()) pattern.id = id->get<std::string>();
      return std::optional<Fill>{std::move(pattern)};
    }
  }
  return base::unexpected("unrecognised fill " + base::json_for_message(value));
}

// Null or false removes the stroke, true takes the base or the default as it is, and an object
// changes only the keys it holds. With a base of width 4, `{"opacity": 50}` keeps the 4.
base::expected<std::optional<ShapeStroke>, std::string> stroke_from_json(const json& value,
                                                                       const std::optional<ShapeStroke>& base,
                                                                       const color::Color& default_color) {
  if (value.is_null() || (value.is_boolean() && !value.get<bool>())) return std::optional<ShapeStroke>{};
  ShapeStroke s;
  if (base) {
    s = *base;
  } else {
    s.paint = Fill::Solid{default_color};
  }
  // A colour alone is not a stroke: read as the base it would drop the colour the client gave.
  if (!value.is_object() && !value.is_boolean())
    return base::unexpected("`stroke` must be an object, null or false, not " + base::json_for_message(value));
  // Only true gets this far without being an object.
  if (!value.is_object()) return std::optional<ShapeStroke>{std::move(s)};
  if (const auto w = number_at(value, "width")) s.width = std::max(*w, 0.0f);
  // `color` takes precedence over `fill`, the key stroke_to_json writes. Either one accepts any
  // kind of fill.
  auto paint = value.find("color");
  if (paint == value.end()) paint = value.find("fill");
  if (paint != value.end()) {
    // Must come before fill_from_json, which would succeed with an empty optional that the double
    // dereference below cannot take.
    if (paint->is_null()) return base::unexpected(std::string("stroke colour cannot be null"));
    // The key that was found goes into the path, so a fault reads like
    // `stroke.fill.gradient.stops[0]`.
    auto fill = fill_from_json(*paint, fmt::format("stroke.{}", paint.key()));
    if (!fill) return base::unexpected(std::move(fill.error()));
    s.paint = std::move(**fill);
  }
  if (const auto o = number_at(value, "opacity")) s.opacity = std::clamp(*o / 100.0f, 0.0f, 1.0f);
  // A value that is not a string is ignored, but a string that matches no name is an error. Cap
  // and join follow the same rule.
  if (const auto a = value.find("align"); a != value.end() && a->is_string()) {
    const auto& v = a->get_ref<const std::string&>();
    if (v == "inside") s.align = StrokeAlign::Inside;
    else if (v == "center" || v == "centre") s.align = StrokeAlign::Center;
    else if (v == "outside") s.align = StrokeAlign::Outside;
    else return base::unexpected(fmt::format("unknown align `{}`", v));
  }
  if (const auto c = value.find("cap"); c != value.end() && c->is_string()) {
    const auto& v = c->get_ref<const std::string&>();
    if (v == "butt") s.cap = LineCap::Butt;
    else if (v == "round") s.cap = LineCap::Round;
    else if (v == "square") s.cap = LineCap::Square;
    else return base::unexpected(fmt::format("unknown cap `{}`", v));
  }
  if (const auto j = value.find("join"); j != value.end() && j->is_string()) {
    const auto& v = j->get_ref<const std::string&>();
    if (v == "miter") s.join = LineJoin::Miter;
    else if (v == "round") s.join = LineJoin::Round;
    else if (v == "bevel") s.join = LineJoin::Bevel;
    else return base::unexpected(fmt::format("unknown join `{}`", v));
  }
  // A miter is never shorter than the line is wide, so a limit below 1 has no use.
  if (const auto m = number_at(value, "miterLimit")) s.miter_limit = std::max(*m, 1.0f);
  if (const auto d = value.find("dashes"); d != value.end()) {
    // Null clears dashes inherited from the base, while leaving the key out keeps them.
    if (d->is_null()) {
      s.dashes.clear();
    } else if (d->is_array()) {
      std::vector<float> dashes;
      // Entries that are not usable numbers are dropped and negative ones become 0, so [4, "x",
      // -2] gives 4 and 0.
      for (const json& e : *d)
        if (const auto v = finite_f32(e)) dashes.push_back(std::max(*v, 0.0f));
      s.dashes = std::move(dashes);
    } else {
      return base::unexpected(std::string("`dashes` must be an array (multiples of the width)"));
    }
  }
  if (const auto off = number_at(value, "dashOffset")) s.dash_offset = *off;
  return std::optional<ShapeStroke>{std::move(s)};
}

// Other colour modes are converted to RGB first. Alpha is appended only below 1, so an opaque
// colour has six digits and one at half alpha ends in "80". Channels are rounded to bytes: a red
// of 0.5 is written as "80" and reads back as 128/255.
std::string color_to_hex(const color::Color& color) {
  const color::Rgb rgb = color::color_to_rgb(color);
  std::string out = fmt::format("#{:02x}{:02x}{:02x}", to_byte(rgb[0]), to_byte(rgb[1]), to_byte(rgb[2]));
  if (color.alpha < 1.0f) out += fmt::format("{:02x}", to_byte(std::max(color.alpha, 0.0f)));
  return out;
}

json fill_to_json(const Fill& fill) {
  // A solid fill is a bare string, the form that fill_from_json tries first.
  if (const auto* solid = std::get_if<Fill::Solid>(&fill.value)) return color_to_hex(solid->color);
  if (const auto* g = std::get_if<Fill::Gradient>(&fill.value)) {
    // Created as an array so that a gradient without stops prints [] and not null.
    json stops = json::array();
    for (const ColorStop& stop : g->stops) stops.push_back(json::array({base::json_f32(stop.location), color_to_hex(stop.color)}));
    json out{{"stops", std::move(stops)},
             {"angle", base::json_f32(g->angle)},
             {"scale", base::json_f32(g->scale * 100.0f)},
             {"style", gradient_style_name(g->style)},
             {"reverse", g->reverse}};
    // An opaque gradient prints as it always has; one with transparency carries its opacity ramp.
    if (!g->opacity_stops.empty()) {
      json opacity = json::array();
      for (const OpacityStop& stop : g->opacity_stops)
        opacity.push_back(json::array({base::json_f32(stop.location), base::json_f32(stop.opacity * 100.0f)}));
      out["opacityStops"] = std::move(opacity);
    }
    return json{{"gradient", std::move(out)}};
  }
  // Neither solid nor gradient, so it has to be a pattern; std::get throws if the variant holds
  // anything else.
  const auto& p = std::get<Fill::Pattern>(fill.value);
  return json{{"pattern", p.name},
              {"id", p.id},
              {"scale", base::json_f32(p.scale * 100.0f)},
              {"angle", base::json_f32(p.angle)}};
}

json stroke_to_json(const ShapeStroke& stroke) {
  // The tables are indexed by enumerator value, so their order must follow the enum declarations,
  // and their names must be ones stroke_from_json accepts. The std::min below keeps a value past
  // the end on the last entry: 7 would print as "outside".
  static constexpr const char* kAlign[] = {"inside", "center", "outside"};
  static constexpr const char* kCap[] = {"butt", "round", "square"};
  static constexpr const char* kJoin[] = {"miter", "round", "bevel"};
  json dashes = json::array();
  for (float d : stroke.dashes) dashes.push_back(base::json_f32(d));
  // Every key is written, defaults included, so reading the result over some base leaves none of
  // the base's settings behind.
  return json{{"width", base::json_f32(stroke.width)},
              {"fill", fill_to_json(stroke.paint)},
              {"opacity", base::json_f32(stroke.opacity * 100.0f)},
              {"align", kAlign[std::min<std::size_t>(static_cast<std::size_t>(stroke.align), 2)]},
              {"cap", kCap[std::min<std::size_t>(static_cast<std::size_t>(stroke.cap), 2)]},
              {"join", kJoin[std::min<std::size_t>(static_cast<std::size_t>(stroke.join), 2)]},
              {"miterLimit", base::json_f32(stroke.miter_limit)},
              {"dashes", std::move(dashes)},
              {"dashOffset", base::json_f32(stroke.dash_offset)}};
}

}  // namespace qv::vector
