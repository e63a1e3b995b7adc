/*
 * Turns canvas pointer events into changes of the running transform session: its quad and pivot,
 * or its warp mesh when it has one. A press hit-tests the handles and stores the grabbed handle
 * with a copy of the start geometry in the preview. Each later event works out the result afresh
 * from that copy and writes it to the session, so a drag without a recorded press changes nothing.
 * Quad corners run left-top, right-top, right-bottom, left-bottom, and edge i joins corners i and
 * i + 1. The hover cursor uses the same hit test and radius as the press.
 */
#include "ui/canvas/gestures/transform_handles.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "format/content_m.hpp"
#include "geom/project_quad.hpp"
#include "geom/warp.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

using Pt = std::array<double, 2>;
using Quad = std::array<Pt, 4>;

constexpr double kDeg = std::numbers::pi / 180.0;

double dist(Pt a, Pt b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }
Pt mid(Pt a, Pt b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}; }
bool finite(Pt p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// The projective map that takes (0,0), (1,0), (1,1), (0,1) to corners 0 to 3; empty when the quad
// admits none.
std::optional<geom::Matrix3> unit_to_quad(const Quad& q) {
  return geom::rect_to_quad_homography({0, 0, 1, 1}, {geom::Point{q[0][0], q[0][1]}, geom::Point{q[1][0], q[1][1]},
                                                      geom::Point{q[2][0], q[2][1]}, geom::Point{q[3][0], q[3][1]}});
}

// Divides by the projective weight, so a point whose weight is 0 comes out as infinite or NaN.
Pt apply(const geom::Matrix3& m, Pt p) {
  const double w = m[6] * p[0] + m[7] * p[1] + m[8];
  return {(m[0] * p[0] + m[1] * p[1] + m[2]) / w, (m[3] * p[0] + m[4] * p[1] + m[5]) / w};
}

// Even–odd crossings of a horizontal ray from p over the quad's four edges.
bool inside_quad(const Quad& q, Pt p) {
  bool in = false;
  // j trails i by one, starting at 3, so the edges visited are 3-0, 0-1, 1-2 and 2-3.
  for (size_t i = 0, j = 3; i < 4; j = i++) {
    const Pt a = q[i], b = q[j];
    // The first test holds only when the ends lie on different sides of the ray; that skips
    // horizontal edges, so the division never meets a zero height.
    if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
  }
  return in;
}

// The quad scaled in its own frame by a corner or edge drag (no Command); none when the start quad has
// no projective map.
std::optional<Quad> scale_in_quad_frame(HandleHit hit, const Quad& start, Pt start_pivot, Pt position,
                                        TransformModifiers mods) {
  const auto h = unit_to_quad(start);
  if (!h) return std::nullopt;
  const auto hi = geom::invert_matrix3(*h);
  if (!hi) return std::nullopt;
  // In this frame the start quad is the unit square, so scaling a rotated or distorted quad comes
  // down to moving l, t, r and b.
  const Pt p = apply(*hi, position), c = apply(*hi, start_pivot);
  double l = 0, t = 0, r = 1, b = 1;
  bool set_l = false, set_t = false, set_r = false, set_b = false;
  const bool corner = hit.kind == HandleHit::Kind::Corner;
  if (corner) {
    switch (hit.index) {
      case 0: l = p[0], t = p[1], set_l = set_t = true; break;
      case 1: r = p[0], t = p[1], set_r = set_t = true; break;
      case 2: r = p[0], b = p[1], set_r = set_b = true; break;
      default: l = p[0], b = p[1], set_l = set_b = true; break;
    }
  } else {
    switch (hit.index) {
      case 0: t = p[1], set_t = true; break;
      case 1: r = p[0], set_r = true; break;
      case 2: b = p[1], set_b = true; break;
      default: l = p[0], set_l = true; break;
    }
  }
  // Mirrors each dragged side about the pivot: with the pivot at 0.5, dragging r to 1.25 puts l at
  // -0.25.
  if (mods.alt) {
    if (set_l) r = 2 * c[0] - l;
    if (set_r) l = 2 * c[0] - r;
    if (set_t) b = 2 * c[1] - t;
    if (set_b) t = 2 * c[1] - b;
  }
  // Without Shift a corner keeps the start proportions, which are equal sides in the unit frame.
  // The longer side wins: corner 2 dragged to (1.5, 1.2) gives 1.5 by 1.5. The signs are kept, so
  // dragging past the opposite corner still flips the quad.
  if (corner && !mods.shift) {
    const double w = r - l, hh = b - t, m = std::max(std::abs(w), std::abs(hh));
    const double w2 = w < 0 ? -m : m, h2 = hh < 0 ? -m : m;
    if (mods.alt) {
      l = c[0] - w2 / 2, r = c[0] + w2 / 2, t = c[1] - h2 / 2, b = c[1] + h2 / 2;
    } else {
      // The corner opposite the dragged one stays.
      if (set_l) l = r - w2; else r = l + w2;
      if (set_t) t = b - h2; else b = t + h2;
    }
  } else if (!corner && !mods.shift) {
    const bool vertical = hit.index == 0 || hit.index == 2;
    // An edge dragged without Shift scales the other axis by the same factor, about the middle or,
    // with Alt, the pivot. The right edge at 1.5 gives s = 1.5, t = -0.25 and b = 1.25. The
    // absolute value means that crossing the opposite edge flips only the dragged axis.
    const double s = vertical ? std::abs(b - t) : std::abs(r - l);
    const double k = mods.alt ? (vertical ? c[0] : c[1]) : 0.5;
    if (vertical) l = k - k * s, r = k + (1 - k) * s;
    else t = k - k * s, b = k + (1 - k) * s;
  }
  return Quad{apply(*h, {l, t}), apply(*h, {r, t}), apply(*h, {r, b}), apply(*h, {l, b})};
}

double angle_of(Pt v) { return std::atan2(v[1], v[0]); }

// The angle between two directions, folded into 0..π.
double angle_between(double a, double b) {
  // Directions of 170 and -170 degrees differ by 340, which folds to 20.
  double d = std::fmod(std::abs(a - b), 2 * std::numbers::pi);
  return d > std::numbers::pi ? 2 * std::numbers::pi - d : d;
}

// Projects the move onto the nearest multiple of 45 degrees. The direction used last is read back
// from how far corner 0 of the current quad already stands from the start, so no extra state is
// kept.
Pt constrained_move(Pt d, const Quad& start, const Quad& current) {
  const double len = std::hypot(d[0], d[1]);
  // A zero or non-finite move has no usable direction and is returned as it is.
  if (!(len > 0) || !std::isfinite(len)) return d;
  double k = std::round(angle_of(d) / (45 * kDeg));
  const Pt o{current[0][0] - start[0][0], current[0][1] - start[0][1]};
  if (o[0] != 0 || o[1] != 0) {
    const double k2 = std::round(angle_of(o) / (45 * kDeg));
    // The direction of the frame before sticks while the pointer stays near it.
    if (angle_between(angle_of(d), k2 * 45 * kDeg) < 0.5323254218582705) k = k2;
  }
  const double th = k * 45 * kDeg, ux = std::cos(th), uy = std::sin(th);
  const double along = std::max(0.0, d[0] * ux + d[1] * uy);
  Pt w{along * ux, along * uy};
  // The cosine of 90 degrees comes out near 6e-17, not 0; clearing such remnants keeps a vertical
  // move free of sideways drift.
  for (double& v : w)
    if (std::abs(v) < 1e-9) v = 0;
  return w;
}

}  // namespace

