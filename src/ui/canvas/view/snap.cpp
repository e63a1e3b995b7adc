/*
 * Collects snap targets from the active document and pulls dragged positions onto them.
 * `begin_snap` gathers them once at the press; `snap_point` then answers each event from that
 * context and leaves the matched lines in it. A guide pulled from a ruler has no context and uses
 * a cache in the canvas state instead. Reach is given in screen points and converted through the
 * zoom.
 */
#include "ui/canvas/view/snap.hpp"

#include <algorithm>

#include "ui/state/app_state.hpp"
#include "ui/canvas/overlays/guides.hpp"

namespace qv::ui {

double screen_to_doc_distance(const AppState& state, double screen_points) {
  const auto active = state.engine.active_document;
  if (!active || *active >= state.views.size()) return screen_points;
  const double zoom = state.views[*active].zoom;
  // 8 points are 4 document pixels at zoom 2 and 16 at zoom 0.5. The comparison is false for NaN,
  // which therefore also ends up at 0.01.
  return screen_points / (zoom >= 0.01 ? zoom : 0.01);  // a zoom that is no number counts as the least
}

double snap_radius(const AppState& state) { return screen_to_doc_distance(state, 8.0); }

namespace {

bool smart_kind(edit::SnapKind k) {
  return k == edit::SnapKind::DocumentCentre || k == edit::SnapKind::LayerEdge || k == edit::SnapKind::LayerCentre;
}

void drop_guides(edit::SnapTargets& t) {
  auto guide = [](const edit::SnapTarget& x) { return x.kind == edit::SnapKind::Guide; };
  std::erase_if(t.vertical, guide);
  std::erase_if(t.horizontal, guide);
}

}  // namespace

edit::SnapTargets collect_snap_targets(const AppState& state, std::span<const doc::LayerId> excluded, bool smart_only) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return {};
  const doc::Document& d = *slot->document;
  const ViewFlags& f = state.ui.view_flags;
  edit::SnapOptions o;
  // The smart set ignores the Snap To choices and the view flags: layers and bounds are always
  // requested, then every kind `smart_kind` does not name is erased.
  if (smart_only) {
    o.layers = o.document_bounds = true;
    edit::SnapTargets t = edit::build_snap_targets(d, o, excluded);
    auto other = [](const edit::SnapTarget& x) { return !smart_kind(x.kind); };
    std::erase_if(t.vertical, other);
    std::erase_if(t.horizontal, other);
    return t;
  }
  const prefs::Preferences& p = state.engine.preferences;
  // What to snap to is the View › Snap To choice; guides and grid only while they show.
  const SnapItems& to = state.ui.menu_choice.snap;
  o.guides = to.guides && f.guides;
  o.grid = to.grid && f.grid;
  // This is the spacing of the subdivisions: a major spacing of 100 with 4 subdivisions gives 25.
  // Zero subdivisions count as one, which avoids a division by zero.
  o.grid_spacing = grid_major_spacing(p.guides_grid_and_slices, p.units_and_rulers.point_size, d.resolution_dpi, d.width) /
                   std::max<uint32_t>(p.guides_grid_and_slices.subdivisions, 1);
  o.layers = to.layers;
  o.document_bounds = to.document_bounds;
  o.selection = 1;
  return edit::build_snap_targets(d, o, excluded);
}

SnapContext begin_snap(const AppState& state, SnapContext::Kind kind, std::array<double, 2> press,
                       std::optional<std::array<double, 4>> box, std::span<const doc::LayerId> excluded) {
  SnapContext c;
  c.kind = kind;
  c.press = press;
  if (box) {
    c.box_min = {(*box)[0], (*box)[1]};
    c.box_max = {(*box)[2], (*box)[3]};
  }
  if (state.ui.view_flags.snap) c.main = collect_snap_targets(state, excluded, false);
  if (kind == SnapContext::Kind::GuidePoint) drop_guides(c.main);
  // Does not depend on the Snap switch, so a box can still meet the smart targets while ordinary
  // snapping is off.
  if (kind == SnapContext::Kind::Box && state.ui.menu_choice.show_extras && state.ui.menu_choice.show.smart_guides)
    c.smart = collect_snap_targets(state, excluded, true);
  return c;
}

std::array<double, 2> snap_point(SnapContext& c, double radius, std::array<double, 2> pos) {
  if (c.suspended) {
    // Clears the matches so that no lines from the previous event stay on record.
    c.last_matches.clear();
    return pos;
  }
  if (c.kind == SnapContext::Kind::Point || c.kind == SnapContext::Kind::GuidePoint) {
    edit::SnappedPoint s = edit::snap_point(c.main, pos[0], pos[1], radius);
    c.last_matches = std::move(s.lines);
    return {s.x, s.y};
  }
  // The box is always moved from its place at the press, so corrections never add up. Pressed at x
  // 100 and now at 130, a left edge of 10 is tested at 40; a correction of 2 returns 132.
  const double dx = pos[0] - c.press[0], dy = pos[1] - c.press[1];
  // The two sets are never merged: a single main target or a grid keeps the smart ones out.
  const bool main_empty = !c.main.grid && c.main.vertical.empty() && c.main.horizontal.empty();
  const edit::SnapTargets& set = main_empty ? c.smart : c.main;
  edit::SnappedRect s =
      edit::snap_rect(set, {c.box_min[0] + dx, c.box_min[1] + dy, c.box_max[0] + dx, c.box_max[1] + dy}, radius);
  c.last_matches = std::move(s.lines);
  return {pos[0] + s.dx, pos[1] + s.dy};
}

double snap_guide_coordinate(AppState& state, GuideOrientation orientation, double value) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!state.ui.view_flags.snap || !slot || !slot->document) return value;
  auto& cache = state.canvas.guide_snap;
  // Moves within one drag reuse the targets; another document or a new revision rebuilds them.
  if (!cache || cache->document != slot->document->id || cache->revision != slot->revision) {
    edit::SnapTargets t = collect_snap_targets(state, {}, false);
    drop_guides(t);
    cache = GuideSnapCache{slot->document->id, slot->revision, std::move(t)};
  }
  // A horizontal guide moves along y: it meets the targets that are y positions.
  const bool vertical = orientation == GuideOrientation::Vertical;
  const edit::SnapTarget hit = edit::snap_coordinate(cache->targets, vertical, value, snap_radius(state));
  return hit.kind == edit::SnapKind::None ? value : hit.pos;
}

}  // namespace qv::ui
