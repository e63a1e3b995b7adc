// The preferences record as the JSON value preferences.json holds: every member under its camelCase
// key, choices as their stored words, every field written (defaults too), objects in key byte order.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "prefs/preferences.hpp"

namespace qv::prefs {

// The 27 top-level members of the record. A float that is not finite is written as null; nothing
// else can fail.
nlohmann::json preferences_to_value(const Preferences& prefs);

// The value at a dotted path of a preferences tree: the empty path is the tree itself; after
// "shortcuts." or "menus.colors." the rest is one key (command ids hold dots); otherwise every dotted segment
// names a member of the object reached so far. Absent when a member is missing or a segment meets
// something that is not an object.
const nlohmann::json* lookup_pref_path(const nlohmann::json& tree, std::string_view path);

// A copy of the value at `path` in the record's JSON form; absent when the path names nothing.
std::optional<nlohmann::json> get_pref_value(const Preferences& prefs, std::string_view path);

}  // namespace qv::prefs
