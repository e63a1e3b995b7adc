// The automation commands that run saved actions: Script browse, the Script Events Manager, droplets
// and Statistics.
#include "commands/automate/automate_cmds.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "base/json.hpp"
#include "base/json_text.hpp"
#include "base/pretty_json_writer.hpp"
#include "base/text.hpp"
#include "doc/tree.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "edit/smart/convert.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "engine/script_events.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Runs lists of action steps from several sources: a script given directly, a droplet file applied
// to input images, and bindings of scripts to events kept in the preferences. Parameters are JSON;
// steps go through a parse and a check against the engine before they are run, stored or written,
// so a bad list is refused early. Droplets are written by one command as JSON with an optional
// shell script beside them, and read back by another that hands the work to the batch command.
// Statistics chains other commands through the dispatcher, waiting for each, and ends by setting a
// stack mode on the document's first layer.
constexpr std::string_view kBrowse = "file.scripts.browse";
constexpr std::string_view kEventsManager = "file.scripts.scriptEventsManager";
constexpr std::string_view kCreateDroplet = "file.automate.createDroplet";
constexpr std::string_view kRunDroplet = "file.automate.runDroplet";
constexpr std::string_view kStatistics = "file.scripts.statistics";

// Wraps a parameter error under the command's own id, so the handlers can return it in one
// expression.
CommandResult invalid(std::string_view id, std::string message) {
  return command_error(CommandError::invalid_params(id, message));
}

// A value of the wrong type looks the same as a missing one, so callers fall through to their next
// source or default. The pointer refers into `params` and lasts only as long as that object does.
const json* string_member(const json& params, std::string_view key) {
  const json* v = base::json_member(params, key);
  return v && v->is_string() ? v : nullptr;
}

// Steps that must come as an array: parse_action_steps reads anything else as no steps.
base::expected<std::vector<ActionStep>, CommandError> step_array(const json& value, std::string_view id) {
  // Without this test a string or object would pass as an empty action and the command would
  // report success for doing nothing.
  if (!value.is_array()) return base::unexpected(CommandError::invalid_params(id, "steps must be an array"));
  return parse_action_steps(value, id);
}

// File bytes that are not valid UTF-8 are replaced rather than refused here; the JSON parser that
// receives the text then decides whether it can be read.
std::string file_text(std::span<const uint8_t> bytes) {
  return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// --- Script Events Manager --------------------------------------------------------------------------

struct EventRow {
  std::string_view id;
  std::string_view label;
};
// The one table of events: known_event accepts ids from it, event_list prints them in errors and
// events_state sends them with their labels. A new event needs a row here and the array size
// raised with it.
constexpr std::array<EventRow, 8> kEvents = {{
    {"startApplication", "Start Application"},
    {"newDocument", "New Document"},
    {"openDocument", "Open Document"},
    {"saveDocument", "Save Document"},
    {"closeDocument", "Close Document"},
    {"print", "Print Document"},
    {"export", "Export Document"},
    {"everything", "Everything"},
}};

// Ids are compared exactly, so "Print" is refused while "print" is accepted.
bool known_event(std::string_view id) {
  for (const EventRow& e : kEvents)
    if (e.id == id) return true;
  return false;
}

// Joins the ids with bars and no trailing one, giving "startApplication|newDocument|…" for the
// unknown-event message.
std::string event_list() {
  std::string out;
  for (const EventRow& e : kEvents) {
    if (!out.empty()) out += '|';
    out += e.id;
  }
  return out;
}

// The reply of the events manager, built from the stored settings. A binding without a script file
// reports null rather than an empty string, which marks it as one that carries its own steps.
json events_state(const prefs::ScriptEvents& s) {
  json bindings = json::array();
  for (const prefs::ScriptBinding& b : s.bindings)
    bindings.push_back({{"event", b.event},
                        {"script", b.script.empty() ? json(nullptr) : json(b.script)},
                        {"steps", b.steps.get()},
                        {"name", b.name}});
  json events = json::array();
  for (const EventRow& e : kEvents) events.push_back({{"id", e.id}, {"label", e.label}});
  return {{"enabled", s.enabled}, {"bindings", std::move(bindings)}, {"events", std::move(events)}};
}

// The index a "remove" number names: integers as they are, floats rounded half away from zero;
// beyond the signed 64-bit range it saturates. Absent for negative and non-finite values.
std::optional<uint64_t> removal_index(const json& v) {
  // Saturating to this value still names a position past the end of the list, so the caller
  // reports a missing binding instead of removing a wrong one.
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (v.is_number_unsigned()) return std::min(v.get<uint64_t>(), kMax);
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    return i < 0 ? std::nullopt : std::optional<uint64_t>(static_cast<uint64_t>(i));
  }
  // The caller has already checked that the value is a number; on another type this read would
  // throw. As examples, 1.4 gives 1 and 2.5 gives 3.
  const double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  const double r = std::round(d);
  if (r < 0) return std::nullopt;
  // The literal is rounded to 2^63 as a double. The comparison comes before the cast because
  // converting a double too large for the integer type is undefined.
  if (r >= 9223372036854775807.0) return kMax;
  return static_cast<uint64_t>(r);
}

