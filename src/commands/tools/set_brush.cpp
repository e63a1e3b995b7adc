#include "commands/tools/set_brush.hpp"

#include <string>
#include <utility>

#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "paint/brush_library.hpp"
#include "paint/brush_settings_json.hpp"
#include "paint/brush_state.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// The fields laid over the settings, the reader's refusal as this command's.
base::expected<paint::BrushSettings, CommandError> overlay(const paint::BrushSettings& settings, const json& fields) {
  auto laid = paint::overlay_brush_settings(settings, fields);
  if (!laid) return base::unexpected(CommandError::invalid_params("tools.setBrush", laid.error()));
  return std::move(*laid);
}

// A run of changes with one "coalesce" key is one gesture: its record keeps the brush from before the
// run's first change while the log's last entry is still that run, so the run logs as one change. A
// preset or a reset, or a change without a key, ends it.
void track_brush_gesture(Engine& engine, const json& params, paint::BrushSettings before) {
  const auto key = params.is_object() ? params.find("coalesce") : params.end();
  if (key == params.end() || !key->is_string() || params.contains("preset") || params.contains("reset")) {
    engine.brush_gesture.reset();
    return;
  }
  const std::string& k = key->get_ref<const std::string&>();
  const auto continues = [&] {
    if (!engine.brush_gesture || engine.brush_gesture->key != k || engine.command_log.empty()) return false;
    const CommandLogEntry& last = engine.command_log.back();
    if (last.id != "tools.setBrush" || !last.params.is_object()) return false;
    const auto last_key = last.params.find("coalesce");
    return last_key != last.params.end() && last_key->is_string() && last_key->get_ref<const std::string&>() == k;
  };
  if (!continues()) engine.brush_gesture = Engine::BrushGesture{k, std::move(before)};
}

}  // namespace

CommandResult run_tools_set_brush(Engine& engine, const json& params) {
  bool reset = false;
  if (auto refused = read_flags(CommandParams{"tools.setBrush", &params}, {{"reset", &reset}}))
    return command_error(std::move(*refused));
  paint::BrushSettings settings = engine.tool_settings.settings;
  if (params.is_object()) {
    if (auto preset = params.find("preset"); preset != params.end() && preset->is_string()) {
      const std::string& name = preset->get_ref<const std::string&>();
      const paint::BrushPreset* found = paint::find_preset_by_name(engine.brush_presets.presets, name);
      if (!found)
        return command_error(CommandError::invalid_params("tools.setBrush", "no brush preset \"" + name + "\""));
      settings = paint::apply_brush_preset(found->brush, settings);
    }
    if (reset) settings = paint::default_brush_state().settings;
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
  paint::BrushSettings before = std::exchange(engine.tool_settings.settings, std::move(settings));
  track_brush_gesture(engine, params, std::move(before));
  return paint::brush_settings_to_value(engine.tool_settings.settings);
}

}  // namespace qv::commands
