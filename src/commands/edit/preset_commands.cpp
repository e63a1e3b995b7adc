// Define Brush Preset, Define Custom Shape, the preset manager and the preset bundles.
#include "commands/edit/preset_commands.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/json_text.hpp"
#include "base/text.hpp"
#include "doc/tree.hpp"
#include "edit/preset_bundle.hpp"
#include "edit/shape_source.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Manages the engine's lists of brushes, custom shapes and patterns. Defining a brush is passed on
// to another command, while defining a shape takes a path from the active document and merges it
// into the list by name. The manager lists, renames, deletes and moves entries through one
// template shared by the three lists, and the bundle command writes brushes and shapes to preset
// data or merges them back in. Where the code bumps a revision counter, it does so after the list
// has changed, as the signal that there is something to save.
constexpr std::string_view kDefineShape = "edit.defineCustomShape";
constexpr std::string_view kManager = "edit.presets.presetManager";
constexpr std::string_view kBundle = "edit.presets.exportImportPresets";

// The pointer refers into params and is valid only while that object lives unchanged. A value that
// is not a string counts as not given.
const std::string* string_param(const json& params, std::string_view key) {
  const json* v = base::json_member(params, key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

// The "name" parameter without surrounding white space, when it leaves anything.
std::optional<std::string> given_name(const json& params) {
  const std::string* name = string_param(params, "name");
  if (!name) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode_space(*name);
  if (trimmed.empty()) return std::nullopt;
  // Copied into a string of its own, since the trimmed view still points into params.
  return std::string(trimmed);
}

}  // namespace

Availability define_brush_preset_available(const Engine& engine) {
  // Asks the command that does the work, so the menu entry is available exactly when that command
  // is.
  if (is_command_available(engine, "brush.defineFromSelection")) return std::nullopt;
  return std::string("select pixels to define a brush from");
}

CommandResult run_define_brush_preset(Engine& engine, const json& params) {
  std::string name;
  if (auto given = given_name(params)) {
    name = std::move(*given);
  } else {
    // Numbers the default name from the count of presets whose name starts with these words: with
    // two of them the next is "Sampled Brush 3".
    const auto sampled = std::count_if(engine.brush_presets.presets.begin(), engine.brush_presets.presets.end(),
                                       [](const paint::BrushPreset& p) { return p.name.starts_with("Sampled Brush"); });
    name = "Sampled Brush " + std::to_string(sampled + 1);
  }
  // The result of the inner command, success or error, is returned as it is.
  return execute_command_and_wait(engine, "brush.defineFromSelection", json{{"name", std::move(name)}});
}

Availability define_custom_shape_available(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return std::string("no document open");
  // Runs the same lookup as the command itself, without a path name, so the entry is offered only
  // when a default path exists.
  if (!edit::shape_source_path(*slot->document, slot->active_layer_id, std::nullopt))
    return std::string("select a path or shape layer first");
  return std::nullopt;
}

CommandResult run_define_custom_shape(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::string* path_name = string_param(params, "path");
  auto path = edit::shape_source_path(*slot->document, slot->active_layer_id,
                                path_name ? std::optional<std::string_view>(*path_name) : std::nullopt);
  // Covers both a named path that does not exist and a document with no usable path.
  if (!path) return command_error(CommandError::invalid_params(kDefineShape, "no such path"));
  // The default number is the list size plus one, so with four shapes the name is "Shape 5". A
  // name made only of white space counts as missing.
  std::string name = given_name(params).value_or("Shape " + std::to_string(engine.custom_shapes.size() + 1));
  // The name is copied into the shape because the reply still needs it, and the count in the reply
  // is read after the merge.
  edit::merge_by_name(engine.custom_shapes, CustomShape{name, std::move(*path)});
  return CommandValue(json{{"count", engine.custom_shapes.size()}, {"name", std::move(name)}});
}

// ---- Preset manager ---------------------------------------------------------------------------------

namespace {

// Each word here must be known to preset_names, because the listing reads its result without a
// check.
constexpr std::string_view kKinds[] = {"brushes", "customShapes", "patterns"};

template <class Entry>
json names_of(const std::vector<Entry>& list) {
  json out = json::array();
  for (const Entry& e : list) out.push_back(e.name);
  return out;
}

// `preset_names` of a kind word, or none for a word that names no list.
std::optional<json> preset_names(const Engine& engine, std::string_view kind) {
  if (kind == "brushes") return names_of(engine.brush_presets.presets);
  if (kind == "customShapes") return names_of(engine.custom_shapes);
  if (kind == "patterns") return names_of(engine.patterns);
  return std::nullopt;
}

// Puts the manager's command id on the message, so the helpers need to pass only the text.
CommandResult manager_error(std::string message) {
  return command_error(CommandError::invalid_params(kManager, message));
}

// Finds the preset, then applies the action: the preset is looked up before the action word counts.
template <class Entry, class Renamed>
CommandResult manage(std::vector<Entry>& list, const json& params, const std::string& action, Renamed renamed) {
  // An index takes precedence over a name when both are given. A name must match exactly, and the
  // first entry bearing it is taken.
  size_t at = 0;
  if (auto index = json_index(base::json_member(params, "index"))) {
    if (*index >= list.size()) return manager_error("no preset " + std::to_string(*index));
    at = static_cast<size_t>(*index);
  } else if (const std::string* name = string_param(params, "name")) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.name == *name; });
    if (it == list.end()) return manager_error("no preset named `" + *name + "`");
    at = static_cast<size_t>(it - list.begin());
  } else {
    return manager_error("give `index` or `name`");
  }
  if (action == "move") {
    auto to = json_index(base::json_member(params, "to"));
    // Tested before the entry is taken out, so a refused move leaves the list whole.
    if (!to) return manager_error("missing `to`");
    Entry moved = std::move(list[at]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    // The target position counts in the list after the removal. Moving index 0 to 2 in A, B, C, D
    // first leaves B, C, D and then gives B, C, A, D; a larger value such as 9 is cut to 3 and
    // appends.
    const size_t place = std::min<size_t>(*to, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), std::move(moved));
  } else if (action == "rename") {
    const std::string* new_name = string_param(params, "newName");
    const std::string_view trimmed = new_name ? base::trim_unicode_space(*new_name) : std::string_view();
    // A missing name and one of only white space are refused alike, so a rename cannot leave a
    // preset without a visible name.
    if (trimmed.empty()) return manager_error("missing `newName`");
    list[at].name = std::string(trimmed);
    // Lets the caller adjust the entry for its kind after the new name is in place; only the brush
    // list uses this.
    renamed(list[at]);
  } else if (action == "delete") {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
  } else {
    return manager_error("unknown action `" + action + "` (list|rename|delete|move)");
  }
  // The value is only a sign of success; run_preset_manager builds the real reply.
  return CommandValue(json::object());
}

}  // namespace