// Picks the label of a new binding: a non-empty "name", else the last component of the script's
// path, else "Action". A null name, as the short form can pass, counts as none.
std::string binding_name(const json& add) {
  if (const json* n = string_member(add, "name"); n && !n->get_ref<const std::string&>().empty())
    return n->get<std::string>();
  if (const json* s = string_member(add, "script")) return std::string(edit::last_path_component(s->get_ref<const std::string&>()));
  return "Action";
}

// --- Statistics -------------------------------------------------------------------------------------

constexpr std::array<std::string_view, 11> kStackModes = {
    "entropy", "kurtosis", "maximum", "mean",      "median",    "minimum",
    "range",   "skewness", "standardDeviation", "summation", "variance",
};

// Runs a command through the dispatcher and waits for any job it starts.
CommandResult run_step(Engine& engine, std::string_view id, json params) {
  return execute_command_and_wait(engine, id, std::move(params));
}

// The selected top-level layers of the active document, in stack order, as one new smart object at
// the place of the lowest of them.
CommandResult stack_selected_into_smart_object(Engine& engine) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // The ids and the document name are copied before the commit starts, so the edit works from the
  // selection as it stood then.
  const std::vector<doc::LayerId> chosen = selected_layers_in_order(*slot);
  const std::string name = slot->document->name;
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::GroupContent group;
    doc::LayerList kept;
    std::optional<size_t> place;
    // Each layer moves to one of two lists, and d.layers stays hollow until the rebuilt list is
    // assigned at the end. Only top-level ids are compared, so a selected layer nested in a group
    // is not picked out of it.
    for (doc::Layer& layer : d.layers) {
      const bool selected = std::find(chosen.begin(), chosen.end(), layer.id) != chosen.end();
      if (!selected) {
        kept.push_back(std::move(layer));
        continue;
      }
      // The count of unselected layers below the first selected one is the insertion index in
      // `kept`. With A, B, C, D and B and D selected, `kept` becomes A, C and `place` is 1, so the
      // result is A, smart object, C.
      if (!place) place = kept.size();
      group.children.push_back(std::move(layer));
    }
    // This return also guards the later use of `place`, which is set only when at least one layer
    // was selected.
    if (group.children.empty()) return edit_failure(CommandError::failed("no layers are selected"));
    doc::Layer folder = doc::new_layer(name, std::move(group));
    folder.blend = color::BlendMode::Normal;
    auto smart = edit::convert_layer_to_smart_object(d, folder);
    if (!smart) return edit_failure(std::move(smart.error()));
    // The id is read before the smart object is moved into the list, since both the edit result
    // and the reply need it.
    const doc::LayerId id = smart->id;
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(*place), std::move(*smart));
    d.layers = std::move(kept);
    return edit_result("Convert to Smart Object", id, json{{"layer", id}});
  });
}

}  // namespace

