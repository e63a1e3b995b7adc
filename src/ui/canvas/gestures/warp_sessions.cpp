/*
 * Turns canvas pointer events into edits of the running Puppet Warp or Perspective Warp session,
 * then into a preview document and overlay shapes. A press fixes what is being dragged in the
 * session itself, and later events move that item until the release clears it. Puppet edits go
 * through a solver whose bindings must match the pin list, so adding or removing a pin rebuilds it
 * while moving one only solves again. Both previews are warped from the session's stored source
 * pixels into a copy of its original document, so neither the original nor an earlier preview is
 * warped in turn. A session lasts only while the active slot still holds that same original
 * document.
 */
#include "ui/canvas/gestures/warp_sessions.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <variant>

#include "algo/puppet_solver.hpp"
#include "doc/tree.hpp"
#include "edit/layers/warp_steps.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr Rgba8 kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};

// The counter is shared by both kinds of session and goes up before use, so the first key is the
// base plus 1 and no two previews get the same key while the program runs.
uint64_t next_preview_key() {
  static std::atomic<uint64_t> counter{0};
  return kWarpPreviewKeyBase + ++counter;
}

ScreenPoint screen(const CanvasMapping& map, double x, double y) {
  const auto s = map.doc_to_screen(x, y);
  return {static_cast<float>(s[0]), static_cast<float>(s[1])};
}

// The reach of a handle in document pixels at the active view's zoom.
double handle_reach(const AppState& state) {
  // The index is checked against the views as well, since an active document without a view entry
  // would otherwise read past the end; zoom 1 stands in.
  const auto a = state.engine.active_document;
  const float zoom = a && *a < state.views.size() ? state.views[*a].zoom : 1.0f;
  // Dividing by the zoom keeps the reach constant on screen: 8 points are 4 document pixels at
  // zoom 2 and 16 at zoom 0.5. The floor of 0.001 prevents division by zero and caps the reach at
  // 8000.
  return kWarpHandleReach / std::max(std::isfinite(zoom) ? static_cast<double>(zoom) : 1.0, 1e-3);
}

// The preview copy: the original document with the layer's pixels (a smart object's rendering) replaced.
std::shared_ptr<const doc::Document> with_layer_pixels(const doc::Document& original, uint64_t layer,
                                                       raster::Surface pixels) {
  // The layer is looked up in the copy, not in the original, because its content is about to be
  // overwritten. A missing layer or one with another kind of content gives null, which the callers
  // store as having no preview.
  auto copy = std::make_shared<doc::Document>(original);
  doc::Layer* l = doc::find_layer(*copy, layer);
  if (!l) return nullptr;
  if (auto* smart = std::get_if<doc::SmartObject>(&l->content)) smart->cache = std::move(pixels);
  else if (std::holds_alternative<raster::Surface>(l->content)) l->content = std::move(pixels);
  else return nullptr;
  return copy;
}

// Barycentric weights of `p` in triangle (a, b, c); none for a degenerate triangle.
std::optional<std::array<double, 3>> barycentric(geom::Point a, geom::Point b, geom::Point c, std::array<double, 2> p) {
  // This is twice the triangle's signed area. The negated comparison turns away NaN too, which a
  // plain "less than or equal" test would let through.
  const double d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
  if (!(std::abs(d) > 1e-12)) return std::nullopt;
  // For a (0,0), b (4,0), c (0,4) and p (1,1), the divisor is 16 and the weights are 0.5, 0.25 and
  // 0.25. A point outside the triangle gets at least one negative weight.
  const double u = ((b.y - c.y) * (p[0] - c.x) + (c.x - b.x) * (p[1] - c.y)) / d;
  const double v = ((c.y - a.y) * (p[0] - c.x) + (a.x - c.x) * (p[1] - c.y)) / d;
  return std::array<double, 3>{u, v, 1 - u - v};
}

}  // namespace

// --- Puppet Warp ---------------------------------------------------------------------------------------------

void puppet_rebuild_solver(PuppetWarpSession& s) {
  std::vector<geom::Point> sources;
  std::vector<uint8_t> fixed;
  sources.reserve(s.pins.size());
  for (const algo::PuppetPin& p : s.pins) {
    sources.push_back({p.src[0], p.src[1]});
    // Only whether a pin has a rotation of its own goes into the solver; the angle is passed at
    // each solve. Giving a pin a rotation or taking it away therefore needs a rebuild, while
    // changing the angle does not.
    fixed.push_back(p.rotate ? 1 : 0);
  }
  s.solved.solver = algo::build_puppet_solver(s.mesh, sources, fixed);
  // Positions found with the old solver must not seed the new one. The full solve that follows
  // also renders the preview, so callers need no further step.
  s.solved.positions.clear();
  puppet_solve(s, true);
}

