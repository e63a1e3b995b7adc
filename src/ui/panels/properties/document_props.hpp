// The Properties panel's page for the document itself, shown when no layer has properties of its own:
// a "Document" heading over the "Canvas" section (size, orientation, resolution, mode, depth, fill),
// "Rulers & Grids" and "Guides". Every control only queues a command; the body runs the queue once it
// is drawn, the way menu choices run. The canvas size rule is a plain function, apart from the fields.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "doc/document.hpp"
#include "raster/pixel_format.hpp"
#include "ui/panels/properties/properties_rows.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// The tables the Canvas section offers: colour modes (value, label, command) in `ColorMode` order, the
// order the mode list shows them, and the bit depths in `SampleType` order.
struct DocModeEntry {
  raster::ColorMode mode;
  std::string_view label, command;
};
struct DocDepthEntry {
  raster::SampleType depth;
  std::string_view label, command;
};
std::span<const DocModeEntry> doc_mode_entries();
std::span<const raster::ColorMode> doc_mode_list_order();
std::span<const DocDepthEntry> doc_depth_entries();
// The preferences' ruler units as (key, label), in the order of their values.
std::span<const std::pair<std::string, std::string>> doc_ruler_units();

// The "image.canvasSize" parameters for an edit of the width (`width_edited`) or the height to `value`,
// over a document of `width` × `height`: the edited side rounded (halves away from zero) and at least
// 1; the other side kept, or, when linked, scaled by the document's aspect and rounded, at least 1.
// {"width", "height", "anchor": "center"} with the sides as JSON floating-point numbers; nothing when
// the size stays as it is, when `value` is not finite, or when a linked edit has a side of 0 to scale.
std::optional<nlohmann::json> canvas_size_params(uint32_t width, uint32_t height, bool width_edited,
                                                 float value, bool linked);

// The pixel field of a canvas side (74 wide, 1 … 300000 px) under the key "w" or "h": committed once
// per edit (see `deferred_unit_field`). Noted as "qv-doc-props-field.{key}".
FieldCommit doc_props_px_field(std::string_view key, uint64_t document_id, float value);
// The read-only box after a side's field: 74 × 24, "0 px" in the faint colour.
void doc_offset_box();
// The W row (label "W", the width field, "X", the offset box) and the H row ("H", "Y"); a committed
// edit queues "image.canvasSize" with `canvas_size_params`.
void doc_width_row(const doc::Document& document, bool linked, PendingCommands& pending);
void doc_height_row(const doc::Document& document, bool linked, PendingCommands& pending);

// A section header of the page under the key "canvas", "rulers" or "guides" (see
// `collapsible_section_header`); true while it is open.
bool doc_props_section_header(std::string_view key, std::string_view title);

// The document's fill choice ("qv-doc-props-fill", 124 points): its one entry, "Background Color", is
// the fill there is, so picking it changes nothing. Shown unavailable, with the reason in its tooltip,
// unless `offered` (the document has no Background layer, which would be the fill itself).
void document_fill_choice(bool offered);

// The whole page over the active document; nothing without one.
void document_properties_body(AppState& state);

}  // namespace qv::ui
