// The title bar's free space (between the menus and the window's controls) moves the window, and a
// double click on it maximises the window or restores a maximised one, as a system title bar does.
// Where the window system supports it, a press there is handed to the window system as a move (its
// hit test); the press never reaches the interface, so the double click is counted from those hand-overs.
// Elsewhere (a driver without a hit test, the control port's clicks) the frame sees the double click.
#pragma once

#include <optional>
#include <string_view>

#include "ui/state/view_records.hpp"

namespace qv::ui {

// The widget name under which the title bar marks its free space, in points.
inline constexpr std::string_view kTitleDragWidget = "qv-title-drag";

// Whether a point in window pixels lies in `area`, given in points drawn `zoom` pixels each. An empty
// area (no title bar, a menu open) holds nothing.
bool title_drag_contains(const CanvasRect& area, float zoom, float x, float y);

// Presses handed to the window system, counted into double clicks: the second press within `interval`
// seconds of the first is a double click; a third starts counting again. A press that moved the window
// was a drag of it: two quick drags by the title bar are no double click.
struct TitleClickSeries {
  std::optional<double> last;
  bool press(double time_s, double interval_s);
  // The window system moved the window (it does so only when the place changed).
  void window_moved() { last.reset(); }
};

}  // namespace qv::ui
