/*
 * Computes ruler ticks, grid lines and guide lines for the canvas, and turns guide drags into
 * commands. Unit sizes feed the ruler's step choice, and the steps give the ticks; the grid
 * converts its own spacing into levels and then lines. Grid and guide lines alike pass through one
 * routine that clips a segment and cuts it into a solid line, dashes or dots. Guide positions are
 * in document pixels, while the lines come out in screen coordinates.
 */
#include "ui/canvas/overlays/guides.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "prefs/pref_rules.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

// Pixels per inch as the rulers and the grid use it: at least 1, and 72 for a value that is no number.
double pixels_per_inch(float resolution) {
  // Tested before the maximum below, which would let an infinite resolution through.
  if (!std::isfinite(resolution)) return 72.0;
  return std::max(std::max(static_cast<double>(resolution), 1.0), 0.000001);
}

double points_per_inch(prefs::PointSize p) { return p == prefs::PointSize::Traditional ? 72.27 : 72.0; }

// Upper bounds on the loops below, so that extreme zooms or spacings cannot run without end.
constexpr size_t kMaxRulerTicks = 4096;
constexpr size_t kMaxGridLines = 20000;

}  // namespace

// Gives the document pixels in one unit. At 300 pixels per inch a pica is 12 * 300 / 72 = 50
// pixels with 72 points to the inch, and for an extent of 2000 one percent is 20. Only percent
// depends on the extent.
double ruler_unit_pixels(prefs::Units unit, prefs::PointSize point_size, float resolution, uint32_t extent) {
  const double r = pixels_per_inch(resolution), p = points_per_inch(point_size);
  switch (unit) {
    case prefs::Units::Pixels: return 1.0;
    case prefs::Units::Inches: return r;
    case prefs::Units::Cm: return r * 0.39370078740157477;
    case prefs::Units::Mm: return r * 0.03937007874015748;
    case prefs::Units::Points: return r / p;
    case prefs::Units::Picas: return 12.0 * r / p;
    case prefs::Units::Percent: return static_cast<double>(extent) / 100.0;
  }
  return 1.0;
}

// Finds the smallest round step whose major ticks are at least 60 screen pixels apart, measured in
// the ruler's unit. None means no usable step exists, and the ruler then gets no ticks.
std::optional<double> ruler_major_step(prefs::Units unit, double unit_pixels, double zoom) {
  if (unit == prefs::Units::Pixels) {
    const double t = 60.0 / std::max(zoom, 0.000001);
    if (!std::isfinite(t)) return std::nullopt;
    if (t <= 1) return 1.0;
    // Steps run 2, 5, 10, 20, 50 and so on; 1 is handled above, as pixel rulers have no finer
    // step. At zoom 0.5 the target is 60 / 0.5 = 120 pixels, so 100 is too small and 200 is taken.
    for (double e = 1; e < 1e300; e *= 10)
      for (double m : {2.0, 5.0, 10.0})
        if (m * e >= t) return m * e;
    return std::nullopt;
  }
  const double u = std::max(unit_pixels, 0.000000001);
  const double t = 60.0 / std::max(u * zoom, 0.000001);
  // A unit or zoom that is no number would never reach a step.
  if (!std::isfinite(t)) return std::nullopt;
  // Other units may go below 1 and also use 2.5. For inches at 72 pixels each and zoom 1 the
  // target is about 0.83, so 0.5 is passed over and 1 is taken.
  for (double e = 0.001; e < 1e300; e *= 10)
    for (double m : {1.0, 2.0, 2.5, 5.0})
      if (m * e >= t) return m * e;
  return std::nullopt;
}

// Whole steps and pixel rulers get integer labels, finer steps at most two decimals.
std::string ruler_label(double v, double step, prefs::Units unit) {
  if (step >= 1 || unit == prefs::Units::Pixels) {
    if (std::isnan(v)) return "0";
    const double r = std::round(v);
    // Casting a double outside the 64-bit range is undefined, so values at or past either end are
    // replaced by the limit first.
    if (r >= 9.2233720368547758e18) return std::to_string(std::numeric_limits<int64_t>::max());
    if (r <= -9.2233720368547758e18) return std::to_string(std::numeric_limits<int64_t>::min());
    return std::to_string(static_cast<int64_t>(r));
  }
  const double r = std::round(v * 100.0) / 100.0;
  if (!std::isfinite(r)) return "0";
  std::string s = std::to_string(r == 0 ? 0.0 : r);  // six decimals, no "-0"
  // Keeps the point and two decimals: 2.5 prints as 2.500000, is cut to 2.50 and then trimmed to
  // 2.5.
  s.resize(s.find('.') + 3);
  while (s.back() == '0') s.pop_back();
  // The trimming stops at the point, so zeros before it survive: 10.00 becomes 10. with a bare
  // point, and then 10.
  if (s.back() == '.') s.pop_back();
  return s;
}

