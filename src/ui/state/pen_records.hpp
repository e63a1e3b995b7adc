// What the Pen and Path Selection tools keep between pointer events: the pen path being drawn (knots
// in document pixels, nothing in the document until it is committed as one command) and the Path
// Selection drag in progress (acted on by ui/canvas/gestures/pen_tool.hpp); and the options of the Make
// Selection window that the path menu opens (ui/dialogs/make_selection).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/geom.hpp"

namespace qv::ui {

// One knot of the pen path in progress. A new knot has all three points at the press (a corner); it
// has no smooth flag of its own: a knot whose handles both sit on its anchor commits as a corner.
struct PenKnot {
  geom::Point anchor;
  geom::Point in_ctrl;   // handle of the segment arriving here
  geom::Point out_ctrl;  // handle of the segment leaving here
  friend constexpr bool operator==(const PenKnot&, const PenKnot&) = default;
};

struct PenSession {
  // The pen path in progress; absent while none is drawn.
  std::optional<std::vector<PenKnot>> path;
  // The document the path is drawn on: a path left in another document is not committed into this one.
  uint64_t document = 0;
  // A drag after the last press pulls the last knot's handles (false with the curvature pen).
  bool drag_handles = false;
  // The Path Selection tool's press, while its drag lasts (document pixels).
  std::optional<std::array<double, 2>> path_drag_start;
  std::optional<std::array<double, 2>> path_drag_now;
};

// The Make Selection window's options while it is open: the operation (0 new, 1 add, 2 subtract, 3
// intersect), the feather radius in pixels and anti-aliasing.
struct MakeSelectionOptions {
  uint8_t mode = 0;
  float feather = 0;
  bool anti_alias = true;
  friend bool operator==(const MakeSelectionOptions&, const MakeSelectionOptions&) = default;
};

}  // namespace qv::ui
