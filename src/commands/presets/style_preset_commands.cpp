// Layer style presets by command.
#include "commands/presets/style_preset_commands.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json.hpp"
#include "commands/presets/preset_edits.hpp"
#include "doc/patterns.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/json_args.hpp"
#include "engine/pattern_overlay.hpp"
#include "engine/params.hpp"
#include "presets/library_edit.hpp"
#include "presets/style_presets.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kList = "style.presets.list";
constexpr std::string_view kApply = "style.presets.apply";
constexpr std::string_view kNew = "style.presets.new";
constexpr std::string_view kEdit = "style.presets.edit";
constexpr std::string_view kReset = "style.presets.reset";

CommandResult fail(std::string_view id, std::string message) {
  return command_error(CommandError::invalid_params(id, message));
}

// The layers "layers" lists (non-negative integers, in order, duplicates kept), else "layer", else the
// selected layers of the active document in tree order.
std::vector<doc::LayerId> apply_targets(const Engine& engine, const json& params) {
  // An array given as "layers" wins even when it yields no ids: the result is then empty and the
  // selection is not used instead.
  if (const json* list = base::json_member(params, "layers"); list && list->is_array()) {
    std::vector<doc::LayerId> out;
    for (uint64_t id : collect_json_u64s(*list)) out.push_back(static_cast<doc::LayerId>(id));
    return out;
  }
  if (auto id = json_index(param_value(params, "layer"))) return {static_cast<doc::LayerId>(*id)};
  // Without a document the list is empty, which the apply command reports as having no target
  // layers.
  const DocumentSlot* slot = active_slot(engine);
  return slot ? selected_layers_in_order(*slot) : std::vector<doc::LayerId>{};
}

}  // namespace

// Walks the library in its stored order and leaves the form of each entry to style_preset_summary.
// Nothing is changed, so no counter moves.
CommandResult run_style_presets_list(Engine& engine, const json&) {
  json groups = json::array();
  for (const presets::StyleGroup& g : engine.style_groups) {
    json list = json::array();
    for (const presets::StylePreset& p : g.items) list.push_back(presets::style_preset_summary(p));
    groups.push_back({{"name", g.name}, {"presets", std::move(list)}});
  }
  return CommandValue(json{{"groups", std::move(groups)}});
}

// Copies the style of one layer into the library. The document is only read, so this is not a
// document edit; the change is announced through preset_libraries_changed alone.
CommandResult run_style_presets_new(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(std::move(id.error()));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Layer* layer = doc::find_layer(*slot->document, *id);
  if (!layer) return command_error(CommandError::no_such_layer(*id));
  bool effects = true, blending = true;
  if (auto refused = read_flags({kNew, &params}, {{"includeEffects", &effects}, {"includeBlending", &blending}}))
    return command_error(std::move(*refused));
  // With both parts switched off the preset would hold nothing to apply, so this is refused before
  // a name or group is made.
  if (!effects && !blending) return fail(kNew, "include effects and/or blending options");

  const std::string base_name = trimmed_string_param(params, "name").value_or("Style");
  std::string name = base_name;
  // The name is made unique across all groups, even when "group" is given: a second "Style"
  // becomes "Style 2" wherever the first one stands.
  for (uint64_t n = 2; presets::find_style_preset(engine.style_groups, name, std::nullopt); ++n)
    name = base_name + " " + std::to_string(n);
  presets::StylePreset preset;
  preset.name = name;
  // The layer's opacity, its effects switch and any kept PSD effects block are the layer's, not the style's.
  if (effects) preset.effects = layer->effects.items;
  // When blending is left out, these two fields keep their initial values; applying the preset
  // treats a missing blend mode as "leave the layer's mode alone".
  if (blending) {
    preset.blend = layer->blend;
    preset.fill_opacity = layer->fill_opacity;
  }
  // Counted now because the preset is moved into the group before the reply is built.
  const size_t count = preset.effects.size();
  const std::optional<std::string> group = trimmed_string_param(params, "group");
  const size_t g = presets::group_index_or_create(
      engine.style_groups, group ? std::optional<std::string_view>(*group) : std::nullopt);
  engine.style_groups[g].items.push_back(std::move(preset));
  preset_libraries_changed(engine);
  return CommandValue(json{{"name", name}, {"group", engine.style_groups[g].name}, {"effects", count}});
}