std::vector<RulerTick> ruler_ticks(const CanvasMapping& map, bool top, double from, double to, prefs::Units unit,
                                   double unit_pixels) {
  std::vector<RulerTick> ticks;
  const double u = unit == prefs::Units::Pixels ? 1.0 : std::max(unit_pixels, 0.000000001);
  const auto step = ruler_major_step(unit, u, map.zoom);
  if (!step) return ticks;
  // These two convert along the ruler's axis only, with the other coordinate held at 0. `u` moves
  // between units and document pixels.
  auto doc_at = [&](double s) { return (top ? map.screen_to_doc(s, 0)[0] : map.screen_to_doc(0, s)[1]) / u; };
  auto screen_at = [&](double v) { return top ? map.doc_to_screen(v * u, 0)[0] : map.doc_to_screen(0, v * u)[1]; };
  const double a = doc_at(from), b = doc_at(to);
  // Ordered because a view that reverses the axis would put `from` at the larger value.
  const double start = std::min(a, b), end = std::max(a, b);
  if (!std::isfinite(start) || !std::isfinite(end)) return ticks;
  // Rounding down starts at or before the visible range, so the minor ticks ahead of the first
  // visible major are included. For a start of 130 and a step of 50 the first tick is at 100.
  const double first = std::floor(start / *step) * *step;
  for (size_t i = 0; i < kMaxRulerTicks; ++i) {
    // Multiplying from the first tick, instead of adding the step repeatedly, keeps rounding
    // errors from building up.
    const double v = first + static_cast<double>(i) * *step;
    if (v > end) break;
    RulerTick t;
    t.screen = screen_at(v);
    t.label = ruler_label(v, *step, unit);
    // Nine marks split the step into tenths. Those of the last major may lie past the end of the
    // range.
    for (size_t j = 1; j <= 9; ++j) t.minors[j - 1] = screen_at(v + static_cast<double>(j) * *step / 10.0);
    ticks.push_back(std::move(t));
  }
  return ticks;
}

// Appends the visible part of the segment from a to b to `out`. Dashes and dots are measured in
// screen units from a, not from the clip's edge, so clipping does not shift the pattern along the
// line.
void styled_line(StyledLine& out, std::array<double, 2> a, std::array<double, 2> b, prefs::LineStyle style,
                 const CanvasRect& clip) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double length = std::hypot(dx, dy);
  if (!std::isfinite(length) || !std::isfinite(a[0]) || !std::isfinite(a[1])) return;
  // The part of the segment inside the clip, as a parameter range (Liang–Barsky).
  double t0 = 0, t1 = 1;
  // `p` is the direction towards one clip edge and `q` the room before it. Negative `p` means the
  // segment enters there and raises t0; positive means it leaves and lowers t1; zero means it runs
  // parallel and must already be inside. From x = -50 with dx = 200 and the clip's left at 0, t0
  // becomes -50 / -200 = 0.25.
  auto edge = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  if (!edge(-dx, a[0] - clip.left) || !edge(dx, clip.right - a[0]) || !edge(-dy, a[1] - clip.top) ||
      !edge(dy, clip.bottom - a[1]) || t0 > t1)
    return;
  auto at = [&](double s) {
    // A segment of length zero would divide by zero, so it stays at its start.
    const double t = length > 0 ? s / length : 0;
    return std::array<float, 2>{static_cast<float>(a[0] + dx * t), static_cast<float>(a[1] + dy * t)};
  };
  const double s0 = t0 * length, s1 = t1 * length;
  switch (style) {
    case prefs::LineStyle::Lines: out.segments.push_back({at(s0), at(s1)}); return;
    case prefs::LineStyle::DashedLines: {
      constexpr double kDash = 4, kPeriod = 7;
      // Starts with the period that contains s0. For s0 = 10 that is period 1, whose dash runs
      // from 7 to 11 and is cut to 10 to 11. If s0 falls in the gap, the cut dash has no length
      // and is skipped.
      for (double k = std::floor(s0 / kPeriod);; ++k) {
        const double d0 = std::max(k * kPeriod, s0), d1 = std::min(k * kPeriod + kDash, s1);
        if (k * kPeriod > s1) break;
        if (d1 > d0) out.segments.push_back({at(d0), at(d1)});
      }
      return;
    }
    case prefs::LineStyle::Dots: {
      constexpr double kGap = 3;
      // The first dot is the first multiple of 3 at or after s0, so 10 gives 12. The end of the
      // segment itself gets no dot.
      for (double t = std::ceil(s0 / kGap) * kGap; t <= s1 && t < length; t += kGap) out.dots.push_back(at(t));
      return;
    }
  }
}

