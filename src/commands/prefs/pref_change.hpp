// Reading and changing preferences by dotted path: the read tree (the record's JSON form with the colour
// settings beside it), single and whole-section changes, resets, and the three commands over them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "engine/catalogue.hpp"
#include "prefs/color_settings.hpp"
#include "prefs/preferences.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The record's JSON form with "colorSettings" added.
nlohmann::json preferences_view_value(const engine::Engine& engine);

// One change by key: "colorSettings[.sub]", the empty key or a section name (walked as an object, member by
// member) or one preference. Preferences change on a copy installed only when every member stored; colour
// settings are checked before they are installed, so a refused working profile leaves them as they were.
base::expected<void, std::string> patch_preferences(engine::Engine& engine, std::string_view key,
                                                    const nlohmann::json& value);

// The record with the value at `path` (everything for the empty path) back at its default.
base::expected<prefs::Preferences, std::string> reset_preferences(const prefs::Preferences& prefs,
                                                                  std::string_view path);

// What a "prefs.set" or "prefs.reset" request would leave in the records, worked out on copies with
// nothing taking effect; nothing for another command or a request the command would refuse.
struct PreferencesAfter {
  prefs::Preferences preferences;
  prefs::ColorSettings color_settings;
};
std::optional<PreferencesAfter> preferences_after_change(const engine::Engine& engine, std::string_view id,
                                                         const nlohmann::json& params);

// prefs.get, prefs.set and prefs.reset.
std::vector<engine::CommandSpec> pref_value_command_specs();

}  // namespace qv::commands
