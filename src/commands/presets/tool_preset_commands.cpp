/*
 * Keeps the engine's list of tool presets, where a preset is found by its exact name. The handlers
 * read their JSON parameters first and answer with a command error when one is refused. Creating,
 * renaming, deleting and resetting change `engine.tool_presets` directly and then call
 * `preset_libraries_changed`, which a new edit here must do as well. Listing only reads the list,
 * while selecting copies a preset's stored options back into the live brush and foreground colour.
 */
#include "commands/presets/tool_preset_commands.hpp"

#include <algorithm>
#include <cfloat>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "commands/presets/preset_edits.hpp"
#include "edit/list_entries.hpp"
#include "engine/dispatch.hpp"
#include "engine/params.hpp"
#include "paint/brush_state.hpp"
#include "presets/builtin_presets.hpp"
#include "edit/params/param_errors.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kNew = "tool.presets.new";
constexpr std::string_view kSelect = "tool.presets.select";
constexpr std::string_view kEdit = "tool.presets.edit";

CommandResult fail(std::string_view id, std::string message) {
  return command_error(CommandError::invalid_params(id, message));
}

// Exact, case-sensitive match that gives the first hit, or `end()` when there is none. The
// iterator points into the live vector, so an insertion or erasure can invalidate it.
std::vector<presets::ToolPreset>::iterator find_by_name(Engine& engine, std::string_view name) {
  return std::find_if(engine.tool_presets.begin(), engine.tool_presets.end(),
                      [&](const presets::ToolPreset& p) { return p.name == name; });
}

}  // namespace

CommandResult run_tool_presets_list(Engine& engine, const json& params) {
  const std::optional<std::string> tool = trimmed_string_param(params, "tool");
  const std::optional<std::string> filter = tool ? std::optional(presets::canonical_tool_key(*tool)) : std::nullopt;
  std::vector<edit::ToolPresetRef> refs;
  refs.reserve(engine.tool_presets.size());
  for (const presets::ToolPreset& p : engine.tool_presets) refs.push_back({p.name, p.tool});
  return CommandValue(json{{"presets", edit::tool_preset_entries(refs, filter, presets::canonical_tool_key)}});
}

// Nothing in the library changes before the `push_back`, so a refused parameter leaves it as it
// was.
CommandResult run_tool_presets_new(Engine& engine, const json& params) {
  auto tool = required_str_arg(params, "tool", kNew);
  if (!tool) return base::unexpected(std::move(tool.error()));
  bool include_color = false;
  if (auto refused = read_flags({kNew, &params}, {{"includeColor", &include_color}}))
    return command_error(std::move(*refused));
  json options = json::object();
  // Given as null is given, and refused: only an absent member starts the options empty.
  if (auto given = params.find("options"); given != params.end()) {
    if (!given->is_object()) return fail(kNew, "`options` must be an object");
    options = *given;
  }
  // A brush given in the options wins; the engine's current brush settings fill in only when a
  // painting tool came without one.
  if (!options.contains("brush") && presets::is_painting_tool(*tool))
    options["brush"] = paint::brush_settings_to_value(engine.tool_settings.settings);
  // Replaces a `foreground` already given in the options.
  if (include_color) {
    json fg = json::array();
    for (float c : engine.foreground_color) fg.push_back(static_cast<double>(c));
    options["foreground"] = std::move(fg);
  }
  const std::string base_name = trimmed_string_param(params, "name").value_or(std::string(*tool));
  std::string name = base_name;
  // Numbers start at 2: with "Soft" and "Soft 2" taken, a new "Soft" becomes "Soft 3".
  for (uint64_t n = 2; find_by_name(engine, name) != engine.tool_presets.end(); ++n)
    name = base_name + " " + std::to_string(n);
  engine.tool_presets.push_back({name, std::string(*tool), std::move(options)});
  preset_libraries_changed(engine);
  return CommandValue(json{{"name", name}, {"tool", std::string(*tool)}});
}

