/*
 * Lists, stores and removes the engine's brush presets. Saving starts from the current tool
 * settings and deleting matches by name, both through the same name check, which trims the name
 * and refuses an empty one. All three work on the one preset list held by the engine, whose
 * revision tells others that it changed.
 */
#include "commands/tools/brush_preset_commands.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "commands/tools/define_brush.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "paint/brush_library.hpp"
#include "paint/brush_state.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

CommandResult brush_presets_list_command(Engine& engine, const json& params) {
  bool full = false;
  if (auto refused = read_flags(CommandParams{"brush.presets.list", &params}, {{"full", &full}}))
    return command_error(std::move(*refused));
  json presets = json::array();
  presets.get_ref<json::array_t&>().reserve(engine.brush_presets.presets.size());
  for (const paint::BrushPreset& p : engine.brush_presets.presets) {
    json entry = {{"name", p.name},
                  {"builtin", p.builtin},
                  {"size", base::json_f32(p.brush.size)},
                  {"hardness", base::json_f32(p.brush.hardness)},
                  {"tip", p.brush.tip.sampled ? "sampled" : "round"}};
    if (full) entry["brush"] = paint::brush_settings_to_value(p.brush);
    presets.push_back(std::move(entry));
  }
  return json{{"presets", std::move(presets)}};
}

CommandResult brush_presets_save_command(Engine& engine, const json& params) {
  auto name = required_name_param(params, "brush.presets.save");
  if (!name) return command_error(name.error());
  // Works on a clone, so neither the overlay nor its failure touches the brush in use. A "brush"
  // that isn't an object is ignored and the current settings are stored as they are.
  paint::BrushSettings settings = paint::clone_brush_settings(engine.tool_settings.settings);
  if (const auto brush = params.find("brush"); brush != params.end() && brush->is_object()) {
    auto laid = paint::overlay_brush_settings(settings, *brush);
    if (!laid) return command_error(CommandError::invalid_params("brush.presets.save", laid.error()));
    settings = std::move(*laid);
  }
  paint::upsert_brush_preset(engine.brush_presets, paint::BrushPreset{*name, "", std::move(settings), false});
  return json{{"name", *name}, {"count", engine.brush_presets.presets.size()}};
}

CommandResult brush_presets_delete_command(Engine& engine, const json& params) {
  auto name = required_name_param(params, "brush.presets.delete");
  if (!name) return command_error(name.error());
  std::vector<paint::BrushPreset>& presets = engine.brush_presets.presets;
  // Comparing sizes around the erase shows whether any name matched; an unmatched name returns
  // before the revision moves.
  const size_t before = presets.size();
  std::erase_if(presets, [&](const paint::BrushPreset& p) { return paint::brush_names_match(p.name, *name); });
  if (presets.size() == before)
    return command_error(
        CommandError::invalid_params("brush.presets.delete", "no brush preset named `" + *name + "`"));
  // The presets were erased straight from the vector, so the change has to be counted here.
  ++engine.brush_presets.revision;
  return json{{"count", presets.size()}};
}

}  // namespace qv::commands
