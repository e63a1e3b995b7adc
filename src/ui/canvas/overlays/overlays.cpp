/*
 * Turns the canvas mapping and tool state into plain screen geometry and small decision records;
 * it draws nothing and keeps no state between calls. Document positions go through the
 * CanvasMapping to screen points, and results that do not apply come back empty. For the selection
 * outline, the cell size sets the tile size of the window, and cell and window are then mixed with
 * the selection's fingerprint into one key. The cursor is settled by a chain of cases in which the
 * first match wins.
 */
#include "ui/canvas/overlays/overlays.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "compose/content.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "ui/toolkit/thumbnails.hpp"

namespace qv::ui {

namespace {

// Tests a range of the enum's numeric order, so a tool added or moved between these two
// enumerators also changes which tools get the brush tip cursor.
bool is_retouch_tool(Tool t) {
  const auto i = static_cast<uint8_t>(t);
  return i >= static_cast<uint8_t>(Tool::SpotHealing) && i <= static_cast<uint8_t>(Tool::QuickSelection);
}

// The tools whose cursor is the brush tip (Brush and Pencil only without the Alt of the eyedropper).
bool tip_tool(Tool t) { return t == Tool::Eraser || t == Tool::BackgroundEraser || is_retouch_tool(t); }

}  // namespace

std::optional<PixelGridLines> pixel_grid_lines(const CanvasMapping& map, const CanvasRect& image,
                                               const CanvasRect& canvas) {
  // Written as a negated comparison so that a NaN zoom fails it too; the second test turns away
  // infinity.
  if (!(map.zoom >= kPixelGridMinZoom) || !std::isfinite(map.zoom)) return std::nullopt;
  PixelGridLines g;
  // Rectangles that do not meet give a right edge at or before the left one, or the same
  // vertically, which the next test catches.
  g.clip = {std::max(image.left, canvas.left), std::max(image.top, canvas.top), std::min(image.right, canvas.right),
            std::min(image.bottom, canvas.bottom)};
  if (!(g.clip.right > g.clip.left && g.clip.bottom > g.clip.top)) return std::nullopt;
  // In a mirrored view the left screen edge has the larger document x, hence the min and max
  // below.
  const auto a = map.screen_to_doc(g.clip.left, g.clip.top), b = map.screen_to_doc(g.clip.right, g.clip.bottom);
  // The clip is at most a few thousand points across and the zoom at least 12, so a few hundred lines.
  const double x0 = std::floor(std::min(a[0], b[0])), x1 = std::ceil(std::max(a[0], b[0]));
  const double y0 = std::floor(std::min(a[1], b[1])), y1 = std::ceil(std::max(a[1], b[1]));
  // The range was rounded outward: a clip from document x 3.4 to 6.2 yields lines at 3, 4, 5, 6
  // and 7. The outer two fall outside the clip, so drawing has to be limited to g.clip.
  for (double x = x0; x <= x1; ++x) g.xs.push_back(static_cast<float>(map.doc_to_screen(x, 0)[0]));
  for (double y = y0; y <= y1; ++y) g.ys.push_back(static_cast<float>(map.doc_to_screen(0, y)[1]));
  return g;
}

uint32_t outline_step(float zoom) {
  // NaN counts as zoom 1, and the floor of 0.001 keeps zero and negative zooms from breaking the
  // division and the logarithm.
  const double inv = 1.0 / std::max(std::isnan(zoom) ? 1.0 : static_cast<double>(zoom), 0.001);
  // Zoom 0.3 gives 1 / 0.3 = 3.33, log2 1.74 and exponent 1, so cells of 2 pixels. From zoom 1 up
  // the logarithm is zero or negative and the cell stays 1.
  const double e = std::clamp(std::floor(std::log2(inv)), 0.0, 6.0);
  return uint32_t{1} << static_cast<uint32_t>(e);
}

geom::Rect outline_window(const CanvasMapping& map, uint32_t step) {
  // The tile side in document pixels; a step of 0 is raised to 1 so the divisions below never
  // divide by zero.
  const int64_t t = int64_t{256} * std::max<uint32_t>(step, 1);
  const geom::Rect v = map.visible_doc_rect();  // held within ±1e9, so the tile arithmetic cannot overflow
  // Integer division rounds toward zero, which would put -1 in tile 0; the negative branch rounds
  // down instead, so with t = 512 both -1 and -512 land in tile -1.
  auto floor_div = [&](int64_t a) { return a >= 0 ? a / t : -((-a + t - 1) / t); };
  auto clamp32 = [](int64_t a) { return static_cast<int32_t>(std::clamp<int64_t>(a, INT32_MIN, INT32_MAX)); };
  // The far edges add 2 tiles, one to reach the end of the last visible tile and one as margin.
  // With step 2 (t = 512), visible x from 700 to 1500 lies in tiles 1 and 2, and the window runs
  // from 0 to 2048.
  return {clamp32(t * (floor_div(v.x0) - 1)), clamp32(t * (floor_div(v.y0) - 1)), clamp32(t * (floor_div(v.x1) + 2)),
          clamp32(t * (floor_div(v.y1) + 2))};
}

uint64_t outline_key(const raster::Surface& selection, uint64_t document, uint32_t step, const geom::Rect& w) {
  constexpr uint64_t kPrime = 0x100000001b3ull;
  uint64_t h = compose::surface_fingerprint(selection);
  // The casts to 32 bits stop a negative coordinate from spreading its sign into the upper half of
  // the 64-bit value.
  const uint64_t parts[] = {std::rotl(document, 17), step, static_cast<uint32_t>(w.x0), static_cast<uint32_t>(w.y0),
                            static_cast<uint32_t>(w.x1), static_cast<uint32_t>(w.y1)};
  // The multiplication after each xor makes the order count, so swapping two coordinates does not
  // simply cancel out.
  for (const uint64_t v : parts) h = (h ^ v) * kPrime;
  return h;
}

std::optional<CanvasRect> layer_edges_rect(const engine::DocumentSlot& slot, const CanvasMapping& map) {
  if (!slot.document || !slot.active_layer_id) return std::nullopt;
  const doc::Layer* layer = doc::find_layer(*slot.document, *slot.active_layer_id);
  const raster::Surface* pixels = layer ? thumbnail_surface(*layer) : nullptr;  // the same pixels
  if (!pixels) return std::nullopt;
  const geom::Rect b = compose::nonzero_bounds(*pixels);
  // A layer whose pixels are all zero has no edges to show.
  if (b.empty()) return std::nullopt;
  // Opposite corners may change sides in a mirrored view, so they are sorted into left, top, right
  // and bottom.
  const auto p = map.doc_to_screen(b.x0, b.y0), q = map.doc_to_screen(b.x1, b.y1);
  return CanvasRect{static_cast<float>(std::min(p[0], q[0])), static_cast<float>(std::min(p[1], q[1])),
                    static_cast<float>(std::max(p[0], q[0])), static_cast<float>(std::max(p[1], q[1]))};
}

CropBoxOverlay crop_box_overlay(const CanvasRect& r, const CanvasRect& c) {
  CropBoxOverlay o;
  o.box = r;
  // Edges are held within the clip, so a box wholly above it collapses to its top: the bottom band
  // then covers the full clip and the other three are empty.
  const float top = std::clamp(r.top, c.top, c.bottom), bottom = std::clamp(r.bottom, c.top, c.bottom);
  // The top and bottom bands span the full width and the side bands fill only the height between
  // them, so no area is shaded twice.
  o.shade = {CanvasRect{c.left, c.top, c.right, top}, CanvasRect{c.left, bottom, c.right, c.bottom},
             CanvasRect{c.left, top, std::clamp(r.left, c.left, c.right), bottom},
             CanvasRect{std::clamp(r.right, c.left, c.right), top, c.right, bottom}};
  const float w = r.width(), h = r.height();
  for (int k = 1; k <= 2; ++k) {
    const float x = r.left + w * static_cast<float>(k) / 3, y = r.top + h * static_cast<float>(k) / 3;
    o.thirds[k - 1] = {{x, r.top}, {x, r.bottom}};
    o.thirds[k + 1] = {{r.left, y}, {r.right, y}};
  }
  // A box 30 wide and 90 high gets arms of min(10, 30, 14) = 10.
  const float arm = std::min({w / 3, h / 3, 14.0f});
  int i = 0;
  for (const float x : {r.left, r.right})
    for (const float y : {r.top, r.bottom}) {
      // The signs point both arms into the box from whichever corner this is.
      const float sx = x == r.left ? 1.0f : -1.0f, sy = y == r.top ? 1.0f : -1.0f;
      o.corners[i++] = {{x, y}, {x + sx * arm, y}};
      o.corners[i++] = {{x, y}, {x, y + sy * arm}};
    }
  const float mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
  // Half lengths, measured from the middle. At width 30 the top handle is min(10, 7.5) = 7.5 long
  // and spans 11.25 to 18.75, clear of the corner arms that end at 10 and start at 20.
  const float across = std::min(arm, w / 4) / 2, down = std::min(arm, h / 4) / 2;
  o.edges = {ScreenLine{{mx - across, r.top}, {mx + across, r.top}}, ScreenLine{{mx - across, r.bottom}, {mx + across, r.bottom}},
             ScreenLine{{r.left, my - down}, {r.left, my + down}}, ScreenLine{{r.right, my - down}, {r.right, my + down}}};
  return o;
}

std::string marquee_readout_value(double lo, double hi) {
  // Dragging from 5.1 back to 2.3 reads 6 - 2 = 4, the same as dragging forward.
  const double n = std::ceil(std::max(lo, hi)) - std::floor(std::min(lo, hi));
  if (!std::isfinite(n)) return "0 px";
  // The clamp keeps the conversion within int64_t and within the whole numbers a double holds
  // exactly.
  return std::to_string(static_cast<int64_t>(std::clamp(n, -9e15, 9e15))) + " px";
}

CursorChoice canvas_cursor(const CursorInput& in) {
  const Tool t = in.tool;
  CursorChoice out;
  // Comes before everything else: while the brush is resized, the system cursor is hidden and no
  // tip is asked for either.
  if (in.brush_resize && (t == Tool::Brush || t == Tool::Pencil || tip_tool(t))) {
    out.cursor = CanvasCursor::None;
    return out;
  }
  const bool precise_other = in.prefs.other == prefs::OtherCursor::Precise;
  if (in.alt_eyedropper) {
    out.cursor = CanvasCursor::Crosshair;
  } else if (t == Tool::Move) {
    out.cursor = precise_other ? CanvasCursor::Crosshair : CanvasCursor::Move;
  } else if (t == Tool::Type) {
    out.cursor = precise_other ? CanvasCursor::Crosshair : CanvasCursor::Text;
  } else if (t == Tool::Hand) {
    out.cursor = CanvasCursor::Grab;
  } else if (t == Tool::Zoom) {
    // A temporary Zoom settles the direction by itself; Alt counts only without one.
    const bool out_zoom = in.temporary_zoom_out ? *in.temporary_zoom_out : in.alt;
    out.cursor = out_zoom ? CanvasCursor::ZoomOut : CanvasCursor::ZoomIn;
  } else if (tip_tool(t) || ((t == Tool::Brush || t == Tool::Pencil) && !(in.alt && !in.ctrl && !in.stroke))) {
    // Brush and Pencil miss this branch while Alt is held without Ctrl outside a stroke and end at
    // the plain crosshair. Once a stroke runs, Alt no longer takes their tip away.
    const prefs::PaintingCursor painting = in.prefs.painting;
    if (painting == prefs::PaintingCursor::Standard) return out;
    out.cursor = CanvasCursor::None;
    if (painting == prefs::PaintingCursor::Precise) {
      out.crosshair_arm = 6;
      return out;
    }
    const double z = std::isfinite(in.zoom) ? in.zoom : 1.0;
    // The radius on screen: size 13 at zoom 2 gives 13 points, and tiny brushes stay at 1.
    double r = std::max(in.brush_size * 0.5 * z, 1.0);
    if (painting == prefs::PaintingCursor::NormalTip) {
      const double h = std::isnan(in.hardness) ? 1.0 : std::clamp(in.hardness, 0.0, 1.0);
      // Softer brushes show a smaller ring: hardness 0 halves the radius, 0.5 keeps three quarters
      // and 1 keeps it whole.
      r = std::max(r * (h * 0.5 + 0.5), 1.0);
    }
    // An infinite or NaN brush size survives the std::max calls above and is caught here.
    if (!std::isfinite(r)) r = 1;
    if (in.stroke && in.prefs.show_only_crosshair_while_painting) {
      out.crosshair_arm = 5;
      return out;
    }
    const bool always = in.prefs.show_crosshair_in_brush_tip;
    // The Pencil ignores the radius; its square is sized by the caller, and below 6 points it
    // gains a crosshair so it can still be found.
    if (t == Tool::Pencil) {
      out.pencil_square = true;
      if (always || in.pencil_square_width < 6) out.crosshair_arm = 4;
      return out;
    }
    out.circle_radius = static_cast<float>(r);
    bool cross = false;
    // These two show the crosshair for Alt, held or latched, whatever their size. Quick Selection
    // never gets one, and the remaining tools need a radius above 6 after the hardness has shrunk
    // it, except the Background Eraser, which always has it.
    if (t == Tool::Healing || t == Tool::CloneStamp)
      cross = always || in.alt || in.alt_toggle;
    else if (t != Tool::QuickSelection)
      cross = always || r > 6 || t == Tool::BackgroundEraser;
    if (cross) out.crosshair_arm = 3;
  } else {
    out.cursor = CanvasCursor::Crosshair;
  }
  return out;
}

}  // namespace qv::ui