// The order decides overlaps: the pivot wins over corners, corners over edge midpoints, and the
// quad's area comes last. The radius is in the same units as the quad, and a distance equal to it
// misses.
HandleHit hit_test_transform_handles(const TransformSession& s, std::array<double, 2> p, double radius) {
  using K = HandleHit::Kind;
  if (dist(s.pivot, p) < radius) return {K::Pivot, 0};
  for (uint8_t i = 0; i < 4; ++i)
    if (dist(s.quad[i], p) < radius) return {K::Corner, i};
  for (uint8_t i = 0; i < 4; ++i)
    if (dist(mid(s.quad[i], s.quad[(i + 1) % 4]), p) < radius) return {K::Edge, i};
  return {inside_quad(s.quad, p) ? K::Inside : K::Outside, 0};
}

// Eight screen units expressed in document units, so handles are as easy to grab at any ordinary
// zoom: at zoom 2 the radius is 4. Without an active document that has a view it is 8.
double transform_handle_radius(const AppState& state) {
  const std::optional<size_t> index = state.engine.active_document;
  if (!index || !engine::active_slot(state.engine) || *index >= state.views.size()) return 8.0;
  // The floor caps the radius at 800. A NaN zoom passes through max, because comparing it is
  // false, and is caught by the finite test below.
  const double z = std::max(static_cast<double>(state.views[*index].zoom), 0.01);
  return std::isfinite(z) ? 8.0 / z : 8.0;
}

