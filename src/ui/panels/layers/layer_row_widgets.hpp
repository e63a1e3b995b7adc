// The pieces every Layers row is drawn from: the badges at its right end (lock, effects arrow and "fx",
// link, blend mode), a group's disclosure arrow, and the inline rename with the one rename state of
// the whole application. None of them runs a command: a click appends (id, parameters) to the panel's
// pending list, which the panel runs once its rows are drawn.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "doc/layer.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/toolkit/name_edit.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;
class WidgetMemory;

using LayerCommand = std::pair<std::string, nlohmann::json>;

// ---------------------------------------------------------------- badges

enum class LayerBadgeKind : uint8_t { Lock, EffectsArrow, EffectsText, Link, BlendMode };

struct LayerBadgeSlot {
  LayerBadgeKind kind = LayerBadgeKind::Lock;
  float width = 0;
  RectF rect;
  friend bool operator==(const LayerBadgeSlot&, const LayerBadgeSlot&) = default;
};

// At most one slot of each kind, so a row's slots fit in place and a frame of rows allocates nothing.
struct LayerBadgeSlots {
  std::array<LayerBadgeSlot, 5> items{};
  uint8_t count = 0;
  const LayerBadgeSlot* begin() const { return items.data(); }
  const LayerBadgeSlot* end() const { return items.data() + count; }
};

// The slots a layer shows, first the rightmost: the lock (14 wide) for a transparency, position or all
// lock; the effects arrow (10) and the "fx" text (`fx_width`) when it has effects; the link (14) in a
// link group; the blend-mode text (`blend_width`) unless the mode is Pass Through or Normal. Laid out
// leftwards from `row.x1` − 10 with gaps of 4 (1 between the arrow and "fx"), each the row's full height;
// the blend-mode slot is left out when it would leave the name under 64 points from `name_left`.
// `badge_left` is the last placed slot's left edge − 4 (`row.x1` − 10 with none).
struct LayerBadgeLayout {
  LayerBadgeSlots slots;
  float badge_left = 0;
};
LayerBadgeLayout layout_layer_badges(RectF row, float name_left, const doc::Layer& layer, float fx_width,
                                     float blend_width);

struct LayerBadges {
  LayerBadgeSlots slots;
  float badge_left = 0;
  bool arrow_clicked = false;
  bool style_menu_clicked = false;  // the "fx" badge, which opens the row's style menu
};
// Lays out and paints the badges of one row in the current window; a click on the effects arrow queues
// "layer.setEffectsExpanded" {"layer", "expanded": !effects_expanded, "all": Alt held}. The "fx" badge
// is noted as "qv-layer-fx.{layer id}".
LayerBadges draw_layer_badges(RectF row, float name_left, const doc::Layer& layer, bool effects_expanded,
                              PendingCommands& pending);

// A group row's arrow at `x` (advanced by 14): a click queues "layer.setExpanded" {"layer", "expanded":
// the negated flag, "all": Alt held} and answers true. Other layers draw nothing and answer false.
bool group_disclosure(RectF row, float& x, const doc::Layer& layer, PendingCommands& pending);

// ---------------------------------------------------------------- rename

// The one rename in progress. The document's id is kept with the layer's: copies of a document share
// layer ids, so a rename finished after another document became active must not rename its layer.
struct LayerRenameState {
  NameEdit edit;
  uint64_t layer_id = 0;
  uint64_t document_id = 0;
};

void store_layer_rename(WidgetMemory& memory, std::optional<LayerRenameState> rename);
// The rename in progress, in place (valid until the next store); null without one.
const LayerRenameState* current_layer_rename(const WidgetMemory& memory);

// The rename's command: "layer.setProps" {"layer", "name": the text trimmed of white space}, none for
// an empty or unchanged text, or when `active_document` is not the rename's document.
std::optional<LayerCommand> layer_rename_command(const LayerRenameState& rename,
                                                 std::optional<uint64_t> active_document);

// Starts renaming `layer` of document `document_id` at GUI frame `frame`. A rename of that layer already
// in progress is kept; one of another layer is committed first, and its command is the answer.
std::optional<LayerCommand> begin_layer_rename(AppState& state, uint64_t document_id, const doc::Layer& layer,
                                               uint64_t frame);
// Whether `layer_id` of `document_id` is being renamed and its field was drawn this frame or the last.
bool layer_rename_is_live(const WidgetMemory& memory, uint64_t document_id, uint64_t layer_id,
                          uint64_t frame);
// Ends the rename in progress without drawing; with `commit`, its command (as `layer_rename_command`
// against the active document).
std::optional<LayerCommand> finish_layer_rename(AppState& state, bool commit);

// The rename field (`name_edit_field`) over `field` while this layer of this document is being renamed:
// Escape cancels; Enter, Tab or leaving the field commits; a blank name is refused on the status line.
std::optional<LayerCommand> layer_rename_field(AppState& state, RectF field, uint64_t document_id,
                                               uint64_t layer_id);

}  // namespace qv::ui