CommandResult run_tool_presets_select(Engine& engine, const json& params) {
  auto name = required_str_arg(params, "preset", kSelect);
  if (!name) return base::unexpected(std::move(name.error()));
  auto it = find_by_name(engine, *name);
  if (it == engine.tool_presets.end())
    return fail(kSelect, "no tool preset \"" + std::string(*name) + "\" (see tool.presets.list)");
  const presets::ToolPreset preset = *it;  // the brush command below may not keep the list as it is
  const json& options = preset.options.get();
  if (options.is_object()) {
    // The brush goes first, so when `tools.setBrush` fails the foreground colour is still the old
    // one.
    if (auto brush = options.find("brush"); brush != options.end() && brush->is_object()) {
      CommandResult set = run_command_by_id(engine, "tools.setBrush", json{{"brush", *brush}});
      if (!set) return set;
    }
    // Fewer than three entries leave the colour alone. With three, alpha stays 1; entries past the
    // fourth are ignored.
    if (auto fg = options.find("foreground"); fg != options.end() && fg->is_array() && fg->size() >= 3) {
      std::array<float, 4> color{0, 0, 0, 1};
      // A non-number counts as 0, so [0.5, "x", 1] gives 0.5, 0, 1, 1. The clamp is to the float
      // range, not to 0 … 1, because converting a double beyond that range to float is undefined:
      // 1e300 becomes FLT_MAX.
      for (size_t i = 0; i < std::min<size_t>(4, fg->size()); ++i)
        color[i] = (*fg)[i].is_number()
                       ? static_cast<float>(std::clamp((*fg)[i].get<double>(), -double(FLT_MAX), double(FLT_MAX)))
                       : 0.0f;
      engine.foreground_color = color;
    }
  }
  return CommandValue(json{{"name", preset.name}, {"tool", preset.tool}, {"options", options}});
}

CommandResult run_tool_presets_edit(Engine& engine, const json& params) {
  auto action = required_str_arg(params, "action", kEdit);
  if (!action) return base::unexpected(std::move(action.error()));
  if (*action != "rename" && *action != "delete") return fail(kEdit, "tool presets support rename and delete");
  // Tool presets form one group without a name: any group named here holds none of them.
  const bool other_group = trimmed_string_param(params, "group").has_value();
  // With a group named, the lookup answers `end()`, so rename and delete both report a missing
  // preset.
  const auto lookup = [&](std::string_view name) {
    return other_group ? engine.tool_presets.end() : find_by_name(engine, name);
  };
  if (*action == "rename") {
    auto from = required_str_arg(params, "preset", kEdit);
    if (!from) return base::unexpected(std::move(from.error()));
    auto to = required_str_arg(params, "name", kEdit);
    if (!to) return base::unexpected(std::move(to.error()));
    auto it = lookup(*from);
    if (it == engine.tool_presets.end()) return command_error(edit::no_preset_error(kEdit, *from));
    // Renaming a preset to its present name is let through; another preset's name is refused, as
    // names are the lookup key.
    if (*to != it->name && find_by_name(engine, *to) != engine.tool_presets.end())
      return fail(kEdit, "a preset named \"" + std::string(*to) + "\" already exists");
    it->name = std::string(*to);
    preset_libraries_changed(engine);
    return CommandValue(json{{"name", std::string(*to)}});
  }
  std::vector<std::string> names;
  // Entries that are not strings are skipped, and an empty array deletes nothing.
  if (const json* list = engine::param_value(params, "preset"); list && list->is_array()) {
    for (const json& e : *list)
      if (e.is_string()) names.push_back(e.get<std::string>());
  } else {
    auto one = required_str_arg(params, "preset", kEdit);
    if (!one) return base::unexpected(std::move(one.error()));
    names.emplace_back(*one);
  }
  size_t removed = 0;
  // Each name is looked up afresh, since an erase invalidates iterators. Names go in order without
  // a rollback: if one preset is called "A", the list ["A", "A"] deletes it and then fails on the
  // second.
  for (const std::string& name : names) {
    auto it = lookup(name);
    if (it == engine.tool_presets.end()) {
      // What went before the missing name stays gone, so the saver must hear of it.
      if (removed > 0) preset_libraries_changed(engine);
      return command_error(edit::no_preset_error(kEdit, name));
    }
    engine.tool_presets.erase(it);
    ++removed;
  }
  preset_libraries_changed(engine);
  // A missing name has returned by now, so the number of names equals the number removed.
  return CommandValue(json{{"deleted", names.size()}});
}

CommandResult run_tool_presets_reset(Engine& engine, const json&) {
  // Replaces the whole list, so presets the user added or renamed are dropped.
  engine.tool_presets = presets::builtin_tool_presets();
  preset_libraries_changed(engine);
  return CommandValue(json{{"presets", engine.tool_presets.size()}});
}

}  // namespace qv::commands
