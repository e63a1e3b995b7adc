// Pattern presets by command.
#include "commands/presets/pattern_preset_commands.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>

#include "base/json.hpp"
#include "base/text.hpp"
#include "commands/presets/preset_edits.hpp"
#include "doc/patterns.hpp"
#include "doc/tree.hpp"
#include "edit/params/param_errors.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "presets/library_edit.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// These ids serve both the command rows and the errors, so a refusal carries the id under which
// its command is registered.
constexpr std::string_view kList = "pattern.presets.list";
constexpr std::string_view kSelect = "pattern.presets.select";
constexpr std::string_view kApply = "pattern.presets.apply";
constexpr std::string_view kNew = "pattern.presets.new";
constexpr std::string_view kEdit = "pattern.presets.edit";

// Gives the plain message text that `edit_preset_library` reports the form of a parameter error
// for the given command.
CommandResult fail(std::string_view id, std::string message) {
  return command_error(CommandError::invalid_params(id, message));
}

// A missing key, a value that is no string and a string of spaces all come out empty, so callers
// need only one test for "not given".
std::string trimmed_or_empty(const json& params, std::string_view key) {
  const json* v = base::json_member(params, key);
  if (!v || !v->is_string()) return {};
  return std::string(base::trim_unicode_space(v->get_ref<const std::string&>()));
}

// Searches the library alone, by id. The pointer leads into `engine.patterns`, so it must not be
// kept across an insertion or removal there.
const doc::Pattern* library_pattern(const Engine& engine, std::string_view id) {
  for (const doc::Pattern& p : engine.patterns)
    if (p.id == id) return &p;
  return nullptr;
}

std::string display_name(const doc::Pattern& p) { return std::string(doc::strip_zstring_key(p.name)); }

// The pattern fill of the active layer, when the active document's active layer is one.
const vector::Fill::Pattern* active_pattern_fill(const Engine& engine, doc::LayerId* id) {
  const DocumentSlot* slot = active_slot(engine);
  // The active layer id may be absent, or name a layer the document no longer has; both give null,
  // like having no document.
  if (!slot || !slot->document || !slot->active_layer_id) return nullptr;
  const doc::Layer* layer = doc::find_layer(*slot->document, *slot->active_layer_id);
  if (!layer) return nullptr;
  const auto* fill = std::get_if<vector::Fill>(&layer->content);
  if (!fill) return nullptr;
  *id = layer->id;
  // By now `id` is set even if the fill is of another kind and the result is null. Callers must go
  // by the pointer, not by the id.
  return std::get_if<vector::Fill::Pattern>(&fill->value);
}

}  // namespace

// Brings the groups in line with the library: ids the library lacks are dropped, and patterns in
// no group go to "Patterns". With a library of a, b, c and one group holding a and x, x goes and b
// and c are added to "Patterns". It raises no revision, so callers that need the change saved must
// do that themselves.
void sync_pattern_groups(Engine& engine) {
  // These are views into the ids in `engine.patterns`, so that vector must not change while the
  // set is in use.
  std::unordered_set<std::string_view> library;
  for (const doc::Pattern& p : engine.patterns) library.insert(p.id);
  std::unordered_set<std::string> grouped;
  for (presets::PatternGroup& g : engine.pattern_groups) {
    std::erase_if(g.items, [&](const std::string& id) { return !library.contains(id); });
    grouped.insert(g.items.begin(), g.items.end());
  }
  std::vector<std::string> loose;
  for (const doc::Pattern& p : engine.patterns)
    if (!grouped.contains(p.id)) loose.push_back(p.id);
  // Returning here keeps an empty "Patterns" group from being created when every pattern already
  // has a group.
  if (loose.empty()) return;
  const size_t g = presets::group_index_or_create(engine.pattern_groups, std::optional<std::string_view>("Patterns"));
  for (std::string& id : loose) engine.pattern_groups[g].items.push_back(std::move(id));
}

