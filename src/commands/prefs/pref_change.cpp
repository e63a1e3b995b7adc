// Preference changes by path and the commands that read, set and reset preferences.
#include "commands/prefs/pref_change.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "cms/builtin.hpp"
#include "compose/pixel.hpp"
#include "edit/color/color_settings.hpp"
#include "engine/engine.hpp"
#include "prefs/prefs_json.hpp"
#include "prefs/prefs_read.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

using Status = base::expected<void, std::string>;

std::string unknown(std::string_view path) { return "unknown preference `" + std::string(path) + "`"; }

// Keys whose change is walked member by member instead of replacing the whole value.
bool walked_key(std::string_view key) {
  // The empty key stands for the whole tree. The three customisation records are named here on
  // their own, beside the sections taken from the key table below.
  if (key.empty() || key == "shortcuts" || key == "menus" || key == "toolbar") return true;
  // Relies on the key table holding at least 18 entries with the walked sections first. A dotted
  // key such as "performance.historyStates" matches none of them and is set as a single value.
  const auto keys = prefs::preference_section_keys();
  return std::any_of(keys.begin(), keys.begin() + 18, [&](const char* k) { return key == k; });
}

// The records a change works on: the engine's own, or a scratch copy that shows what a change would set
// without anything taking effect.
struct ScratchRecords {
  // The members carry the same names as the engine's, which lets the templates below run unchanged
  // on either one.
  prefs::Preferences preferences;
  prefs::ColorSettings color_settings;
  // Present because the templates raise it; preferences_after_change does not hand it on.
  uint64_t prefs_revision = 0;
};

// Changes the JSON form of the current settings and reads it back, so a single sub-value passes
// the same reading and checking as a complete record. Nothing is written to the records until both
// have succeeded.
template <typename Records>
Status patch_color_settings(Records& engine, std::string_view key, const json& value) {
  json tree = prefs::color_settings_to_value(engine.color_settings);
  // "colorSettings.workingRgb" leaves "workingRgb", which is stored into the existing tree. Plain
  // "colorSettings" leaves nothing, and the value then takes the place of the whole tree.
  std::string_view sub = key.substr(std::string_view("colorSettings").size());
  while (sub.starts_with('.')) sub.remove_prefix(1);
  if (sub.empty()) tree = value;
  else if (auto stored = prefs::store_pref_path(tree, sub, value); !stored) return stored;
  auto read = prefs::color_settings_from_value(tree);
  if (!read) return base::unexpected("invalid value for `" + std::string(key) + "`: " + read.error());
  // Checked before they are installed: a refused working space must not stay in effect.
  if (auto wrong = edit::validate_color_settings(*read)) return base::unexpected(std::move(*wrong));
  // The text gamma lives outside the records, so it is set for the engine only. Doing it for a
  // scratch copy would let a mere preview affect compositing.
  if constexpr (!std::is_same_v<Records, ScratchRecords>) compose::set_text_gamma(read->blend_text_gamma);
  engine.color_settings = std::move(*read);
  ++engine.prefs_revision;
  return {};
}

}  // namespace

json preferences_view_value(const Engine& engine) {
  json tree = prefs::preferences_to_value(engine.preferences);
  tree["colorSettings"] = prefs::color_settings_to_value(engine.color_settings);
  return tree;
}

namespace {

// Takes one of three ways: colour settings have their own path, a single preference is set
// directly, and a section or the whole tree is walked member by member. The walk leaves members
// that the value does not mention as they are.
template <typename Records>
Status patch_records(Records& engine, std::string_view key, const json& value) {
  if (key.starts_with("colorSettings")) return patch_color_settings(engine, key, value);
  prefs::Preferences copy = prefs::clone_preferences(engine.preferences);
  // Each success replaces `copy`, so later members build on earlier ones. A failure ends the whole
  // change, and `copy` is then dropped without having been installed.
  const auto set = [&copy](std::string_view path, const json& v) -> Status {
    auto next = prefs::set_pref_value(copy, path, v);
    if (!next) return base::unexpected(std::move(next.error()));
    copy = std::move(*next);
    return {};
  };
  if (!walked_key(key)) {
    if (auto done = set(key, value); !done) return done;
  } else {
    if (!value.is_object()) return base::unexpected("`" + std::string(key) + "` needs an object");
    for (auto it = value.begin(); it != value.end(); ++it) {
      // With the empty key a member's name is itself the path, such as "performance". With the key
      // "performance" the member "historyStates" becomes "performance.historyStates".
      const std::string path = key.empty() ? it.key() : std::string(key) + "." + it.key();
      // The colour settings are no part of `copy` and are installed on the spot. If a later member
      // fails, it is apply_set that puts the earlier colour settings back.
      if (key.empty() && it.key() == "colorSettings") {
        if (auto done = patch_color_settings(engine, "colorSettings", it.value()); !done) return done;
        continue;
      }
      // Shortcuts and menu colours are maps from ids to values, so an object given for one of them
      // is stored as a whole. Other objects are merged: {"performance":{"historyStates":50}} under
      // the empty key changes that one value and keeps the rest of the section.
      const bool descend = it.value().is_object() && !path.starts_with("shortcuts") && !path.ends_with(".colors");
      if (descend) {
        // Goes one level down, and only where the current value is an object too; otherwise the
        // plain set below decides whether the object is acceptable.
        if (auto current = prefs::get_pref_value(copy, path); current && current->is_object()) {
          for (auto m = it.value().begin(); m != it.value().end(); ++m)
            if (auto done = set(path + "." + m.key(), m.value()); !done) return done;
          continue;
        }
      }
      if (auto done = set(path, it.value()); !done) return done;
    }
  }
  // Reached only when every member was stored, so the preferences are never installed half
  // changed.
  ++engine.prefs_revision;
  engine.preferences = std::move(copy);
  return {};
}

}  // namespace

