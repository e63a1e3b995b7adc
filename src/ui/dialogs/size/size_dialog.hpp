// The Image Size and Canvas Size dialogs. Their whole state is the field map: the document's size,
// resolution and bytes per pixel as opened ("__origW", "__origH", "__origRes", "__bytesPerPixel"), the
// display unit ("__unit") and the new values, which OK sends as the command's parameters. The rows
// read the map each frame and write only what the user changed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// True exactly for "image.imageSize" and "image.canvasSize".
bool is_size_dialog_command(std::string_view id);
// A field map that holds "__sizing".
bool is_size_dialog(const nlohmann::json& fields);

// The starting field map for the active document; none without one.
std::optional<nlohmann::json> size_dialog_fields(const AppState& state, std::string_view id);
// Pushes the dialog: (true, its id), or (false, 0) and nothing pushed without an active document.
std::pair<bool, uint64_t> open_size_dialog(AppState& state, std::string_view id);

// The tables of the rows (id, English label), in the order their boxes list them.
std::span<const StaticChoice> size_unit_choices();
std::span<const StaticChoice> resample_method_choices();
std::span<const StaticChoice> extension_color_choices();
// The anchor names by grid cell, row by row from the top left.
std::span<const std::string_view> anchor_names();
// The cell of an anchor name; 4 (the centre) for any other text.
size_t anchor_index(std::string_view name);

// A byte count as the size readouts show it: "1.50G" from 1 GiB on, "22.9M" from 1 MiB on, else
// kilobytes without decimals and never under "1K". A negative or non-number count reads as 0.
std::string byte_size_text(double bytes);

// What a width or height of `pixels` shows in `unit`, with the conversion resolution `resolution`
// (pixels per inch) and the size before resizing `base` for Percent; and back. Both directions divide
// and multiply by max(resolution, 1) and max(base, 1), so a document without a resolution edits in
// inches at 1 ppi rather than turning every edit into 0. An unknown unit is pixels.
double size_shown_value(std::string_view unit, double pixels, double resolution, double base);
double size_pixels_from_shown(std::string_view unit, double shown, double resolution, double base);

// The arrow of an anchor-grid cell next to the anchor: its unit direction (cell minus anchor, a
// component reversed on an axis where the canvas shrinks). Nothing for the anchor itself and for the
// cells that do not touch it.
std::optional<std::array<float, 2>> anchor_arrow_direction(size_t cell, size_t anchor, bool shrink_x, bool shrink_y);

// The rows. Each draws one horizontal strip and edits `fields` in place.
//
// The value field of one width or height row: the key's pixel value in "__unit", written back in
// pixels (rounded in Pixels only) when edited; true when it was. Noted as "qv-size-{key}".
bool size_value_field(nlohmann::json& fields, std::string_view key, std::string_view base_key);
// The 110-point unit box `id` over "__unit" (shared by both rows of a dialog).
void size_unit_combo(nlohmann::json& fields, std::string_view id);
// "Width:" or "Height:", the value field and the unit box; true when the value field changed.
bool size_dimension_row(nlohmann::json& fields, std::string_view key, std::string_view base_key,
                        std::string_view combo_id);
// "Resolution:": 1 to 30000 over "resolution" (72 when it holds no number), "Pixels/Inch" after it. An
// edit while not resampling first puts the size back to the old one; it stores at least 1.
void resolution_row(nlohmann::json& fields, bool resampling, double old_width, double old_height, Rgba8 colour);
// The "Resample" checkbox and, while resampling, the method box "is-resample".
void resample_row(bool resampling, nlohmann::json& fields, double old_width, double old_height,
                  std::string_view method);
// "New Size" and the byte-size text of the new size.
void new_size_line(Rgba8 heading, Rgba8 value, double new_width, double new_height, double bytes_per_pixel);
// The "Relative" checkbox: switching converts the width and height so the canvas size stays.
void relative_row(bool relative, nlohmann::json& fields, double old_width, double old_height);
// "Anchor:" and the 3 × 3 grid; a click stores its cell's name. Cells are noted as "qv-anchor.{i}".
void anchor_grid(nlohmann::json& fields, double new_width, double old_width, double new_height, double old_height);
// "Canvas extension color:" and the box "cs-ext".
void extension_color_row(nlohmann::json& fields);
// A read-only row: the label cell and the value text.
void readout_row_body(std::string_view label, std::string_view value, Rgba8 colour);
void size_readout_row(std::string_view label, std::string_view value);

// One frame of the dialog's body: Canvas Size when "__command" is "image.canvasSize", else Image Size.
void size_dialog_body(nlohmann::json& fields);

// OK: the command of "__command" with the map's plain keys; nothing runs (and no step is added) when
// the values are the document's own, as they were when the dialog opened.
base::expected<nlohmann::json, std::string> submit_size_dialog(AppState& state, const nlohmann::json& fields);

}  // namespace qv::ui
