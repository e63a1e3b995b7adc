// The New Document dialog's body: the category tabs, the blank-document presets of the chosen category
// as cards, and the preset details (name, size, resolution, colour mode, background, profile), all kept
// in the dialog's field map.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "prefs/color_settings.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct DocumentPreset {
  std::string_view name;
  uint32_t width = 0, height = 0;  // pixels
  float resolution = 72;           // pixels per inch
};

// The categories in tab order, and the presets of one (any other name gives the Recent table).
std::span<const std::string_view> document_preset_categories();
std::span<const DocumentPreset> document_presets(std::string_view category);

// Sets "width", "height", "resolution" (null when not finite), "__preset" and "__unit" ("in" from 300
// pixels per inch, else "px"); every other key stays.
void apply_document_preset_fields(nlohmann::json& fields, const DocumentPreset& preset);

// The card's size line in the preset's own terms: from 300 pixels per inch "{w} x {h} in @ {r} ppi" with
// each side in inches to one decimal (none when whole), else "{w} x {h} px @ {r} ppi".
std::string preset_size_text(const DocumentPreset& preset);
// "BLANK DOCUMENT PRESETS ({n})", translated.
std::string preset_column_heading(size_t count);


// Up to three cards 164 × 112 points, 8 apart; the last applied preset's is highlighted and a click
// applies the preset.
void preset_card_row(std::span<const DocumentPreset> presets, std::string_view last_applied, const ThemePalette& palette,
                     nlohmann::json& fields);
// The rows of the details column.
void new_document_width_row(nlohmann::json& fields, std::string_view unit, double resolution);
void new_document_height_row(nlohmann::json& fields, std::string_view unit, double resolution);
void new_document_resolution_row(nlohmann::json& fields, double resolution);
void new_document_mode_row(nlohmann::json& fields);
// The bit depth the Color Mode row shows: "depth" when it is a whole number from 0, else 8.
int64_t new_document_depth(const nlohmann::json& fields);

// The preset column: the heading and the cards in rows of `per_row` (1 to 3), 520 points wide for three.
void new_document_preset_column(std::span<const DocumentPreset> presets, const ThemePalette& palette,
                                std::string_view last_applied, nlohmann::json& fields, size_t per_row = 3);
float preset_column_width(size_t per_row);
// The details column, 260 points wide with each caption above its row, or 330 with the captions beside
// the controls (`compact`, for a short window). A "profile" not offered for the mode goes back to
// "working" at once. What keeps Create from making the document is shown under the rows.
void new_document_details_column(Rgba8 text_faint, nlohmann::json& fields, const prefs::ColorSettings& colors,
                                 bool compact = false);
// The profile choices of the mode named by "mode": ("working", "Working: {name}"), then the built-ins.
std::vector<std::pair<std::string, std::string>> new_document_profile_choices(const nlohmann::json& fields,
                                                                              const prefs::ColorSettings& colors);

// The category tabs, 13-point labels 18 apart (wrapping when the row is too narrow), the current one
// underlined; a click writes its English name to "__category".
void new_document_category_tabs(nlohmann::json& fields, const ThemePalette& palette);
// The category tabs ("__category", "Recent" by default; a name of no category shows Recent's presets with
// no tab marked), a separator and the chosen category's preset column, the last picked ("__preset")
// marked.
void new_document_preset_browser(nlohmann::json& fields, const ThemePalette& palette);
// The whole body: the category tabs and a separator over the presets column and the details column, 10
// apart within the dialog's width; the presets scroll within the details' height.
void new_document_dialog_body(AppState& state, nlohmann::json& fields);

// Why Create cannot make a document of these fields: a width or height that is not a whole number of
// pixels from 1 to 300000, an empty name, one longer than 255 bytes, or one holding a folder separator or a
// control character. Nothing when the fields make a document.
std::optional<std::string> new_document_fields_error(const nlohmann::json& fields);
// The dialog's starting fields, named "Untitled-n" with n one past the highest this session made or an
// open document bears.
uint32_t next_untitled_number(const AppState& state);
nlohmann::json new_document_dialog_fields(const AppState& state);
// Remembers the number of an "Untitled-n" document the dialog has just made.
void note_new_document_made(AppState& state, const nlohmann::json& fields);

}  // namespace qv::ui
