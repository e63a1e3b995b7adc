// What the main window's panels keep between frames: where the dock and its groups were drawn, and the
// Navigator's own pictures of the documents when the GPU draws the canvas.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/document.hpp"
#include "paint/brush_settings.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/state/layout_records.hpp"
#include "ui/toolkit/widget_state.hpp"

namespace qv::ui {

struct PanelRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

// The right-hand panels as the last frame laid them out; empty rectangles for panels not shown.
struct DockFrame {
  PanelRect dock;
  PanelRect strip;
  std::vector<std::pair<DockGroup, PanelRect>> groups;  // docked groups, top to bottom
  // A width the dock takes exactly for one frame (the workspace's), then keeps as its own.
  std::optional<float> width_request;
};

// A Navigator picture made apart from the canvas: the document it was made from (by identity), the
// display key and colour transform it showed, and its texture.
struct NavigatorThumbnail {
  std::weak_ptr<const doc::Document> document;
  uint64_t key = 0;
  CanvasTextureRef texture;
  float scale = 1;  // texture pixels per document pixel
};
using NavigatorThumbnails = std::map<uint64_t, NavigatorThumbnail>;  // by document key

// What the compact brush picker asks its host to do, at most once a frame (a later one replaces an
// earlier): pick a preset by name, show the Brush Settings window, save a new preset, import brushes.
struct BrushPickerAction {
  enum class Kind : uint8_t { SelectPreset, OpenBrushSettings, NewBrushPreset, ImportBrushes };
  Kind kind = Kind::SelectPreset;
  std::string preset;  // SelectPreset's name
  friend bool operator==(const BrushPickerAction&, const BrushPickerAction&) = default;
};

// The brush panels' memory between frames: the Brushes tab's filter and closed groups, the compact
// picker's filter, and the gesture counter that makes one drag of a brush control one undo step.
struct BrushPanelsState {
  std::string search;
  std::string picker_search;
  std::vector<std::string> closed_groups;
  BrushGestureCounter gesture;
  // The frame's edited copy of the brush, kept here so that the controls bound to it keep their
  // identities from frame to frame.
  paint::BrushSettings edited;
  // The preset list the previews were last pruned against.
  uint64_t pruned_revision = UINT64_MAX;
  size_t pruned_count = 0;
};

}  // namespace qv::ui