// --- Script browse ----------------------------------------------------------------------------------

CommandResult run_script_browse(Engine& engine, const json& params) {
  // Starts as the error for a call that names no source, so it survives unless one of the branches
  // below replaces it. "path" wins over "script" and "script" over "steps"; a path or script that
  // is not a string is passed over.
  base::expected<std::vector<ActionStep>, CommandError> steps =
      base::unexpected(CommandError::invalid_params(kBrowse, R"(give "path" (a script file), "script" (its text) or "steps")"));
  if (const json* path = string_member(params, "path")) {
    auto bytes = edit::read_file_bytes(path->get<std::string>());
    if (!bytes) return command_error(std::move(bytes.error()));
    steps = parse_script_json(file_text(*bytes));
  } else if (const json* script = string_member(params, "script")) {
    steps = parse_script_json(script->get_ref<const std::string&>());
  } else if (const json* given = base::json_member(params, "steps")) {
    steps = step_array(*given, kBrowse);
  }
  if (!steps) return command_error(std::move(steps.error()));
  // The whole list is checked before the first step runs, so a refused list leaves no
  // half-finished action behind.
  if (auto known = validate_action_steps(engine, *steps, kBrowse); !known) return command_error(std::move(known.error()));
  json results = run_action_steps(engine, *steps);
  // A step that fails at run time does not fail the command: its entry carries "error", `ok` turns
  // false and the caller still receives the results.
  bool ok = true;
  for (const json& r : results) ok = ok && !r.contains("error");
  return json{{"steps", steps->size()}, {"ok", ok}, {"results", std::move(results)}};
}

// --- Script Events Manager --------------------------------------------------------------------------

CommandResult run_script_events_manager(Engine& engine, const json& params) {
  // All changes are made on a copy, so a refusal further down leaves the stored settings
  // untouched. The order is fixed: flags, removeAll, remove, then add, so one call can replace a
  // binding by removing the old and adding the new.
  prefs::ScriptEvents copy = engine.preferences.script_events;
  bool remove_all = false;
  if (auto refused = read_flags({kEventsManager, &params}, {{"enabled", &copy.enabled}, {"removeAll", &remove_all}}))
    return command_error(std::move(*refused));
  if (remove_all) copy.bindings.clear();
  // The index counts the list as removeAll left it: together with removeAll, a remove of 0 is
  // refused as "no binding 0". A value that is not a number is ignored, and so is one that gives
  // no index, such as -1.
  if (const json* v = base::json_member(params, "remove"); v && v->is_number()) {
    if (std::optional<uint64_t> index = removal_index(*v)) {
      if (*index >= copy.bindings.size()) return invalid(kEventsManager, fmt::format("no binding {}", *index));
      copy.bindings.erase(copy.bindings.begin() + static_cast<std::ptrdiff_t>(*index));
    }
  }
  // The short form at the top level stands for an "add" only when no explicit one is given.
  std::optional<json> add;
  // An explicit "add" is taken whole, even if it turns out invalid; the top-level "event" and
  // "script" are then not consulted.
  if (const json* a = base::json_member(params, "add")) {
    add = *a;
  } else if (const json* event = string_member(params, "event"); event) {
    if (const json* script = string_member(params, "script"); script && !script->get_ref<const std::string&>().empty()) {
      const json* name = base::json_member(params, "name");
      add = json{{"event", *event}, {"script", *script}, {"name", name ? *name : json(nullptr)}};
    }
  }
  if (add) {
    const json* event = string_member(*add, "event");
    if (!event) return invalid(kEventsManager, R"(add needs "event")");
    const std::string& event_id = event->get_ref<const std::string&>();
    if (!known_event(event_id))
      return invalid(kEventsManager, fmt::format("unknown event `{}` ({})", event_id, event_list()));
    const json* enable = base::json_member(*add, "enable");
    if (enable && !enable->is_null() && !enable->is_boolean())
      return invalid(kEventsManager, "`add.enable` must be true or false");
    const json* script = string_member(*add, "script");
    const json* steps = base::json_member(*add, "steps");
    if (!script && !steps) return invalid(kEventsManager, R"(add needs "script" (a file) or "steps" (an action))");
    // The parsed steps serve only as a check. The binding keeps the JSON as it was given, so
    // events_state returns the caller's own form.
    if (steps) {
      auto parsed = step_array(*steps, kEventsManager);
      if (!parsed) return command_error(std::move(parsed.error()));
      if (auto known = validate_action_steps(engine, *parsed, kEventsManager); !known)
        return command_error(std::move(known.error()));
    }
    prefs::ScriptBinding b;
    b.event = event_id;
    b.name = binding_name(*add);
    if (script) b.script = script->get<std::string>();
    if (steps) b.steps = base::JsonValue(*steps);
    copy.bindings.push_back(std::move(b));
    // Adding a binding switches script events on unless "add.enable" is false. This runs after the
    // top-level flags, so "enabled": false in the same call is overridden by an add that does not
    // say otherwise.
    if (!(enable && enable->is_boolean() && !enable->get<bool>())) copy.enabled = true;
  }
  // Only a real difference raises the revision and reapplies the preferences. A call without
  // parameters changes nothing and so serves as a plain read of the state.
  if (!(copy == engine.preferences.script_events)) {
    engine.preferences.script_events = std::move(copy);
    ++engine.prefs_revision;
    apply_performance_prefs(engine);
  }
  return events_state(engine.preferences.script_events);
}

