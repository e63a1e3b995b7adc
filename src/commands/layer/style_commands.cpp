// Global light and Scale Effects: one undo step each through the commit.
#include "commands/layer/style_commands.hpp"

#include <algorithm>
#include <cmath>

#include "doc/effects.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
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

}  // namespace qv::commands
