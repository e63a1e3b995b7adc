// Reading the preferences record and the colour settings back from their JSON form, strictly: JSON
// kinds and choice words are checked, missing and unknown keys are not, ranges are left to the change
// rules. Also the dotted-path store and the three-way merge the file saver uses.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "prefs/color_settings.hpp"
#include "prefs/preferences.hpp"

namespace qv::prefs {

// The record from an object (by key; missing members keep their defaults) or an array (by position);
// the error is the first problem met, in key order.
base::expected<Preferences, std::string> preferences_from_value(const nlohmann::json& value);
// The whole record as one line of JSON without white space, members in declaration order at every
// level (the dialogs find each section's keys in that order by searching it); non-finite reals as null.
std::string preferences_to_compact_json(const Preferences& prefs);

// Two sections and the word choices on their own, by the record's rules and texts.
base::expected<HistoryLog, std::string> history_log_from_value(const nlohmann::json& value);
base::expected<ScriptEvents, std::string> script_events_from_value(const nlohmann::json& value);
base::expected<ColorPolicy, std::string> color_policy_from_value(const nlohmann::json& value);
base::expected<GpuBackend, std::string> gpu_backend_from_value(const nlohmann::json& value);
base::expected<SharpenFor, std::string> sharpen_for_from_value(const nlohmann::json& value);
base::expected<TextEngine, std::string> text_engine_from_value(const nlohmann::json& value);
base::expected<UiFontSize, std::string> ui_font_size_from_value(const nlohmann::json& value);
// The scratch disks (`disks`), each {"path"?, "enabled"?} or [path?, enabled?]; the maps of names to
// texts (`shortcuts`, the menus' `colors`) and of names to any value (`workspaces`, `dialogs`), keyed
// in byte order.
base::expected<std::vector<ScratchDisk>, std::string> scratch_disk_list_from_value(const nlohmann::json& value);
base::expected<std::map<std::string, std::string>, std::string> string_map_from_value(const nlohmann::json& value);
base::expected<std::map<std::string, base::JsonValue>, std::string> value_map_from_value(const nlohmann::json& value);

nlohmann::json color_settings_to_value(const ColorSettings& settings);
base::expected<ColorSettings, std::string> color_settings_from_value(const nlohmann::json& value);

// Replaces the value at `path` in `tree`. Only members that exist can be replaced, except new keys of
// "shortcuts." and "menus.colors.", whose rest is one key.
base::expected<void, std::string> store_pref_path(nlohmann::json& tree, std::string_view path,
                                                  nlohmann::json value);

// The record with the value at `path` replaced: a null shortcut drops its override and a shortcut text
// is stored in its canonical form (shortcut.hpp); otherwise the value passes the path's rules (pref_rules.hpp), is stored and read back by the record rules, where a value
// the record cannot hold fails with "invalid value for `{path}`: {reader message}".
base::expected<Preferences, std::string> set_pref_value(const Preferences& prefs, std::string_view path,
                                                        nlohmann::json value);

// Applies the changes from `base` to `ours` onto `theirs` (what another process may have written since):
// members only `theirs` has are kept, members this process removed are removed, members both changed take
// ours.
void merge_json_changes(const nlohmann::json& base, const nlohmann::json& ours, nlohmann::json& theirs);

}  // namespace qv::prefs
