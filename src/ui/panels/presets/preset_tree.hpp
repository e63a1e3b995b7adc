// The scrolling list of the Shapes, Styles, Patterns and Gradients panels: the groups of one kind as
// folder headers that open and close, the presets of each open group as a one-column list or a grid of
// thumbnails, the selected preset highlighted, and clicks, double-clicks, drags and menu picks turned
// into events. The body runs nothing: it fills the frame's event list, its header places and its drop
// slot, and the frame acts on them once the list is drawn.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/panels/presets/preset_actions.hpp"
#include "ui/state/view_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::engine {
struct Catalogue;
}

namespace qv::ui {

// A group as a list shows it. A library kept without groups is one group without a name, drawn without
// a header and always open.
struct PresetGroupView {
  std::string name;
  std::vector<PresetRef> presets;
};

// The events of one frame are the preset actions: Select (0), Apply (1), DropOnCanvas (2), RenamePreset
// (3), DeletePreset (4), MovePreset (5, into a group), RenameGroup (6), DeleteGroup (7).
using PresetTreeEvent = PresetAction;
using PresetTreeEventKind = PresetActionKind;

// A group header's row as this frame drew it (screen points) and the group's name: where a dragged
// preset can be dropped to move it there.
struct GroupHeaderHit {
  RectF rect;
  std::string group;
};
// A preset dragged out of its cell and let go elsewhere: its key and where the pointer was.
struct PresetDrop {
  std::string preset;
  float x = 0, y = 0;
};

// Paints the thumbnail of preset `preset` of group `group` into the rectangle (screen points).
using ThumbnailPainter = std::function<void(RectF rect, size_t group, size_t preset)>;

// The palette entries the list reads.
struct PresetTreeColors {
  Rgba8 panel_fill, border, item_fill, text_primary, text_secondary, icon_color, accent, list_selected_fill;
};
PresetTreeColors preset_tree_colors(const ThemePalette& palette);

// Thumbnail sizes of this many points or fewer show the presets as a list.
inline constexpr float kPresetListModeMaxSize = 20.5f;
inline constexpr float kDefaultPresetThumbSize = 40.0f;

// A group's key in `toggled_groups`: "{kind}/{name}".
std::string preset_group_key(std::string_view kind, std::string_view group);
// Open when exactly one holds: the key is toggled, or the group comes first.
bool preset_group_open(const std::set<std::string, std::less<>>& toggled, std::string_view kind,
                       std::string_view group, size_t index);

// The grid of an open group: columns, the cell's size, the gap and left inset, and the rows' area.
struct PresetGridLayout {
  size_t columns = 1, rows = 0;
  float cell_width = 0, cell_height = 0, gap = 0, inset = 0, area_height = 2;
  // The cell of preset j, from the area's top-left corner.
  RectF cell(size_t j, float left, float top) const;
};
// List mode: one column of cells `width` wide and 24 high; a grid: max(1, ⌊(width − 4) / (S + 4)⌋)
// columns of S × S cells 4 apart, 8 points in. The area is rows × (cell height + gap) + 2 high.
PresetGridLayout preset_grid_layout(size_t count, float width, bool list_mode, float thumb_size);

struct PresetTreeInputs {
  std::span<const PresetGroupView> groups;
  const PresetListKind* list = nullptr;             // the kind and its commands' prefix
  const engine::Catalogue* commands = nullptr;      // what the menus' entries need registered
  bool list_mode = false;
  float thumb_size = kDefaultPresetThumbSize;
  std::optional<std::string_view> selected;         // the kind's selected key
  std::span<const std::string> group_names;         // the named groups, for "Move to"
  PresetTreeColors colors;
  const ThumbnailPainter* painter = nullptr;        // none paints no thumbnails
};
struct PresetTreeOutputs {
  PresetActions& events;
  std::vector<GroupHeaderHit>& header_hits;
  std::optional<PresetDrop>& drop;
  std::set<std::string, std::less<>>& toggled_groups;
  std::optional<PendingRename>& rename_request;
};

// Draws every group into the current window. A header click toggles the group's key (the new state
// shows from the next frame); a cell's click adds Select, a double-click Apply alone; a drag ended
// outside its cell (its edges are inside) fills the drop slot; the menus start renames and add their
// events. Headers are reported as "qv-preset-group:{kind}/{name}", cells as "qv-preset:{kind}/{key}".
void preset_group_tree(const PresetTreeInputs& in, PresetTreeOutputs& out);

// What a drop comes to: MovePreset into the first header whose row holds the point (edges included),
// else DropOnCanvas when the canvas area holds it (edges included), else nothing.
std::optional<PresetAction> resolve_preset_drop(const PresetDrop& drop, std::span<const GroupHeaderHit> hits,
                                                CanvasRect canvas);

}  // namespace qv::ui
