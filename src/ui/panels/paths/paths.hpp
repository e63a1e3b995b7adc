// The Paths tab of the Layers group: the list of the active document's paths (saved paths, the work
// path, the active layer's path), each row an outline picture and a name, its chosen row kept in the
// application state. A double click on the work path saves it under the next free "Path n"; one on a
// saved path edits its name in place; a Ctrl-click on a row loads its path as a selection.
#pragma once

#include <optional>
#include <span>

#include "doc/document.hpp"
#include "ui/canvas/gestures/path_list.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/toolkit/name_edit.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;
class WidgetMemory;

// The palette roles the list paints with.
struct PathListColours {
  Rgba8 selection_fill, control_fill, text_primary, text_faint, divider;
  bool compact_dock_headers = false;  // the compact themes' lighter thumbnail ground
};
PathListColours path_list_colours(const ThemePalette& palette);

// The thumbnail's geometry inside a row whose top-left corner is (left, top): the 28 × 28 box at
// (left + 8, top + 4), the document's picture centred in it with its aspect ratio (each side at least
// 1 point; a side of 0 pixels counts as 1), and the map from document pixels into that picture.
struct PathThumbnail {
  RectF box, image;
  geom::Affine map;
};
PathThumbnail path_thumbnail(float left, float top, uint32_t doc_width, uint32_t doc_height);

// A saved path's name being edited in place, kept in the widget memory (one for the application): the
// document it belongs to and the rename, whose old name is the path's.
struct PathRename {
  uint64_t document_id = 0;
  NameEdit edit;
};
const PathRename* current_path_rename(const WidgetMemory& memory);
void store_path_rename(WidgetMemory& memory, std::optional<PathRename> rename);

// What a saved path's rename needs from the tab: where it lives between frames and whether this frame's
// key events hold an Escape, or a Return or Tab. Without it a double click on a saved path only chooses it.
struct PathRenameContext {
  WidgetMemory& memory;
  bool escape = false, enter = false;
  std::optional<std::string> refusal;  // why a rename sent nothing: it finished blank, or the path is a layer's
};

// Rows 36 points high, one per entry in order, in the current window: the chosen row filled, a hovered
// one at half the control fill, the outline picture, the name (the work path's translated; the work and
// layer paths slanted), a divider under each. Rows outside the window's visible part are only counted.
// A click chooses the row's key; with Ctrl it also loads the path as a selection: ("path.toSelection",
// {"name": the path's command name, "mode": "replace", with Shift "add", Alt "subtract", both
// "intersect"}) into `pending`. A double click on the work path puts ("path.rename", {"name": "work",
// "to": next_path_name}) there unless `rename_available` is false (then the row says which command it
// needs). A double click on a saved path opens its name field (`name_edit_field`) with `rename`; the
// field finished with a new name puts ("path.rename", {"name": old name, "to": the name trimmed}) there,
// and a rename whose row was not drawn (the path gone, another document active) ends as if finished. A
// double click on the layer's path, named after its layer, says so in `rename`'s refusal.
// No entries: the hint to draw a path, alone.
void path_list_rows(std::span<const PathListEntry> entries, const PathListColours& colours,
                    std::optional<PathKey>& selected, const doc::Document& document, PendingCommand& pending,
                    bool rename_available = true, PathRenameContext* rename = nullptr);

// The tab's body: the list in a scroll area, then the pending command run; its failure's text goes to
// the status line as an error.
void paths_panel(AppState& state);

}  // namespace qv::ui