Status patch_preferences(Engine& engine, std::string_view key, const json& value) {
  return patch_records(engine, key, value);
}

// Puts the default into the JSON form of the current record and reads that back, so the result has
// passed the normal reading and can still be refused by it. The caller's record is not touched.
base::expected<prefs::Preferences, std::string> reset_preferences(const prefs::Preferences& current,
                                                                  std::string_view path) {
  if (path.empty()) return prefs::default_preferences();
  // Looking the path up in the defaults doubles as the check that it exists.
  auto fallback = prefs::get_pref_value(prefs::default_preferences(), path);
  if (!fallback) return base::unexpected(unknown(path));
  prefs::Preferences out = prefs::clone_preferences(current);
  // With no overrides left, every command is back on its catalogue default, so emptying the map is
  // the complete reset and the JSON round trip is skipped.
  if (path == "shortcuts") {
    out.shortcuts.clear();
    return out;
  }
  json tree = prefs::preferences_to_value(out);
  if (auto stored = prefs::store_pref_path(tree, path, std::move(*fallback)); !stored)
    return base::unexpected(std::move(stored.error()));
  return prefs::preferences_from_value(tree);
}

namespace {

// The pointer leads into `params` and is valid only as long as that is. A missing key and a value
// that is not a text both give null.
const std::string* string_param(const json& params, const char* key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it != params.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Shared by prefs.get and prefs.reset; `id` only decides which command an error names. The value
// is copied into the reply because the tree ends with this call.
CommandResult get_at(std::string_view id, const Engine& engine, std::string_view path) {
  const json tree = preferences_view_value(engine);
  const json* found = prefs::lookup_pref_path(tree, path);
  if (!found) return command_error(CommandError::invalid_params(id, unknown(path)));
  return CommandValue(*found);
}

CommandResult run_get(Engine& engine, const json& params) {
  const std::string* path = string_param(params, "path");
  return get_at("prefs.get", engine, path ? std::string_view(*path) : std::string_view());
}

using Changes = std::vector<std::pair<std::string, json>>;

// The `path` and `value` pair comes first and the members of `values` after it, and they are
// applied in that order. If both name the same single preference, the one in `values` is what
// remains.
base::expected<Changes, CommandError> set_changes(const json& params) {
  constexpr std::string_view kId = "prefs.set";
  Changes changes;
  if (const std::string* path = string_param(params, "path")) {
    // A found `path` proves that `params` is an object, so it can be searched directly. Just a
    // missing `value` is refused here; an explicit null is passed on as a value.
    auto value = params.find("value");
    if (value == params.end()) return base::unexpected(CommandError::invalid_params(kId, "missing `value`"));
    changes.emplace_back(*path, *value);
  }
  if (params.is_object())
    if (auto values = params.find("values"); values != params.end() && values->is_object())
      for (auto it = values->begin(); it != values->end(); ++it) changes.emplace_back(it.key(), it.value());
  if (changes.empty())
    return base::unexpected(
        CommandError::invalid_params(kId, "give `path` and `value`, or `values: {path: value, …}`"));
  return changes;
}

// All or nothing: a failed change puts back both copies.
template <typename Records>
base::expected<void, CommandError> apply_set(Records& engine, const Changes& changes) {
  // patch_records installs each change by itself, so when the third of three changes fails, the
  // first two are already in the records and must be taken back from these copies.
  prefs::Preferences kept = prefs::clone_preferences(engine.preferences);
  prefs::ColorSettings kept_colors = engine.color_settings;
  for (const auto& [path, value] : changes) {
    if (auto done = patch_records(engine, path, value); !done) {
      engine.preferences = std::move(kept);
      engine.color_settings = std::move(kept_colors);
      // Raised again rather than put back, since the values have changed once more after the
      // increases made by the earlier changes.
      ++engine.prefs_revision;
      return base::unexpected(CommandError::invalid_params("prefs.set", done.error()));
    }
  }
  return {};
}

// The performance preferences are applied once, after all changes have succeeded. The reply is
// read back from the records, so it shows what was really stored and not simply what was asked
// for.
CommandResult run_set(Engine& engine, const json& params) {
  auto changes = set_changes(params);
  if (!changes) return command_error(std::move(changes.error()));
  if (auto done = apply_set(engine, *changes); !done) return command_error(std::move(done.error()));
  apply_performance_prefs(engine);
  const json tree = preferences_view_value(engine);
  json out = json::object();
  for (const auto& [path, value] : *changes) {
    const json* found = prefs::lookup_pref_path(tree, path);
    out[path] = found ? *found : json(nullptr);
  }
  return CommandValue(std::move(out));
}

// `section` is a second name for `path` and is looked at only when `path` is absent. With neither
// given the result is empty, which apply_reset takes as everything.
std::string reset_path(const json& params) {
  const std::string* named = string_param(params, "path");
  if (!named && !(params.is_object() && params.contains("path"))) named = string_param(params, "section");
  return named ? *named : std::string();
}

// The colour settings are a record of their own beside the preferences, so they need their own
// branches; reset_preferences covers the preferences alone.
template <typename Records>
base::expected<void, CommandError> apply_reset(Records& engine, const std::string& path) {
  constexpr std::string_view kId = "prefs.reset";
  if (path.empty()) {
    engine.preferences = prefs::default_preferences();
    engine.color_settings = prefs::default_color_settings();
  } else if (path == "colorSettings") {
    engine.color_settings = prefs::default_color_settings();
  } else if (path.starts_with("colorSettings.")) {
    const json defaults = prefs::color_settings_to_value(prefs::default_color_settings());
    // 14 is the length of "colorSettings." with its dot, so "colorSettings.workingRgb" is looked
    // up as "workingRgb" in the defaults.
    const json* value = prefs::lookup_pref_path(defaults, std::string_view(path).substr(14));
    if (!value) return base::unexpected(CommandError::invalid_params(kId, unknown(path)));
    // Goes the way of an ordinary change, so the combination of the default with the other current
    // settings is checked as well. That change raises the revision itself, and the line at the end
    // raises it once more.
    if (auto done = patch_records(engine, path, *value); !done)
      return base::unexpected(CommandError::invalid_params(kId, done.error()));
  } else {
    auto reset = reset_preferences(engine.preferences, path);
    if (!reset) return base::unexpected(CommandError::invalid_params(kId, reset.error()));
    engine.preferences = std::move(*reset);
  }
  ++engine.prefs_revision;
  return {};
}

CommandResult run_reset(Engine& engine, const json& params) {
  const std::string path = reset_path(params);
  if (auto done = apply_reset(engine, path); !done) return command_error(std::move(done.error()));
  apply_performance_prefs(engine);
  return get_at("prefs.reset", engine, path);
}

}  // namespace

// Runs the same templates as the real commands on a scratch copy, so the preview follows their
// rules without repeating them. The engine is const here, and the performance preferences are not
// applied.
std::optional<PreferencesAfter> preferences_after_change(const Engine& engine, std::string_view id,
                                                         const json& params) {
  if (id != "prefs.set" && id != "prefs.reset") return std::nullopt;
  ScratchRecords scratch{prefs::clone_preferences(engine.preferences), engine.color_settings, 0};
  if (id == "prefs.set") {
    auto changes = set_changes(params);
    if (!changes || !apply_set(scratch, *changes)) return std::nullopt;
  } else if (!apply_reset(scratch, reset_path(params))) {
    return std::nullopt;
  }
  return PreferencesAfter{std::move(scratch.preferences), std::move(scratch.color_settings)};
}

std::vector<CommandSpec> pref_value_command_specs() {
  // Fixes what the three commands have in common: no menu path, no default shortcut and always
  // available.
  const auto spec = [](const char* id, const char* label, const char* synopsis, RunFn run) {
    return CommandSpec{id, label, {}, synopsis, always_available, run, std::nullopt, false};
  };
  return {
      spec("prefs.get", "Get Preferences",
           R"({"path":"section.key"?=everything (e.g. "performance.historyStates", "colorSettings.workingRgb")})",
           run_get),
      spec("prefs.set", "Set Preferences",
           R"({"path":"section.key","value":json} or {"values":{"section.key":json,…}} (validated; all or nothing))",
           run_set),
      spec("prefs.reset", "Reset Preferences", R"({"path":"section|section.key"?=everything})", run_reset),
  };
}

}  // namespace qv::commands
