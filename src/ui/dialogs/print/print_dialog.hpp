// The Print dialog: its opening field map (the kept print settings over the defaults), the page preview
// with its caption, the settings column, and the submission that runs "file.print" with the fields.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace qv::commands {
struct PrintLayout;
}

namespace qv::ui {

struct AppState;
class CanvasTextureStore;

// Whether a dialog's field map is the Print dialog's ("__print").
bool is_print_dialog(const nlohmann::json& fields);
// The opening map: "__print" and "__label", then the kept settings when they are an object, then every
// print parameter still missing at its opening value.
nlohmann::json print_dialog_fields(const std::optional<nlohmann::json>& kept);
// Pushes the Print dialog over the engine's last print settings; its id.
uint64_t print_settings_dialog(AppState& state);

// Whether the image lies wholly on the paper.
bool print_layout_fits(const commands::PrintLayout& layout);
// "Scale 100.0%  ·  8.50 × 11.00 in", with "  ·  larger than the paper" when the image does not fit.
std::string print_preview_caption(const commands::PrintLayout& layout);
// The same caption into `out`, which keeps its storage; returns its text.
std::string_view print_preview_caption_into(std::string& out, const commands::PrintLayout& layout);

// The settings column, 340 points wide: printer, copies, paper; colour management (the profile and the
// intent only while VESKA manages colours); position and size (the offsets only while not centred, the
// scale only while not fitted); marks; and the PDF output path. Rows write only what the user changes.
void print_settings_column(nlohmann::json& fields);
// The body: the preview (330 × 400 points) of the active document under the fields, then the column.
// Without a document only a line saying so.
void print_dialog_body(AppState& state, CanvasTextureStore* textures, nlohmann::json& fields);

// Runs "file.print" with the fields that are not markers, and "overwrite" when the user has agreed to
// replace the PDF file the fields name.
base::expected<nlohmann::json, std::string> submit_print_dialog(AppState& state, const nlohmann::json& fields,
                                                                bool overwrite);

}  // namespace qv::ui
