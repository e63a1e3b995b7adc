// The snapping engine: target collection and the nearest-target searches.
#include "edit/snapping.hpp"

#include <algorithm>
#include <cmath>

#include "compose/bounds.hpp"
#include "doc/tree.hpp"

namespace qv::edit {
namespace {

// Distances this close count as equal, so rounding noise can't decide between two targets.
constexpr double kTie = 1e-9;
// How near an edge must be to count as lying on a line after the move; adding the offset can leave
// a tiny rounding error.
constexpr double kOnLine = 1e-6;

// Points into the searched list, so it is valid only while that list is neither changed nor
// destroyed.
struct Hit {
  const SnapTarget* target = nullptr;
  double distance = 0;
};

// Nearest target within the tolerance; closer by more than kTie wins, and a guide wins a tie.
std::optional<Hit> nearest(const std::vector<SnapTarget>& list, double v, double t) {
  std::optional<Hit> kept;
  for (const SnapTarget& s : list) {
    const double d = std::fabs(s.pos - v);
    // The negated form also drops NaN distances, so a NaN value never snaps.
    if (!(d <= t)) continue;
    if (!kept || d < kept->distance - kTie ||
        (kept->target->kind != SnapKind::Guide && std::fabs(d - kept->distance) <= kTie &&
         s.kind == SnapKind::Guide))
      kept = Hit{&s, d};
  }
  return kept;
}

// Where one value goes on one axis: a target, the grid, or nowhere.
struct AxisSnap {
  double pos = 0;
  const SnapTarget* target = nullptr;  // null with `grid` set: the grid won
  bool grid = false;
};

std::optional<AxisSnap> snap_axis(const SnapTargets& targets, const std::vector<SnapTarget>& list, double v,
                                  double t) {
  const auto hit = nearest(list, v, t);
  if (targets.grid) {
    const double s = *targets.grid;
    const double g = std::round(v / s) * s;
    const double gd = std::fabs(g - v);
    if (gd <= t && (!hit || gd < hit->distance - kTie)) return AxisSnap{g, nullptr, true};
  }
  if (hit) return AxisSnap{hit->target->pos, hit->target, false};
  return std::nullopt;
}

// Stretches the drawn line to reach the point's other coordinate; NaN there leaves it as it is.
SnapLine widened(SnapLine line, double other) {
  if (!std::isnan(other)) {
    line.from = std::min(line.from, other);
    line.to = std::max(line.to, other);
  }
  return line;
}

geom::Rect selection_bounds(const raster::Surface& selection, bool& unbounded) {
  // A selection whose default pixel selects reaches everywhere; it clips nothing.
  unbounded = std::any_of(selection.default_pixel.begin(), selection.default_pixel.end(),
                          [](uint8_t b) { return b; });
  return raster::surface_content_bounds(selection);
}

}  // namespace

// The reach shrinks as the view is magnified: 4 at zoom 2, 16 at zoom 0.5. The floor on zoom caps
// it at 800 and avoids a division by zero.
double snap_tolerance_for_zoom(double zoom) {
  return 8.0 / std::max(zoom, 0.01);
}

// Vertical targets hold an x position with a y extent, horizontal ones the reverse. The centre
// lines run through the middle of the rectangle.
void add_rect_snap_targets(SnapTargets& targets, const std::array<double, 4>& r, SnapKind edge,
                           SnapKind centre) {
  const auto [x0, y0, x1, y1] = r;
  targets.vertical.push_back({x0, y0, y1, edge});
  targets.vertical.push_back({x1, y0, y1, edge});
  targets.vertical.push_back({(x0 + x1) / 2, y0, y1, centre});
  targets.horizontal.push_back({y0, x0, x1, edge});
  targets.horizontal.push_back({y1, x0, x1, edge});
  targets.horizontal.push_back({(y0 + y1) / 2, x0, x1, centre});
}

// Targets are appended as canvas, guides, layers, selection. That order matters, because nearest
// keeps the earlier of two equally close targets unless the later one is a guide.
SnapTargets build_snap_targets(const doc::Document& d, const SnapOptions& o,
                               std::span<const doc::LayerId> excluded) {
  SnapTargets t;
  const double w = d.width, h = d.height;
  t.canvas = {0, 0, w, h};
  if (o.document_bounds)
    add_rect_snap_targets(t, {0, 0, w, h}, SnapKind::DocumentEdge, SnapKind::DocumentCentre);
  if (o.guides) {
    for (float x : d.guides.vertical) t.vertical.push_back({double{x}, 0, h, SnapKind::Guide});
    for (float y : d.guides.horizontal) t.horizontal.push_back({double{y}, 0, w, SnapKind::Guide});
  }
  // snap_axis divides by the spacing, so a zero or negative one must not get through.
  if (o.grid && o.grid_spacing > 0) t.grid = o.grid_spacing;
  if (o.layers) {
    // Document sizes are unsigned 32-bit while Rect is signed, so larger values are clamped before
    // the cast.
    const geom::Rect canvas{0, 0, static_cast<int32_t>(std::min<uint32_t>(d.width, INT32_MAX)),
                            static_cast<int32_t>(std::min<uint32_t>(d.height, INT32_MAX))};
    // Starts as true so that, without a selection, no layer is clipped.
    bool sel_unbounded = true;
    const geom::Rect sel = d.selection ? selection_bounds(*d.selection, sel_unbounded) : geom::Rect{};
    for (const doc::LayerEntry& e : doc::collect_layer_paths(d)) {
      const doc::Layer& l = *e.layer;
      if (!l.visible || l.is_group() || std::find(excluded.begin(), excluded.end(), l.id) != excluded.end())
        continue;
      // An adjustment layer has no pixels of its own; only its mask gives it a shape to snap to.
      if (std::holds_alternative<doc::Adjustment>(l.content) && !l.mask) continue;
      geom::Rect b = compose::layer_bounds(l, canvas);
      // Layers offer the edges of their selected part: bounds 0 to 100 under a selection from 40
      // to 200 give edges at 40 and 100. A layer wholly outside the selection drops out below.
      if (d.selection && !sel_unbounded) b = geom::rect_intersect(b, sel);
      if (b.empty()) continue;
      add_rect_snap_targets(t,
                            {static_cast<double>(b.x0), static_cast<double>(b.y0), static_cast<double>(b.x1),
                             static_cast<double>(b.y1)},
                            SnapKind::LayerEdge, SnapKind::LayerCentre);
    }
  }
  // The selection adds its four edges but no centre lines, hence no call to add_rect_snap_targets.
  if (o.selection == 1 && d.selection) {
    const geom::Rect b = raster::surface_content_bounds(*d.selection);
    if (!b.empty()) {
      const double x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
      t.vertical.push_back({x0, y0, y1, SnapKind::SelectionEdge});
      t.vertical.push_back({x1, y0, y1, SnapKind::SelectionEdge});
      t.horizontal.push_back({y0, x0, x1, SnapKind::SelectionEdge});
      t.horizontal.push_back({y1, x0, x1, SnapKind::SelectionEdge});
    }
  }
  return t;
}

// The axes snap independently, so a point may snap in x, in y, in both or in neither. A coordinate
// that doesn't snap is returned unchanged.
SnappedPoint snap_point(const SnapTargets& t, double x, double y, double tolerance) {
  SnappedPoint out{x, y, {}};
  if (auto s = snap_axis(t, t.vertical, x, tolerance)) {
    out.x = s->pos;
    const SnapLine line = s->grid ? SnapLine{s->pos, t.canvas[1], t.canvas[3], SnapKind::GridLine, true}
                                  : SnapLine{s->pos, s->target->from, s->target->to, s->target->kind, true};
    out.lines.push_back(widened(line, y));
  }
  if (auto s = snap_axis(t, t.horizontal, y, tolerance)) {
    out.y = s->pos;
    const SnapLine line = s->grid ? SnapLine{s->pos, t.canvas[0], t.canvas[2], SnapKind::GridLine, false}
                                  : SnapLine{s->pos, s->target->from, s->target->to, s->target->kind, false};
    // Uses the x already decided above, so the horizontal line reaches the point where it ends up.
    out.lines.push_back(widened(line, out.x));
  }
  return out;
}

// Finds the one shift per axis that puts an edge or the middle on a target or grid line; the size
// never changes. For 97 to 197 with targets at 100 and 195 and a tolerance of 5, the candidates
// are +3 and -2, so dx is -2 and the result 95 to 195.
SnappedRect snap_rect(const SnapTargets& t, const std::array<double, 4>& r, double tolerance) {
  SnappedRect out;
  auto axis = [&](const std::vector<SnapTarget>& list, double a, double b, double lo, double hi,
                  bool vertical, double& offset) {
    const double m = (a + b) / 2;
    std::optional<double> best;
    for (double v : {a, m, b}) {
      if (auto s = snap_axis(t, list, v, tolerance)) {
        const double off = s->pos - v;
        // The strict comparison lets the low edge win an equal shift over the middle, and the
        // middle over the high edge.
        if (!best || std::fabs(off) < std::fabs(*best)) best = off;
      }
    }
    if (!best) return;
    offset = *best;
    // A second pass over the moved positions, since one shift can align several lines at once: a
    // rectangle as wide as its target matches at both edges and the centre.
    for (double v : {a + offset, m + offset, b + offset}) {
      const SnapTarget* found = nullptr;
      for (const SnapTarget& s : list) {
        if (s.kind == SnapKind::None || !(std::fabs(s.pos - v) <= kOnLine)) continue;
        // Among targets at the same place the first is kept, unless a guide is there too; a guide
        // ends the search.
        if (!found || (found->kind != SnapKind::Guide && s.kind == SnapKind::Guide)) found = &s;
        if (found->kind == SnapKind::Guide) break;
      }
      if (found) {
        out.lines.push_back({found->pos, std::min({found->from, lo, hi}), std::max({found->to, lo, hi}),
                             found->kind, vertical});
      } else if (t.grid) {
        // Reached only when no target lies here, so a grid line is never drawn over one.
        const double g = std::round(v / *t.grid) * *t.grid;
        if (std::fabs(g - v) <= kOnLine)
          out.lines.push_back({v, std::min(lo, hi), std::max(lo, hi), SnapKind::GridLine, vertical});
      }
    }
  };
  // The corners may come in either order, so low and high are sorted before the middle is taken.
  axis(t.vertical, std::min(r[0], r[2]), std::max(r[0], r[2]), r[1], r[3], true, out.dx);
  axis(t.horizontal, std::min(r[1], r[3]), std::max(r[1], r[3]), r[0], r[2], false, out.dy);
  return out;
}

// Returns a copy of the target. Callers must test the kind for None, because position 0 is also a
// real place to snap to.
SnapTarget snap_coordinate(const SnapTargets& t, bool vertical, double value, double tolerance) {
  const auto s = snap_axis(t, vertical ? t.vertical : t.horizontal, value, tolerance);
  if (!s) return {0, 0, 0, SnapKind::None};
  if (s->grid)
    return vertical ? SnapTarget{s->pos, t.canvas[1], t.canvas[3], SnapKind::GridLine}
                    : SnapTarget{s->pos, t.canvas[0], t.canvas[2], SnapKind::GridLine};
  return *s->target;
}

}  // namespace qv::edit
