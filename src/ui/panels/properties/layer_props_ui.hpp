// The Properties panel's page for a layer that is neither an adjustment layer nor an artboard: the
// layer header, the "Transform" section (the pixels' width, height and position), the sections other
// parts own (shown unavailable until they exist), "Align and Distribute", "Quick Actions", and running
// what the rows queued. The size rule of a width or height edit is a plain function, apart from the rows.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "doc/layer.hpp"
#include "geom/geom.hpp"
#include "ui/panels/properties/properties_rows.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// The icon of a layer's content kind as the header shows it ("image" for pixels, "folder" for a group,
// ... "app-window" for a smart object).
std::string_view layer_kind_icon(doc::LayerKind kind);

// The English kind text of the header: the kind's word and " Layer" ("Pixel Layer", "Smart Object
// Layer"), "Artboard" for a group that carries an artboard, and an adjustment layer's adjustment name
// alone ("Levels").
std::string_view layer_kind_label(const doc::Layer& layer);

// A row 24 points high: the kind's 15-point icon, the layer's name (medium face, 12.5 points, one line
// ended with "…" when cut, leaving the kind label its room) and, right-aligned where the row is wider
// than the label and 60 points, the translated kind label at 11 points in the faint text colour. Noted
// as "qv-layer-props-header", "qv-layer-props-name:{shown name}" and "qv-layer-props-kind:{English
// kind}" while the label is drawn; hovering tells the name and the kind.
void props_layer_header(const doc::Layer& layer);

// A collapsible header of the layer page (see `collapsible_section_header`, scope
// "layer-props-section"); true while open.
bool props_section(std::string_view salt, std::string_view title);

// A one-letter label (translated) in a 22 × 22 cell, then the pixel field of layer `layer_id` under
// "qv-layer-props-field.{salt}" (−300000 … 300000 px, `width` wide, 24 high) that commits once per edit.
FieldCommit prop_field(std::string_view label, std::string_view salt, uint64_t layer_id, float value, float width);

// The "edit.transform" parameters that scale the layer about its top-left corner for an edit of the
// width and/or the height of `bounds`: {"layer", "rect": [x0, y0, x1, y1], "quad": the target corners
// clockwise from the top left}. Linked, the other side follows the aspect of the bounds. Nothing for
// empty bounds, for a non-finite edited value, or when neither side moves by half a pixel or more.
std::optional<nlohmann::json> size_edit_params(uint64_t layer_id, const geom::Rect& bounds, bool width_edited,
                                               float new_width, bool height_edited, float new_height, bool linked);

// Whether the Transform section's W and H are linked: the toolkit's memory of the context, on until
// first turned off.
bool layer_size_linked();

// The W and H fields with the link toggle after them ("edit.transform" on a commit), and the X and Y
// fields ("layer.translate" by the rounded difference).
void size_row(uint64_t layer_id, const geom::Rect& bounds, float field_width, PendingCommands& pending);
void position_row(uint64_t layer_id, const geom::Rect& bounds, float field_width, PendingCommands& pending);

// The six "layer.align." buttons, left to right: left edges, horizontal centres, right edges, top
// edges, vertical centres, bottom edges. A button whose command is not registered, or cannot run now,
// is drawn unavailable with the reason; a click queues the command with {} (the command's own choice of
// what to align to). Noted as "qv-layer-props-align.{edge}".
void alignment_row(const AppState& state, PendingCommands& pending);

// The page for `layer`; runs its queued commands through the interface's command entry (a failure
// becomes the status message, flagged as an error).
void layer_properties_page(AppState& state, const doc::Layer& layer);

}  // namespace qv::ui
