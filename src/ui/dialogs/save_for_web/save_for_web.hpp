// The Save for Web dialog: its opening field map (the kept export settings over the defaults, never a
// kept path), the preview column (original and encoded panes, their encodings cached by the settings and
// the document's revision), the settings column with its presets, and the submission that asks where to
// save and runs the export there.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace qv::doc {
struct Document;
}

namespace qv::ui {

struct AppState;
class CanvasTextureStore;

inline constexpr std::string_view kSaveForWebCommand = "file.export.saveForWebLegacy";

bool is_save_for_web_dialog(const nlohmann::json& fields);
// "__web", "__label" and "__view" "2up"; the kept settings without "path" and "dir" (JPEG at 60 with
// none kept); then every opening value still missing.
nlohmann::json save_for_web_fields(const std::optional<nlohmann::json>& kept);
// Pushes the dialog over the engine's last export settings; its id.
uint64_t open_save_for_web_dialog(AppState& state);

// The 4-Up view's two variants of `params`: a JPEG at half and a quarter of its quality (at least 1), a
// GIF or PNG-8 with half and a quarter of its colours (at least 2), anything else as PNG-8 with 128 and
// GIF with 64 colours.
std::array<nlohmann::json, 2> web_variants(const nlohmann::json& params);
// "W: {w} px   H: {h} px" of the document scaled by the stored "percent" (100 when it is no number).
std::string web_size_readout(uint32_t width, uint32_t height, const nlohmann::json& fields);
// The same text into `out`, which keeps its storage; returns its text.
std::string_view web_size_readout_into(std::string& out, uint32_t width, uint32_t height,
                                       const nlohmann::json& fields);
// A preset's parameters merged into the fields, and its name under "__preset"; false (nothing changed)
// for a name no preset has.
bool apply_web_preset(nlohmann::json& fields, std::string_view name);

// The settings column, 250 points wide, over the fields and the document (its size and slices).
void web_settings_column(nlohmann::json& fields, const std::shared_ptr<const doc::Document>& document);
// The whole body: the view tabs, the previews (600 × 470 points) and the settings column. Nothing but a
// line without a document.
void save_for_web_body(AppState& state, CanvasTextureStore* textures, nlohmann::json& fields);

// Exports to the fields' "path" when a control client set one; else asks where to save ("{name}.{extension}"
// proposed) and exports there with the fields that are not markers; "cancelled" when the user called the
// choice off; {"dialog": "save"} while the window's own file dialog asks.
base::expected<nlohmann::json, std::string> submit_save_for_web(AppState& state,
                                                                const nlohmann::json& fields);

}  // namespace qv::ui
