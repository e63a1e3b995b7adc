// Gradient presets by command.
#include "commands/presets/gradient_preset_commands.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json.hpp"
#include "base/text.hpp"
#include "commands/presets/preset_edits.hpp"
#include "doc/tree.hpp"
#include "edit/gradients/gradient_presets.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/params.hpp"
#include "presets/gradient_presets.hpp"
#include "presets/library_edit.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Lets commands list, choose, apply and organise gradient presets. Three pieces of state are
// involved: the engine's gradient library, its current gradient, and the active document, which is
// changed through commit_edit. Select and apply first turn their parameters into one preset;
// select makes it current and may recolour a layer, while apply builds a new fill layer and leaves
// the current gradient alone. New, edit and reset work on the library. A change to the library or
// the current gradient is followed by preset_libraries_changed, and a document edit first checks
// for a running job.
constexpr std::string_view kList = "gradient.presets.list";
constexpr std::string_view kSelect = "gradient.presets.select";
constexpr std::string_view kApply = "gradient.presets.apply";
constexpr std::string_view kNew = "gradient.presets.new";
constexpr std::string_view kEdit = "gradient.presets.edit";
constexpr std::string_view kReset = "gradient.presets.reset";
// Spliced into the parameter texts of select, apply and new, so the three describe stops in the
// same words.
constexpr std::string_view kStops =
    R"("stops":[[t 0..1,"#rrggbb"|"foreground"|"background"],…],"transparency":[[t,opacity 0..100],…]?)";

CommandResult fail(std::string_view id, std::string message) {
  return command_error(CommandError::invalid_params(id, message));
}

// These commands are exempt from the dispatcher's job rule so that the library can change while a
// job runs; a document edit still waits, or the job's result would overwrite it.
std::optional<CommandError> refuse_while_job_runs(const Engine& engine, std::string_view id) {
  // The availability holds a reason when something blocks the command and is empty otherwise, so a
  // value here means refusal.
  if (Availability reason = running_job_reason(engine)) return CommandError::not_available(id, *reason);
  return std::nullopt;
}

// Never refuses: a missing, non-text or unknown style gives Linear. "linear" itself is not in the
// table and reaches the same result through the final return.
vector::GradientStyle style_from_text(const json& params) {
  const json* v = base::json_member(params, "style");
  if (!v || !v->is_string()) return vector::GradientStyle::Linear;
  const std::string& s = v->get_ref<const std::string&>();
  constexpr std::pair<std::string_view, vector::GradientStyle> kStyles[] = {
      {"radial", vector::GradientStyle::Radial},
      {"angle", vector::GradientStyle::Angle},
      {"reflected", vector::GradientStyle::Reflected},
      {"diamond", vector::GradientStyle::Diamond}};
  for (const auto& [name, style] : kStyles)
    if (base::ascii_iequal(s, name)) return style;
  return vector::GradientStyle::Linear;
}

}  // namespace

// A preset name wins over "stops", and "stops" over the current gradient. An unknown name is an
// error and does not fall through to the others. The preset is returned by value, so callers can
// change the engine's state while holding it.
base::expected<doc::GradientPreset, CommandError> resolve_gradient_params(const Engine& engine, const json& params,
                                                                          std::string_view id) {
  if (const std::optional<std::string> name = trimmed_string_param(params, "preset")) {
    // The result is a pair of positions, the group in the library and then the preset in that
    // group. Without a "group" the lookup is not narrowed.
    const auto at = presets::find_preset_in(engine.gradient_library, *name, trimmed_string_param(params, "group"));
    if (!at)
      return base::unexpected(
          CommandError::invalid_params(id, "no gradient preset \"" + *name + "\" (see gradient.presets.list)"));
    return engine.gradient_library[at->first].presets[at->second];
  }
  if (params.is_object() && params.contains("stops"))
    return edit::gradient_from_params(trimmed_string_param(params, "name").value_or("Custom"), params, id);
  return engine.current_gradient;
}

CommandResult run_gradient_presets_list(Engine& engine, const json&) {
  json groups = json::array();
  for (const doc::GradientPresetGroup& g : engine.gradient_library) {
    json list = json::array();
    for (const doc::GradientPreset& p : g.presets) list.push_back(presets::gradient_preset_to_json(p));
    groups.push_back({{"name", g.name}, {"presets", std::move(list)}});
  }
  return CommandValue(
      json{{"groups", std::move(groups)}, {"current", presets::gradient_preset_to_json(engine.current_gradient)}});
}