void puppet_solve(PuppetWarpSession& s, bool full, bool render) {
  std::vector<geom::Point> sources, targets;
  std::vector<std::optional<double>> rotations;
  std::vector<int32_t> depths;
  for (const algo::PuppetPin& p : s.pins) {
    sources.push_back({p.src[0], p.src[1]});
    targets.push_back({p.dst[0], p.dst[1]});
    rotations.push_back(p.rotate);
    depths.push_back(p.depth);
  }
  const algo::PuppetSolver& solver = s.solved.solver;
  // A solver made for another pin count binds the wrong pins: it is made again first.
  if (solver.bindings.size() != s.pins.size() && !solver.mesh.vertices.empty()) {
    // The rebuild calls back into this function with a full solve, so positions, order and preview
    // are already up to date on return.
    puppet_rebuild_solver(s);
    return;
  }
  std::vector<geom::Point> previous;
  std::optional<std::span<const geom::Point>> start;
  // A quick solve continues from the last positions only if there is one for each vertex;
  // otherwise it starts without them, as a full solve does. The span merely views `previous`,
  // which therefore has to outlive the call below.
  if (!full && s.solved.positions.size() == solver.mesh.vertices.size()) {
    previous = s.solved.positions;
    start = std::span<const geom::Point>(previous);
  }
  s.solved.positions = algo::deform_puppet(solver, targets, rotations, s.mode, full ? 40 : 6, start);
  s.solved.order = algo::puppet_triangle_order(solver, depths, sources);
  if (render) render_puppet_preview(s);
}

void render_puppet_preview(PuppetWarpSession& s) {
  // With every pin at rest the original can be shown as it is, so the old preview is dropped
  // instead of rendering an unchanged copy.
  if (!s.original || algo::puppet_pins_at_rest(s.pins) || s.solved.solver.mesh.triangles.empty()) {
    s.preview.reset();
    return;
  }
  const algo::PreparedPuppetWarp& solved = s.solved;
  const geom::Rect bounds = s.bounds;
  // Each render resamples the session's source pixels, so blur from interpolation does not build
  // up over a long drag.
  raster::Surface warped = edit::warp_surface_step(s.source, nullptr, [&](const raster::Surface& src) {
    return algo::render_puppet_warp(src, bounds, solved, raster::Interpolation::Bilinear);
  });
  s.preview = with_layer_pixels(*s.original, s.layer, std::move(warped));
  // The pixels have changed, so the preview takes a fresh key; under the old one it could not be
  // told from the image before it.
  s.preview_key = next_preview_key();
}

