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
  // The records as the layout writer last matched them with the preferences' copy, and the
  // preferences' revision then: while neither changed, there is nothing to write.
  struct WrittenLayout {
    std::string workspace;
    Panels panels;
    DockTabs tabs;
    DockLayout layout;
    uint64_t prefs_revision = 0;
  };
  std::optional<WrittenLayout> written;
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

}  // namespace qv::ui