// The name is trimmed, and a blank one is passed to `find_pattern` as the empty reference. That is
// how apply falls back to the selected pattern when none is named.
base::expected<doc::Pattern, CommandError> resolve_pattern_param(const Engine& engine, const json& params,
                                                                 std::string_view id) {
  const std::string name = trimmed_or_empty(params, "pattern");
  if (auto found = find_pattern(engine, name)) return std::move(*found);
  return base::unexpected(CommandError::invalid_params(id, "no pattern \"" + name + "\" (see pattern.presets.list)"));
}

CommandResult run_pattern_presets_list(Engine& engine, const json&) {
  // Commands such as pattern.import change the library without touching the groups, so they are
  // matched up before being listed.
  sync_pattern_groups(engine);
  json groups = json::array();
  for (const presets::PatternGroup& g : engine.pattern_groups) {
    json patterns = json::array();
    for (const std::string& id : g.items)
      if (const doc::Pattern* p = library_pattern(engine, id))
        patterns.push_back({{"id", p->id}, {"name", display_name(*p)}, {"width", p->width}, {"height", p->height}});
    groups.push_back({{"name", g.name}, {"patterns", std::move(patterns)}});
  }
  json current = nullptr;
  // A selection whose pattern has since left the library is reported as null, though the stored id
  // is not cleared.
  if (engine.current_pattern && library_pattern(engine, *engine.current_pattern)) current = *engine.current_pattern;
  return CommandValue(json{{"groups", std::move(groups)}, {"current", std::move(current)}});
}

CommandResult run_pattern_presets_select(Engine& engine, const json& params) {
  auto pattern = resolve_pattern_param(engine, params, kSelect);
  if (!pattern) return base::unexpected(std::move(pattern.error()));
  // The flag is read before anything changes, so a refused flag leaves both the library and the
  // selection alone.
  bool apply = true;
  if (auto refused = read_flags({kSelect, &params}, {{"applyToLayer", &apply}}))
    return command_error(std::move(*refused));
  // A pattern only the document holds joins the library, so the selection names a pattern the
  // library (and the saved preferences) can find again.
  if (!library_pattern(engine, pattern->id)) {
    // The pattern must be in the library before the groups are synchronised: only then is it seen
    // as ungrouped and filed under "Patterns".
    engine.patterns.push_back(*pattern);
    sync_pattern_groups(engine);
    ++engine.prefs_revision;
  }
  engine.current_pattern = pattern->id;
  ++engine.preset_library_revision;
  json result = {{"pattern", pattern->id}, {"name", display_name(*pattern)}};
  if (!apply) return CommandValue(std::move(result));
  doc::LayerId layer_id = 0;
  // Having no pattern fill layer to change is no error: the selection stands and the reply has no
  // "layer".
  if (!active_pattern_fill(engine, &layer_id)) return CommandValue(std::move(result));
  const doc::Pattern chosen = *pattern;
  CommandResult committed = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::add_pattern_once(d, chosen);
    // The layer is looked up again by id because the edit must write to the document it is handed,
    // not through the const pointer found earlier.
    doc::Layer* layer = doc::find_layer(d, layer_id);
    auto* fill = layer ? std::get_if<vector::Fill>(&layer->content) : nullptr;
    auto* settings = fill ? std::get_if<vector::Fill::Pattern>(&fill->value) : nullptr;
    if (!settings) return edit_failure(CommandError::failed("not a pattern fill layer"));
    // Only the reference to the pattern is replaced; the fill's other settings, such as its scale,
    // keep their values.
    settings->name = chosen.name;
    settings->id = chosen.id;
    return edit_result("Change Pattern Fill");
  });
  // The selection, and any addition to the library, were made before the edit and remain in place
  // when it fails.
  if (!committed) return committed;
  result["layer"] = layer_id;
  return CommandValue(std::move(result));
}

