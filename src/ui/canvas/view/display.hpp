// Which picture the canvas shows for a document and what changed since it last showed one: the
// displayed snapshot with its display key, how far layer effects reach past an edited area, and the
// document rectangle a texture must be refreshed in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "ui/state/canvas_state.hpp"

namespace qv::ui {

struct AppState;
struct AdjustDialogPreview;

// Display keys: 0 is the document itself; the Move drag's preview n is kMovePreviewKeyBase + n.
inline constexpr uint64_t kMovePreviewKeyBase = uint64_t{1} << 39;
// The Layer Style dialog's previews: kLayerStylePreviewKeyBase + n, below the Move drag's keys.
inline constexpr uint64_t kLayerStylePreviewKeyBase = uint64_t{1} << 38;

struct DisplayedDocument {
  engine::DocumentPtr document;
  uint64_t key = 0;
};
// The snapshot shown for slot `index` (below the slot count) and its display key: a Move drag's
// preview (built once per whole-pixel offset), the Layer Style dialog's, a live brush stroke, the
// adjustment editor's edit in progress, or the document itself.
DisplayedDocument displayed_document(AppState& state, size_t index);

// The largest reach of enabled layer effects among the visible layers, groups adding their children's.
int32_t tree_effects_reach(std::span<const doc::Layer> layers);

// What a texture showed and what is to be shown now.
struct DisplayChange {
  uint64_t old_revision = 0, old_combined_key = 0;
  uint64_t new_revision = 0, new_key = 0;
  uint64_t transform_identity = 0;
  std::optional<geom::Rect> slot_edit_rect;  // none: the edit's extent is unknown
  uint64_t document_key = 0;
  int32_t effects_reach = 0;  // of the shown document's layers
};
// The document rectangle that differs; an empty one when nothing visible changed, none when it cannot
// be told (the whole document is composited again). Knows an ordinary one-revision edit, the
// adjustment dialog's live preview (its pending rectangle), the Move drag's previews and a live brush
// stroke (`live` only while its drag goes on).
std::optional<geom::Rect> display_change_rect(const DisplayChange& change, const MovePreviewCache* move,
                                              const LiveStrokePreview* live = nullptr,
                                              const AdjustDialogPreview* dialog = nullptr);

// The slot's edit rectangle grown by the effects' reach; none when the slot does not know it.
std::optional<geom::Rect> slot_edit_rect(const engine::DocumentSlot& slot);

}  // namespace qv::ui