std::optional<size_t> puppet_pin_at(const PuppetWarpSession& s, std::array<double, 2> p, double radius) {
  std::optional<size_t> best;
  // Starting at the radius makes it the limit as well as the first best distance. A pin exactly on
  // the limit counts, and of two equally near pins the later one wins, which is also the one drawn
  // on top.
  double best_d = radius;
  for (size_t i = 0; i < s.pins.size(); ++i) {
    const double d = std::hypot(s.pins[i].dst[0] - p[0], s.pins[i].dst[1] - p[1]);
    if (d <= best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

std::optional<std::array<double, 2>> puppet_rest_point(const PuppetWarpSession& s, std::array<double, 2> p) {
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return std::nullopt;
  const algo::PuppetMesh& mesh = s.solved.solver.mesh;
  const std::vector<geom::Point>& at = s.solved.positions;
  // Triangle indices are used on both the solved positions and the rest vertices, so the two lists
  // must be the same length before any lookup.
  if (at.size() != mesh.vertices.size()) return std::nullopt;
  const auto triangle = [&](size_t t) -> std::optional<std::array<double, 2>> {
    if (t >= mesh.triangles.size()) return std::nullopt;
    const auto& tri = mesh.triangles[t];
    const auto w = barycentric(at[tri[0]], at[tri[1]], at[tri[2]], p);
    // A point on an edge shared by two triangles can get a tiny negative weight in both through
    // rounding; this slack keeps it from falling between them.
    constexpr double kEdge = -1e-9;
    if (!w || (*w)[0] < kEdge || (*w)[1] < kEdge || (*w)[2] < kEdge) return std::nullopt;
    // The weights found in the solved triangle are applied to its rest vertices. If (1,1) has
    // weights 0.5, 0.25, 0.25 and the rest vertices are (0,0), (2,0), (0,2), the rest point is
    // (0.5,0.5).
    std::array<double, 2> rest{};
    for (size_t k = 0; k < 3; ++k)
      for (size_t c = 0; c < 2; ++c) rest[c] += (*w)[k] * mesh.vertices[tri[k]][c];
    return rest;
  };
  // The drawing order's last triangle is drawn on top: it is the one the pointer sees.
  if (s.solved.order.size() == mesh.triangles.size()) {
    // The test comes before the decrement, so the unsigned index runs from the last entry down to
    // 0 without wrapping.
    for (size_t k = s.solved.order.size(); k-- > 0;)
      if (auto r = triangle(s.solved.order[k])) return r;
    return std::nullopt;
  }
  for (size_t t = mesh.triangles.size(); t-- > 0;)
    if (auto r = triangle(t)) return r;
  return std::nullopt;
}

bool remove_selected_puppet_pin(PuppetWarpSession& s) {
  if (!s.selected || *s.selected >= s.pins.size()) return false;
  s.pins.erase(s.pins.begin() + static_cast<std::ptrdiff_t>(*s.selected));
  s.selected.reset();
  // Erasing shifts the later pins down: with pin 1 gone, the old pin 2 is pin 1. A kept drag index
  // could then move the wrong pin.
  s.dragged.reset();
  puppet_rebuild_solver(s);
  return true;
}

bool puppet_warp_pointer(AppState& state, const CanvasPointerEvent& e, PointerModifiers mods) {
  if (!state.modal_sessions.puppet) return false;
  PuppetWarpSession& s = *state.modal_sessions.puppet;
  const std::array<double, 2> p{e.x, e.y};
  using Phase = CanvasPointerEvent::Phase;
  if (e.phase == Phase::Press) {
    s.dragged.reset();
    if (const auto hit = puppet_pin_at(s, p, handle_reach(state))) {
      s.selected = *hit;
      // Removal works on the selected pin, which is why the selection is set first. No drag
      // starts, so the rest of this gesture is taken without effect.
      if (mods.alt) (void)remove_selected_puppet_pin(s);
      else s.dragged = *hit;
      return true;
    }
    if (mods.alt) return true;
    auto rest = puppet_rest_point(s, p);
    if (!rest) return true;  // pins go on the mesh only
    // Where the mesh has not moved the rest point is the pointer's, up to rounding: a pin placed there
    // must rest exactly, or a commit would warp by the rounding.
    if (std::hypot((*rest)[0] - p[0], (*rest)[1] - p[1]) < 1e-6) rest = p;
    // The source is where the mesh point rests and the target is where it now appears, so the new
    // pin holds the mesh at its present shape instead of pulling it.
    s.pins.push_back(algo::PuppetPin{std::nullopt, *rest, p, 0});
    s.selected = s.dragged = s.pins.size() - 1;
    puppet_rebuild_solver(s);
    return true;
  }
  if (!s.dragged || *s.dragged >= s.pins.size()) return true;
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return true;
  s.pins[*s.dragged].dst = p;
  if (e.phase == Phase::Drag) {
    // Over the size limit only positions and order are updated, so the overlay follows the pointer
    // while the earlier preview stays until the release.
    puppet_solve(s, false, s.bounds.area() <= kLiveWarpPreviewPixels);
  } else {
    s.dragged.reset();
    // The full solve does not start from the drag's quick solutions, so the final shape depends on
    // where the pins end up and not on the path taken.
    puppet_solve(s, true);
  }
  return true;
}

void draw_puppet_warp(const PuppetWarpSession& s, const CanvasMapping& map, OverlayShapes& out) {
  const Rgba8 accent = theme_palette().accent;
  const algo::PuppetMesh& mesh = s.solved.solver.mesh;
  const std::vector<geom::Point>& at = s.solved.positions;
  if (s.show_mesh && at.size() == mesh.vertices.size()) {
    // Each triangle's outline; the shared edges are drawn twice, which the thin line hides.
    for (const auto& tri : mesh.triangles) {
      OverlayShape t;
      t.kind = OverlayShape::Kind::Polyline;
      t.closed = true;
      t.colour = Rgba8{110, 110, 110, 160};
      t.width = 1;
      for (size_t k : tri) t.points.push_back(screen(map, at[k].x, at[k].y));
      out.push_back(std::move(t));
    }
  }
  for (size_t i = 0; i < s.pins.size(); ++i) {
    // Pins are drawn at their targets, the same points the hit test measures, and after the mesh
    // so that its lines do not cover them.
    const ScreenPoint c = screen(map, s.pins[i].dst[0], s.pins[i].dst[1]);
    const bool picked = s.selected && *s.selected == i;
    OverlayShape disc;
    disc.kind = OverlayShape::Kind::Disc;
    disc.points = {c};
    disc.radius = 5;
    disc.colour = picked ? accent : kWhite;
    OverlayShape ring = disc;
    ring.kind = OverlayShape::Kind::Circle;
    ring.colour = kBlack;
    ring.width = 1.5f;
    out.push_back(std::move(disc));
    out.push_back(std::move(ring));
  }
}

// --- Perspective Warp --------------------------------------------------------------------------------------

void move_plane_corners(PerspectiveWarpSession& s, std::span<const PlaneCorner> corners, geom::Point p) {
  for (const auto& [plane, corner] : corners) {
    if (plane >= s.planes.size() || corner > 3) continue;
    algo::PlaneQuad& q = s.planes[plane];
    q.dst[corner] = p;
    if (!s.warp) q.src[corner] = p;
  }
}

geom::Point snap_to_plane_corner(std::span<const algo::PlaneQuad> planes, geom::Point p, double tolerance,
                                 std::span<const PlaneCorner> skip) {
  for (uint64_t plane = 0; plane < planes.size(); ++plane)
    for (uint64_t corner = 0; corner < 4; ++corner) {
      // Without the skip list a dragged corner would snap to its own last place: with a tolerance
      // of 8, a move from (100,100) to (105,100) would return (100,100).
      if (std::find(skip.begin(), skip.end(), PlaneCorner{plane, corner}) != skip.end()) continue;
      const geom::Point c = planes[plane].src[corner];
      if (std::hypot(p.x - c.x, p.y - c.y) <= tolerance) return c;
    }
  return p;
}

std::vector<PlaneCorner> plane_corners_at(const PerspectiveWarpSession& s, geom::Point p, double radius) {
  std::optional<geom::Point> nearest;
  double best = radius;
  const auto shown = [&](const algo::PlaneQuad& q, size_t k) { return s.warp ? q.dst[k] : q.src[k]; };
  for (const algo::PlaneQuad& q : s.planes)
    for (size_t k = 0; k < 4; ++k) {
      const geom::Point c = shown(q, k);
      const double d = std::hypot(c.x - p.x, c.y - p.y);
      if (d <= best) {
        best = d;
        nearest = c;
      }
    }
  // The second pass gathers corners by their distance from the nearest corner, not from the
  // pointer, so a separate corner that is merely within reach is left out.
  std::vector<PlaneCorner> out;
  if (!nearest) return out;
  for (uint64_t i = 0; i < s.planes.size(); ++i)
    for (uint64_t k = 0; k < 4; ++k) {
      const geom::Point c = shown(s.planes[i], k);
      if (std::hypot(c.x - nearest->x, c.y - nearest->y) <= 1e-6) out.push_back({i, k});
    }
  return out;
}

void render_perspective_preview(PerspectiveWarpSession& s) {
  // Building the warp serves here as a test that the planes yield one at all; it comes last, after
  // the cheaper checks.
  if (!s.original || !s.warp || !edit::perspective_planes_move(s.planes) || !algo::build_perspective_warp(s.planes)) {
    s.preview.reset();
    return;
  }
  const std::vector<algo::PlaneQuad>& planes = s.planes;
  raster::Surface warped = edit::perspective_warp_step(planes, raster::Interpolation::Bilinear, s.source, nullptr);
  s.preview = with_layer_pixels(*s.original, s.layer, std::move(warped));
  s.preview_key = next_preview_key();
}

bool perspective_warp_pointer(AppState& state, const CanvasPointerEvent& e) {
  if (!state.modal_sessions.perspective) return false;
  PerspectiveWarpSession& s = *state.modal_sessions.perspective;
  const geom::Point p{e.x, e.y};
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return true;
  const double reach = handle_reach(state);
  using Phase = CanvasPointerEvent::Phase;
  if (e.phase == Phase::Press) {
    std::vector<PlaneCorner> corners = plane_corners_at(s, p, reach);
    if (!corners.empty()) {
      const algo::PlaneQuad& q = s.planes[corners[0].first];
      const geom::Point c = s.warp ? q.dst[corners[0].second] : q.src[corners[0].second];
      // The offset keeps the corner from jumping to the pointer. A corner at (100,50) pressed at
      // (103,48) stores (-3,2), so moving the pointer to (113,58) puts it at (110,60). The corners
      // found share one place, so the first speaks for all.
      s.drag = PerspectiveCornerDrag{std::move(corners), {c.x - p.x, c.y - p.y}};
    } else if (!s.warp) {
      s.drag = PerspectiveNewPlaneDrag{p, p};
    } else {
      s.drag = PerspectiveNoDrag{};
    }
    return true;
  }
  const bool release = e.phase == Phase::Release;
  if (auto* drag = std::get_if<PerspectiveCornerDrag>(&s.drag)) {
    geom::Point to{p.x + drag->offset.x, p.y + drag->offset.y};
    // Laying out, a corner brought near another plane's joins it there.
    if (!s.warp) to = snap_to_plane_corner(s.planes, to, reach, drag->corners);
    move_plane_corners(s, drag->corners, to);
    const bool live = s.bounds.area() <= kLiveWarpPreviewPixels;
    // In Layout mode there is nothing to render. In Warp mode large content waits for the release,
    // which renders whatever the size.
    if (s.warp && (release || live)) render_perspective_preview(s);
  } else if (auto* drawn = std::get_if<PerspectiveNewPlaneDrag>(&s.drag)) {
    drawn->current = p;
    if (release) {
      const geom::Point a = snap_to_plane_corner(s.planes, drawn->start, reach, {});
      const geom::Point b = snap_to_plane_corner(s.planes, drawn->current, reach, {});
      // The size is tested after snapping, since two ends that snap to the same corner leave no
      // area.
      if (std::abs(b.x - a.x) >= 2 && std::abs(b.y - a.y) >= 2) {
        const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
        algo::PlaneQuad q;
        // Corners run from the smallest x and y along the top edge and round, whichever way the
        // drag went: (40,30) to (10,80) gives (10,30), (40,30), (40,80), (10,80). Equal source and
        // target mean the new plane starts unwarped.
        q.src = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
        q.dst = q.src;
        s.planes.push_back(q);
      }
    }
  }
  // This comes after the branches because `drag` and `drawn` point into the variant it overwrites.
  if (release) s.drag = PerspectiveNoDrag{};
  return true;
}

void draw_perspective_warp(const PerspectiveWarpSession& s, const CanvasMapping& map, OverlayShapes& out) {
  const Rgba8 accent = theme_palette().accent;
  const auto outline = [&](const std::array<geom::Point, 4>& quad, Rgba8 colour) {
    OverlayShape l;
    l.kind = OverlayShape::Kind::Polyline;
    l.closed = true;
    l.colour = colour;
    l.width = 1.5f;
    for (const geom::Point& c : quad) l.points.push_back(screen(map, c.x, c.y));
    out.push_back(std::move(l));
  };
  for (const algo::PlaneQuad& q : s.planes) {
    const auto& quad = s.warp ? q.dst : q.src;
    outline(quad, s.warp ? accent : Rgba8{90, 160, 255, 255});
    for (const geom::Point& c : quad) {
      overlay_square_handle(out, screen(map, c.x, c.y), kBlack);
    }
  }
  if (const auto* drawn = std::get_if<PerspectiveNewPlaneDrag>(&s.drag)) {
    // The outline uses the raw pointer positions; snapping is applied only on release, so the
    // finished plane can differ slightly from it.
    const geom::Point a = drawn->start, b = drawn->current;
    outline({{{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}}}, Rgba8{90, 160, 255, 255});
  }
}

void drop_stale_warp_sessions(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const auto stale = [&](const std::shared_ptr<const doc::Document>& original) {
    // The comparison is by pointer, not by content: a slot holding another document object ends
    // the session even if the two are equal. No active slot or an empty one ends it too.
    return !slot || !slot->document || slot->document != original;
  };
  if (state.modal_sessions.puppet && stale(state.modal_sessions.puppet->original)) state.modal_sessions.puppet.reset();
  if (state.modal_sessions.perspective && stale(state.modal_sessions.perspective->original))
    state.modal_sessions.perspective.reset();
  // Liquify's strokes belong to the document it began on: they are never committed into another one.
  if (state.modal_sessions.liquify && stale(state.modal_sessions.liquify->original)) state.modal_sessions.liquify.reset();
}

}  // namespace qv::ui