// --- Droplets ---------------------------------------------------------------------------------------

std::string droplet_shim_text(std::string_view canonical_path) {
  // Inside single quotes the shell reads nothing as syntax; a quote itself closes, is escaped and
  // reopens. Double quotes would leave $(...), backticks and $VAR live in a path.
  std::string quoted = "'";
  // For a path such as /a/it's.qvdroplet the loop yields '/a/it'\''s.qvdroplet', which the shell
  // joins back into one word.
  for (char c : canonical_path) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  // QUORVANE_CLI can name another program to run. The exec makes that program's exit status the
  // script's own, and the quoted "$@" keeps file names with spaces whole.
  return "#!/bin/sh\n# VESKA droplet: runs the action on the files given (or dropped).\nexec \"${QUORVANE_CLI:-quorvane-cli}\" droplet " +
         quoted + " \"$@\"\n";
}

// The droplet file a "path" names: itself with a droplet's extension, else with ".qvdroplet" added.
std::string droplet_file_path(std::string path) {
  if (!path.ends_with(".qvdroplet") && !path.ends_with(".json")) path += ".qvdroplet";
  return path;
}

// The script beside a droplet that runs it: the droplet's path without its extensions, ".command" added.
std::string droplet_shim_path(std::string droplet_path) {
  while (droplet_path.ends_with(".qvdroplet")) droplet_path.resize(droplet_path.size() - std::string_view(".qvdroplet").size());
  while (droplet_path.ends_with(".json")) droplet_path.resize(droplet_path.size() - std::string_view(".json").size());
  // The loops strip repeated endings, first .qvdroplet and then .json, so look.json.qvdroplet
  // gives look.command.
  return droplet_path + ".command";
}

