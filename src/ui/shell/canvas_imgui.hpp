// The canvas drawn with the toolkit: the central area (tab strip, one canvas or arranged canvases,
// the extra document windows) and one document's canvas into a painter: backdrop, shadow, the
// transparency grid, the CPU texture, grid, guides and the rulers with their guide drags.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_state.hpp"

struct ImDrawList;

namespace qv::ui {

struct AppState;

// A small box that follows the pointer while a marquee or shape is dragged: two rows of a label and a
// value ("W:", "120 px"), on the tooltip layer at the anchor plus (16, 18) points, under the id.
void pointer_readout_box(std::string_view id, std::array<float, 2> anchor, std::array<std::string_view, 2> labels,
                         const std::array<std::string, 2>& values);

// A caption label in the palette's secondary text colour: the theme's colon added, then translated.
void caption_with_colon(std::string_view english);

// The area between the window's panels, once per frame.
void draw_central_area(AppState& state, CanvasTextureStore& store, const CanvasRect& area);
// One canvas into `dl`; the interactive one has rulers and writes its view back. `pointer_free` says
// that no window of the interface is under the pointer. Returns the view after the frame.
CanvasView draw_document_canvas(AppState& state, CanvasTextureStore& store, size_t index, const CanvasRect& host,
                               CanvasView view, bool interactive, ImDrawList* dl, bool pointer_free);
// The body of a detached document window: its document's canvas over the window's whole body, not as
// the active document, drawn from a copy of the window's own view; the view the canvas returns is kept
// in the window's record, so its zoom and pan last from frame to frame and the main area's do not move.
// Nothing while the window's document is not open.
void detached_document_body(AppState& state, CanvasTextureStore& store, DocumentWindow& window);
// The active canvas of the main window in `host`, on the background painter.
void draw_document_canvas(AppState& state, CanvasTextureStore& store, size_t index, const CanvasRect& host);

}  // namespace qv::ui