CommandResult run_gradient_presets_select(Engine& engine, const json& params) {
  auto preset = resolve_gradient_params(engine, params, kSelect);
  if (!preset) return base::unexpected(std::move(preset.error()));
  // Which layer would be recoloured, decided before anything changes so a refusal changes nothing.
  std::optional<doc::LayerId> layer_id;
  bool apply = true;
  if (auto refused = read_flags({kSelect, &params}, {{"applyToLayer", &apply}}))
    return command_error(std::move(*refused));
  // Each test that fails leaves layer_id empty, and the command then goes on as a plain selection:
  // no document, no active layer, another kind of layer or a fill that is not a gradient are not
  // errors.
  if (apply)
    if (const DocumentSlot* slot = active_slot(engine); slot && slot->active_layer_id)
      if (const doc::Layer* layer = doc::find_layer(*slot->document, *slot->active_layer_id))
        if (const auto* fill = std::get_if<vector::Fill>(&layer->content);
            fill && std::holds_alternative<vector::Fill::Gradient>(fill->value))
          layer_id = layer->id;
  // Asked only when a layer would be recoloured. During a job, choosing a gradient still works
  // with any other layer active; with a gradient fill active the whole command is refused, and the
  // current gradient stays.
  if (layer_id)
    if (auto refused = refuse_while_job_runs(engine, kSelect)) return command_error(std::move(*refused));
  engine.current_gradient = *preset;
  preset_libraries_changed(engine);
  json result = {{"current", presets::gradient_preset_to_json(*preset)}};
  if (!layer_id) return CommandValue(std::move(result));
  // The engine's foreground and background colours are passed in at this moment, so the stops
  // written to the layer come from the colours in force now.
  const edit::FillStops stops = edit::gradient_from_preset(*preset, engine.foreground_color, engine.background_color);
  const doc::LayerId id = *layer_id;
  CommandResult committed = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Looked up again by id because the edit must change the document handed to it; the pointer
    // found earlier was const and came from the slot's document.
    doc::Layer* layer = doc::find_layer(d, id);
    auto* fill = layer ? std::get_if<vector::Fill>(&layer->content) : nullptr;
    auto* gradient = fill ? std::get_if<vector::Fill::Gradient>(&fill->value) : nullptr;
    if (!gradient) return edit_failure(CommandError::failed("not a gradient fill layer"));
    // Only the stops are replaced, so the layer keeps its own angle, scale, style and other
    // settings.
    gradient->stops = stops.stops;
    gradient->opacity_stops = stops.opacity_stops;
    // The midpoints went with the old stops and need not fit the new ones in number or position.
    gradient->midpoints.clear();
    return edit_result("Change Gradient Fill", id);
  });
  if (!committed) return committed;
  // Added after the commit succeeded, so a "layer" in the answer means that layer really was
  // recoloured.
  result["layer"] = id;
  return CommandValue(std::move(result));
}

CommandResult run_gradient_presets_apply(Engine& engine, const json& params) {
  auto preset = resolve_gradient_params(engine, params, kApply);
  if (!preset) return base::unexpected(std::move(preset.error()));
  vector::Fill::Gradient g;
  // Each realised stop carries its own alpha in rgba[3], which goes into the stop's colour, so
  // opacity_stops is not filled here. RGB uses three of the four components, and the last is set
  // to 0.
  for (const edit::RenderStop& s : edit::realize_gradient(*preset, engine.foreground_color, engine.background_color))
    g.stops.push_back({s.location, vector::Color{raster::ColorMode::Rgb, {s.rgba[0], s.rgba[1], s.rgba[2], 0}, s.rgba[3]}});
  const json* angle = base::json_member(params, "angle");
  g.angle = angle && angle->is_number() ? static_cast<float>(angle->get<double>()) : 90.0f;
  const json* scale = base::json_member(params, "scale");
  // Percent becomes a factor held to 0.1..1.5: 50 gives 0.5, 5 gives 0.1 and 400 gives 1.5.
  g.scale = scale && scale->is_number() ? static_cast<float>(std::clamp(scale->get<double>() / 100.0, 0.1, 1.5)) : 1.0f;
  g.style = style_from_text(params);
  g.reverse = false;
  if (auto refused = read_flags({kApply, &params}, {{"reverse", &g.reverse}}))
    return command_error(std::move(*refused));
  g.dither = false;
  g.align = true;
  // Must come before the active slot is dereferenced for the anchor below.
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  if (auto refused = refuse_while_job_runs(engine, kApply)) return command_error(std::move(*refused));
  const std::optional<doc::LayerId> anchor = active_slot(engine)->active_layer_id;
  // Filled in by the edit through its reference capture, and read only once the commit has
  // succeeded.
  doc::LayerId made = 0;
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Layer layer = doc::new_layer(doc::unique_layer_name(d, "Gradient Fill"), vector::Fill(g));
    layer.blend = color::BlendMode::Normal;
    // An active layer id that is not found in this document is passed as no anchor at all.
    made = doc::insert_layer(d, anchor && doc::find_layer(d, *anchor) ? anchor : std::nullopt, std::move(layer));
    return edit_result("New Gradient Fill Layer", made);
  });
  if (!r) return r;
  return CommandValue(json{{"layer", made}, {"preset", preset->name}});
}

