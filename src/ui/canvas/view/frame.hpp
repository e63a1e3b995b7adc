// One canvas frame without the toolkit: the views kept in step with the open documents, the zoom
// commands of the View menu, and the plan of what a canvas draws (backdrop, shadow, transparency grid,
// the document's CPU texture over its image rectangle, mirrored or not) together with the view the
// frame leaves behind. The window's painter draws the plan; tests and benchmarks read it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "prefs/preferences.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/canvas/view/view.hpp"

namespace qv::ui {

struct AppState;

// Drops what the canvas keeps for documents no longer open: their textures, their extra windows and
// their History Brush sources.
// Part of every view synchronisation.
void forget_closed_documents(AppState& state);

// "view.zoomIn", "view.zoomOut", "view.fitOnScreen" and "view.actualPixels" on the active document's
// view; the answer is the new zoom (a fit answers once the canvas has fitted, so null).
base::expected<nlohmann::json, std::string> run_view_zoom_command(AppState& state, std::string_view id);

using Rgb8 = std::array<uint8_t, 3>;
// The two colours of the transparency grid; a custom colour that does not read falls back to white
// and (204, 204, 204).
std::pair<Rgb8, Rgb8> transparency_grid_colors(const prefs::TransparencyAndGamut& prefs);
// Points per grid cell: none for "none" (transparent areas show white).
std::optional<float> transparency_grid_cell(prefs::GridSize size);
// The fill under the document: none for "default", which shows the theme's dot tile (one repeat every
// 22 points from the canvas's top-left corner) over the panel's own fill; else the chosen colour.
std::optional<Rgb8> canvas_backdrop_fill(const prefs::Interface& prefs);

// What the pointer and wheel did over the canvas in this frame.
struct CanvasPointerInput {
  std::optional<std::array<float, 2>> pointer;  // screen position, when known
  bool over_canvas = false;
  WheelInput wheel;
};

struct CanvasFramePlan {
  CanvasRect rect;   // after the ruler inset
  CanvasRect image;  // the document's bounds on screen
  std::optional<Rgb8> backdrop;  // none: the dot tile
  bool shadow = false;
  bool border_line = false;
  std::optional<std::pair<Rgb8, Rgb8>> grid;  // none: transparent areas are white
  float grid_cell = 16;
  std::optional<CpuCanvasTexture> texture;
  bool gpu = false;      // the GPU canvas draws the document (no CPU texture)
  // The GPU canvas draws a reduced preview in place of the document's own tiles.
  std::optional<CanvasViewCallback> gpu_preview;
  // The channel view's picture over the document (CPU and GPU canvas alike), at its document rectangle.
  std::optional<ChannelViewTexture> channel_view;
  bool flipped = false;  // draw the texture with u from 1 to 0
  float pixel_aspect = 1;  // screen width of a document pixel over its height (View › Pixel Aspect Ratio)
  // View › Pattern Preview: the document's copies around it that reach into the canvas (up to the
  // eight neighbours), drawn like the document itself; tools and overlays still map to the centre copy.
  std::vector<CanvasRect> pattern_copies;
  bool nearest = false;  // View › Pixel Art Preview: nearest-neighbour sampling at every zoom
  bool repaint = false;  // the view moved by itself; draw another frame
  CanvasView drawn_view;  // the view this frame is drawn with (after upkeep, before the wheel)
  CanvasView view;        // the view after this frame
};

// The screen rectangles of the eight copies around a w × h document, as `map` draws them, that reach
// into its canvas rectangle (left to right, then top to bottom).
std::vector<CanvasRect> pattern_copy_rects(const CanvasMapping& map, uint32_t width, uint32_t height);

// One frame of document `index` (below the slot count) in `host`: view upkeep, the CPU texture, then
// the wheel. The interactive canvas (the central area's) writes the view back and records the
// pointer's document position; a passive one leaves the application state's views alone.
// `pixels_per_point`: the window's device pixels per point.
CanvasFramePlan plan_canvas_frame(AppState& state, CanvasTextureStore& store, size_t index, const CanvasRect& host,
                                  CanvasView view, bool interactive, const CanvasPointerInput& input,
                                  float pixels_per_point = 1);

// Brings the per-document interface state back in line with the engine's slots: a view per document,
// kept with its document (by id) when documents are closed or reordered, new ones fitting on their
// first frame; the mask-target flags; then `after_document_sync`. Never fails, never changes documents.
void sync_document_views(AppState& state);

// The active document's point under a window point, as the canvas maps it: its rectangle less the
// ruler bands while rulers show, the view's zoom and centre, the horizontal flip and the pixel aspect. Unrounded; nothing
// outside the canvas or without an active document and its view. Every screen-to-document question of
// the interface (drops, eyedroppers) goes through here, so they agree with what the canvas draws.
std::optional<std::array<double, 2>> canvas_document_point(const AppState& state, float x, float y);

}  // namespace qv::ui