// The shared library edit does the work on the style groups. Its change flag and its result are
// handled separately, so a change is announced even when the reply is an error.
CommandResult run_style_presets_edit(Engine& engine, const json& params) {
  auto action = required_str_arg(params, "action", kEdit);
  if (!action) return base::unexpected(std::move(action.error()));
  presets::LibraryEdit edit = presets::edit_preset_library(engine.style_groups, *action, params);
  if (edit.changed) preset_libraries_changed(engine);
  if (!edit.result) return fail(kEdit, std::move(edit.result.error()));
  return CommandValue(std::move(*edit.result));
}

// Without "append" the current groups are replaced by the built-in ones; with it, they stay in
// front and the built-in groups follow under names not used before.
CommandResult run_style_presets_reset(Engine& engine, const json& params) {
  bool append = false;
  if (auto refused = read_flags({kReset, &params}, {{"append", &append}})) return command_error(std::move(*refused));
  std::vector<presets::StyleGroup> builtin = presets::builtin_style_groups();
  if (append) {
    // Fixed before the loop so that every built-in name is compared with the same earlier groups
    // while the engine's list grows.
    const std::vector<presets::StyleGroup> existing = engine.style_groups;
    for (presets::StyleGroup& g : builtin) {
      g.name = presets::unique_group_name(existing, g.name);
      engine.style_groups.push_back(std::move(g));
    }
  } else {
    engine.style_groups = std::move(builtin);
  }
  preset_libraries_changed(engine);
  return CommandValue(json{{"groups", engine.style_groups.size()}});
}

