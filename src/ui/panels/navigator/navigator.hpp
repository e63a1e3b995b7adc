// The Navigator panel: a small picture of the active document with the visible part outlined; a click
// or drag on it moves the view there, a row of zoom presets, and a slider sets the zoom on a
// logarithmic scale. With the CPU
// canvas the picture is the canvas's own texture; with the GPU canvas it is a reduced composite of its
// own, made again only when what the canvas shows changed and never during a Move drag, on a thread of
// its own while the panel draws the last one. A large proxy-safe page is composited from its reduced
// copy (kept between pictures, so an edit re-samples only its tiles), never at full resolution.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/canvas/render/texture.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;
struct CanvasView;

inline constexpr uint32_t kNavigatorPreviewEdge = 512;
// The least height of the picture's box: a group squeezed to its least still shows the page and the
// view's box above the zoom rows.
inline constexpr float kNavigatorLeastBoxHeight = 32;
// The zoom slider's least length beside the presets, in a group wide enough to hold both in a row.
inline constexpr float kNavigatorSliderLeast = 120;
// log2 of the zoom: about 1 % to 3200 %.
inline constexpr ValueRange kNavigatorZoomRange{-6.64f, 5.0f};

// The slot's picture for the Navigator and its scale (texture pixels per document pixel); none for an
// index beyond the slots or an empty slot, and none while the first picture of the page is being made.
std::optional<CpuCanvasTexture> navigator_thumbnail(AppState& state, CanvasTextureStore& store, size_t index);

// Where the document's picture sits in the box: as large as fits 8 points inside each side, keeping the
// page's aspect, centred; a height of 0 counts as 1.
struct NavigatorLayout {
  RectF image;
  float scale = 1;  // box points per document pixel
};
NavigatorLayout navigator_layout(RectF box, uint32_t doc_width, uint32_t doc_height);
// The document point under the pointer, kept on the document.
std::array<float, 2> navigator_point(const NavigatorLayout& layout, float x, float y, uint32_t doc_width,
                                     uint32_t doc_height);
// The part the canvas shows, in box points, kept 1 point inside the picture.
RectF navigator_view_rect(const NavigatorLayout& layout, float zoom, std::array<float, 2> center, RectF canvas);
float navigator_slider_value(float zoom);

// Whether a preset's button shows selected: the zoom within 0.001 of the preset's.
bool zoom_preset_selected(float zoom, float preset);
// "200%", "100%" and "Fit" ("qv-navigator-zoom.200", ".100", ".fit"), selected as the view `shown`
// (copied before the row is drawn) stands. A preset sets the active view's zoom and cancels a pending
// fit; Fit asks the canvas to fit the document on its next frame and leaves the zoom.
void zoom_preset_buttons(const CanvasView& shown, std::vector<CanvasView>& views, size_t active);
// The caption "Zoom" and then the buttons in one row.
void navigator_zoom_row(const CanvasView& shown, std::vector<CanvasView>& views, size_t active);

// The panel body in the current window: the picture's box takes the room the rows under it leave, so
// the zoom rows show at any height the group has above its least. The port finds the picture as
// "qv-navigator-picture", the view's box as "qv-navigator-view" and the rows as "qv-navigator-zoom-row".
void navigator_panel(AppState& state, CanvasTextureStore& store);

}  // namespace qv::ui