std::optional<CanvasCursor> transform_hover_cursor(const AppState& state, std::array<double, 2> point) {
  if (!state.transform_edit) return std::nullopt;
  const TransformSession& s = *state.transform_edit;
  const double r = transform_handle_radius(state);
  if (s.warp) {
    auto warp = format::WarpCodec::read(base::tree_value(*s.warp));
    // A preset shows the crosshair everywhere, since a press anywhere turns it into a mesh.
    if (!warp || warp->style != geom::WarpStyle::Custom || !warp->mesh) return CanvasCursor::Crosshair;
    for (const geom::Point& q : warp->mesh->points)
      if (dist({q.x, q.y}, point) < r) return CanvasCursor::Crosshair;
    return CanvasCursor::Default;
  }
  const HandleHit h = hit_test_transform_handles(s, point, r);
  switch (h.kind) {
    case HandleHit::Kind::Corner: return h.index % 2 == 0 ? CanvasCursor::ResizeNwSe : CanvasCursor::ResizeNeSw;
    case HandleHit::Kind::Edge: return h.index % 2 == 0 ? CanvasCursor::ResizeVertical : CanvasCursor::ResizeHorizontal;
    case HandleHit::Kind::Pivot: return CanvasCursor::Crosshair;
    case HandleHit::Kind::Inside: return CanvasCursor::Move;
    // The toolkit has no turning arrow: the plain arrow says "not a handle" outside the box.
    case HandleHit::Kind::Outside: return CanvasCursor::Default;
  }
  return CanvasCursor::Default;
}

