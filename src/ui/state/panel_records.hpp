// What the main window's panels keep between frames: where the dock and its groups were drawn, and the
// Navigator's own pictures of the documents when the GPU draws the canvas.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/document.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/state/layout_records.hpp"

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

// What a panel's controls ask for while the panel is drawn, run by the panel once drawing is over, in
// order: a queue of (command id, parameters), or one slot that a later request of the frame replaces.
using PendingCommands = std::vector<std::pair<std::string, nlohmann::json>>;
using PendingCommand = std::optional<std::pair<std::string, nlohmann::json>>;

}  // namespace qv::ui
