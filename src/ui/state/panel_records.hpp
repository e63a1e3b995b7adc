// What the main window's panels keep between frames: where the dock and its groups were drawn, the
// Navigator's own pictures of the documents when the GPU draws the canvas, and the Info panel's last
// composite sample.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.hpp"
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

// The composite colour the Info panel last read: the pixel and the slot's revision it was read at, and
// the straight-alpha display RGBA (0…1). Valid once a read succeeded; a newer revision or another pixel
// makes it stale, and the panel reads again.
struct InfoSampleCache {
  bool valid = false;
  int32_t x = 0, y = 0;
  uint64_t revision = 0;
  std::array<float, 4> color{};
};

// A list of 32-bit floats from a JSON array of numbers (integers converted, out-of-range values
// saturating to infinity); anything else is the error "invalid type: expected an array of numbers".
// At most 262,144 elements are reserved ahead, whatever the array's length.
base::expected<std::vector<float>, std::string> vec_f32_from_json(const nlohmann::json& value);

}  // namespace qv::ui