// Computes the quad and pivot from the start state and the whole pointer offset, not from the last
// frame, so rounding does not build up and modifiers may change during the drag. The current quad
// serves only the sticky direction of a Shift move.
QuadDrag drag_transform_quad(HandleHit hit, const Quad& start, Pt start_pivot, Pt press, Pt position,
                             TransformModifiers mods, const Quad& current) {
  using K = HandleHit::Kind;
  const Pt d{position[0] - press[0], position[1] - press[1]};
  QuadDrag out{start, start_pivot};
  switch (hit.kind) {
    case K::Pivot: out.pivot = position; return out;
    case K::Inside: {
      const Pt w = mods.shift ? constrained_move(d, start, current) : d;
      for (Pt& c : out.quad) c = {c[0] + w[0], c[1] + w[1]};
      out.pivot = {start_pivot[0] + w[0], start_pivot[1] + w[1]};
      return out;
    }
    case K::Outside: {
      // The turn is the pointer's angle about the pivot now, less its angle at the press. It may
      // pass a half turn either way, which sine and cosine do not mind.
      double th = angle_of({position[0] - start_pivot[0], position[1] - start_pivot[1]}) -
                  angle_of({press[0] - start_pivot[0], press[1] - start_pivot[1]});
      if (mods.shift) {
        const double beta = angle_of({start[1][0] - start[0][0], start[1][1] - start[0][1]});
        // Snaps the resulting angle of the top edge, not the turn itself: an edge at 10 degrees
        // turned by 25 would reach 35, snaps to 30, and so turns by 20.
        th = std::round((beta + th) / (15 * kDeg)) * 15 * kDeg - beta;
      }
      const double cs = std::cos(th), sn = std::sin(th);
      for (size_t i = 0; i < 4; ++i) {
        const double x = start[i][0] - start_pivot[0], y = start[i][1] - start_pivot[1];
        out.quad[i] = {start_pivot[0] + cs * x - sn * y, start_pivot[1] + sn * x + cs * y};
      }
      return out;
    }
    case K::Corner:
    case K::Edge: break;
  }
  const size_t i = hit.index % 4;
  if (mods.command && hit.kind == K::Corner) {
    // Perspective: only the larger axis of the offset counts, and the neighbouring corner along
    // that axis moves the opposite way. Corner 0 dragged by (10, 3) shifts its x by 10 and that of
    // corner 1 by -10.
    if (mods.alt && mods.shift) {
      if (std::abs(d[0]) >= std::abs(d[1])) {
        const size_t n = i ^ 1;  // 0↔1, 2↔3
        out.quad[i][0] += d[0];
        out.quad[n][0] -= d[0];
      } else {
        const size_t n = 3 - i;  // 0↔3, 1↔2
        out.quad[i][1] += d[1];
        out.quad[n][1] -= d[1];
      }
    } else {
      out.quad[i] = {start[i][0] + d[0], start[i][1] + d[1]};
    }
  } else if (mods.command) {
    Pt w = d;
    // Shift lets the edge slide only along its own direction; an edge of zero length has none and
    // stays put.
    if (mods.shift) {
      const Pt e{start[(i + 1) % 4][0] - start[i][0], start[(i + 1) % 4][1] - start[i][1]};
      const double ee = e[0] * e[0] + e[1] * e[1];
      const double f = ee == 0 ? 0 : (d[0] * e[0] + d[1] * e[1]) / ee;
      w = {f * e[0], f * e[1]};
    }
    for (size_t k : {i, (i + 1) % 4}) out.quad[k] = {start[k][0] + w[0], start[k][1] + w[1]};
    // With Alt the opposite edge moves by the reversed offset.
    if (mods.alt)
      for (size_t k : {(i + 2) % 4, (i + 3) % 4}) out.quad[k] = {start[k][0] - w[0], start[k][1] - w[1]};
  } else {
    const auto scaled = scale_in_quad_frame(hit, start, start_pivot, position, mods);
    // A degenerate start quad cannot be scaled in its own frame: nothing moves, the pivot neither.
    if (!scaled) return out;
    out.quad = *scaled;
  }
  // Alt without Command scales about the pivot, which therefore stays; otherwise it keeps its place
  // relative to the quad.
  if (!(mods.alt && !mods.command)) {
    const auto h = unit_to_quad(start);
    const auto hi = h ? geom::invert_matrix3(*h) : std::nullopt;
    const auto h2 = unit_to_quad(out.quad);
    if (hi && h2) {
      // Takes the pivot's unit-frame position in the start quad and finds the same position in the
      // new one. If either quad has no map, or the result is not finite, the start pivot is kept.
      const Pt p = apply(*h2, apply(*hi, start_pivot));
      if (finite(p)) out.pivot = p;
    }
  }
  return out;
}

