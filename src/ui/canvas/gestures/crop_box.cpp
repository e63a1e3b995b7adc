/*
 * Keeps the pending crop box in state.canvas.tools and changes it through one gesture at a time. A
 * press hit-tests the box and records a CropDrag with the mode, the press point and the box as it
 * stood; each drag event and the release go through crop_drag_update, which rebuilds pending_crop
 * from that record. The release then drops the record and either keeps the result or puts the
 * earlier box back. Beside the box stands crop_canvas, the document and size it was drawn on,
 * which end_crop_on_resized_canvas compares with the active one. The hover cursor uses the same
 * hit test as the press, so it shows what a press would start.
 */
#include "ui/canvas/gestures/crop_box.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

using Phase = CanvasPointerEvent::Phase;
using CropDrag = ToolPointerState::CropDrag;

// A decimal number filling the whole text: an optional sign (from_chars takes "-" only), digits with a
// fraction and exponent, or the words for infinity and NaN.
std::optional<double> read_number(std::string_view s) {
  // from_chars refuses a leading "+", so it is taken off here; a second sign after it is refused,
  // or "+-5" would read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text has to be used up, so "16px" is no number, and a value out of double's range is
  // none either.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The result multiplies a length, so a 0 would wipe it out: with a ratio, a drag straight down
// still gets a width.
double sign_of(double v) { return v < 0 ? -1.0 : 1.0; }  // 0 counts as positive

bool finite_rect(const CropRect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

CropRect normalised(double ax, double ay, double bx, double by) {
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

// Which edge of one axis a coordinate grabs: −1 the low edge, +1 the high one, 0 neither.
int8_t band_side(double lo, double hi, double p, double t, bool in_reach) {
  if (!in_reach) return 0;
  // Inward a band takes at most a quarter of the extent, so a small box keeps a middle to move it
  // by: 20 wide with t = 8, the bands end at 5 and 15.
  double band = std::min(t, (hi - lo) / 4);
  if (std::isnan(band)) band = t;
  band = std::max(band, 0.0);
  const bool low = lo - t <= p && p <= lo + band;
  const bool high = hi - band <= p && p <= hi + t;
  if (low && high) return std::abs(p - hi) < std::abs(p - lo) ? 1 : -1;
  return low ? -1 : high ? 1 : 0;
}

// At least one side has to be nonzero, as both callers ensure; two zeros would come out as the
// vertical cursor. A negative v is the top, since y grows downward.
CanvasCursor side_cursor(int h, int v) {
  if (h == 0) return CanvasCursor::ResizeVertical;
  if (v == 0) return CanvasCursor::ResizeHorizontal;
  // Right with top and left with bottom run north-east to south-west.
  return (h > 0) == (v < 0) ? CanvasCursor::ResizeNeSw : CanvasCursor::ResizeNwSe;
}

bool crop_active(const AppState& state) { return state.ui.active_tool == static_cast<uint8_t>(Tool::Crop); }

// The ratio of the crop setting against the active document, when it is a positive finite number.
std::optional<double> locked_ratio(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  // Without a document the size is 1 by 1, so "original" then gives the ratio 1.
  const double w = slot && slot->document ? slot->document->width : 1;
  const double h = slot && slot->document ? slot->document->height : 1;
  const auto parsed = parse_crop_ratio(state.ui.tool_options.crop_ratio, w, h);
  if (!parsed) return std::nullopt;
  const double r = parsed->first / parsed->second;
  // Written as a negated test so that the NaN of "0:0" is refused too; "1:0" fails as infinite.
  if (!(r > 0) || !std::isfinite(r)) return std::nullopt;
  return r;
}

}  // namespace

std::optional<std::pair<double, double>> parse_crop_ratio(std::string_view text, double width, double height) {
  if (text == "original") return std::pair{width, height};
  // Only the first colon splits, so "1:2:3" fails: "2:3" is not a number.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto a = read_number(base::trim_unicode_space(text.substr(0, colon)));
  const auto b = read_number(base::trim_unicode_space(text.substr(colon + 1)));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

CropBoxHit crop_box_hit(const CropRect& r, std::array<double, 2> p, double t) {
  const bool h_reach = r.x0 - t <= p[0] && p[0] <= r.x1 + t;
  const bool v_reach = r.y0 - t <= p[1] && p[1] <= r.y1 + t;
  CropBoxHit hit;
  // Each axis needs the point within reach on the other one, or an edge would be grabbed anywhere
  // along its endless line. For a box from 0,0 to 100,100 with t = 8, (104, -3) gives the top
  // right corner and (150, 50) gives nothing.
  hit.h_side = band_side(r.x0, r.x1, p[0], t, v_reach);
  hit.v_side = band_side(r.y0, r.y1, p[1], t, h_reach);
  if (hit.h_side != 0 || hit.v_side != 0) {
    hit.code = 0;
  } else {
    hit.code = r.x0 < p[0] && p[0] < r.x1 && r.y0 < p[1] && p[1] < r.y1 ? 1 : 2;
  }
  return hit;
}

double crop_handle_tolerance(const AppState& state) {
  const auto a = state.engine.active_document;
  // At zoom 2 the reach is 4 document pixels; the floor on the zoom keeps it at 800 or less.
  const double zoom = a && *a < state.views.size() ? std::max(static_cast<double>(state.views[*a].zoom), 0.01) : 1.0;
  return 8.0 / zoom;
}

// Each axis becomes a fixed anchor and a signed extent from it. An axis with no dragged side
// counts as centred, so a ratio widens it evenly on both sides. The extent's sign carries a flip
// through the ratio step until normalised orders the corners.
CropRect crop_handle_drag_rect(const CropRect& s, int hs, int vs, std::array<double, 2> d, bool lock, double r,
                               bool from_centre) {
  struct Axis {
    double anchor, extent;
    bool centred;
  };
  auto axis = [&](double lo, double hi, int side, double delta) -> Axis {
    const double c = (lo + hi) / 2;
    if (side > 0) return from_centre ? Axis{c, hi + delta - c, true} : Axis{lo, hi + delta - lo, false};
    if (side < 0) return from_centre ? Axis{c, lo + delta - c, true} : Axis{hi, lo + delta - hi, false};
    return {c, (hi - lo) / 2, true};
  };
  Axis h = axis(s.x0, s.x1, hs, d[0]);
  Axis v = axis(s.y0, s.y1, vs, d[1]);
  if (lock && r > 0 && std::isfinite(r)) {
    const double w = std::abs(h.extent) * (h.centred ? 2 : 1);
    const double ht = std::abs(v.extent) * (v.centred ? 2 : 1);
    double w2 = w, h2 = ht;
    if (hs != 0 && vs != 0) {
      // A corner takes the larger of the two sizes, so the box covers the pointer on both axes.
      // With r = 2, a corner dragged to 120 by 80 compares 60 with 80 and becomes 160 by 80.
      h2 = std::max(w / r, ht);
      w2 = r * h2;
    } else if (hs != 0) {
      // An edge sets the other axis: a box 100 by 50 pulled to 120 wide at r = 2 gets height 60, 5
      // more above and below.
      h2 = w / r;
    } else if (vs != 0) {
      w2 = r * ht;
    }
    h.extent = sign_of(h.extent) * (h.centred ? w2 / 2 : w2);
    v.extent = sign_of(v.extent) * (v.centred ? h2 / 2 : h2);
  }
  auto span = [](const Axis& a) {
    return a.centred ? std::pair{a.anchor - a.extent, a.anchor + a.extent} : std::pair{a.anchor, a.anchor + a.extent};
  };
  const auto [xa, xb] = span(h);
  const auto [ya, yb] = span(v);
  return normalised(xa, ya, xb, yb);
}

std::optional<CanvasCursor> crop_hover_cursor(const AppState& state, std::array<double, 2> p) {
  if (!crop_active(state)) return std::nullopt;
  const ToolPointerState& t = state.canvas.tools;
  // A running drag keeps its cursor wherever the pointer goes, even off the box.
  if (t.crop_drag) {
    switch (t.crop_drag->mode) {
      case CropDrag::Mode::DrawFirst:
      case CropDrag::Mode::DrawOver: return CanvasCursor::Crosshair;
      case CropDrag::Mode::Move: return CanvasCursor::Move;
      case CropDrag::Mode::Resize: return side_cursor(t.crop_drag->h_side, t.crop_drag->v_side);
    }
  }
  if (!t.pending_crop) return std::nullopt;
  const CropBoxHit hit = crop_box_hit(*t.pending_crop, p, crop_handle_tolerance(state));
  if (hit.code == 1) return CanvasCursor::Move;
  if (hit.code == 2) return CanvasCursor::Crosshair;
  return side_cursor(hit.h_side, hit.v_side);
}

// Move and Resize start from the box and point of the press every time, not from the last result,
// so no error builds up and Shift or Alt can change mid-drag.
void crop_drag_update(AppState& state, std::array<double, 2> p, const PointerModifiers& mods) {
  ToolPointerState& t = state.canvas.tools;
  if (!t.crop_drag) return;
  CropDrag& d = *t.crop_drag;
  const std::optional<double> ratio = locked_ratio(state);
  const CropRect start = d.start_rect.value_or(CropRect{});
  switch (d.mode) {
    case CropDrag::Mode::Move: {
      const double dx = p[0] - d.press_pos[0], dy = p[1] - d.press_pos[1];
      t.pending_crop = CropRect{start.x0 + dx, start.y0 + dy, start.x1 + dx, start.y1 + dy};
      return;
    }
    case CropDrag::Mode::Resize: {
      bool lock = ratio.has_value();
      double r = ratio.value_or(0);
      const double w = start.x1 - start.x0, h = start.y1 - start.y0;
      // Shift counts only when the setting gives no ratio, and the box needs an area for its
      // proportions to exist.
      if (!lock && mods.shift && w > 0 && h > 0) {
        lock = true;
        r = w / h;
      }
      t.pending_crop = crop_handle_drag_rect(start, d.h_side, d.v_side, {p[0] - d.press_pos[0], p[1] - d.press_pos[1]},
                                             lock, r, mods.alt);
      return;
    }
    case CropDrag::Mode::DrawFirst:
    case CropDrag::Mode::DrawOver: {
      // With Space held the box being drawn travels with the pointer instead of growing.
      if (!state.space_held) {
        d.corner = p;
      } else {
        const double dx = p[0] - d.last_pos[0], dy = p[1] - d.last_pos[1];
        d.anchor = {d.anchor[0] + dx, d.anchor[1] + dy};
        d.corner = {d.corner[0] + dx, d.corner[1] + dy};
      }
      // Noted with and without Space, so pressing or letting go of Space mid-drag makes no jump.
      d.last_pos = p;
      // A press that has not moved leaves pending_crop alone, so a click on the canvas does not
      // lose the box.
      if (d.corner == d.anchor) return;
      const double dx = d.corner[0] - d.anchor[0], dy = d.corner[1] - d.anchor[1];
      std::array<double, 2> free = d.corner;
      if (ratio) {
        // m is the height that covers both distances: ratio 2 with dx = -100 and dy = 30 gives 50,
        // so the box runs 100 left and 50 down.
        const double m = std::max(std::abs(dx) / *ratio, std::abs(dy));
        free = {d.anchor[0] + sign_of(dx) * m * *ratio, d.anchor[1] + sign_of(dy) * m};
      } else if (mods.shift) {
        const double m = std::max(std::abs(dx), std::abs(dy));
        free = {d.anchor[0] + sign_of(dx) * m, d.anchor[1] + sign_of(dy) * m};
      }
      // Alt mirrors the corner through the anchor: anchor (100, 100) and corner (130, 120) give
      // (70, 80) as the other corner.
      const std::array<double, 2> other =
          mods.alt ? std::array<double, 2>{2 * d.anchor[0] - free[0], 2 * d.anchor[1] - free[1]} : d.anchor;
      t.pending_crop = normalised(other[0], other[1], free[0], free[1]);
      return;
    }
  }
}

namespace {

std::optional<ToolPointerState::CropCanvas> active_canvas(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return std::nullopt;
  return ToolPointerState::CropCanvas{slot->document->id, slot->document->width, slot->document->height};
}

}  // namespace

bool end_crop_on_resized_canvas(AppState& state) {
  ToolPointerState& t = state.canvas.tools;
  const std::optional<ToolPointerState::CropCanvas> now = active_canvas(state);
  if (!t.pending_crop || !now) {
    if (!t.pending_crop) t.crop_canvas.reset();
    return false;
  }
  // Another document made active carries the box with it, onto its canvas.
  if (!t.crop_canvas || t.crop_canvas->document != now->document) {
    t.crop_canvas = now;
    return false;
  }
  if (*t.crop_canvas == *now) return false;
  t.pending_crop.reset();
  // The drag has to go with the box, or its next event would rebuild the box from start_rect.
  t.crop_drag.reset();
  t.crop_canvas.reset();
  show_tool_hint(state, i18n::phrase("The crop box was removed because the canvas size changed"));
  state.ui.status_error = false;
  return true;
}

bool crop_pointer_event(AppState& state, const CanvasPointerEvent& e, const PointerModifiers& mods) {
  ToolPointerState& t = state.canvas.tools;
  if (!crop_active(state)) {
    t.crop_drag.reset();
    return false;
  }
  const auto active = state.engine.active_document;
  // The event is still consumed, but changes neither the box nor a running drag.
  if (!active || *active >= state.engine.slots.size() || !std::isfinite(e.x) || !std::isfinite(e.y)) return true;
  const std::array<double, 2> p{e.x, e.y};
  if (e.phase == Phase::Drag) {
    crop_drag_update(state, p, mods);
    return true;
  }
  if (e.phase == Phase::Release) {
    crop_drag_update(state, p, mods);
    // Taking the record out ends the drag on every path below; a release without a press finds
    // none and stops.
    const std::optional<CropDrag> done = std::exchange(t.crop_drag, std::nullopt);
    if (!done) return true;
    const auto& box = t.pending_crop;
    if (box && box->x1 - box->x0 >= 1 && box->y1 - box->y0 >= 1) return true;
    t.pending_crop = done->start_rect;
    // A click with no box to keep draws none: the line says how one is drawn.
    if (!t.pending_crop) {
      show_tool_hint(state, i18n::phrase("Drag to draw the crop box"));
      state.ui.status_error = false;
    }
    return true;
  }
  (void)end_crop_on_resized_canvas(state);
  // The size check has to come before this: noting the new size first would make an outdated box
  // look current.
  t.crop_canvas = active_canvas(state);  // the box drawn or changed now stands on this canvas
  CropDrag d;
  d.start_rect = t.pending_crop;
  d.anchor = d.corner = d.last_pos = d.press_pos = p;
  if (t.pending_crop && finite_rect(*t.pending_crop)) {
    const CropBoxHit hit = crop_box_hit(*t.pending_crop, p, crop_handle_tolerance(state));
    // A box with a coordinate that is not finite skips this hit test and can only be drawn over.
    d.mode = hit.code == 0 ? CropDrag::Mode::Resize : hit.code == 1 ? CropDrag::Mode::Move : CropDrag::Mode::DrawOver;
    d.h_side = hit.h_side;
    d.v_side = hit.v_side;
  } else {
    d.mode = t.pending_crop ? CropDrag::Mode::DrawOver : CropDrag::Mode::DrawFirst;
  }
  t.crop_drag = d;
  return true;
}

}  // namespace qv::ui
