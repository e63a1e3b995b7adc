// What canvas drags snap to: the targets of the active document as the View menu's Snap To choices
// select them, the radius of 8 screen points, a drag's snapping session (a point, or a moving box
// such as the dragged layers) and the coordinate of a guide dragged out of a ruler.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/layer.hpp"
#include "edit/snapping.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_records.hpp"

namespace qv::ui {

struct AppState;

// A distance of `screen_points` in document pixels at the active view's zoom (at least 0.01); the
// distance itself without a view. The canvas tools' pick and close tolerances are given this way.
double screen_to_doc_distance(const AppState& state, double screen_points);
// 8 screen points in document pixels at the active view's zoom (at least 0.01); 8 without a view.
double snap_radius(const AppState& state);

// The active document's targets: with `smart_only`, the layers' and the document's centre only (the
// smart guides); otherwise guides and grid while shown and chosen, layers and bounds while chosen, and
// the selection's edges.
edit::SnapTargets collect_snap_targets(const AppState& state, std::span<const doc::LayerId> excluded, bool smart_only);

// Starts a drag's snapping at a press: targets gathered once (none while View › Snap is off; a guide
// being moved never snaps to guides); a box drag also gets the smart set while smart guides show.
SnapContext begin_snap(const AppState& state, SnapContext::Kind kind, std::array<double, 2> press,
                       std::optional<std::array<double, 4>> box, std::span<const doc::LayerId> excluded);
// The snapped position of a drag event; the matches are kept for the smart guides.
std::array<double, 2> snap_point(SnapContext& context, double radius, std::array<double, 2> position);

// A guide dragged out of a ruler: its y (horizontal) or x (vertical) snapped to everything but guides.
double snap_guide_coordinate(AppState& state, GuideOrientation orientation, double value);

}  // namespace qv::ui