namespace {

// Needs a session with a warp. It reports every event as handled, even one that hits no point or
// meets an unreadable warp.
bool drag_warp_mesh(AppState& state, TransformPreview& preview, const CanvasPointerEvent& e) {
  TransformSession& s = *state.transform_edit;
  auto read = format::WarpCodec::read(base::tree_value(*s.warp));
  if (!read) return true;
  geom::Warp warp = std::move(*read);
  const Pt at{e.x, e.y};
  if (e.phase == CanvasPointerEvent::Phase::Press) {
    if (warp.style != geom::WarpStyle::Custom || !warp.mesh) {
      // A preset becomes a one-patch mesh of its present shape, whatever the press hits.
      warp.mesh = geom::warp_mesh_grid(warp, 1, 1);
      // The grid already carries the preset's bent shape, so the parameters that produced it are
      // cleared.
      warp.bend = warp.hDistort = warp.vDistort = 0;
      warp.vertical = false;
      warp.style = geom::WarpStyle::Custom;
      s.warp = format::warp_to_value(warp);
    }
    const double r = transform_handle_radius(state);
    std::optional<size_t> best;
    // Starting from the radius means only points closer than that qualify; the nearest wins, and
    // the first one on a tie.
    double best_d = r;
    for (size_t i = 0; i < warp.mesh->points.size(); ++i) {
      const double dd = dist({warp.mesh->points[i].x, warp.mesh->points[i].y}, at);
      if (dd < best_d) best = i, best_d = dd;
    }
    preview.mesh_drag.reset();
    // Keeps all the points as they were at the press, since neighbours may move along with the
    // grabbed one.
    if (best) preview.mesh_drag = MeshDrag{at, *best, warp.mesh->points};
    return true;
  }
  // Fewer than two entries in us make no patch, and the column count below relies on at least two.
  if (!preview.mesh_drag || !warp.mesh || warp.mesh->us.size() < 2) {
    if (e.phase == CanvasPointerEvent::Phase::Release) preview.mesh_drag.reset();
    return true;
  }
  const MeshDrag& md = *preview.mesh_drag;
  // Neighbouring patches share their border points: two entries in us give 4 columns, three give
  // 7.
  const size_t cols = 3 * (warp.mesh->us.size() - 1) + 1;
  const size_t rows = warp.mesh->points.size() / cols;
  const size_t row = md.index / cols, col = md.index % cols;
  std::vector<size_t> moved{md.index};
  // A row and column both divisible by 3 mark a patch corner, which carries its direct neighbours
  // along to keep the surface's shape around it. With 4 columns, point 0 takes 1 and 4 with it,
  // while point 5 moves alone.
  if (row % 3 == 0 && col % 3 == 0) {
    if (col > 0) moved.push_back(md.index - 1);
    if (col + 1 < cols) moved.push_back(md.index + 1);
    if (row > 0) moved.push_back(md.index - cols);
    if (row + 1 < rows) moved.push_back(md.index + cols);
  }
  const double dx = e.x - md.press[0], dy = e.y - md.press[1];
  for (size_t k : moved)
    // A mesh that changed under the drag (a split) may no longer hold the index.
    if (k < md.points.size() && k < warp.mesh->points.size())
      warp.mesh->points[k] = {md.points[k].x + dx, md.points[k].y + dy};
  s.warp = format::warp_to_value(warp);
  if (e.phase == CanvasPointerEvent::Phase::Release) preview.mesh_drag.reset();
  return true;
}

}  // namespace

// Returns true when the event belongs to the session and should go no further, even if nothing
// moved; false when there is no session, or no preview to hold a quad drag.
bool drag_transform_handles(AppState& state, const CanvasPointerEvent& e, TransformModifiers mods) {
  if (!state.transform_edit) return false;
  TransformSession& s = *state.transform_edit;
  TransformPreview* preview = state.transform_preview.get();
  // The job applying the session was given its quad and mesh: an edit now would be dropped when the job
  // ends, so the handles hold still and the press says why.
  if (s.applying_job) {
    if (preview) preview->drag.reset(), preview->mesh_drag.reset();
    if (e.phase == CanvasPointerEvent::Phase::Press)
      show_tool_hint(state, i18n::phrase("The transform is still being applied"), true);
    return true;
  }
  if (s.warp) {
    if (!preview) {
      // Mesh drags keep their start in the preview; without one the event is still the session's.
      return true;
    }
    return drag_warp_mesh(state, *preview, e);
  }
  if (!preview) return false;
  TransformPreview& p = *preview;
  const Pt at{e.x, e.y};
  if (e.phase == CanvasPointerEvent::Phase::Press) {
    HandleHit hit = hit_test_transform_handles(s, at, transform_handle_radius(state));
    // Alt-pressing away from the handles puts the pivot under the pointer and goes on dragging it;
    // on a handle, Alt keeps its scaling role.
    if (mods.alt && (hit.kind == HandleHit::Kind::Inside || hit.kind == HandleHit::Kind::Outside)) {
      s.pivot = at;
      hit = {HandleHit::Kind::Pivot, 0};
    }
    p.drag = hit;
    p.press_pos = at;
    p.start_quad = s.quad;
    p.start_pivot = s.pivot;
    return true;
  }
  // Copied before the reset so that the release still applies its own position.
  const std::optional<HandleHit> hit = p.drag;
  if (e.phase != CanvasPointerEvent::Phase::Drag) p.drag.reset();
  // No handle is held, for instance because the drag was dropped while a job was applying the
  // session.
  if (!hit) return true;
  const QuadDrag r = drag_transform_quad(*hit, p.start_quad, p.start_pivot, p.press_pos, at, mods, s.quad);
  s.quad = r.quad;
  s.pivot = r.pivot;
  return true;
}

}  // namespace qv::ui