CommandResult run_pattern_presets_apply(Engine& engine, const json& params) {
  auto pattern = resolve_pattern_param(engine, params, kApply);
  if (!pattern) return base::unexpected(std::move(pattern.error()));
  // The other parameters, such as scale and angle, pass through unchanged. Anything but an object
  // is replaced by an empty one, since setting a key on an array or a string would throw.
  json forwarded = params.is_object() ? params : json::object();
  // The resolved id replaces the name given, so the inner command looks up the same pattern
  // instead of resolving the name a second time.
  forwarded["pattern"] = pattern->id;
  return run_command_by_id(engine, "layer.newFillLayer.pattern", std::move(forwarded));
}

CommandResult run_pattern_presets_new(Engine& engine, const json& params) {
  // Define Pattern reads its "name" and "rect" from these same parameters. If it fails, its error
  // is returned and no group changes.
  CommandResult defined = run_command_by_id(engine, "edit.definePattern", params.is_object() ? params : json::object());
  if (!defined) return defined;
  std::string id;
  if (const json* value = std::get_if<json>(&*defined); value && value->is_object())
    if (auto it = value->find("pattern"); it != value->end() && it->is_string()) id = it->get<std::string>();
  sync_pattern_groups(engine);
  if (const std::string group = trimmed_or_empty(params, "group"); !group.empty()) {
    // The synchronisation has already filed a new pattern under "Patterns", so it is taken out of
    // every group before joining the named one. Otherwise it would be listed twice. A pattern that
    // was already in the library moves to the new group the same way.
    for (presets::PatternGroup& g : engine.pattern_groups) std::erase(g.items, id);
    const size_t g = presets::group_index_or_create(engine.pattern_groups, std::optional<std::string_view>(group));
    engine.pattern_groups[g].items.push_back(id);
  }
  preset_libraries_changed(engine);
  return CommandValue(json{{"pattern", id}});
}

CommandResult run_pattern_presets_edit(Engine& engine, const json& params) {
  // Runs before any action so that the groups searched below hold only ids the library has, and
  // all of them.
  sync_pattern_groups(engine);
  auto action_arg = required_str_arg(params, "action", kEdit);
  if (!action_arg) return base::unexpected(std::move(action_arg.error()));
  const std::string action(*action_arg);
  CommandResult out = CommandValue(json());
  bool changed = false;
  if (action == "move") {
    auto preset = required_str_arg(params, "preset", kEdit);
    if (!preset) return base::unexpected(std::move(preset.error()));
    // Groups hold ids, while the caller may give a name, so the preset is resolved first and its
    // id forwarded in place of the name.
    auto pattern = find_pattern(engine, *preset);
    if (!pattern) return command_error(edit::no_pattern_error(kEdit, *preset));
    json forwarded = params;
    forwarded["preset"] = pattern->id;
    presets::LibraryEdit edit = presets::edit_preset_library(engine.pattern_groups, action, forwarded);
    changed = edit.changed;
    out = edit.result ? CommandResult(CommandValue(std::move(*edit.result))) : fail(kEdit, edit.result.error());
  } else if (action == "delete") {
    std::vector<std::string> names;
    if (const json* list = base::json_member(params, "preset"); list && list->is_array()) {
      // Entries that are not strings are passed over and not counted: ["a", 3, "b"] gives two
      // names.
      for (const json& e : *list)
        if (e.is_string()) names.push_back(e.get<std::string>());
    } else {
      auto one = required_str_arg(params, "preset", kEdit);
      if (!one) return base::unexpected(std::move(one.error()));
      names.emplace_back(*one);
    }
    out = CommandValue(json{{"deleted", names.size()}});
    // Stops at the first failure. With three names of which the second is unknown, the first is
    // deleted, the third is left alone and the reply is the error.
    for (const std::string& name : names) {
      CommandResult deleted = run_command_by_id(engine, "pattern.delete", json{{"pattern", name}});
      if (!deleted) {
        out = std::move(deleted);
        break;
      }
      changed = true;
    }
    if (out) changed = true;
  } else if (action == "rename") {
    auto preset = required_str_arg(params, "preset", kEdit);
    if (!preset) return base::unexpected(std::move(preset.error()));
    auto name = required_str_arg(params, "name", kEdit);
    if (!name) return base::unexpected(std::move(name.error()));
    // Going through pattern.rename also renames the copy in the active document. The groups need
    // no change, as they hold ids.
    out = run_command_by_id(engine, "pattern.rename", json{{"pattern", std::string(*preset)}, {"name", std::string(*name)}});
    changed = out.has_value();
  } else if (action == "deleteGroup") {
    auto group = required_str_arg(params, "group", kEdit);
    if (!group) return base::unexpected(std::move(group.error()));
    const auto at = presets::preset_group_index(engine.pattern_groups, *group);
    if (!at) return command_error(edit::no_pattern_group_error(kEdit, *group));
    // Copied because erasing the group destroys its list, and the ids are still needed to remove
    // the patterns.
    const std::vector<std::string> ids = engine.pattern_groups[*at].items;
    engine.pattern_groups.erase(engine.pattern_groups.begin() + static_cast<ptrdiff_t>(*at));
    const std::unordered_set<std::string> gone(ids.begin(), ids.end());
    // The patterns must go along with their group. If they stayed in the library, the
    // synchronisation below would find them ungrouped and file them under "Patterns".
    std::erase_if(engine.patterns, [&](const doc::Pattern& p) { return gone.contains(p.id); });
    changed = true;
    out = CommandValue(json{{"group", std::string(*group)}, {"deleted", ids.size()}});
  } else {
    // newGroup, renameGroup and any action not named above end up here. The flag and the result
    // are read separately, so the flag alone decides whether the libraries are marked as changed.
    presets::LibraryEdit edit = presets::edit_preset_library(engine.pattern_groups, action, params);
    changed = edit.changed;
    out = edit.result ? CommandResult(CommandValue(std::move(*edit.result))) : fail(kEdit, edit.result.error());
  }
  // What went before a failure stays gone: it is synchronised and saved all the same.
  if (changed) {
    // pattern.delete removes only the pattern itself, so this second run is what clears the
    // deleted ids from the groups.
    sync_pattern_groups(engine);
    preset_libraries_changed(engine);
  }
  return out;
}