CommandResult run_preset_manager(Engine& engine, const json& params) {
  const std::string* action_param = string_param(params, "action");
  // A missing action or one that is not a string lists the presets, which changes nothing.
  const std::string action = action_param ? *action_param : "list";
  const std::string* kind = string_param(params, "kind");
  if (action == "list") {
    json out = json::object();
    // With a kind the reply holds that one list; without it, one entry for each word in kKinds.
    if (kind) {
      auto names = preset_names(engine, *kind);
      if (!names) return manager_error("unknown preset kind `" + *kind + "`");
      out[*kind] = std::move(*names);
      return CommandValue(std::move(out));
    }
    for (std::string_view k : kKinds) out[std::string(k)] = *preset_names(engine, k);
    return CommandValue(std::move(out));
  }
  // Listing works without a kind, but a change needs to know which list it applies to.
  if (!kind) return manager_error("missing `kind`");
  CommandResult done = CommandValue(json());
  if (*kind == "brushes") {
    // A renamed brush stops being a built-in one, so an export that leaves out the built-ins will
    // include it.
    done = manage(engine.brush_presets.presets, params, action, [](paint::BrushPreset& p) { p.builtin = false; });
    // Bumping the revision makes the owning engine write the list to the preset store afterwards.
    if (done) engine.brush_presets.revision += 1;
  } else if (*kind == "customShapes") {
    done = manage(engine.custom_shapes, params, action, [](CustomShape&) {});
    // The custom shapes are kept in the preferences file: both counters move so the change is saved.
    if (done && action != "list") {
      ++engine.preset_library_revision;
      ++engine.prefs_revision;
    }
  } else if (*kind == "patterns") {
    done = manage(engine.patterns, params, action, [](doc::Pattern&) {});
  } else {
    return manager_error("unknown preset kind `" + *kind + "` (brushes|customShapes|patterns)");
  }
  if (!done) return done;
  // Replies with the names of the changed list, so the caller sees the new order without a second
  // call.
  return CommandValue(json{{*kind, *preset_names(engine, *kind)}});
}

