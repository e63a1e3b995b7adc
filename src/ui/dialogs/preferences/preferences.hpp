// The settings dialogs (Preferences and its kin): Command dialogs marked by "__prefsui", opened and
// submitted here. Their bodies edit only the field map; the settings change when the dialog is confirmed
// (or applied), always through commands, so the engine validates every change.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// Dotted keys of the settings this platform cannot have: stored and shown, unavailable with a reason.
std::span<const std::string_view> unavailable_pref_keys();

// Pushes a Command dialog with "__prefsui" = kind and "__label" = label, then the caller's fields when
// they are an object (a caller's "__label" replaces the title). The new dialog's id.
uint64_t open_prefs_ui_dialog(AppState& state, std::string_view kind, std::string_view label, nlohmann::json fields);
// A dialog's OK (or the Preferences window's Apply): the settings go out as commands. "unknown dialog"
// for a kind this build does not have.
base::expected<nlohmann::json, std::string> submit_prefs_ui_dialog(AppState& state, const nlohmann::json& fields);
bool is_prefs_ui_dialog(const nlohmann::json& fields);

// The 18 sections of the preferences, by key (byte order), as the serialised record holds them.
nlohmann::json preference_sections_value(const prefs::Preferences& prefs);
// Each section's setting keys in the record's declaration order, taken from its compact JSON text.
nlohmann::json section_order(const nlohmann::json& values, std::string_view serialised);
bool section_has_available_settings(const nlohmann::json& values, std::string_view section);
// The Preferences window's working copy differs from the preferences in force.
bool prefs_dialog_changed(const AppState& state, const nlohmann::json& fields);

// The language the pages are shown in: the working copy's interface.language when it names one of
// the seven (any ASCII case), else the interface's current language.
const i18n::Language& prefs_page_language(const nlohmann::json& values);

// Opens the Preferences window on a page; a key that names no section opens "general".
uint64_t open_preferences_dialog(AppState& state, std::string_view section);
// Puts the open Preferences window's edits into force and keeps it open with the new values.
base::expected<nlohmann::json, std::string> apply_preferences_dialog(AppState& state, uint64_t id);
// The width of a preferences-family dialog ("__prefsui" a text): 780 for "prefs", 720 for "shortcuts",
// 460 for any other; none without such a marker.
std::optional<float> prefs_ui_dialog_width(const nlohmann::json& fields);

// "edit.preferences.{section}" chosen without parameters opens the window on that page and
// "edit.presets.presetManager" the Preset Manager; others decline (nothing).
std::optional<base::expected<nlohmann::json, std::string>> run_preferences_menu_command(AppState& state,
                                                                                       std::string_view id,
                                                                                       const nlohmann::json& params);

}  // namespace qv::ui
