// One row of the Layers panel: the eye, the indentation of the layer's depth, a group's arrow, the clip
// arrow, the layer and mask thumbnails, the name (with the kind under it in the roomier themes) and the
// badges; what its clicks, double-clicks, drags and context menu ask for; and the record each drawn row
// leaves for the list and the control port. A row runs nothing: it appends to the panel's pending list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "ui/panels/layers/layer_row_widgets.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;
class WidgetMemory;

struct LayerRowFlags {
  bool selected = false;          // the layer is among the active document's selected layers
  bool active = false;            // it is the active layer
  bool several_selected = false;  // more than one layer is selected
  // Its effects are folded away (the slot's `collapsed_effects`), which the list knows from its index.
  bool effects_collapsed = false;
};

// What a drawn row leaves for the list (which ends a rename whose layer got no row) and for the control
// port, which names the rows' places to a client that clicks them as a user does.
struct LayerRowRecord {
  LayerBadgeSlots badge_slots;
  uint64_t layer_id = 0;
  RectF row;
  bool name_shown = false;
  RectF name;
  RectF eye, thumbnail;
  uint64_t depth = 0;
  // The part of the row in view (empty when none): what lies outside the list's visible part (under
  // the footer, scrolled away) can neither be seen nor clicked.
  RectF shown;
};

// The rows drawn in this frame, emptied by the list before its first row.
std::vector<LayerRowRecord>& drawn_rows(WidgetMemory& memory);
const std::vector<LayerRowRecord>* drawn_rows(const WidgetMemory& memory);
void push_layer_row_record(WidgetMemory& memory, const LayerRowRecord& record);

// The layer being dragged between rows, under "layer-drag"; none while no row is dragged.
std::optional<uint64_t> layer_drag(const WidgetMemory& memory);
void clear_layer_drag(WidgetMemory& memory);

// The horizontal layout of a row `width` points wide (all in points): the room kept right of the name
// for badges, the thumbnail edge (24 compact, 34 roomy, shrunk together with the masks' down to 14 when
// the name would get under 64), the masks shown (0 to 2), the fixed width of the thumbnails and masks,
// and the indentation: depth × 14, but never more than leaves the name its 64.
struct LayerRowLayout {
  float right_reserve = 0, thumb = 0, fixed = 0, indentation = 0;
  uint32_t masks = 0;
};
LayerRowLayout layer_row_layout(float width, uint64_t depth, const doc::Layer& layer, bool compact);

// The second line of a row in the roomier themes, translated: "Group · {n} layer(s)" by the plural rule
// for the group's direct children, the adjustment's name ("Levels", ..., "Adjustment" for one not
// supported), "Fill", "Type", "Shape", "Smart Object"; empty for a pixel layer, which has none.
std::string layer_kind_line(const doc::Layer& layer);

// What every row of one list shares in a frame, read once before the first row so that a long list
// costs little per row: the visible part of the list, the layer being dragged, the rename in progress,
// the row whose context menu is open, the theme's row style.
struct LayerRowFrame {
  RectF visible;
  std::optional<uint64_t> drag;
  std::optional<uint64_t> rename_layer;  // of this document
  std::optional<uint64_t> context_layer;
  std::optional<uint64_t> dragging_press;  // the row pressed by the held, moving pointer
  bool compact = true;
  bool released = false;  // a pointer button was let go this frame
  uint32_t row_seed = 0;  // the list area's id, from which each row's is made
  // The row the pointer was over in the last frame, when nothing on it was: a press that comes with
  // the pointer's move onto another row is that row's (see `layer_row`).
  uint32_t row_hovered_before = 0;
};
LayerRowFrame begin_layer_rows(AppState& state, const doc::Document& document);

// Draws one row in the current window at its cursor, across the available width, and handles its
// input (see the file comment). A row wholly outside the visible part takes its space and does its
// drag and drop only, unless it is a group, its menu is open or it is being renamed.
void layer_row(AppState& state, const LayerRowFrame& frame, const doc::Document& document, const doc::Layer& layer,
               uint64_t depth, LayerRowFlags flags, PendingCommands& pending);

}  // namespace qv::ui
