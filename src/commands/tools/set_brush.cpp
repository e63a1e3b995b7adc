#include "commands/tools/set_brush.hpp"

#include <string>

#include "engine/engine.hpp"
#include "paint/brush_library.hpp"
#include "paint/brush_settings_json.hpp"
#include "paint/brush_state.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// The fields of `overlay` merged into the settings' JSON form, read back whole.
base::expected<paint::BrushSettings, CommandError> overlay(const paint::BrushSettings& settings, const json& fields) {
  json value = paint::brush_settings_to_value(settings);
  if (value.is_null())
    return base::unexpected(CommandError::invalid_params("tools.setBrush", "the current brush cannot be written"));
  if (fields.is_object()) value.merge_patch(fields);
  else value = fields;
  auto read = paint::brush_settings_from_value(value);
  if (!read) return base::unexpected(CommandError::invalid_params("tools.setBrush", "invalid brush: " + read.error()));
  return std::move(*read);
}

}  // namespace

CommandResult run_tools_set_brush(Engine& engine, const json& params) {
  paint::BrushSettings settings = engine.tool_settings.settings;
  if (params.is_object()) {
    if (auto preset = params.find("preset"); preset != params.end() && preset->is_string()) {
      const std::string& name = preset->get_ref<const std::string&>();
      const paint::BrushPreset* found = paint::find_preset_by_name(engine.brush_presets.presets, name);
      if (!found)
        return command_error(CommandError::invalid_params("tools.setBrush", "no brush preset \"" + name + "\""));
      settings = paint::apply_brush_preset(found->brush, settings);
    }
    if (auto reset = params.find("reset"); reset != params.end() && reset->is_boolean() && reset->get<bool>())
      settings = paint::default_brush_state().settings;
  }
  json rest = params;
  if (rest.is_object()) {
    for (const char* key : {"preset", "reset", "coalesce"}) rest.erase(key);
    if (auto brush = rest.find("brush"); brush != rest.end()) {
      auto laid = overlay(settings, *brush);
      if (!laid) return command_error(laid.error());
      settings = std::move(*laid);
      rest.erase("brush");
    }
  }
  if (!rest.is_object() || !rest.empty()) {
    auto laid = overlay(settings, rest);
    if (!laid) return command_error(laid.error());
    settings = std::move(*laid);
  }
  engine.tool_settings.settings = std::move(settings);
  return paint::brush_settings_to_value(engine.tool_settings.settings);
}

}  // namespace qv::commands
