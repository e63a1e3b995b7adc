// Effect readers shared by the layer-style commands and the shadow and glow tools.
#include "doc/effect_params.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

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

const char* effect_display_name(const doc::Effect& effect) {
  static constexpr const char* kNames[] = {"Drop Shadow",     "Inner Shadow",  "Outer Glow",       "Inner Glow",
                                           "Stroke",          "Color Overlay", "Gradient Overlay", "Pattern Overlay",
                                           "Satin",           "Bevel & Emboss"};
  static_assert(std::size(kNames) == doc::kEffectKindCount);
  return kNames[effect.index()];
}

}  // namespace qv::doc
