// The geometry of one document canvas: where a document pixel lands on screen and back (with the
// horizontal flip and the non-square pixel display), how a view keeps up with its document (size changes, the pending fit, the
// overscroll clamp), the zoom ladder of the zoom commands, wheel zoom about the pointer, the visible
// document rectangle and the reduced sizes the canvas composites large documents at. Pure functions
// of plain values, so the frame, the view commands, the benchmarks and the tests share them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "geom/geom.hpp"
#include "ui/state/view_records.hpp"

namespace qv::ui {

inline constexpr float kRulerBand = 16.0f;
inline constexpr float kFitMargin = 40.0f;
inline constexpr float kFitMinCanvasWidth = 50.0f;
inline constexpr float kFitZoomMin = 0.01f, kFitZoomMax = 1.0f;
inline constexpr float kWheelZoomMin = 0.01f, kWheelZoomMax = 64.0f;

// The ratio of a View › Pixel Aspect Ratio preset ("square", "d1DvNtsc", …); nothing for another name.
std::optional<float> pixel_aspect_preset(std::string_view preset);
// The ratio of a preset, 1 for a name that is no preset.
float pixel_aspect_ratio_value(std::string_view preset);
// How much wider than tall the canvas draws one document pixel: the current choice's ratio (a preset's,
// or the one written into "custom:{ratio}:{name}") while the correction is on, else 1. A custom ratio
// that does not read, or lies outside 0.1 … 10, shows square pixels.
float canvas_pixel_aspect(const MenuChoiceState& view_menu);

// The mapping of one frame: the canvas rectangle after the ruler inset, the view, the flip flag and
// the pixel aspect (screen points per document pixel across are zoom × pixel_aspect, down zoom).
struct CanvasMapping {
  CanvasRect rect;
  float zoom = 1;
  std::pair<float, float> center{0, 0};
  bool flip = false;
  float pixel_aspect = 1;

  static CanvasMapping of(const CanvasRect& rect, const CanvasView& view, bool flip, float pixel_aspect = 1) {
    return {rect, view.zoom, view.center, flip, pixel_aspect};
  }
  // Screen points per document pixel across (zoom × a positive finite pixel aspect, else zoom).
  double zoom_x() const;
  std::array<double, 2> doc_to_screen(double dx, double dy) const;
  std::array<double, 2> screen_to_doc(double x, double y) const;
  // The document's bounds on screen (left < right even when flipped).
  CanvasRect image_rect(uint32_t width, uint32_t height) const;
  // The document pixels the canvas rectangle shows: floors and ceilings of its corners in document
  // space, each held within ±1e9 before it becomes an integer, so a NaN or far view cannot overflow.
  geom::Rect visible_doc_rect() const;
};

// The view as a frame draws it: where one document pixel spans a whole number of device pixels on both
// axes (100 %, 200 %, … at any interface scale), the centre moved by less than a device pixel so that
// document pixel edges lie on device pixel edges and every device pixel shows one document pixel, not
// a blend of two (a centred document of odd size would otherwise sit half a pixel off); any other view
// as it is. Each device pixel then shows the document pixel its centre maps to.
CanvasView view_on_device_pixels(const CanvasView& view, const CanvasRect& rect, bool flip,
                                 float pixel_aspect, float pixels_per_point);

// The canvas rectangle a frame draws in: the host rectangle, less the ruler bands on the interactive
// canvas while rulers show.
CanvasRect canvas_draw_rect(const CanvasRect& host, bool interactive, bool rulers_shown);

// The overscroll clamp, axis by axis: a document no larger than the visible span (or a centre that is
// not finite) is centred, a larger one is held so its edge cannot pass the canvas edge. Inputs that are
// zero, negative or not finite leave the axis alone. True when an axis moved by more than 0.001.
// The document's width counts `pixel_aspect` points per pixel at zoom 1.
bool clamp_view_center(CanvasView& view, float canvas_width, float canvas_height, float pixel_aspect = 1);

// The start of every frame's view upkeep: a changed document size (recentred unless the view never saw
// the document), the pending fit (once the canvas is wider than 50 points) and, without overscroll,
// the clamp. True when the clamp moved the centre, so the frame asks for a repaint.
// The fit and the clamp see the document as wide as the pixel aspect draws it.
bool update_view(CanvasView& view, uint32_t doc_width, uint32_t doc_height, float canvas_width, float canvas_height,
                 bool overscroll, float pixel_aspect = 1);

enum class DragPhase : uint8_t { None, Started, Dragging, Released };

enum class ZoomDirection : uint8_t { In, Out };
// The next value on the zoom ladder (0.01 … 32), past a 0.1 % nudge so a zoom on a rung moves on.
float next_zoom_step(float zoom, ZoomDirection direction);

// Zoom by `factor` about a screen point, keeping the document point under it in place; the zoom is held
// within 0.01 … 64. A factor that is not a positive finite number changes nothing.
void zoom_view_about(CanvasView& view, const CanvasRect& rect, bool flip, float factor, std::array<float, 2> pointer,
                     float pixel_aspect = 1);
// Pan by a wheel or scroll delta in points (the picture follows the delta).
void pan_view(CanvasView& view, bool flip, std::array<float, 2> delta, float pixel_aspect = 1);

// The frame's scroll input: the last wheel event's modifiers (none without a wheel event this frame),
// the toolkit's pinch or zoom factor (1 when none) and its smooth scroll delta.
struct WheelInput {
  std::optional<bool> event_alt_only;  // Alt held with neither Ctrl nor the command key
  float zoom_factor = 1;
  float dx = 0, dy = 0;
  float points_per_line = 40;
};
struct WheelAction {
  enum class Kind : uint8_t { None, Zoom, Pan } kind = Kind::None;
  double factor = 1;
  float dx = 0, dy = 0;
  friend bool operator==(const WheelAction&, const WheelAction&) = default;
};
// Applies a zoom about the pointer (when known) or a pan.
void apply_wheel_action(CanvasView& view, const CanvasRect& rect, bool flip, const WheelAction& action,
                        std::optional<std::array<float, 2>> pointer, float pixel_aspect = 1);

// Preview proxies and large-document factors.
// 1 up to 5,000,000 pixels, else ceil(sqrt(N / 2,500,000)), at least 2.
uint32_t proxy_factor(uint64_t width, uint64_t height);
// The CPU texture's reduction: ceil(longer side / 4096), at least 1.
inline constexpr uint32_t kCanvasTextureMaxSide = 4096;
uint32_t canvas_texture_factor(uint32_t width, uint32_t height);
// floor(side / factor), at least 1.
std::pair<uint32_t, uint32_t> canvas_texture_size(uint32_t width, uint32_t height);

}  // namespace qv::ui
