// Custom shape presets by command.
#include "commands/presets/shape_preset_commands.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json.hpp"
#include "base/text.hpp"
#include "commands/presets/preset_edits.hpp"
#include "edit/shape_source.hpp"
#include "engine/dispatch.hpp"
#include "engine/params.hpp"
#include "presets/builtin_presets.hpp"
#include "presets/library_edit.hpp"
#include "presets/preset_path.hpp"
#include "vector/path_json.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kList = "shape.presets.list";
constexpr std::string_view kPlace = "shape.presets.place";
constexpr std::string_view kNew = "shape.presets.new";
constexpr std::string_view kEdit = "shape.presets.edit";
constexpr std::string_view kReset = "shape.presets.reset";
constexpr std::string_view kCustomGroup = "Custom Shapes";

// Ties a message to the command id and wraps it as an InvalidParams result, so a run function can
// return it directly.
CommandResult fail(std::string_view id, std::string message) {
  return command_error(CommandError::invalid_params(id, message));
}

// Searches every library group, since no group is passed to narrow the lookup. The engine's
// separate custom_shapes list is not consulted.
bool any_shape_named(const Engine& engine, std::string_view name) {
  return presets::find_preset_in(engine.shape_groups, name, std::nullopt).has_value();
}

// The path of shape.presets.new: a path text, a path object, or a name (none for the default source).
base::expected<vector::Path, std::string> new_preset_source(const Engine& engine, const json& params) {
  // Stays empty unless "path" is a text that is not in the path language; empty asks the lookup
  // below for its default source.
  std::optional<std::string> name;
  if (const json* path = base::json_member(params, "path")) {
    if (path->is_string()) {
      const std::string& text = path->get_ref<const std::string&>();
      // The first character after leading white space decides: "M 0 0 L 10 0" is parsed as a path,
      // while "work" goes on as a name. The test is case sensitive, and the parser receives the
      // untrimmed text.
      const std::string_view lead = base::trim_unicode_space(text);
      if (!lead.empty() && (lead.front() == '!' || lead.front() == 'M' || lead.front() == 'O'))
        return presets::parse_preset_path(text);
      name = text;
    } else if (path->is_object()) {
      return vector::path_from_json(*path);
    }
  }
  // Only a named or default source needs a document; path texts and path objects have returned by
  // now. A "path" of another type, such as a number, also gets here and is treated as absent.
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(std::string("no document (pass `path`)"));
  auto found = edit::shape_source_path(*slot->document, slot->active_layer_id,
                                       name ? std::optional<std::string_view>(*name) : std::nullopt);
  if (!found) return base::unexpected(std::string("select a path or shape layer first"));
  return std::move(*found);
}

// The custom shapes are edited when no group other than theirs is named, no library shape has the
// name and a custom shape does.
bool is_builtin_shape_name(const Engine& engine, const json& params, std::string_view name) {
  // A group that is blank or not a string does not narrow anything. " Custom Shapes " is trimmed
  // and matches, while any other group name sends the edit to the library.
  const json* group = base::json_member(params, "group");
  if (group && group->is_string()) {
    const std::string_view g = base::trim_unicode_space(group->get_ref<const std::string&>());
    if (!g.empty() && g != kCustomGroup) return false;
  }
  if (any_shape_named(engine, name)) return false;
  return presets::find_custom_shape(engine.custom_shapes, name) != nullptr;
}

}  // namespace

// The extra group goes last, so indices below engine.shape_groups.size() mean the same group in
// both lists. The result is a copy: editing it leaves the engine unchanged, and references into it
// end with it.
std::vector<presets::ShapeGroup> shape_groups_with_custom(const Engine& engine) {
  std::vector<presets::ShapeGroup> out = engine.shape_groups;
  if (!engine.custom_shapes.empty()) out.push_back({std::string(kCustomGroup), engine.custom_shapes});
  return out;
}

// Reads the joined list, so the custom shapes show up as a group too. Each shape answers with its
// subpath count, not its geometry.
CommandResult run_shape_presets_list(Engine& engine, const json&) {
  json groups = json::array();
  for (const presets::ShapeGroup& g : shape_groups_with_custom(engine)) {
    json shapes = json::array();
    for (const presets::CustomShape& s : g.items)
      shapes.push_back({{"name", s.name}, {"subpaths", s.path.subpaths.size()}});
    groups.push_back({{"name", g.name}, {"shapes", std::move(shapes)}});
  }
  return CommandValue(json{{"groups", std::move(groups)}});
}

