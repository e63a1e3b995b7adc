// The mask thumbnails of a Layers row: one square per mask the layer has (the pixel mask first, then
// the vector mask), each with the chain toggle before it that links the mask to the layer; the
// commands of modifier clicks on them; and the corner marker of the row's paint target. Nothing here
// runs a command: what a click asks for is queued for the panel to run once it is drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "ui/state/key_records.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/toolkit/widgets.hpp"

struct ImDrawList;

namespace qv::doc {
struct Document;
struct Layer;
}  // namespace qv::doc

namespace qv::ui {

struct AppState;

enum class MaskKind : uint8_t { LayerMask, VectorMask };

struct MaskThumbRect {
  MaskKind kind = MaskKind::LayerMask;
  RectF rect;
  friend bool operator==(const MaskThumbRect&, const MaskThumbRect&) = default;
};

// A row's places of one kind, in drawing order: at most one per mask, so two, kept in place (a frame
// of many rows builds no lists).
class MaskThumbRects {
 public:
  void push_back(const MaskThumbRect& r) {
    if (count_ < items_.size()) items_[count_++] = r;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const MaskThumbRect& operator[](size_t i) const { return items_[i]; }
  const MaskThumbRect* begin() const { return items_.data(); }
  const MaskThumbRect* end() const { return items_.data() + count_; }
  operator std::span<const MaskThumbRect>() const { return {items_.data(), count_}; }

 private:
  std::array<MaskThumbRect, 2> items_{};
  size_t count_ = 0;
};

// The squares and the link toggles in drawing order, and whether a toggle took a click this frame (so
// the row does not also act on it).
struct MaskThumbsResult {
  MaskThumbRects thumbnails, link_toggles;
  bool link_clicked = false;
};

// Draws the row's mask thumbnails in the current window from `x` (advanced past the last one, by
// edge + 18 per mask), centred on `centre_y`, each `edge` points square. A toggle click queues
// "layer.layerMask.linked" or "layer.vectorMask.linked" with {"layer", "linked": the negation}; a toggle
// whose command is not registered takes no click and says which command it needs. A square outside the
// clip rectangle gets its frame only; its texture is neither fetched nor painted.
MaskThumbsResult draw_mask_thumbnails(AppState& state, const doc::Layer& layer, const doc::Document& document,
                                      float& x, float centre_y, float edge, PendingCommands& pending);

// The mask kind of the first square whose rectangle, grown by 2 points on every side, holds the point.
std::optional<MaskKind> mask_thumb_kind_at(std::span<const MaskThumbRect> thumbnails, float x, float y);

// The command of a modifier click on a mask square, none for a plain or Cmd click (Cmd loads the mask
// as a selection with `mask_load_selection_params`; a plain click is the row's own): Alt views the pixel
// mask alone ("view.layerMask" "toggleGray"), Alt and Shift over the image ("toggleOverlay"), Shift
// alone switches the mask off or on.
std::optional<std::pair<std::string, nlohmann::json>> mask_thumbnail_click_command(const doc::Layer& layer,
                                                                                   MaskKind kind,
                                                                                   const KeyMods& mods);
// The parameters of "select.loadSelection" for a Cmd-click on a mask square: Shift adds, Alt
// subtracts, both intersect.
nlohmann::json mask_load_selection_params(MaskKind kind, uint64_t layer_id, const KeyMods& mods);

// The paint-target marker: the rectangle grown by 3 points, and at each corner two 6-point strokes
// along its edges, 1.5 wide.
void draw_target_corners(ImDrawList* painter, RectF rect, Rgba8 colour);

}  // namespace qv::ui
