/*
 * Turns a Custom Shape drag into one "shape.presets.place" command. commit_custom_shape_drag works
 * out the box from the press, the end and the modifier keys, using the current shape's aspect, and
 * hands it with the tool's fill and stroke to place_custom_shape, which builds the parameters and
 * runs the command through state.hooks.run_ui. Everything before that call only reads state; a
 * failure afterwards ends up in the status line.
 */
#include "ui/canvas/gestures/custom_shape_drag.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "presets/preset_lookup.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/tool_options.hpp"
#include "vector/path.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr std::string_view kPlace = "shape.presets.place";

// The groups are searched first and in order, so a library shape hides a custom shape of the same
// name.
const presets::CustomShape* find_shape(const engine::Engine& engine, std::string_view name) {
  for (const presets::ShapeGroup& g : engine.shape_groups)
    if (const presets::CustomShape* s = presets::find_custom_shape(g.items, name)) return s;
  return presets::find_custom_shape(engine.custom_shapes, name);
}

json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(); }

}  // namespace

// The view points into state's own string and holds only until current_shape changes.
std::string_view current_shape_name(const AppState& state) {
  const std::string& name = state.preset_panels.current_shape;
  return name.empty() ? std::string_view("Heart") : std::string_view(name);
}

bool custom_shape_exists(const engine::Engine& engine, std::string_view name) { return find_shape(engine, name) != nullptr; }

std::optional<double> custom_shape_aspect(const engine::Engine& engine, std::string_view name) {
  const presets::CustomShape* shape = find_shape(engine, name);
  if (!shape) return std::nullopt;
  const std::optional<vector::PathBox> box = vector::path_bounds(shape->path);
  if (!box) return std::nullopt;
  const double w = box->x1 - box->x0, h = box->y1 - box->y0;
  const double aspect = w / h;
  // The negated test also refuses NaN sizes; the last one catches a quotient so small that it
  // became 0.
  if (!(w > 0 && h > 0) || !std::isfinite(aspect) || aspect <= 0) return std::nullopt;
  return aspect;
}

namespace {

// A kept paint that names a gradient or a pattern; anything else a preset or an old record left there
// counts as none, so the colour text stays the paint rather than every later shape being refused.
const json* kept_paint(const base::JsonValue& paint) {
  const json& v = paint.get();
  return v.is_object() && (v.contains("gradient") || v.contains("pattern")) ? &v : nullptr;
}

}  // namespace

json shape_tool_fill(const ToolOptions& o) {
  if (!o.shape_fill) return json();
  const json* paint = kept_paint(o.shape_fill_paint);
  return paint ? *paint : json(o.shape_fill_color);
}

json shape_tool_stroke(const ToolOptions& o) {
  // A stroke needs a width above 0; a width that is no number is not 0 or less, and goes as null.
  if (o.stroke_width <= 0) return json();
  const json* paint = kept_paint(o.shape_stroke_paint);
  return {{"width", std::isfinite(o.stroke_width) ? json(o.stroke_width) : json()},
          {"color", paint ? *paint : json(o.shape_stroke_color)}};
}

std::optional<std::array<double, 4>> custom_shape_drag_box(std::array<double, 2> start, std::array<double, 2> end,
                                                           bool keep_proportions, bool from_centre,
                                                           std::optional<double> aspect) {
  double dx = end[0] - start[0], dy = end[1] - start[1];
  if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
  if (keep_proportions) {
    // The box grows along the axis dragged further, so the pointer stays on its edge or outside it.
    const double a = aspect.value_or(1.0);
    const double w = std::abs(dx), h = std::abs(dy);
    const double sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    // With aspect 2, a drag of 100 by 30 becomes 100 by 50, and one of 100 by 80 becomes 160 by
    // 80. The signs are kept, so the box still opens towards the pointer.
    if (w >= h * a) {
      dy = sy * w / a;
    } else {
      dx = sx * h * a;
    }
  }
  double x0 = start[0], y0 = start[1], x1 = start[0] + dx, y1 = start[1] + dy;
  if (from_centre) {
    x0 = start[0] - dx;
    y0 = start[1] - dy;
  }
  const double x = std::min(x0, x1), y = std::min(y0, y1), w = std::abs(x1 - x0), h = std::abs(y1 - y0);
  // Tested after the doubling of from_centre, so half a pixel each way from the centre is enough.
  if (!(w >= 1 && h >= 1) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  return std::array<double, 4>{x, y, w, h};
}

void place_custom_shape(AppState& state, const std::array<double, 4>& rect, bool keep_aspect, const json& fill,
                        const json& stroke) {
  // A copy, because run_ui gets the state to change and the name is needed again after it.
  const std::string name(current_shape_name(state));
  json r = json::array();
  for (double v : rect) r.push_back(number_or_null(v));
  json params{{"preset", name}, {"rect", std::move(r)}, {"keepAspect", keep_aspect}, {"fill", fill}, {"stroke", stroke}};
  // Without the command or the hook nothing can be placed, so the status names the missing command
  // instead of calling an empty hook.
  if (!engine::find_command_spec(state.engine, kPlace) || !state.hooks.run_ui) {
    say_status(state.ui, i18n::phrase("needs `{id}`", {{"id", i18n::name_phrase(kPlace)}}), true);
    return;
  }
  auto answer = state.hooks.run_ui(state, kPlace, std::move(params));
  if (answer) return;
  // Shown first, since the hint for a missing shape is passed status_error as it stands by then.
  show_command_failure(state, answer.error());
  if (answer.error() == "cancelled") return;
  // A shape deleted since it was picked: say which, and where another is chosen.
  if (!custom_shape_exists(state.engine, name))
    show_tool_hint(
        state,
        i18n::phrase("No custom shape \"{name}\": pick one in the options bar or Window \u203a Shapes",
                     {{"name", i18n::name_phrase(name)}}),
        state.ui.status_error);
}

bool commit_custom_shape_drag(AppState& state, const StrokeRecord& r, std::array<double, 2> end) {
  const bool keep = r.mods.shift;
  // The aspect has an effect only while Shift is held; a shape without one is then held to a
  // square.
  const auto box =
      custom_shape_drag_box(r.start, end, keep, r.mods.alt, custom_shape_aspect(state.engine, current_shape_name(state)));
  if (!box) return false;
  const ToolOptions& o = state.ui.tool_options;
  // Whether the command worked does not reach the caller: true means only that the drag gave a
  // box.
  place_custom_shape(state, *box, keep, shape_tool_fill(o), shape_tool_stroke(o));
  return true;
}

}  // namespace qv::ui