// The droplet must already be on disk, because canonical resolves only paths that exist. The
// resolved path is absolute, which lets the script run from any working directory; if resolving
// fails, the path is used as given.
base::expected<std::string, CommandError> write_droplet_shim(const std::string& droplet_path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(droplet_path, ec);
  const std::string text = base::utf8_lossy(ec ? droplet_path : canonical.string());
  const std::string shim = droplet_shim_path(text);
  const std::string body = droplet_shim_text(text);
  if (auto saved = edit::save_bytes_atomic(shim, std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
      !saved)
    return base::unexpected(std::move(saved.error()));
  using std::filesystem::perms;
  // Permissions are set after the save, when the file exists, and replace what it had: mode 755,
  // so others may read and run the script but only the owner may change it.
  std::filesystem::permissions(shim,
                               perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                   perms::others_exec,
                               ec);
  if (ec) return base::unexpected(CommandError::failed(shim + ": " + ec.message()));
  return shim;
}


// Predicts what run_create_droplet writes, without touching the disk. A change to how that command
// forms its paths must be made here too; an empty list means there is no usable path.
std::vector<std::string> droplet_targets(const Engine&, const json& params) {
  const json* path = string_member(params, "path");
  if (!path || path->get_ref<const std::string&>().empty()) return {};
  const std::string file = droplet_file_path(path->get<std::string>());
  std::vector<std::string> out{file};
  if (const json* want = base::json_member(params, "shim"); want && want->is_boolean() && want->get<bool>())
    out.push_back(droplet_shim_path(file));
  return out;
}

// Checks all parameters and steps before writing, then saves the droplet and, on request, its
// script. The reply gives the final path, which may have gained an extension.
CommandResult run_create_droplet(Engine& engine, const json& params) {
  const json* path = string_member(params, "path");
  if (!path || path->get_ref<const std::string&>().empty())
    return invalid(kCreateDroplet, R"(missing "path" (where to save the droplet))");
  const json* given = base::json_member(params, "steps");
  if (!given) given = base::json_member(params, "action");
  if (!given) return invalid(kCreateDroplet, R"(missing "steps" (the action to run))");
  auto steps = step_array(*given, kCreateDroplet);
  if (!steps) return command_error(std::move(steps.error()));
  if (auto known = validate_action_steps(engine, *steps, kCreateDroplet); !known)
    return command_error(std::move(known.error()));

  // Whether the droplet's runs replace the results an earlier run left in the output folder: its own
  // choice, so a shim or the command line runs it again without being told.
  const json* override_value = base::json_member(params, "override");
  // The type is checked at creation because run_droplet passes the stored value on only when it is
  // a boolean.
  if (override_value && !override_value->is_boolean())
    return invalid(kCreateDroplet,
                   R"("override" must be true or false (whether runs replace earlier results))");
  bool with_shim = false;
  if (auto refused = read_flags({kCreateDroplet, &params}, {{"shim", &with_shim}}))
    return command_error(std::move(*refused));

  const std::string final_path = droplet_file_path(path->get<std::string>());
  const json* name_value = string_member(params, "name");
  const std::string name = name_value ? name_value->get<std::string>() : edit::file_stem(final_path);
  // Steps are stored in one form, a two-element array each, rebuilt from the parsed list rather
  // than copied from the parameters.
  json normal = json::array();
  for (const ActionStep& s : *steps) normal.push_back(json::array({s.first, s.second}));
  json options = json::object();
  // Only these keys are carried into the file, and a key that was not given is left out, so
  // run_droplet can tell an absent choice from a stored one.
  for (const char* key : {"output", "format", "quality", "suffix", "overrideOpen", "override"})
    if (const json* v = base::json_member(params, key)) options[key] = *v;
  // The "quorvaneDroplet" key is what run_droplet looks for to recognise the file; it tests that
  // the key is there, not its value.
  const json droplet = {{"quorvaneDroplet", 1},
                        {"name", name},
                        {"action", {{"name", name}, {"steps", std::move(normal)}}},
                        {"options", std::move(options)}};
  base::PrettyJsonWriter writer("  ");
  writer.value(droplet);
  auto text = std::move(writer).finish();
  if (!text) return command_error(CommandError::failed(text.error()));
  text->push_back('\n');
  if (auto saved = edit::save_bytes_atomic(final_path, std::span(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
      !saved)
    return command_error(std::move(saved.error()));
  json shim = nullptr;
  // The script comes second because it records the resolved path of the saved droplet. If writing
  // it fails the command fails too, though the droplet file is by then in place.
  if (with_shim) {
    auto written = write_droplet_shim(final_path);
    if (!written) return command_error(std::move(written.error()));
    shim = *written;
  }
  return json{{"path", final_path}, {"shim", std::move(shim)}, {"steps", steps->size()}};
}

CommandResult run_droplet(Engine& engine, const json& params) {
  const json* droplet_path = string_member(params, "droplet");
  // "path" stands in only when "droplet" is absent altogether; a "droplet" that is not a string is
  // an error, not a reason to try the other name.
  if (!droplet_path && !base::json_member(params, "droplet")) droplet_path = string_member(params, "path");
  if (!droplet_path) return invalid(kRunDroplet, R"(missing "droplet")");
  const std::string path = droplet_path->get<std::string>();
  auto bytes = edit::read_file_bytes(path);
  if (!bytes) return command_error(std::move(bytes.error()));
  auto parsed = base::parse_json_text(file_text(*bytes));
  if (!parsed) return invalid(kRunDroplet, path + ": " + parsed.error().text());
  // `action` and `options_value` below point into this object, so it has to outlive them.
  const json droplet = std::move(*parsed);
  if (!droplet.is_object() || !droplet.contains("quorvaneDroplet"))
    return invalid(kRunDroplet, path + " is not a VESKA droplet");
  const json* action = base::json_member(droplet, "action");
  if (!action || !action->is_object() || !action->contains("steps")) return invalid(kRunDroplet, "droplet has no action");
  const json steps = (*action)["steps"];
  const json* options_value = base::json_member(droplet, "options");
  // Options that are missing or not an object become an empty one, so the lookups below simply
  // find nothing and the defaults apply.
  const json options = options_value && options_value->is_object() ? *options_value : json::object();

  const json* input = base::json_member(params, "input");
  if (!input) input = base::json_member(params, "files");
  std::vector<std::string> given;
  if (input && input->is_string()) {
    given.push_back(input->get<std::string>());
  } else if (input && input->is_array()) {
    for (const json& v : *input)
      if (v.is_string()) given.push_back(v.get<std::string>());
  } else {
    return invalid(kRunDroplet, R"(missing "input" (files or folders))");
  }
  std::vector<std::string> files;
  // Folders are replaced by the files listed in them, in the order the inputs were given. A path
  // that is not found to be a directory, a missing one included, goes to the batch as it stands.
  for (const std::string& p : given) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ec))) {
      auto listed = edit::list_folder_files(p);
      if (!listed) return command_error(std::move(listed.error()));
      files.insert(files.end(), listed->begin(), listed->end());
    } else {
      files.push_back(p);
    }
  }
  if (files.empty()) return invalid(kRunDroplet, "no input images");

  // The run's output comes before the droplet's. The first one present decides, so if it is not a
  // string the default folder beside the first file is used.
  const json* chosen = base::json_member(params, "output");
  if (!chosen) chosen = base::json_member(options, "output");
  const std::string output = chosen && chosen->is_string() ? chosen->get<std::string>() : droplet_output_folder(files);
  json batch = {{"steps", steps}, {"input", files}, {"output", output}};
  const json* format = base::json_member(options, "format");
  // Without a stored format the batch is told "same"; quality is passed on only when the droplet
  // has one.
  batch["format"] = format ? *format : json("same");
  if (const json* quality = base::json_member(options, "quality")) batch["quality"] = *quality;
  // The run's own word wins; without one the droplet's choice at creation decides.
  if (const json* overwrite = base::json_member(params, "overwrite"))
    batch["overwrite"] = *overwrite;
  else if (const json* kept = base::json_member(options, "override"); kept && kept->is_boolean())
    batch["overwrite"] = *kept;
  CommandResult ran = run_step(engine, "file.automate.batch", std::move(batch));
  if (!ran) return ran;
  const json& result = result_value(ran);
  // Entries the batch result lacks are reported as null, so the reply always has both "files" and
  // "errors".
  auto field = [&](const char* key) { return result.is_object() && result.contains(key) ? result[key] : json(nullptr); };
  return json{{"droplet", path}, {"output", output}, {"files", field("files")}, {"errors", field("errors")}};
}