// Returns the distance between major grid lines in document pixels: every 10 mm at 254 pixels per
// inch gives 10 / 25.4 * 254 = 100.
double grid_major_spacing(const prefs::GuidesGridAndSlices& g, prefs::PointSize point_size, float resolution,
                          uint32_t doc_width) {
  const double every = std::isfinite(g.gridline_every) ? std::max(g.gridline_every, 0.001) : 1.0;
  const double r = pixels_per_inch(resolution);
  const double p = std::max(points_per_inch(point_size), 0.000001);
  double px = every * r;
  switch (g.grid_unit) {
    case prefs::Units::Pixels: px = every; break;
    case prefs::Units::Inches: px = every * r; break;
    case prefs::Units::Cm: px = every / 2.54 * r; break;
    case prefs::Units::Mm: px = every / 25.4 * r; break;
    case prefs::Units::Points: px = every / p * r; break;
    case prefs::Units::Picas: px = every * 12.0 / p * r; break;
    case prefs::Units::Percent: px = every * doc_width / 100.0; break;
  }
  // The floor keeps the spacing above zero, which the line loop needs in order to advance.
  return std::max(px, 0.001);
}

// Drops a level whose lines would be closer than 6 screen pixels. With a major spacing of 100 and
// 4 subdivisions, at zoom 0.2 the minor lines are 5 apart and left out, while the major ones are
// 20 apart and stay.
std::vector<GridLevel> grid_levels(const prefs::GuidesGridAndSlices& g, prefs::PointSize point_size, float resolution,
                                   uint32_t doc_width, double zoom) {
  const double major = grid_major_spacing(g, point_size, resolution, doc_width);
  // Zero subdivisions count as one, which avoids dividing by zero.
  const double minor = major / std::max<uint32_t>(g.subdivisions, 1);
  const std::array<uint8_t, 3> c = prefs::parse_hex_color(g.grid_color).value_or(std::array<uint8_t, 3>{140, 140, 140});
  auto tinted = [&](double opacity) {
    // Colour and alpha are scaled alike, so the tint is premultiplied. The fallback grey of 140 at
    // 0.45 becomes 63 with alpha 115.
    auto ch = [&](double v) { return static_cast<uint8_t>(std::clamp(v * opacity + 0.5, 0.0, 255.0)); };
    return std::array<uint8_t, 4>{ch(c[0]), ch(c[1]), ch(c[2]), ch(255)};
  };
  std::vector<GridLevel> levels;
  // The minor level is listed first, so painting in list order puts the major lines on top.
  if (g.subdivisions >= 2 && minor * zoom >= 6) levels.push_back({minor, tinted(0.45)});
  if (major * zoom >= 6) levels.push_back({major, tinted(1.0)});
  return levels;
}

StyledLine grid_level_lines(const GridLevel& level, prefs::LineStyle style, const CanvasMapping& map,
                            uint32_t doc_width, uint32_t doc_height, const CanvasRect& clip) {
  StyledLine out;
  // Written as a negation so that a NaN spacing is refused as well.
  if (!(level.spacing > 0)) return out;
  // Only the lines the clip can show are visited: a fine grid over a huge document stays cheap.
  const auto p = map.screen_to_doc(clip.left, clip.top), q = map.screen_to_doc(clip.right, clip.bottom);
  const double seen_x0 = std::min(p[0], q[0]), seen_x1 = std::max(p[0], q[0]);
  const double seen_y0 = std::min(p[1], q[1]), seen_y1 = std::max(p[1], q[1]);
  auto lines = [&](bool vertical) {
    const double limit = vertical ? doc_width : doc_height;
    const double lo = vertical ? seen_x0 : seen_y0, hi = vertical ? seen_x1 : seen_y1;
    const double k0 = std::max(1.0, std::ceil(lo / level.spacing));
    for (double k = k0, n = 0; n < kMaxGridLines; ++k, ++n) {
      const double v = k * level.spacing;
      if (v >= limit || v > hi) break;
      const auto a = vertical ? map.doc_to_screen(v, 0) : map.doc_to_screen(0, v);
      const auto b = vertical ? map.doc_to_screen(v, doc_height) : map.doc_to_screen(doc_width, v);
      styled_line(out, a, b, style, clip);
    }
  };
  lines(true);
  lines(false);
  return out;
}