// Everything that depends on the library or the parameters is settled first: preset, flag,
// targets, patterns and fill value. Only then does one commit_edit change all the target layers,
// so the whole application is a single edit.
CommandResult run_style_presets_apply(Engine& engine, const json& params) {
  auto name = required_str_arg(params, "preset", kApply);
  if (!name) return base::unexpected(std::move(name.error()));
  const auto at = presets::find_style_preset(engine.style_groups, *name, trimmed_string_param(params, "group"));
  if (!at) return fail(kApply, "no style \"" + std::string(*name) + "\" (see style.presets.list)");
  const presets::StylePreset& preset = engine.style_groups[at->first].items[at->second];
  bool add = false;
  if (auto refused = read_flags({kApply, &params}, {{"add", &add}})) return command_error(std::move(*refused));
  const std::vector<doc::LayerId> targets = apply_targets(engine, params);
  if (targets.empty()) return fail(kApply, "no target layers");

  // The overlays are resolved on a copy, so the preset in the library keeps its effects as stored.
  std::vector<doc::Effect> effects = preset.effects;
  std::vector<doc::Pattern> patterns;
  for (doc::Effect& effect : effects) {
    // Three outcomes: an error ends the command before the document is touched, a pattern is
    // collected for the document, and an empty result means this effect brings no pattern.
    auto pattern = resolve_pattern_overlay(engine, effect);
    if (!pattern) return command_error(std::move(pattern.error()));
    if (*pattern) patterns.push_back(std::move(**pattern));
  }
  // The label, blend mode, fill and style name are taken out of the preset here, so the edit below
  // uses these locals and never reads the library.
  const std::string label = "Apply Style: " + preset.name;
  const std::optional<color::BlendMode> blend = preset.blend;
  // A library read from an edited preferences file may hold any number here; a layer takes 0..1.
  std::optional<float> fill = preset.fill_opacity;
  // The finite test has to come first, because std::clamp would hand NaN straight back. So 1.7
  // becomes 1, -0.2 becomes 0, and NaN or an infinity becomes 1.
  if (fill) fill = std::isfinite(*fill) ? std::clamp(*fill, 0.0f, 1.0f) : 1.0f;
  const std::string style = preset.name;
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Each pattern goes in once, however many overlays or layers use it.
    for (const doc::Pattern& p : patterns) doc::add_pattern_once(d, p);
    json ids = json::array();
    // Duplicates in the target list are not removed: with "add", a layer listed twice receives the
    // effects twice, and its id stands twice in the reply.
    for (const doc::LayerId id : targets) {
      doc::Layer* layer = doc::find_layer(d, id);
      // One id the document does not have fails the edit as a whole; it is not skipped.
      if (!layer) return edit_failure(CommandError::no_such_layer(id));
      // A style makes the locked Background an ordinary layer, as every layer-style change does.
      if (std::holds_alternative<raster::Surface>(layer->content) && doc::is_locked_background(id, *layer)) {
        // Only the transparency and position locks are lifted here; the layer's other properties
        // stay until the style is applied below.
        layer->name = "Layer 0";
        layer->locks.transparency = false;
        layer->locks.position = false;
      }
      doc::Effects& fx = layer->effects;
      // Replacing empties the list first. With "add" the layer's own effects keep their places and
      // the style's follow them.
      if (!add) fx.items.clear();
      fx.items.insert(fx.items.end(), effects.begin(), effects.end());
      // Switched on even if the layer's effects were hidden, as otherwise the applied style would
      // not show.
      fx.enabled = true;
      // The kept PSD data describes the effects as they were before this edit, so it is dropped
      // once the list changes.
      fx.psd_raw = nullptr;
      fx.psd_import = nullptr;
      // Replacing sets the fill opacity in every case, to 1 when the style has none, but the blend
      // mode only when the style has one. Adding takes the fill opacity only together with a blend
      // mode. So a style with effects alone resets the fill to 1 when replacing and touches
      // neither value when adding.
      if (!add) {
        if (blend) layer->blend = *blend;
        layer->fill_opacity = fill.value_or(1.0f);
      } else if (blend) {
        layer->blend = *blend;
        if (fill) layer->fill_opacity = *fill;
      }
      ids.push_back(id);
    }
    return edit_result(label, std::nullopt, json{{"layers", std::move(ids)}, {"style", style}});
  });
}

// Applying and making a style need an active layer. Listing, editing and resetting work on the
// library alone and are always available.
std::vector<CommandSpec> style_preset_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{std::string(kList), "Style Presets", {},
                            "{} → {groups:[{name,presets:[{name,effects,blend,fillOpacity}]}]}", always_available,
                            run_style_presets_list, std::nullopt, false});
  out.push_back(CommandSpec{
      std::string(kApply), "Apply Style", {},
      R"({"preset":name,"group":name?,"layers":[ids]?|"layer":id? (default: the selected layers),"add":bool=false (⇧-click: add to the existing effects)} → {layers,style})",
      require_active_layer, run_style_presets_apply, std::nullopt, true});
  out.push_back(CommandSpec{
      std::string(kNew), "New Style…", {},
      R"({"name":str="Style","group":name?,"layer":id?,"includeEffects":bool=true,"includeBlending":bool=true} (from the layer's effects))",
      require_active_layer, run_style_presets_new, std::nullopt, true});
  out.push_back(CommandSpec{
      std::string(kEdit), "Edit Style Presets", {},
      R"({"action":"rename|delete|move|newGroup|renameGroup|deleteGroup","preset":name|[names] (rename/delete/move),"group":name? (narrows the lookup; the group for renameGroup/deleteGroup),"name":str (rename: new name; newGroup/renameGroup: group name),"to":group (move),"index":n? (move)})",
      always_available, run_style_presets_edit, std::nullopt, true});
  out.push_back(CommandSpec{std::string(kReset), "Restore Default Styles", {}, R"({"append":bool=false})",
                            always_available, run_style_presets_reset, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
