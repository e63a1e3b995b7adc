// The rows of a Preferences page: one row per setting of a section, its control chosen by the value's
// kind and the setting's rules (choices, range, colour), editing the page's working copy in place. A
// value is written back only when its control changed it, so opening a page rewrites nothing.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/toolkit/choice_combo.hpp"

namespace qv::ui {

// `english` in the page's language, which may differ from the window's; itself when untranslated.
std::string_view pref_page_text(const i18n::Language& language, std::string_view english);
// What a scratch disk's folder offers: "{size} free" for an existing folder ("(system temp)" is the
// system's temporary folder), "Folder not found" for one that is gone, "No folder chosen" for none.
std::string scratch_folder_state(const std::string& path, const i18n::Language& language);
// The English label of a setting's row by its full key ("performance.memoryUsageMb" reads "Memory
// usage"); empty for a key that has none.
std::string_view pref_label(std::string_view full_key);
// The label a stored choice word of the setting `full_key` shows ("16" reads "16 Bits/Channel", "gl"
// "OpenGL", "auto" "Automatic", a theme as the Window menu's row names it, a raw colour space its
// built-in profile's description); a word without one reads as its identifier's words.
std::string pref_choice_label(std::string_view full_key, std::string_view value);
// The entries of a setting's drop-down, in offered order: the interface languages (after "Automatic") for
// "interface.language", the rule's words for the others; empty for a setting without choices.
std::vector<TextChoice> pref_choice_entries(std::string_view full_key);
// Why a stored setting shows disabled; empty for the settings that take effect.
std::string_view pref_unavailable_reason(std::string_view full_key);

// Draws the rows of `section`'s settings (`values`, the section's object) in `keys` order inside a
// two-column table the caller has begun; null and object values have no row. Answers whether any
// value changed this frame.
bool prefs_grid_rows(std::span<const std::string> keys, std::string_view section, nlohmann::json& values,
                     const i18n::Language& language);

// The Performance page's row under its settings: "Reset GPU Backend" puts "gpuBackend" of `performance`
// (the page's working copy of that section) back to "auto", an edit like any other that takes effect with
// Apply or OK and chooses the back end at the next start. The button is unavailable, saying why, while
// the back end is already "auto"; any other value or type, or none, counts as chosen. Answers whether it
// changed the copy this frame.
bool gpu_backend_reset_row(nlohmann::json& performance, const i18n::Language& language);

}  // namespace qv::ui
