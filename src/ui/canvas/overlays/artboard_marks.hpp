// Artboards on the canvas: the parts of the document outside every board, painted as the pasteboard
// around the document, and each board's outline with its name above it (the active layer's board in
// the accent colour).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/toolkit/widgets.hpp"

struct ImDrawList;

namespace qv::ui {

struct AppState;

// The size presets an artboard can be made from or set to, in the order the interface lists them (the
// engine knows their sizes).
std::span<const std::string_view> artboard_preset_names();

// The document pixels no artboard covers, as disjoint rectangles in vertical strips between the boards'
// edges (top to bottom in each strip, strips left to right); boards are clipped to the document first.
// `out` is cleared and keeps its storage. Edges are 64-bit, so boards at the ends of the 32-bit range
// neither overflow nor meet.
struct DocRect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const DocRect&, const DocRect&) = default;
};
void pasteboard_doc_rects(const doc::Document& document, std::vector<DocRect>& out);
// The same on screen: each rectangle spanned by its two converted corners.
void pasteboard_rects(const doc::Document& document, const CanvasMapping& map, std::vector<CanvasRect>& out);

// One board's outline: its screen rectangle, its name and whether it holds the active layer.
struct ArtboardOutline {
  CanvasRect rect;
  std::string_view name;  // valid while the document lives
  bool active = false;
};
// The boards of the active document in layer order; none without one.
void artboard_outlines(const AppState& state, const CanvasMapping& map, std::vector<ArtboardOutline>& out);
// Paints the outlines (1 point outside each edge: the accent colour for the active board, black at
// alpha 90 for the others) and the names at 11 points, bottom-left at 4 points above the board's corner.
void paint_artboard_outlines(ImDrawList* painter, const std::vector<ArtboardOutline>& outlines);

}  // namespace qv::ui
