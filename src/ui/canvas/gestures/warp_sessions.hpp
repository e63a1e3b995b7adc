// What the canvas does for the two warp sessions that take it over: Puppet Warp's pins (placed,
// dragged, removed) with the mesh solved as they move, Perspective Warp's planes (drawn in Layout,
// their corners dragged in Warp), the preview document each shows in place of the real one, and their
// overlays. Opening, committing and the options rows are the tools' (ui/tools).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geom/geom.hpp"
#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_records.hpp"
#include "ui/state/session_records.hpp"

namespace qv::ui {

struct AppState;

// Display keys of the warp previews: kWarpPreviewKeyBase + n, below the free transform's keys.
inline constexpr uint64_t kWarpPreviewKeyBase = uint64_t{1} << 36;
// How near (screen points) a press must come to a pin or a corner to take it.
inline constexpr double kWarpHandleReach = 8.0;
// Above this many pixels of content a drag moves only the overlay; the release renders the preview.
inline constexpr uint64_t kLiveWarpPreviewPixels = uint64_t{4} << 20;

// --- Puppet Warp -----------------------------------------------------------------------------------------

// Prepares the solver again from the mesh, the pins' sources and their rotate modes, then solves in full.
void puppet_rebuild_solver(PuppetWarpSession& session);
// Solves the pins: 40 rounds from the rest shape when `full`, else 6 from the last solution; the drawing
// order follows, and the preview unless `render` is false (a drag over a large layer).
void puppet_solve(PuppetWarpSession& session, bool full, bool render = true);
// The preview document for the current solution: none while every pin rests.
void render_puppet_preview(PuppetWarpSession& session);

// The pin whose target lies within `radius` document pixels of `p`, the nearest; none when none does.
std::optional<size_t> puppet_pin_at(const PuppetWarpSession& session, std::array<double, 2> p, double radius);
// Where the point `p` of the warped mesh rests: the rest position of the solved triangle holding it
// (the topmost in the drawing order); none off the mesh.
std::optional<std::array<double, 2>> puppet_rest_point(const PuppetWarpSession& session, std::array<double, 2> p);

// A press on a pin picks it and starts its drag, with Alt removes it; a press elsewhere on the mesh adds a
// pin there and picks it; a drag moves the dragged pin's target with a quick solve; the release solves in
// full. Every event is the session's while it runs: true then.
bool puppet_warp_pointer(AppState& state, const CanvasPointerEvent& event, PointerModifiers mods);
// Removes the selected pin and solves again; false without one.
bool remove_selected_puppet_pin(PuppetWarpSession& session);

// The mesh's edges where the last solve put them (while `show_mesh`), and the pins, the selected one
// filled, in screen points.
void draw_puppet_warp(const PuppetWarpSession& session, const CanvasMapping& map, OverlayShapes& out);

// --- Perspective Warp ------------------------------------------------------------------------------------

// Sets each named corner to `p`: the target corner in Warp mode, source and target alike in Layout
// mode (so the two quads stay equal there). Pairs naming no plane or a corner above 3 are passed over.
void move_plane_corners(PerspectiveWarpSession& session, std::span<const PlaneCorner> corners, geom::Point p);

// The first source corner, in plane order and then corner order, within `tolerance` of `p` and not
// listed in `skip` (the first, not the nearest); `p` itself when there is none.
geom::Point snap_to_plane_corner(std::span<const algo::PlaneQuad> planes, geom::Point p, double tolerance,
                                 std::span<const PlaneCorner> skip);

// The corners shown within `radius` of `p` (targets in Warp mode, sources in Layout), every plane's that
// shares the nearest one's place, so joined planes move together; empty when none is in reach.
std::vector<PlaneCorner> plane_corners_at(const PerspectiveWarpSession& session, geom::Point p, double radius);

// The preview document for the planes: none in Layout mode or while no corner has moved.
void render_perspective_preview(PerspectiveWarpSession& session);

// Layout: a drag from an empty place draws a new plane (its corners snap onto the others' within reach;
// one smaller than 2 pixels across is dropped), a drag from a corner moves it. Warp: a drag from a corner
// moves it and the preview follows. True while a session runs.
bool perspective_warp_pointer(AppState& state, const CanvasPointerEvent& event);

// The planes' outlines and corner handles (the targets in Warp mode) and the plane being drawn.
void draw_perspective_warp(const PerspectiveWarpSession& session, const CanvasMapping& map, OverlayShapes& out);

// Drops a session whose document is no longer the active one as it began (an undo, a closed tab).
void drop_stale_warp_sessions(AppState& state);

}  // namespace qv::ui