// The checks that can refuse the call come before group_index_or_create, which may add a group; a
// refused call therefore leaves the library and its counters as they were.
CommandResult run_shape_presets_new(Engine& engine, const json& params) {
  auto path = new_preset_source(engine, params);
  if (!path) return fail(kNew, path.error());
  // Subpaths without knots do not count as a path: at least one knot somewhere is needed before
  // fitting makes sense.
  const bool has_knot = std::any_of(path->subpaths.begin(), path->subpaths.end(),
                                    [](const vector::Subpath& s) { return !s.knots.empty(); });
  if (!has_knot) return fail(kNew, "the path is empty");
  // Presets are stored in a 100 by 100 box with their proportions kept. The source's own size is
  // dropped, as placing fits the path to a new rectangle anyway.
  vector::Path fitted = presets::fit_path_to_rect(*path, {0, 0, 100, 100}, true);
  const std::string base_name = trimmed_string_param(params, "name").value_or("Shape");
  std::string name = base_name;
  // Numbers start at 2: with "Arrow" and "Arrow 2" taken, n = 2 still collides and n = 3 gives
  // "Arrow 3". The name must be free in the whole library, not just in the target group.
  for (uint64_t n = 2; any_shape_named(engine, name); ++n) name = base_name + " " + std::to_string(n);
  const std::optional<std::string> group = trimmed_string_param(params, "group");
  // An index is kept rather than a reference, and it is used for both the insertion and the reply,
  // which reports the group the shape really went to.
  const size_t g = presets::group_index_or_create(
      engine.shape_groups, group ? std::optional<std::string_view>(*group) : std::nullopt);
  engine.shape_groups[g].items.push_back({name, std::move(fitted)});
  preset_libraries_changed(engine);
  return CommandValue(json{{"name", name}, {"group", engine.shape_groups[g].name}});
}

// Rename and delete first try the separate custom shapes list. The other actions, and names that
// do not belong to that list, go on to edit_preset_library, which is given only the library
// groups.
CommandResult run_shape_presets_edit(Engine& engine, const json& params) {
  auto action = required_str_arg(params, "action", kEdit);
  if (!action) return base::unexpected(std::move(action.error()));
  if (*action == "rename") {
    auto preset = required_str_arg(params, "preset", kEdit);
    if (!preset) return base::unexpected(std::move(preset.error()));
    if (is_builtin_shape_name(engine, params, *preset)) {
      auto name = required_str_arg(params, "name", kEdit);
      if (!name) return base::unexpected(std::move(name.error()));
      for (presets::CustomShape& s : engine.custom_shapes)
        if (s.name == *preset) {
          s.name = std::string(*name);
          break;
        }
      preset_libraries_changed(engine);
      return CommandValue(json{{"name", std::string(*name)}});
    }
  } else if (*action == "delete") {
    // Only a single text is tried against the custom shapes; an array of names goes straight to
    // the library edit below.
    if (const json* preset = base::json_member(params, "preset"); preset && preset->is_string()) {
      const std::string name = preset->get<std::string>();
      const std::string trimmed(base::trim_unicode_space(name));
      if (!trimmed.empty() && is_builtin_shape_name(engine, params, trimmed)) {
        std::erase_if(engine.custom_shapes, [&](const presets::CustomShape& s) { return s.name == trimmed; });
        preset_libraries_changed(engine);
        return CommandValue(json{{"deleted", 1}});
      }
    }
  }
  presets::LibraryEdit edit = presets::edit_preset_library(engine.shape_groups, *action, params);
  // The change flag is read before the result is checked, so an edit that reports both a change
  // and an error still moves the counters.
  if (edit.changed) preset_libraries_changed(engine);
  if (!edit.result) return fail(kEdit, std::move(edit.result.error()));
  return CommandValue(std::move(*edit.result));
}

// Restores the built-in groups, either in place of the current library or behind it with "append".
// The custom_shapes list is left alone in both cases.
CommandResult run_shape_presets_reset(Engine& engine, const json& params) {
  bool append = false;
  if (auto refused = read_flags({kReset, &params}, {{"append", &append}}))
    return command_error(std::move(*refused));
  std::vector<presets::ShapeGroup> builtin = presets::builtin_custom_shapes();
  if (append) {
    // A snapshot taken before the loop: each built-in name is compared with the groups that were
    // there before the append, not with those this loop has pushed.
    const std::vector<presets::ShapeGroup> existing = engine.shape_groups;
    for (presets::ShapeGroup& g : builtin) {
      g.name = presets::unique_group_name(existing, g.name);
      engine.shape_groups.push_back(std::move(g));
    }
  } else {
    // Replacing drops the whole current library, including groups and shapes the user added to it.
    engine.shape_groups = std::move(builtin);
  }
  preset_libraries_changed(engine);
  return CommandValue(json{{"groups", engine.shape_groups.size()}});
}