// Only apply and new require an open document, since one adds a layer to it and the other samples
// its pixels. The rest work on the library, and select changes a layer only if it finds a fitting
// one.
std::vector<CommandSpec> pattern_preset_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{std::string(kList), "Pattern Presets", {},
                            "{} → {groups:[{name,patterns:[{id,name,width,height}]}],current}", always_available,
                            run_pattern_presets_list, std::nullopt, false});
  out.push_back(CommandSpec{
      std::string(kSelect), "Select Pattern", {},
      R"({"pattern":id|name,"applyToLayer":bool=true (also changes a selected Pattern Fill layer)} (Fill and new Pattern Fill layers default to it))",
      always_available, run_pattern_presets_select, std::nullopt, true});
  out.push_back(CommandSpec{std::string(kApply), "New Pattern Fill Layer from Preset", {},
                            R"({"pattern":id|name?=selected,"scale":1..1000=100,"angle":deg=0} → {layer})",
                            require_document, run_pattern_presets_apply, std::nullopt, true});
  out.push_back(CommandSpec{
      std::string(kNew), "New Pattern Preset", {},
      R"({"name":str?,"group":name?,"rect":[x0,y0,x1,y1]?} (Define Pattern from the selection/canvas into a group))",
      require_document, run_pattern_presets_new, std::nullopt, true});
  out.push_back(CommandSpec{
      std::string(kEdit), "Edit Pattern Presets", {},
      R"({"action":"rename|delete|move|newGroup|renameGroup|deleteGroup","preset":name|[names] (rename/delete/move),"group":name? (narrows the lookup; the group for renameGroup/deleteGroup),"name":str (rename: new name; newGroup/renameGroup: group name),"to":group (move),"index":n? (move)})",
      always_available, run_pattern_presets_edit, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
