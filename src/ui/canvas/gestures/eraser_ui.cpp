/*
 * Turns a Background Eraser stroke or a Magic Eraser click into one canvas command. The two
 * parameter builders only read the tool options; the two entry functions check the tool, run the
 * command and drop its result, so their answer tells whose gesture it was, not whether it worked.
 */
#include "ui/canvas/gestures/eraser_ui.hpp"

#include <cmath>

#include "ui/canvas/gestures/retouch_ui.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/tool_options.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// JSON has no infinity or NaN, so such a value becomes null.
json number(double v) {
  return std::isfinite(v) ? json(v) : json();
}

}  // namespace

json background_eraser_params(const ToolOptions& o, std::span<const StrokePoint> points) {
  return {{"points", retouch_points_json(points)},
          {"sampling", o.bg_sampling},
          {"limits", o.bg_limits},
          {"tolerance", number(o.bg_tolerance)},
          {"protectForegroundColor", o.bg_protect_fg}};
}

json magic_eraser_params(const ToolOptions& o, double x, double y) {
  return {{"x", number(x)},
          {"y", number(y)},
          {"tolerance", number(o.tolerance)},
          {"antiAlias", o.anti_alias},
          {"contiguous", o.contiguous},
          {"sampleAllLayers", o.sample_all_layers},
          {"opacity", number(o.magic_eraser_opacity)}};
}

// A false after a failed command would make the caller commit the same stroke again.
bool background_eraser_stroke(AppState& state, Tool tool, std::span<const StrokePoint> points) {
  if (tool != Tool::BackgroundEraser) return false;
  (void)run_canvas_command(state, "paint.backgroundEraser",
                           background_eraser_params(state.ui.tool_options, points));
  return true;
}

bool magic_eraser_click(AppState& state, Tool tool, double x, double y) {
  if (tool != Tool::MagicEraser) return false;
  (void)run_canvas_command(state, "paint.magicEraser", magic_eraser_params(state.ui.tool_options, x, y));
  return true;
}

}  // namespace qv::ui