StyledLine guide_overlay_lines(const doc::Guides& guides, bool shown, const GuideDrag& drag, prefs::LineStyle style,
                               const CanvasMapping& map, const CanvasRect& clip) {
  StyledLine out;
  auto line = [&](GuideOrientation o, double pos) {
    if (o == GuideOrientation::Vertical) {
      // Only the guide's own coordinate comes from the mapping. The line runs from one side of the
      // clip to the other, past the document's borders.
      const double x = map.doc_to_screen(pos, 0)[0];
      styled_line(out, {x, clip.top}, {x, clip.bottom}, style, clip);
    } else {
      const double y = map.doc_to_screen(0, pos)[1];
      styled_line(out, {clip.left, y}, {clip.right, y}, style, clip);
    }
  };
  // The guide being moved is skipped at its stored place, because it is drawn at the drag's
  // position instead.
  auto moved = [&](GuideOrientation o, size_t i) {
    return drag.kind == GuideDrag::Kind::Moving && drag.orientation == o && drag.index == i;
  };
  if (shown) {
    for (size_t i = 0; i < guides.vertical.size(); ++i)
      if (!moved(GuideOrientation::Vertical, i)) line(GuideOrientation::Vertical, guides.vertical[i]);
    for (size_t i = 0; i < guides.horizontal.size(); ++i)
      if (!moved(GuideOrientation::Horizontal, i)) line(GuideOrientation::Horizontal, guides.horizontal[i]);
  }
  // Outside the `shown` test, so a guide under the pointer is visible even while guides are
  // hidden.
  if (drag.kind != GuideDrag::Kind::None) line(drag.orientation, drag.position);
  return out;
}

// Takes document pixels and gives the first guide within reach, not the nearest: vertical guides
// come before horizontal ones, and lower indices first. Hidden or locked guides cannot be hit.
std::optional<GuideHit> guide_hit_test(const AppState& state, double x, double y) {
  const ViewFlags& flags = state.ui.view_flags;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!flags.guides || flags.guides_locked || !slot || !slot->document) return std::nullopt;
  // Relies on there being an active index whenever an active slot was found above.
  const size_t index = *state.engine.active_document;
  const float zoom = index < state.views.size() ? state.views[index].zoom : 1.0f;
  // The reach is 4 screen pixels turned into document pixels: 2 at zoom 2, 8 at zoom 0.5. The
  // zoom's lower limit caps it at 400.
  const double t = 4.0 / std::max(static_cast<double>(zoom), 0.01);
  const doc::Guides& g = slot->document->guides;
  for (size_t i = 0; i < g.vertical.size(); ++i)
    if (std::abs(g.vertical[i] - x) <= t) return GuideHit{GuideOrientation::Vertical, i};
  for (size_t i = 0; i < g.horizontal.size(); ++i)
    if (std::abs(g.horizontal[i] - y) <= t) return GuideHit{GuideOrientation::Horizontal, i};
  return std::nullopt;
}

std::optional<std::pair<std::string, nlohmann::json>> guide_drag_command(const GuideDrag& drag, uint32_t doc_width,
                                                                         uint32_t doc_height) {
  if (drag.kind == GuideDrag::Kind::None) return std::nullopt;
  const bool vertical = drag.orientation == GuideOrientation::Vertical;
  const double limit = vertical ? doc_width : doc_height;
  // Both borders count as inside, so a guide can sit exactly on the document's edge.
  const bool inside = drag.position >= 0 && drag.position <= limit;
  // Rounds to thousandths of a pixel: 12.34567 is sent as 12.346. The inside test uses the
  // unrounded position.
  const double rounded = std::round(drag.position * 1000.0) / 1000.0;
  const nlohmann::json position = std::isfinite(rounded) ? nlohmann::json(rounded) : nlohmann::json();
  const char* orientation = vertical ? "vertical" : "horizontal";
  if (drag.kind == GuideDrag::Kind::Moving) {
    // Dropping an existing guide off the document deletes it, which is why the other branch sends
    // no position.
    if (inside)
      return std::pair{std::string("view.moveGuide"),
                       nlohmann::json{{"orientation", orientation}, {"index", drag.index}, {"position", position}}};
    return std::pair{std::string("view.deleteGuide"), nlohmann::json{{"orientation", orientation}, {"index", drag.index}}};
  }
  // A new guide released outside was never stored, so there is nothing to undo and no command is
  // sent.
  if (!inside) return std::nullopt;
  return std::pair{std::string("view.newGuide"), nlohmann::json{{"orientation", orientation}, {"position", position}}};
}

// The drag is judged against the size of the active document at release. Without a document or a
// resulting command nothing changes, including the guides' visibility.
void finish_guide_drag(AppState& state, const GuideDrag& drag) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  auto command = guide_drag_command(drag, slot->document->width, slot->document->height);
  if (!command) return;
  (void)state.hooks.run_menu(state, command->first, std::move(command->second));
  // A newly placed guide turns the display of guides on, so that it does not vanish when the drag
  // ends.
  if (drag.kind == GuideDrag::Kind::New) state.ui.view_flags.guides = true;
}

}  // namespace qv::ui
