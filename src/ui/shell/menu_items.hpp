// The menu items that need the interface before, or instead of, their engine command: the parameter
// forms (a Command dialog pre-filled from the document and the interface), closing with the views
// kept in step, placing a chosen file, Lorem Ipsum at the caret, the Open dialog and Save a Copy.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menus/view_cmds.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

MenuItemOutcome run_menu_item_in_ui(AppState& state, std::string_view id, const nlohmann::json& params);

// A row whose command needs a value from the user (Rename Layer, Find Layers, Load Selection, New
// Guide, Convert to Profile, the layer exports, Browse for a script), chosen without parameters: the form
// made from the command's synopsis ({"dialog": id}) or, for a path, the file dialog ({"dialog": "save"}
// or "open"; the platform's when there is one, and the command runs with the path chosen). Declined for
// other ids and for a command that cannot run now, whose own error then says why.
MenuItemOutcome ask_for_parameters(AppState& state, std::string_view id);
// Whether `ask_for_parameters` asks for `id`'s values in a form (not a file dialog).
bool asks_in_form(std::string_view id);
// The form of its own a menu item run in the interface opens when chosen without parameters (the
// automation and export forms, New Artboard, File Info, Warp Text's dialog): {"dialog": id}, the error
// of a form that cannot open now, or declined for an id with no such form (or one that needs an open
// document when none is).
MenuItemOutcome open_row_form(AppState& state, std::string_view id);

// Writes the active document to a chosen file without making it the document's own: path, saved state
// and recent files stay. {"path", "warnings"} or "no document", "cancelled", "no exporter configured",
// "no writer configured", or the exporter's or writer's text. Without the platform's Save dialog the
// window's own is shown ({"dialog": "save"}) and the copy is written when it is answered.
base::expected<nlohmann::json, std::string> save_a_copy(AppState& state);
// File > Export > Quick Export as PNG: the active document at once in the Export preferences' format,
// through "file.export.quickExport". With the location "sameFolder" and a document saved to a file it goes
// beside that file; otherwise the user picks the destination (the platform's Save dialog, or the window's
// own: {"dialog": "save"}, exported when answered), or the answer is "cancelled". A success sets the status
// line to "Exported {path}"; a failure is the command's text and leaves the status line.
base::expected<nlohmann::json, std::string> quick_export(AppState& state);
// The quick export's command with its destination decided ({} or {"path"}), and its status line.
base::expected<nlohmann::json, std::string> run_quick_export_command(AppState& state, nlohmann::json params);
// Places a chosen file's bytes as a smart object (linked to the path when `linked`): the command's answer
// or its error text.
base::expected<nlohmann::json, std::string> place_chosen_file(AppState& state, bool linked, const std::string& path,
                                                              std::vector<uint8_t> bytes);

// The form of a menu item: its initial field values, the allowed texts of its choice fields, and the
// English labels of the keys and choice texts whose words would not read right made from the key
// ("dir" reads "Destination", "jpg" "JPEG").
struct FormSpec {
  nlohmann::json values = nlohmann::json::object();
  nlohmann::json choices = nlohmann::json::object();
  nlohmann::json labels = nlohmann::json::object();
};

// Pushes a Command dialog in form mode; {"dialog": id}. Labels, when there are any, go in "__labels".
nlohmann::json open_form_dialog(AppState& state, std::string_view id, std::string_view label,
                                nlohmann::json values, nlohmann::json choices,
                                nlohmann::json labels = nlohmann::json::object());

// Before a menu row runs a command that writes files straight (Image Assets): when the run would replace
// files that are there, a form holding only the question, whose Replace runs it told it may
// ({"dialog": id, "replace": [paths]}); nothing when it would replace none.
std::optional<nlohmann::json> ask_before_menu_write(AppState& state, std::string_view id);

// The folder part of a document path, `folder_of_path` of it; for a document without one (or a bare file
// name) where browsers start: the folder of the file opened or saved last, else the pictures folder
// (`browser_start_folder` of `recent_files`), never the process's working folder. The stem: the name
// before its last '.'.
std::string document_folder(const std::optional<std::string>& path,
                            std::span<const std::string> recent_files);
std::string document_stem(std::string_view name);

// String elements joined with "; ", others skipped.
std::string join_string_values(const nlohmann::json& values);

}  // namespace qv::ui
