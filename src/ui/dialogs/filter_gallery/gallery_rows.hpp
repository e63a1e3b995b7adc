// Pieces of the Filter Gallery window: the OK and Cancel buttons, the buttons under the effect-layer
// list, one category of the effect browser (its header and its grid of thumbnails), and two kinds of
// parameter row. They draw into the current window and change the gallery's session in place; the
// window's host acts on the outcome after the frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ui/state/session_records.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The command the gallery's OK runs. While the catalogue lacks it, OK is drawn unavailable with the
// tooltip "needs `filter.filterGallery`" and only Cancel ends the gallery.
inline constexpr std::string_view kFilterGalleryCommand = "filter.filterGallery";

// "OK" (primary) and "Cancel", each at least 120 points wide, left to right: a click sets the outcome
// to "ok" or "cancel".
void gallery_ok_cancel_row(std::optional<std::string>& outcome, bool apply_registered);

// The row under the effect-layer list, 24-point icon buttons: move up, move down, and at the far right
// `effect_layer_add_delete` (delete, then new).
void effect_layer_buttons(FilterGallerySession& session);
void effect_layer_add_delete(FilterGallerySession& session, RightToLeftRow& row);

// A category's header: its folder icon (14 points in a 16-point square, tinted) and its English name as
// a label that takes clicks; the label's response.
Response gallery_category_header(std::string_view icon, std::string_view name, Rgba8 name_colour, Rgba8 icon_colour);

// The five colours of the browser's cells.
struct GalleryCellColours {
  Rgba8 placeholder, outline, selected_outline, text, selected_text;
};

// One effect: an 80 × 56 area that takes clicks, the thumbnail stretched over it (a filled placeholder
// with corners of 2 while it is not rendered), outlined 2 points wide when selected and 1 otherwise,
// the English name at 10.5 points centred in an 80 × 14 box under it.
Response gallery_effect_cell(std::span<const gpu::gl::TextureHandle> thumbnails, size_t position, uint8_t kind, bool selected,
                             const GalleryCellColours& colours);

// An open category's cells, three to a grid row, each in a child region of its own: `effects` are
// (position in the category, kind). A click gives the selected layer that effect.
void gallery_category_grid(FilterGallerySession& session, std::span<const std::pair<size_t, uint8_t>> effects,
                           const GalleryCellColours& colours);

// "Glow Color" and a colour button opening a picker over the opaque colour (alpha is not kept).
void gallery_color_param_row(Rgba8 label_colour, std::array<float, 3>& rgb);
// The parameter's translated label and a 140-point choice box salted "gallery-" + key; a pick
// replaces `value`.
void gallery_choice_param_row(std::string_view label, Rgba8 label_colour, std::string_view key, std::string& value,
                              std::span<const TextChoice> choices);

}  // namespace qv::ui
