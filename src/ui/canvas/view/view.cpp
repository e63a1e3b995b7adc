/*
 * Converts between document pixels and screen points, and fits, zooms, pans and clamps the view. A
 * view is the document point shown at the canvas centre plus a zoom; a flip mirrors x about that
 * centre, and the pixel aspect stretches x alone. Drawing and pointer handling agree only when
 * they are given the same rectangle, flip and aspect. `update_view` records the document size,
 * without which clamping does nothing. The functions at the end choose how far large images are
 * reduced.
 */
#include "ui/canvas/view/view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/numeric.hpp"

namespace qv::ui {

namespace {

// Rejects NaN, infinity, zero and negatives, which makes it the guard in front of divisions by
// zoom or aspect.
bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

// The ladder ends at 3200 %; only the wheel and pinch reach 6400 %.
constexpr std::array<float, 22> kZoomLadder{0.01f, 0.02f, 0.03f, 0.05f, 0.0667f, 0.1f, 0.125f, 0.1667f,
                                            0.25f, 0.333f, 0.5f,  0.6667f, 1.0f, 2.0f, 3.0f,   4.0f,
                                            5.0f,  6.0f,  8.0f,  12.0f,   16.0f, 32.0f};

constexpr std::array<std::pair<std::string_view, float>, 8> kAspectPresets = {{{"square", 1.0f},
                                                                               {"d1DvNtsc", 0.91f},
                                                                               {"d1DvPal", 1.09f},
                                                                               {"d1DvNtscWidescreen", 1.21f},
                                                                               {"hdv1080", 1.33f},
                                                                               {"d1DvPalWidescreen", 1.46f},
                                                                               {"dvcproHd1080", 1.5f},
                                                                               {"anamorphic2To1", 2.0f}}};

// A pixel aspect the mapping can divide by: anything else draws square pixels.
double usable_aspect(float a) { return positive_finite(a) ? a : 1.0; }

// Held within ±1e9 document pixels first, so a far view stays far instead of meeting the type's edge.
int32_t clamped_floor(double v) { return base::saturate_cast<int32_t>(std::floor(std::clamp(v, -1e9, 1e9))); }
int32_t clamped_ceil(double v) { return base::saturate_cast<int32_t>(std::ceil(std::clamp(v, -1e9, 1e9))); }

}  // namespace

std::optional<float> pixel_aspect_preset(std::string_view preset) {
  for (const auto& [name, ratio] : kAspectPresets)
    if (name == preset) return ratio;
  return std::nullopt;
}

float pixel_aspect_ratio_value(std::string_view preset) { return pixel_aspect_preset(preset).value_or(1.0f); }

float canvas_pixel_aspect(const MenuChoiceState& v) {
  if (!v.pixel_aspect_ratio_correction) return 1.0f;
  std::string_view choice = v.pixel_aspect_ratio;
  if (!choice.starts_with("custom:")) return pixel_aspect_ratio_value(choice);
  // Drops the seven characters of "custom:". From "custom:1.5:Film" the parser then reads 1.5 and
  // stops at the second colon; text without a number or without that colon falls back to 1.
  choice.remove_prefix(7);
  float ratio = 1.0f;
  const auto read = std::from_chars(choice.data(), choice.data() + choice.size(), ratio);
  // The ratios the custom command saves: 0.1 … 10, written as the number, a colon and the name.
  if (read.ec != std::errc() || read.ptr == choice.data() + choice.size() || *read.ptr != ':') return 1.0f;
  // `from_chars` also accepts "nan" and "inf"; both fail this range test and give 1.
  return ratio >= 0.1f && ratio <= 10.0f ? ratio : 1.0f;
}

double CanvasMapping::zoom_x() const { return zoom * usable_aspect(pixel_aspect); }

// With the canvas centre at x 400, a view centre of 100, zoom 2 and square pixels, document x 110
// lands at 420, or at 380 when flipped.
std::array<double, 2> CanvasMapping::doc_to_screen(double dx, double dy) const {
  const auto c = rect.center();
  const double s = flip ? -1.0 : 1.0;
  return {c[0] + s * (dx - center.first) * zoom_x(), c[1] + (dy - center.second) * zoom};
}

// The exact inverse of `doc_to_screen`: a sign of 1 or -1 undoes itself, so it multiplies here
// too. The zoom must not be 0.
std::array<double, 2> CanvasMapping::screen_to_doc(double x, double y) const {
  const auto c = rect.center();
  const double s = flip ? -1.0 : 1.0;
  return {s * (x - c[0]) / zoom_x() + center.first, (y - c[1]) / zoom + center.second};
}

CanvasRect CanvasMapping::image_rect(uint32_t width, uint32_t height) const {
  const auto a = doc_to_screen(0, 0);
  // A flip swaps the left and right corners, so the edges are sorted before they form a rectangle.
  const auto b = doc_to_screen(width, height);
  return {static_cast<float>(std::min(a[0], b[0])), static_cast<float>(std::min(a[1], b[1])),
          static_cast<float>(std::max(a[0], b[0])), static_cast<float>(std::max(a[1], b[1]))};
}

geom::Rect CanvasMapping::visible_doc_rect() const {
  const auto a = screen_to_doc(rect.left, rect.top);
  const auto b = screen_to_doc(rect.right, rect.bottom);
  return {clamped_floor(std::min(a[0], b[0])), clamped_floor(std::min(a[1], b[1])),
          clamped_ceil(std::max(a[0], b[0])), clamped_ceil(std::max(a[1], b[1]))};
}

// Nudges the centre by less than a device pixel so that document pixel edges fall on device pixel
// edges. This works only when a document pixel covers a whole number of device pixels on both
// axes; otherwise the view comes back unchanged.
CanvasView view_on_device_pixels(const CanvasView& view, const CanvasRect& rect, bool flip,
                                 float pixel_aspect, float pixels_per_point) {
  const CanvasMapping map = CanvasMapping::of(rect, view, flip, pixel_aspect);
  const double ppp = pixels_per_point, step_x = map.zoom_x() * ppp, step_y = double(view.zoom) * ppp;
  // Allows for rounding in the product: a step of 2.0005 counts as whole, 2.01 does not.
  const auto whole = [](double step) { return step > 0.999 && std::fabs(step - std::round(step)) < 1e-3; };
  if (!std::isfinite(ppp) || !whole(step_x) || !whole(step_y)) return view;
  // Aligning this one corner is enough, because whole steps carry every other pixel edge along
  // with it.
  const auto origin = map.doc_to_screen(0, 0);
  if (!std::isfinite(origin[0]) || !std::isfinite(origin[1])) return view;
  // The device pixel whose centre lies in document pixel 0 starts it: ceil(d - 1/2) keeps the pixel the
  // pointer names where the frame shows it.
  const auto shift = [ppp](double points) { return (std::ceil(points * ppp - 0.5) - points * ppp) / ppp; };
  CanvasView out = view;
  const double s = flip ? -1.0 : 1.0;
  // Raising the centre moves the image back, hence the minus sign. At one pixel per point, an
  // origin at 10.3 shifts by -0.3 to 10, and the centre grows by 0.3 over the zoom. A flip
  // reverses the direction.
  out.center.first = static_cast<float>(view.center.first - s * shift(origin[0]) / map.zoom_x());
  out.center.second = static_cast<float>(view.center.second - shift(origin[1]) / view.zoom);
  return out;
}

CanvasRect canvas_draw_rect(const CanvasRect& host, bool interactive, bool rulers_shown) {
  CanvasRect r = host;
  if (interactive && rulers_shown) {
    // Limited to the far edges, so a host smaller than the ruler band gives an empty rectangle and
    // not an inverted one.
    r.left = std::min(r.left + kRulerBand, r.right);
    r.top = std::min(r.top + kRulerBand, r.bottom);
  }
  return r;
}

// Returns true only if the centre was changed. A zero document size means there is nothing to
// clamp against.
bool clamp_view_center(CanvasView& view, float canvas_width, float canvas_height, float pixel_aspect) {
  if (view.doc_size.first == 0 || view.doc_size.second == 0) return false;
  auto axis = [&](float extent, uint32_t doc_extent, float centre, double stretch) {
    const double d = doc_extent;
    if (!positive_finite(extent) || !positive_finite(view.zoom)) return centre;
    // Half the visible extent in document pixels: 800 points at zoom 2 show 400, so h is 200. A
    // 1000-pixel document then holds the centre within 200 to 800, and a 300-pixel one is centred
    // at 150.
    const double h = static_cast<double>(extent) / (view.zoom * stretch) / 2.0;
    if (d <= 2.0 * h || !std::isfinite(centre)) return static_cast<float>(d * 0.5);
    return static_cast<float>(std::clamp(static_cast<double>(centre), h, d - h));
  };
  const float x = axis(canvas_width, view.doc_size.first, view.center.first, usable_aspect(pixel_aspect));
  const float y = axis(canvas_height, view.doc_size.second, view.center.second, 1.0);
  // A centre that was not finite always counts as moved; otherwise a still view must not ask for
  // frames forever because of a rounding step.
  auto moved = [](float a, float b) { return !std::isfinite(a) || std::abs(a - b) > 0.001f; };
  if (!moved(view.center.first, x) && !moved(view.center.second, y)) return false;
  view.center = {x, y};
  return true;
}

// The order matters: a new document size recentres the view, a pending fit then replaces both zoom
// and centre, and clamping comes last so that it works on the final values.
bool update_view(CanvasView& view, uint32_t w, uint32_t h, float canvas_width, float canvas_height, bool overscroll,
                 float pixel_aspect) {
  if (view.doc_size != std::pair<uint32_t, uint32_t>{w, h}) {
    // A size of 0 × 0 means none was recorded yet, so a centre set before the first call is kept.
    if (view.doc_size != std::pair<uint32_t, uint32_t>{0, 0}) view.center = {w * 0.5f, h * 0.5f};
    view.doc_size = {w, h};
  }
  // On a canvas that is too narrow the fit stays pending and is tried again on a later call.
  if (view.fit_pending && canvas_width > kFitMinCanvasWidth) {
    const float qx = (canvas_width - kFitMargin) / static_cast<float>(w * usable_aspect(pixel_aspect));
    const float qy = (canvas_height - kFitMargin) / static_cast<float>(h);
    // The smaller ratio lets both sides fit: 0.5 and 0.8 give 0.5. NaN, as from 0/0, is sorted out
    // by hand because `std::min` and `std::clamp` do not filter it.
    float z = std::isnan(qx) ? qy : (std::isnan(qy) ? qx : std::min(qx, qy));
    view.zoom = std::isnan(z) ? 1.0f : std::clamp(z, kFitZoomMin, kFitZoomMax);
    view.center = {w * 0.5f, h * 0.5f};
    view.fit_pending = false;
  }
  if (overscroll) return false;
  return clamp_view_center(view, canvas_width, canvas_height, pixel_aspect);
}

float next_zoom_step(float zoom, ZoomDirection direction) {
  if (direction == ZoomDirection::In) {
    // The 0.1 % nudge skips a step the zoom already sits on but for rounding: from 0.9995, zooming
    // in goes to 2 and not to 1.
    const float nudged = zoom * 1.001f;
    for (float step : kZoomLadder)
      if (step > nudged) return step;
    return kZoomLadder.back();
  }
  const float nudged = zoom * 0.999f;
  for (auto it = kZoomLadder.rbegin(); it != kZoomLadder.rend(); ++it)
    if (*it < nudged) return *it;
  return kZoomLadder.front();
}

// Keeps the document point under the pointer in place. With the pointer 100 points right of the
// centre, going from zoom 1 to 2 moves the centre by 100 - 50 = 50, and the remaining 50 pixels
// again span 100 points.
void zoom_view_about(CanvasView& view, const CanvasRect& rect, bool flip, float factor, std::array<float, 2> pointer,
                     float pixel_aspect) {
  if (!positive_finite(factor) || !positive_finite(view.zoom)) return;
  const float z = view.zoom;
  // Limited before the centre is worked out, so a zoom already at its limit does not drift
  // sideways.
  const float z2 = std::clamp(factor * z, kWheelZoomMin, kWheelZoomMax);
  const auto c = rect.center();
  const float s = flip ? -1.0f : 1.0f;
  const auto a = static_cast<float>(usable_aspect(pixel_aspect));
  const float dx = pointer[0] - c[0], dy = pointer[1] - c[1];
  view.center.first += s * dx / (z * a) - s * dx / (z2 * a);
  view.center.second += dy / z - dy / z2;
  view.zoom = z2;
}

// The image follows the delta, so the centre goes the other way: 10 points at zoom 2 lower it by
// 5.
void pan_view(CanvasView& view, bool flip, std::array<float, 2> delta, float pixel_aspect) {
  if (!positive_finite(view.zoom)) return;
  const float s = flip ? -1.0f : 1.0f;
  view.center.first -= s * delta[0] / (view.zoom * static_cast<float>(usable_aspect(pixel_aspect)));
  view.center.second -= delta[1] / view.zoom;
}

void apply_wheel_action(CanvasView& view, const CanvasRect& rect, bool flip, const WheelAction& action,
                        std::optional<std::array<float, 2>> pointer, float pixel_aspect) {
  switch (action.kind) {
    case WheelAction::Kind::None: return;
    case WheelAction::Kind::Zoom:
      // Without a pointer position there is no point to hold still, and the zoom is dropped.
      if (pointer) zoom_view_about(view, rect, flip, static_cast<float>(action.factor), *pointer, pixel_aspect);
      return;
    case WheelAction::Kind::Pan: pan_view(view, flip, {action.dx, action.dy}, pixel_aspect); return;
  }
}

uint32_t proxy_factor(uint64_t width, uint64_t height) {
  const double n = static_cast<double>(width) * static_cast<double>(height);
  if (n <= 5'000'000.0) return 1;
  // Rounding up keeps the reduced image to about 2.5 million pixels at most: 6000 × 4000 gives the
  // root of 9.6, so factor 4 and 1.5 million.
  return std::max<uint32_t>(2, static_cast<uint32_t>(std::ceil(std::sqrt(n / 2'500'000.0))));
}

uint32_t canvas_texture_factor(uint32_t width, uint32_t height) {
  const uint32_t side = std::max(width, height);
  // Division rounded up: one pixel over the maximum side already gives 2. The 64-bit sum cannot
  // wrap for sides near the 32-bit limit, and a side of 0 gives 1.
  return static_cast<uint32_t>(std::max<uint64_t>(1, (uint64_t{side} + kCanvasTextureMaxSide - 1) / kCanvasTextureMaxSide));
}

std::pair<uint32_t, uint32_t> canvas_texture_size(uint32_t width, uint32_t height) {
  const uint32_t f = canvas_texture_factor(width, height);
  // Division rounds down, so a very thin image could lose a whole side; each side keeps at least
  // one pixel.
  return {std::max<uint32_t>(1, width / f), std::max<uint32_t>(1, height / f)};
}

}  // namespace qv::ui
