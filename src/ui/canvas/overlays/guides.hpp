// The measured marks over the canvas: the rulers' ticks and labels in the chosen unit, the grid's
// lattice, guides and their styled lines (each line clipped to the painter's rectangle before it is
// cut into dashes or dots, so a line thousands of screen lengths long costs what its visible part
// costs), which guide lies under a point, and the command a finished guide drag issues.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/document.hpp"
#include "prefs/preferences.hpp"
#include "ui/state/canvas_state.hpp"
#include "ui/canvas/view/view.hpp"

namespace qv::ui {

struct AppState;

// ---------------------------------------------------------------- rulers

// One ruler unit in document pixels. A resolution that is not a finite number counts as 72 pixels per
// inch; `extent` is the document's width (top ruler) or height (left ruler), used by percent.
double ruler_unit_pixels(prefs::Units unit, prefs::PointSize point_size, float resolution, uint32_t extent);
// The major tick step in units for a zoom, aiming at 60 points between ticks: 1, 2, 5 × 10^n for
// pixels (at least 1), else 1, 2, 2.5, 5 × 10^n from 0.001. None when the zoom or unit is not a
// finite number.
std::optional<double> ruler_major_step(prefs::Units unit, double unit_pixels, double zoom);
// A tick's label: whole numbers for pixels and steps of at least 1, else at most two decimals.
std::string ruler_label(double value, double step, prefs::Units unit);

struct RulerTick {
  double screen = 0;  // where the major tick stands (x on the top ruler, y on the left)
  std::string label;
  std::array<double, 9> minors{};  // the tenths after it, screen positions
};
// The major ticks one ruler shows between two screen positions of the canvas (either order), the
// mapping giving document positions; at most 4096 ticks.
std::vector<RulerTick> ruler_ticks(const CanvasMapping& map, bool top, double screen_from, double screen_to,
                                   prefs::Units unit, double unit_pixels);

// ---------------------------------------------------------------- styled lines

struct ScreenSegment {
  std::array<float, 2> a{}, b{};
  friend bool operator==(const ScreenSegment&, const ScreenSegment&) = default;
};
struct StyledLine {
  std::vector<ScreenSegment> segments;   // lines and dashes
  std::vector<std::array<float, 2>> dots;  // centres of dots of radius 0.6
};
// A segment from a to b in a style (lines; dashes of 4 with gaps of 3 from a; dots every 3 points from
// a), only the part inside `clip`, its pattern kept where it would be on the whole segment.
void styled_line(StyledLine& out, std::array<double, 2> a, std::array<double, 2> b, prefs::LineStyle style,
                 const CanvasRect& clip);

// ---------------------------------------------------------------- grid and guides

// The grid's line spacing in document pixels (`gridlineEvery` in `gridUnit`), at least 0.001.
double grid_major_spacing(const prefs::GuidesGridAndSlices& grid, prefs::PointSize point_size, float resolution,
                          uint32_t doc_width);

struct GridLevel {
  double spacing = 0;  // document pixels
  std::array<uint8_t, 4> color{};
};
// The minor then the major level a zoom shows (a level closer than 6 points on screen is left out; the
// minor one also with fewer than two subdivisions).
std::vector<GridLevel> grid_levels(const prefs::GuidesGridAndSlices& grid, prefs::PointSize point_size,
                                   float resolution, uint32_t doc_width, double zoom);
// The grid lines of one level that the clip shows: vertical lines at k × spacing < width, then
// horizontal ones, never on the document's own edges.
StyledLine grid_level_lines(const GridLevel& level, prefs::LineStyle style, const CanvasMapping& map,
                            uint32_t doc_width, uint32_t doc_height, const CanvasRect& clip);

// The document's guides across the clip (vertical ones first; a guide being moved is left out while
// shown), and the dragged guide whether guides show or not.
StyledLine guide_overlay_lines(const doc::Guides& guides, bool shown, const GuideDrag& drag, prefs::LineStyle style,
                               const CanvasMapping& map, const CanvasRect& clip);

struct GuideHit {
  GuideOrientation orientation = GuideOrientation::Horizontal;
  size_t index = 0;
};
// The guide within 4 screen points of the active document's point (x, y): vertical guides first; none
// while guides are hidden or locked or no document is active.
std::optional<GuideHit> guide_hit_test(const AppState& state, double x, double y);

// The command a finished drag issues: a new guide dropped within the document, a moved guide moved or
// (dropped outside) deleted; none for a new guide dropped outside. Positions go with three decimals.
std::optional<std::pair<std::string, nlohmann::json>> guide_drag_command(const GuideDrag& drag, uint32_t doc_width,
                                                                         uint32_t doc_height);
// Runs it on the active document; a new guide also switches guides on.
void finish_guide_drag(AppState& state, const GuideDrag& drag);

}  // namespace qv::ui
