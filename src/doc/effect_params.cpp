// Effect readers shared by the layer-style commands and the shadow and glow tools.
#include "doc/effect_params.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace qv::doc {

using nlohmann::json;

namespace {

const json* find_key(const json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// A JSON number as f32; the default for anything else and for what does not stay finite as f32 (a huge
// double overflows), so no infinity or NaN reaches the renderer.
float number(const json& params, std::string_view key, float fallback) {
  const json* v = find_key(params, key);
  if (!v || !v->is_number()) return fallback;
  const float f = static_cast<float>(v->get<double>());
  return std::isfinite(f) ? f : fallback;
}

bool boolean(const json& params, std::string_view key, bool fallback) {
  const json* v = find_key(params, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Compared exactly: "Inside" is not "inside".
bool text_is(const json& params, std::string_view key, std::string_view want) {
  const json* v = find_key(params, key);
  return v && v->is_string() && v->get_ref<const std::string&>() == want;
}

color::Color rgb(float r, float g, float b) {
  return color::Color{color::ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

doc::Contour linear() {
  return doc::LinearContour{};
}

}  // namespace

doc::FxCommon effect_common_from_params(const json& params, color::BlendMode blend, float opacity) {
  doc::FxCommon common;
  common.enabled = boolean(params, "enabled", true);
  common.blend = blend;
  if (const json* v = find_key(params, "blend"); v && v->is_string())
    common.blend = color::parse_blend_mode(v->get_ref<const std::string&>()).value_or(blend);
  const float percent = number(params, "opacity", std::numeric_limits<float>::quiet_NaN());
  common.opacity = std::clamp(std::isnan(percent) ? opacity : percent / 100.0f, 0.0f, 1.0f);
  return common;
}

color::Color effect_color_param(const json& params, std::string_view key, float r, float g, float b) {
  const json* v = find_key(params, key);
  if (v && v->is_string()) {
    std::string_view text = v->get_ref<const std::string&>();
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() < 6) return rgb(r, g, b);
    std::array<float, 3> c{};
    for (size_t i = 0; i < 3; ++i) {
      const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
      c[i] = hi < 0 || lo < 0 ? 0.0f : static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return rgb(c[0], c[1], c[2]);
  }
  if (v && v->is_array() && v->size() >= 3) {
    std::array<float, 3> c{};
    for (size_t i = 0; i < 3; ++i) {
      const json& e = (*v)[i];
      const float x = e.is_number() ? static_cast<float>(e.get<double>()) : 0.0f;
      c[i] = std::isfinite(x) ? x : 0.0f;
    }
    return rgb(c[0], c[1], c[2]);
  }
  return rgb(r, g, b);
}

vector::GradientStyle gradient_style_from_name(std::string_view name) {
  using S = vector::GradientStyle;
  const std::string lower = base::ascii_lower(name);
  if (lower == "radial") return S::Radial;
  if (lower == "angle") return S::Angle;
  if (lower == "reflected") return S::Reflected;
  if (lower == "diamond") return S::Diamond;
  return S::Linear;
}

vector::Gradient effect_gradient_from_params(const json& params) {
  vector::Gradient g;
  g.stops = {vector::ColorStop{0.0f, effect_color_param(params, "from", 0, 0, 0)},
             vector::ColorStop{1.0f, effect_color_param(params, "to", 1, 1, 1)}};
  g.opacity_stops.clear();
  const json* style = find_key(params, "style");
  g.style = style && style->is_string() ? gradient_style_from_name(style->get_ref<const std::string&>())
                                        : vector::GradientStyle::Linear;
  g.angle = number(params, "angle", 90.0f);
  g.scale = number(params, "scale", 100.0f) / 100.0f;
  g.reverse = boolean(params, "reverse", false);
  g.align = true;
  g.offset = {};
  return g;
}

doc::Shadow shadow_from_params(const json& params, bool inner) {
  doc::Shadow s;
  s.common = effect_common_from_params(params, color::BlendMode::Multiply, 0.75f);
  s.color = effect_color_param(params, "color", 0, 0, 0);
  s.angle = number(params, "angle", 120.0f);
  s.use_global_light = boolean(params, "useGlobalLight", true);
  s.distance = number(params, "distance", 5.0f);
  s.spread = number(params, inner ? "choke" : "spread", 0.0f) / 100.0f;
  s.size = number(params, "size", 5.0f);
  s.contour = linear();
  s.anti_alias = false;
  s.noise = number(params, "noise", 0.0f) / 100.0f;
  s.knocks_out = !inner && boolean(params, "knocksOut", true);
  return s;
}

doc::Glow glow_from_params(const json& params, bool inner) {
  doc::Glow g;
  g.common = effect_common_from_params(params, color::BlendMode::Screen, 0.75f);
  g.paint = vector::FxPaint::Color{effect_color_param(params, "color", 1, 1, 190.0f / 255.0f)};
  g.technique = text_is(params, "technique", "precise") ? doc::GlowTechnique::Precise : doc::GlowTechnique::Softer;
  g.spread = number(params, inner ? "choke" : "spread", 0.0f) / 100.0f;
  g.size = number(params, "size", 5.0f);
  g.contour = linear();
  g.anti_alias = false;
  g.range = number(params, "range", 50.0f) / 100.0f;
  g.jitter = 0.0f;
  g.noise = 0.0f;
  g.source = text_is(params, "source", "center") ? doc::GlowSource::Center : doc::GlowSource::Edge;
  return g;
}

namespace {

doc::StrokeFx stroke_from_params(const json& params) {
  doc::StrokeFx s;
  s.common = effect_common_from_params(params, color::BlendMode::Normal, 1.0f);
  s.size = number(params, "size", 3.0f);
  s.position = text_is(params, "position", "inside")   ? doc::StrokePosition::Inside
               : text_is(params, "position", "center") ? doc::StrokePosition::Center
                                                       : doc::StrokePosition::Outside;
  if (find_key(params, "from"))
    s.paint = effect_gradient_from_params(params);
  else
    s.paint = vector::FxPaint::Color{effect_color_param(params, "color", 1, 0, 0)};
  return s;
}

doc::PatternOverlay pattern_overlay_from_params(const json& params) {
  doc::PatternOverlay p;
  p.common = effect_common_from_params(params, color::BlendMode::Normal, 1.0f);
  if (const json* v = find_key(params, "pattern"); v && v->is_string()) p.name = v->get<std::string>();
  p.id.clear();
  p.scale = std::clamp(number(params, "scale", 100.0f) / 100.0f, 0.01f, 10.0f);
  p.angle = number(params, "angle", 0.0f);
  p.link = boolean(params, "link", true);
  p.phase = {number(params, "phaseX", 0.0f), number(params, "phaseY", 0.0f)};
  return p;
}

doc::Bevel bevel_from_params(const json& params) {
  using St = doc::BevelStyle;
  doc::Bevel b;
  b.enabled = boolean(params, "enabled", true);
  b.style = text_is(params, "style", "outer")    ? St::OuterBevel
            : text_is(params, "style", "emboss") ? St::Emboss
            : text_is(params, "style", "pillow") ? St::PillowEmboss
            : text_is(params, "style", "stroke") ? St::StrokeEmboss
                                                 : St::InnerBevel;
  b.technique = text_is(params, "technique", "chiselHard")   ? doc::BevelTechnique::ChiselHard
                : text_is(params, "technique", "chiselSoft") ? doc::BevelTechnique::ChiselSoft
                                                             : doc::BevelTechnique::Smooth;
  // Kept within what the bevel renderer and the PSD writer take (1 % to 1000 %).
  b.depth = std::clamp(number(params, "depth", 100.0f) / 100.0f, 0.01f, 10.0f);
  b.up = !text_is(params, "direction", "down");
  b.size = number(params, "size", 5.0f);
  b.soften = number(params, "soften", 0.0f);
  b.angle = number(params, "angle", 120.0f);
  b.altitude = number(params, "altitude", 30.0f);
  b.use_global_light = boolean(params, "useGlobalLight", true);
  b.gloss_contour = linear();
  b.highlight = doc::FxCommon{true, color::BlendMode::Screen, 0.75f};
  b.highlight_color = rgb(1, 1, 1);
  b.shadow = doc::FxCommon{true, color::BlendMode::Multiply, 0.75f};
  b.shadow_color = rgb(0, 0, 0);
  if (const json* v = find_key(params, "contour"); v && v->is_boolean() && v->get<bool>())
    b.contour = doc::BevelContour{linear(), std::clamp(number(params, "contourRange", 50.0f) / 100.0f, 0.01f, 1.0f),
                                  false};
  if (const json* v = find_key(params, "texture"); v && v->is_string() && !v->get_ref<const std::string&>().empty()) {
    doc::BevelTexture t;
    t.name = t.id = v->get<std::string>();
    t.scale = std::clamp(number(params, "textureScale", 100.0f) / 100.0f, 0.01f, 10.0f);
    t.depth = std::clamp(number(params, "textureDepth", 100.0f) / 100.0f, -10.0f, 10.0f);
    t.invert = boolean(params, "textureInvert", false);
    t.link = boolean(params, "textureLink", true);
    t.phase = {0.0f, 0.0f};
    b.texture = std::move(t);
  }
  return b;
}

doc::Satin satin_from_params(const json& params) {
  doc::Satin s;
  s.common = effect_common_from_params(params, color::BlendMode::Multiply, 0.5f);
  s.color = effect_color_param(params, "color", 0, 0, 0);
  s.angle = number(params, "angle", 19.0f);
  s.distance = number(params, "distance", 11.0f);
  s.size = number(params, "size", 14.0f);
  s.contour = linear();
  s.anti_alias = true;
  s.invert = boolean(params, "invert", true);
  return s;
}

}  // namespace

std::optional<doc::Effect> effect_from_params(std::string_view kind, const json& params) {
  if (kind == "dropShadow") return doc::DropShadow{shadow_from_params(params, false)};
  if (kind == "innerShadow") return doc::InnerShadow{shadow_from_params(params, true)};
  if (kind == "outerGlow") return doc::OuterGlow{glow_from_params(params, false)};
  if (kind == "innerGlow") return doc::InnerGlow{glow_from_params(params, true)};
  if (kind == "stroke") return stroke_from_params(params);
  if (kind == "colorOverlay")
    return doc::ColorOverlay{effect_common_from_params(params, color::BlendMode::Normal, 1.0f),
                             effect_color_param(params, "color", 1, 0, 0)};
  if (kind == "gradientOverlay")
    return doc::GradientOverlay{effect_common_from_params(params, color::BlendMode::Normal, 1.0f),
                                effect_gradient_from_params(params), false};
  if (kind == "patternOverlay") return pattern_overlay_from_params(params);
  if (kind == "bevelEmboss") return bevel_from_params(params);
  if (kind == "satin") return satin_from_params(params);
  return std::nullopt;
}

namespace {

// One key of the parameters names the field: copy it from the freshly read effect.
template <class T>
void take(const json& params, std::string_view key, T& into, const T& from) {
  if (find_key(params, key)) into = from;
}

void keep_common(const json& params, doc::FxCommon& into, const doc::FxCommon& from) {
  take(params, "enabled", into.enabled, from.enabled);
  take(params, "blend", into.blend, from.blend);
  take(params, "opacity", into.opacity, from.opacity);
}

// A gradient edited through its two-stop keys: a custom one keeps every stop until "from" or "to" is set.
void keep_gradient(const json& params, vector::Gradient& into, const vector::Gradient& from) {
  if (find_key(params, "from") || find_key(params, "to")) {
    into.stops = from.stops;
    into.opacity_stops = from.opacity_stops;
  }
  take(params, "style", into.style, from.style);
  take(params, "angle", into.angle, from.angle);
  take(params, "scale", into.scale, from.scale);
  take(params, "reverse", into.reverse, from.reverse);
}

void keep_shadow(const json& params, doc::Shadow& into, const doc::Shadow& from, bool inner) {
  keep_common(params, into.common, from.common);
  take(params, "color", into.color, from.color);
  take(params, "angle", into.angle, from.angle);
  take(params, "useGlobalLight", into.use_global_light, from.use_global_light);
  take(params, "distance", into.distance, from.distance);
  take(params, inner ? "choke" : "spread", into.spread, from.spread);
  take(params, "size", into.size, from.size);
  take(params, "noise", into.noise, from.noise);
  if (!inner) take(params, "knocksOut", into.knocks_out, from.knocks_out);
}

void keep_glow(const json& params, doc::Glow& into, const doc::Glow& from, bool inner) {
  keep_common(params, into.common, from.common);
  take(params, "color", into.paint, from.paint);
  take(params, "technique", into.technique, from.technique);
  take(params, inner ? "choke" : "spread", into.spread, from.spread);
  take(params, "size", into.size, from.size);
  take(params, "range", into.range, from.range);
  take(params, "jitter", into.jitter, from.jitter);
  take(params, "noise", into.noise, from.noise);
  if (inner) take(params, "source", into.source, from.source);
}

}  // namespace

doc::Effect keep_unnamed_effect_values(const doc::Effect& existing, const doc::Effect& fresh, const json& params) {
  if (existing.index() != fresh.index()) return fresh;
  doc::Effect out = existing;
  std::visit(
      [&](auto& into) {
        using T = std::decay_t<decltype(into)>;
        const T& from = std::get<T>(fresh);
        if constexpr (std::is_same_v<T, doc::DropShadow> || std::is_same_v<T, doc::InnerShadow>) {
          keep_shadow(params, into, from, std::is_same_v<T, doc::InnerShadow>);
        } else if constexpr (std::is_same_v<T, doc::OuterGlow> || std::is_same_v<T, doc::InnerGlow>) {
          keep_glow(params, into, from, std::is_same_v<T, doc::InnerGlow>);
        } else if constexpr (std::is_same_v<T, doc::StrokeFx>) {
          keep_common(params, into.common, from.common);
          take(params, "size", into.size, from.size);
          take(params, "position", into.position, from.position);
          if (find_key(params, "color") || find_key(params, "from")) {
            into.paint = from.paint;
          } else if (auto* g = std::get_if<vector::Gradient>(&into.paint.value)) {
            if (const auto* f = std::get_if<vector::Gradient>(&from.paint.value)) keep_gradient(params, *g, *f);
          }
        } else if constexpr (std::is_same_v<T, doc::ColorOverlay>) {
          keep_common(params, into.common, from.common);
          take(params, "color", into.color, from.color);
        } else if constexpr (std::is_same_v<T, doc::GradientOverlay>) {
          keep_common(params, into.common, from.common);
          keep_gradient(params, into.gradient, from.gradient);
        } else if constexpr (std::is_same_v<T, doc::PatternOverlay>) {
          keep_common(params, into.common, from.common);
          if (find_key(params, "pattern")) {
            into.name = from.name;
            into.id = from.id;
          }
          take(params, "scale", into.scale, from.scale);
          take(params, "angle", into.angle, from.angle);
          take(params, "link", into.link, from.link);
          if (find_key(params, "phaseX")) into.phase[0] = from.phase[0];
          if (find_key(params, "phaseY")) into.phase[1] = from.phase[1];
        } else if constexpr (std::is_same_v<T, doc::Satin>) {
          keep_common(params, into.common, from.common);
          take(params, "color", into.color, from.color);
          take(params, "angle", into.angle, from.angle);
          take(params, "distance", into.distance, from.distance);
          take(params, "size", into.size, from.size);
          take(params, "invert", into.invert, from.invert);
        } else {
          take(params, "enabled", into.enabled, from.enabled);
          take(params, "style", into.style, from.style);
          take(params, "technique", into.technique, from.technique);
          take(params, "depth", into.depth, from.depth);
          take(params, "direction", into.up, from.up);
          take(params, "size", into.size, from.size);
          take(params, "soften", into.soften, from.soften);
          take(params, "angle", into.angle, from.angle);
          take(params, "altitude", into.altitude, from.altitude);
          take(params, "useGlobalLight", into.use_global_light, from.use_global_light);
          // The contour and texture switch with their own keys; their settings alone change a kept one.
          if (find_key(params, "contour")) into.contour = from.contour;
          else if (into.contour && find_key(params, "contourRange"))
            into.contour->range = std::clamp(number(params, "contourRange", into.contour->range * 100.0f) / 100.0f, 0.01f, 1.0f);
          if (find_key(params, "texture")) {
            into.texture = from.texture;
          } else if (into.texture) {
            doc::BevelTexture& t = *into.texture;
            if (find_key(params, "textureScale"))
              t.scale = std::clamp(number(params, "textureScale", t.scale * 100.0f) / 100.0f, 0.01f, 10.0f);
            if (find_key(params, "textureDepth"))
              t.depth = std::clamp(number(params, "textureDepth", t.depth * 100.0f) / 100.0f, -10.0f, 10.0f);
            t.invert = boolean(params, "textureInvert", t.invert);
            t.link = boolean(params, "textureLink", t.link);
          }
        }
      },
      out);
  return out;
}

const char* effect_display_name(const doc::Effect& effect) {
  static constexpr const char* kNames[] = {"Drop Shadow",     "Inner Shadow",  "Outer Glow",       "Inner Glow",
                                           "Stroke",          "Color Overlay", "Gradient Overlay", "Pattern Overlay",
                                           "Satin",           "Bevel & Emboss"};
  static_assert(std::size(kNames) == doc::kEffectKindCount);
  return kNames[effect.index()];
}

}  // namespace qv::doc