// Finds the shape, works out its rectangle and hands the fitted path to shape.create, which makes
// the layer. The library is only read, so its counters do not move.
CommandResult run_shape_presets_place(Engine& engine, const json& params) {
  auto preset = required_str_arg(params, "preset", kPlace);
  if (!preset) return base::unexpected(std::move(preset.error()));
  // This local copy must stay alive to the end: `shape` refers into it, not into the engine, and
  // so does not depend on what the nested command does to the engine.
  const std::vector<presets::ShapeGroup> groups = shape_groups_with_custom(engine);
  const auto at = presets::find_preset_in(groups, *preset, trimmed_string_param(params, "group"));
  if (!at) return fail(kPlace, "no shape \"" + std::string(*preset) + "\" (see shape.presets.list)");
  const presets::CustomShape& shape = groups[at->first].items[at->second];
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  bool keep_aspect = true;
  if (auto refused = read_flags({kPlace, &params}, {{"keepAspect", &keep_aspect}}))
    return command_error(std::move(*refused));
  std::array<double, 4> rect{};
  // A "rect" that is not an array of four falls back to the default box instead of being refused.
  // Entries that are not numbers become 0, so a bad x or y lands at 0 and a bad width or height
  // fails the next check.
  if (const json* r = base::json_member(params, "rect"); r && r->is_array() && r->size() == 4) {
    for (size_t i = 0; i < 4; ++i) rect[i] = (*r)[i].is_number() ? (*r)[i].get<double>() : 0.0;
    // The size is tested by absolute value, so a rectangle dragged left or up passes, while sides
    // shorter than 1 are refused.
    if (std::abs(rect[2]) < 1 || std::abs(rect[3]) < 1) return fail(kPlace, "the shape rect is empty");
    // Negative sides are turned round to the same area: {100, 20, -40, 30} becomes {60, 20, 40,
    // 30}.
    if (rect[2] < 0) rect[0] += rect[2], rect[2] = -rect[2];
    if (rect[3] < 0) rect[1] += rect[3], rect[3] = -rect[3];
  } else {
    // The default is a centred square with half the shorter canvas side: on 800 by 600, s is 300
    // and the box is {250, 150, 300, 300}.
    const double w = slot->document->width, h = slot->document->height, s = std::min(w, h) * 0.5;
    rect = {(w - s) * 0.5, (h - s) * 0.5, s, s};
  }
  json create = {{"kind", "path"},
                 {"path", vector::path_to_json(presets::fit_path_to_rect(shape.path, rect, keep_aspect))},
                 {"name", trimmed_string_param(params, "name").value_or(shape.name)}};
  // Passed on untouched and only when given, so shape.create applies its own defaults and checks
  // to them.
  for (const char* key : {"fill", "stroke", "addTo", "op"})
    if (const json* v = base::json_member(params, key)) create[key] = *v;
  const std::string name = shape.name;
  // A failure of the nested command is returned as it is, under that command's own error.
  CommandResult created = run_command_by_id(engine, "shape.create", std::move(create));
  if (!created) return created;
  // Only a JSON reply can carry the extra "preset" key; any other kind of value is returned
  // unchanged.
  json* value = std::get_if<json>(&*created);
  if (!value) return created;
  // Indexing a JSON array, number or text by key would throw, so a reply that is not an object is
  // replaced by an empty one first.
  if (!value->is_object()) *value = json::object();
  (*value)["preset"] = name;
  return created;
}

// Placing needs a document, so it alone uses require_document. The other rows stay available
// without one: they work on the library, and a new preset can come from a path in the parameters.
std::vector<CommandSpec> shape_preset_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{std::string(kList), "Shape Presets", {}, "{} → {groups:[{name,shapes:[{name,subpaths}]}]}",
                            always_available, run_shape_presets_list, std::nullopt, false});
  out.push_back(CommandSpec{
      std::string(kPlace), "Place Custom Shape", {},
      R"({"preset":name,"group":name?,"rect":[x,y,w,h]? (default: centred, half the canvas),"keepAspect":bool=true,"fill":…?=foreground,"stroke":…?,"name":str?,"addTo":layerId?,"op":"combine|subtract|intersect|exclude"?} → shape.info (Custom Shape tool / Shapes panel; fill and stroke as in shape.create))",
      require_document, run_shape_presets_place, std::nullopt, true});
  out.push_back(CommandSpec{
      std::string(kNew), "New Shape Preset", {},
      R"({"name":str="Shape","group":name?,"path":{…path}|"M x y L …" (preset path language)|"work"|saved path name? (default: work path, active shape layer or vector mask)})",
      always_available, run_shape_presets_new, std::nullopt, true});
  out.push_back(CommandSpec{
      std::string(kEdit), "Edit Shape Presets", {},
      R"({"action":"rename|delete|move|newGroup|renameGroup|deleteGroup","preset":name|[names] (rename/delete/move),"group":name? (narrows the lookup; the group for renameGroup/deleteGroup),"name":str (rename: new name; newGroup/renameGroup: group name),"to":group (move),"index":n? (move)})",
      always_available, run_shape_presets_edit, std::nullopt, true});
  out.push_back(CommandSpec{std::string(kReset), "Restore Default Shapes", {}, R"({"append":bool=false})",
                            always_available, run_shape_presets_reset, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
