/*
 * Tests points against the title bar's free space and pairs presses there into double clicks.
 */
#include "ui/shell/title_drag.hpp"

#include <cmath>

namespace qv::ui {

bool title_drag_contains(const CanvasRect& area, float zoom, float x, float y) {
  if (!(area.right > area.left) || !(area.bottom > area.top)) return false;
  const float z = std::isfinite(zoom) && zoom > 0 ? zoom : 1.0f;
  return area.contains(x / z, y / z);
}

bool TitleClickSeries::press(double time_s, double interval_s) {
  // A time earlier than `last` does not pair; it becomes a new first press.
  if (last && time_s >= *last && time_s - *last <= interval_s) {
    last.reset();
    return true;
  }
  last = time_s;
  return false;
}

}  // namespace qv::ui