// ---- Bundles ------------------------------------------------------------------------------------------

namespace {

// Both kinds are on by default, which is what a request without "kinds" gets.
struct BundleKinds {
  bool brushes = true, shapes = true;
};

// Once an array is given, only what it names is on: ["brushes", "patterns"] selects brushes alone,
// as other words are ignored, and an empty array selects nothing.
BundleKinds bundle_kinds(const json& params) {
  const json* kinds = base::json_member(params, "kinds");
  if (!kinds || !kinds->is_array()) return {};
  BundleKinds out{false, false};
  for (const json& k : *kinds) {
    if (!k.is_string()) continue;
    const auto& word = k.get_ref<const std::string&>();
    if (word == "brushes") out.brushes = true;
    if (word == "customShapes") out.shapes = true;
  }
  return out;
}

CommandResult bundle_error(std::string message) {
  return command_error(CommandError::invalid_params(kBundle, message));
}

// Changes nothing in the engine; the bundle comes back as "data" in the reply.
CommandResult export_presets(const Engine& engine, const json& params, BundleKinds kinds) {
  bool include_builtins = false;
  if (auto refused = read_flags({kBundle, &params}, {{"includeBuiltins", &include_builtins}}))
    return command_error(std::move(*refused));
  std::vector<paint::BrushPreset> brushes;
  if (kinds.brushes)
    std::copy_if(engine.brush_presets.presets.begin(), engine.brush_presets.presets.end(), std::back_inserter(brushes),
                 [&](const paint::BrushPreset& p) { return include_builtins || !p.builtin; });
  // A view of the engine's list, not a copy. It stays empty when shapes are not wanted, and the
  // count in the reply is then 0.
  std::span<const CustomShape> shapes;
  if (kinds.shapes) shapes = engine.custom_shapes;
  auto data = edit::write_preset_file(brushes, shapes);
  if (!data) return command_error(CommandError::failed(std::move(data.error())));
  return CommandValue(json{{"brushes", brushes.size()}, {"customShapes", shapes.size()}, {"data", std::move(*data)}});
}

// The reading and format checks come before the first merge, so a refused file leaves the preset
// lists as they were.
CommandResult import_presets(Engine& engine, const json& params, BundleKinds kinds) {
  const json* data = base::json_member(params, "data");
  if (!data) return bundle_error("missing `data` (an exported preset file)");
  // Declared outside the branch below because data may be pointed at it and is used until the file
  // has been read.
  json parsed;
  // The data may arrive as JSON text or as already parsed JSON; text is parsed first, and both
  // then take the same path.
  if (data->is_string()) {
    auto value = base::parse_json_text(data->get_ref<const std::string&>());
    if (!value) return bundle_error("not a preset file: " + value.error().text());
    parsed = std::move(*value);
    data = &parsed;
  }
  auto file = edit::read_preset_file(*data);
  if (!file) return bundle_error("not a preset file: " + file.error());
  if (file->format != edit::kPresetFileFormat) return bundle_error("not a preset file (format `" + file->format + "`)");
  size_t brushes = 0, shapes = 0;
  if (kinds.brushes) {
    // Counted from the file before its entries are moved out, so the reply tells how many were
    // read, not how much the list grew.
    brushes = file->brushes.size();
    for (paint::BrushPreset& p : file->brushes) edit::merge_by_name(engine.brush_presets.presets, std::move(p));
    // One bump covers the whole batch, after the last brush is merged.
    engine.brush_presets.revision += 1;
  }
  if (kinds.shapes) {
    shapes = file->custom_shapes.size();
    for (CustomShape& s : file->custom_shapes) edit::merge_by_name(engine.custom_shapes, std::move(s));
  }
  return CommandValue(json{{"brushes", brushes}, {"customShapes", shapes}});
}

}  // namespace

CommandResult run_export_import_presets(Engine& engine, const json& params) {
  const std::string* action = string_param(params, "action");
  // A word that is neither action is refused, while a missing action or one that is not a string
  // falls through to export, which leaves the presets untouched.
  if (action && *action != "export" && *action != "import")
    return bundle_error("unknown action `" + *action + "` (export|import)");
  const BundleKinds kinds = bundle_kinds(params);
  if (action && *action == "import") return import_presets(engine, params, kinds);
  return export_presets(engine, params, kinds);
}

}  // namespace qv::commands