CommandResult run_gradient_presets_new(Engine& engine, const json& params) {
  // Starts from a copy of the current gradient; given stops replace it whole, and errors in them
  // return before the library is touched.
  doc::GradientPreset preset = engine.current_gradient;
  if (params.is_object() && params.contains("stops")) {
    // This "Custom" is a placeholder, overwritten when the final name is set below.
    auto built = edit::gradient_from_params("Custom", params, kNew);
    if (!built) return base::unexpected(std::move(built.error()));
    preset = std::move(*built);
  }
  const std::string base_name = trimmed_string_param(params, "name").value_or("Custom");
  std::string name = base_name;
  // The number is always added to the base name: with "Sunset" and "Sunset 2" taken the result is
  // "Sunset 3", not "Sunset 2 2". No group is passed, so the name is not compared within the
  // target group alone.
  for (uint64_t n = 2; presets::find_preset_in(engine.gradient_library, name, std::nullopt); ++n)
    name = base_name + " " + std::to_string(n);
  preset.name = name;
  const std::optional<std::string> group = trimmed_string_param(params, "group");
  // May add a group to the library, so it waits until nothing can be refused any more.
  const size_t g = presets::group_index_or_create(engine.gradient_library,
                                                  group ? std::optional<std::string_view>(*group) : std::nullopt);
  engine.gradient_library[g].presets.push_back(std::move(preset));
  preset_libraries_changed(engine);
  // The group's name is read back from the library, since the caller may not have named one.
  return CommandValue(json{{"name", name}, {"group", engine.gradient_library[g].name}});
}

CommandResult run_gradient_presets_edit(Engine& engine, const json& params) {
  auto action = required_str_arg(params, "action", kEdit);
  if (!action) return base::unexpected(std::move(action.error()));
  presets::LibraryEdit edit = presets::edit_preset_library(engine.gradient_library, *action, params);
  // Checked before the error, so that an edit reporting both a change and a failure still has its
  // change registered.
  if (edit.changed) preset_libraries_changed(engine);
  if (!edit.result) return fail(kEdit, std::move(edit.result.error()));
  return CommandValue(std::move(*edit.result));
}

CommandResult run_gradient_presets_reset(Engine& engine, const json& params) {
  bool append = false;
  if (auto refused = read_flags({kReset, &params}, {{"append", &append}}))
    return command_error(std::move(*refused));
  std::vector<doc::GradientPresetGroup> builtin = presets::builtin_gradient_groups();
  if (append) {
    // A copy taken before the loop: built-in names are made unique against the groups that were
    // there at the start, while the loop itself grows the library.
    const std::vector<doc::GradientPresetGroup> existing = engine.gradient_library;
    for (doc::GradientPresetGroup& g : builtin) {
      g.name = presets::unique_group_name(existing, g.name);
      engine.gradient_library.push_back(std::move(g));
    }
  } else {
    // Without "append" the whole library is replaced, including groups and presets added by
    // command; the current gradient is not touched.
    engine.gradient_library = std::move(builtin);
  }
  preset_libraries_changed(engine);
  return CommandValue(json{{"groups", engine.gradient_library.size()}});
}

// Apply alone asks for an open document. Select stays available without one, as its layer step is
// optional.
std::vector<CommandSpec> gradient_preset_command_specs() {
  const std::string stops(kStops);
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{std::string(kList), "Gradient Presets", {},
                            "{} → {groups:[{name,presets:[{name,stops,transparency}]}],current}", always_available,
                            run_gradient_presets_list, std::nullopt, false});
  out.push_back(CommandSpec{std::string(kSelect), "Select Gradient", {},
                            R"({"preset":name|)" + stops +
                                R"(,"group":name?,"applyToLayer":bool=true (also recolours a selected Gradient Fill layer)} → {current,layer?}. The Gradient tool paints with it.)",
                            always_available, run_gradient_presets_select, std::nullopt, true});
  out.push_back(CommandSpec{std::string(kApply), "New Gradient Fill Layer from Preset", {},
                            R"({"preset":name?=current|)" + stops +
                                R"(,"angle":deg=90,"style":"linear|radial|angle|reflected|diamond"="linear","scale":10..150=100,"reverse":bool} → {layer})",
                            require_document, run_gradient_presets_apply, std::nullopt, true});
  out.push_back(CommandSpec{std::string(kNew), "New Gradient Preset", {},
                            R"({"name":str="Custom","group":name?=first,)" + stops + R"( (default: the current gradient)})",
                            always_available, run_gradient_presets_new, std::nullopt, true});
  out.push_back(CommandSpec{
      std::string(kEdit), "Edit Gradient Presets", {},
      R"({"action":"rename|delete|move|newGroup|renameGroup|deleteGroup","preset":name|[names] (rename/delete/move),"group":name? (narrows the lookup; the group for renameGroup/deleteGroup),"name":str (rename: new name; newGroup/renameGroup: group name),"to":group (move),"index":n? (move)})",
      always_available, run_gradient_presets_edit, std::nullopt, true});
  out.push_back(CommandSpec{std::string(kReset), "Restore Default Gradients", {}, R"({"append":bool=false})",
                            always_available, run_gradient_presets_reset, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
