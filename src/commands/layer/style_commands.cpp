// Global light and Scale Effects: one undo step each through the commit.
#include "commands/layer/style_commands.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"
#include "commands/layer/layer_commands.hpp"
#include "compose/bounds.hpp"
#include "doc/effects.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// The number under `key` when it is a finite one.
std::optional<double> finite_number(const json& params, const char* key) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(key);
  if (it == params.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

Availability require_enabled_effect(const Engine& engine) {
  auto layer = active_layer(engine);
  if (!layer) return layer.error();
  if (!doc::effects_visible((*layer)->effects)) return "the layer has no layer effects";
  return std::nullopt;
}

CommandResult set_global_light(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::GlobalLight& current = slot->document->global_light;
  double angle = finite_number(params, "angle").value_or(current.angle);
  double altitude = finite_number(params, "altitude").value_or(current.altitude);
  if (!std::isfinite(angle)) angle = doc::GlobalLight{}.angle;
  if (!std::isfinite(altitude)) altitude = doc::GlobalLight{}.altitude;
  angle = std::fmod(angle + 180.0, 360.0);
  if (angle < 0) angle += 360.0;
  angle -= 180.0;
  const doc::GlobalLight light{static_cast<float>(angle), static_cast<float>(std::clamp(altitude, 0.0, 90.0))};
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    d.global_light = light;
    return edit_result("Global Light", std::nullopt, json{{"angle", light.angle}, {"altitude", light.altitude}});
  });
}

CommandResult scale_layer_effects(Engine& engine, const json& params) {
  const float factor = static_cast<float>(std::clamp(finite_number(params, "scale").value_or(100.0), 1.0, 1000.0) / 100.0);
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    doc::scale_effects(layer->effects, factor);
    // The kept file block no longer says what the effects are, at any factor.
    layer->effects.psd_raw.reset();
    layer->effects.psd_import.reset();
    return edit_result("Scale Effects");
  });
}

namespace {

const char* effect_display_name(const doc::Effect& effect) {
  static constexpr const char* kNames[] = {"Drop Shadow",      "Inner Shadow",  "Outer Glow",      "Inner Glow",
                                           "Stroke",           "Color Overlay", "Gradient Overlay", "Pattern Overlay",
                                           "Satin",            "Bevel & Emboss"};
  static_assert(std::size(kNames) == doc::kEffectKindCount);
  return kNames[effect.index()];
}

// Whether the effect's layer goes below the layer (unclipped) rather than clipped above it.
bool renders_below(const doc::Effect& effect) {
  if (std::holds_alternative<doc::DropShadow>(effect) || std::holds_alternative<doc::OuterGlow>(effect)) return true;
  if (const auto* stroke = std::get_if<doc::StrokeFx>(&effect)) return stroke->position == doc::StrokePosition::Outside;
  if (const auto* bevel = std::get_if<doc::Bevel>(&effect))
    return bevel->style == doc::BevelStyle::OuterBevel || bevel->style == doc::BevelStyle::Emboss ||
           bevel->style == doc::BevelStyle::PillowEmboss;
  return false;
}

// Takes the effect's own blend mode and opacity out of it (a bevel has none of its own).
std::pair<color::BlendMode, float> take_blending(doc::Effect& effect) {
  return std::visit(
      [](auto& x) -> std::pair<color::BlendMode, float> {
        if constexpr (requires { x.common; }) {
          const auto kept = std::pair{x.common.blend, x.common.opacity};
          x.common.blend = color::BlendMode::Normal;
          x.common.opacity = 1.0f;
          return kept;
        } else {
          return {color::BlendMode::Normal, 1.0f};
        }
      },
      effect);
}

// The largest area one effect layer may render: four gigapixels, like a merge.
constexpr uint64_t kMaxEffectPixels = uint64_t{1} << 32;

}  // namespace

CommandResult create_layers_from_effects(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    auto fail = [](std::string msg) { return base::unexpected(CommandError::failed(std::move(msg))); };
    const doc::Layer* source = doc::find_layer(d, *id);
    if (!source) return base::unexpected(CommandError::no_such_layer(*id));
    std::vector<doc::Effect> effects;
    for (const doc::Effect& e : source->effects.items)
      if (doc::effect_enabled(e)) effects.push_back(e);
    if (effects.empty() || !source->effects.enabled) return fail("the layer has no layer effects");

    geom::Rect rect = doc::canvas_rect(d);
    if (const raster::Surface* pixels = compose::layer_surface(*source))
      rect = geom::rect_union(rect, raster::surface_content_bounds(*pixels));
    rect = {base::saturating_add_i32(rect.x0, -256), base::saturating_add_i32(rect.y0, -256),
            base::saturating_add_i32(rect.x1, 256), base::saturating_add_i32(rect.y1, 256)};
    if (rect.area() > kMaxEffectPixels) return fail("the layer's content spans too large an area to render");

    const raster::PixelFormat format = doc::layer_format_for(d.mode, d.depth);
    std::vector<doc::Layer> below, above;
    for (doc::Effect& effect : effects) {
      const bool under = renders_below(effect);
      const auto [blend, opacity] = take_blending(effect);
      doc::Layer render = engine::clone_layer(*source);
      render.opacity = 1.0f;
      render.fill_opacity = 0.0f;
      render.visible = true;
      render.clipped = false;
      render.blend = color::BlendMode::Normal;
      render.mask.reset();
      render.effects.psd_raw.reset();
      render.effects.psd_import.reset();
      render.effects.enabled = true;
      render.effects.items = {effect};
      doc::Document scratch = doc::new_document_from_str("fx", d.width, d.height, d.mode, d.depth);
      scratch.patterns = d.patterns;
      scratch.global_light = d.global_light;
      scratch.layers.push_back(std::move(render));

      doc::Layer made = doc::new_layer(source->name + "'s " + effect_display_name(effect),
                                       composite_rect_to_surface(scratch, rect, format));
      made.blend = blend;
      made.opacity = opacity;
      made.clipped = !under;
      (under ? below : above).push_back(std::move(made));
    }

    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return fail("bad layer path");
    layer->effects.items.clear();
    layer->effects.psd_raw.reset();
    layer->effects.psd_import.reset();
    const size_t made = below.size() + above.size();
    // Above: each next one on top of the last; below: the first lowest, the last right under the layer.
    doc::LayerId anchor = *id;
    for (doc::Layer& l : above) anchor = doc::insert_layer(d, anchor, std::move(l));
    for (doc::Layer& l : below) {
      const doc::LayerId placed = doc::insert_layer(d, *id, std::move(l));
      if (!doc::move_layer_by(d, placed, -1)) return fail("bad layer path");
    }
    return edit_result("Create Layers", *id, json{{"layers", made}});
  });
}

}  // namespace qv::commands