// --- Statistics -------------------------------------------------------------------------------------

CommandResult run_statistics_command(Engine& engine, const json& params) {
  std::string mode = "median";
  const json* given_mode = base::json_member(params, "mode");
  if (!given_mode) given_mode = base::json_member(params, "stackMode");
  if (given_mode && given_mode->is_string()) {
    const std::string& text = given_mode->get_ref<const std::string&>();
    // Modes match without regard to case, but the table's spelling is kept because it completes a
    // command id below: "STANDARDDEVIATION" leads to
    // layer.smartObjects.stackMode.standardDeviation. A mode that is not a string leaves "median".
    const std::string lower = base::ascii_lower(text);
    auto it = std::find_if(kStackModes.begin(), kStackModes.end(),
                           [&](std::string_view m) { return base::ascii_lower(m) == lower; });
    if (it == kStackModes.end()) return invalid(kStatistics, fmt::format("unknown stack mode `{}`", text));
    mode = std::string(*it);
  }
  const json* input = base::json_member(params, "input");
  if (!input) input = base::json_member(params, "paths");
  if (!input) return invalid(kStatistics, R"(missing "input" (files or a folder))");
  bool align = false;
  if (auto refused = read_flags({kStatistics, &params}, {{"align", &align}})) return command_error(std::move(*refused));

  // Alignment needs the images as separate layers, so with `align` the loader is told not to make
  // the smart object, and it is built after the layers have been aligned.
  CommandResult loaded =
      run_step(engine, "file.scripts.loadFilesIntoStack", json{{"paths", *input}, {"createSmartObject", !align}});
  if (!loaded) return loaded;
  const json& load = result_value(loaded);
  const json* count = base::json_member(load, "layers");
  // A missing, negative or non-integer count reads as 0, which also skips the alignment below.
  const uint64_t images = count && count->is_number_integer() && count->get<int64_t>() >= 0 ? count->get<uint64_t>() : 0;
  if (align && images >= 2) {
    // Selecting comes first because both the alignment and the stacking that follows work on the
    // selection. A failed step ends the command with that step's own error.
    for (const auto& [id, step] : {std::pair<std::string_view, json>{"select.allLayers", json::object()},
                                   std::pair<std::string_view, json>{"edit.autoAlignLayers", json{{"projection", "auto"}}}}) {
      CommandResult r = run_step(engine, id, step);
      if (!r) return r;
    }
    if (CommandResult r = stack_selected_into_smart_object(engine); !r) return r;
  }
  // The slot is looked up again rather than carried over, since the steps above may have changed
  // which document is active.
  const DocumentSlot* slot = active_slot(engine);
  if (!slot || slot->document->layers.empty()) return command_error(CommandError::no_active_document());
  const doc::LayerId layer = slot->document->layers.front().id;
  if (!doc::find_layer(*slot->document, layer)) return command_error(CommandError::no_such_layer(layer));
  CommandResult set = run_step(engine, "layer.smartObjects.stackMode." + mode, json{{"layer", layer}});
  if (!set) return set;
  return json{{"document", engine.active_document ? json(*engine.active_document) : json(nullptr)},
              {"layer", layer},
              {"images", images},
              {"mode", mode}};
}

std::string droplet_output_folder(const std::vector<std::string>& inputs) {
  if (inputs.empty()) return "droplet-output";
  // The folder's bytes are kept as they are: on this system a folder name need not be UTF-8, and a
  // lenient reading would send the output to a folder of another name.
  const std::string& first = inputs.front();
  const std::string_view name = edit::last_path_component(first);
  // An equal size means the input is a bare file name with no folder part, so the output folder is
  // relative too. Otherwise the part before the name is kept: /a/b/c.jpg gives a droplet-output
  // folder inside /a/b.
  if (name.size() == first.size()) return "droplet-output";
  return edit::join_output_path(std::string_view(first).substr(0, first.size() - name.size()), "droplet-output");
}

}  // namespace qv::commands
