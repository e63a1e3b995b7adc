#include "ui/canvas/gestures/move_drag.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/history.hpp"

namespace qv::ui {

namespace {

// Screen pixels the pointer goes from the press before a Move gesture is a drag.
constexpr double kMoveTravel = 2;
constexpr double kQuarter = std::numbers::pi / 2;
// 53 degrees: how far the drag turns from the kept axis before the axis changes.
constexpr double kAxisHysteresis = 0.9250245035569946;

double nearest_axis(double angle) { return std::round(angle / kQuarter); }

std::array<double, 2> shift_constrained(std::array<double, 2> delta, const std::optional<std::array<double, 2>>& last) {
  const double a = std::atan2(delta[1], delta[0]);
  double axis = nearest_axis(a);
  if (last && std::hypot((*last)[0], (*last)[1]) > 0) {
    const double previous = nearest_axis(std::atan2((*last)[1], (*last)[0]));
    double d = std::fmod(a - previous * kQuarter, 2 * std::numbers::pi);
    if (d < 0) d += 2 * std::numbers::pi;
    if (std::min(d, 2 * std::numbers::pi - d) < kAxisHysteresis) axis = previous;
  }
  const std::array<double, 2> u{std::cos(axis * kQuarter), std::sin(axis * kQuarter)};
  const double along = std::max(0.0, delta[0] * u[0] + delta[1] * u[1]);
  std::array<double, 2> out{along * u[0], along * u[1]};
  for (double& c : out)
    if (std::abs(c) < 1e-9) c = 0;
  return out;
}

}  // namespace

std::array<double, 2> constrain_move_drag(AppState& state, std::array<double, 2> pointer, const PointerModifiers& mods) {
  std::optional<StrokeRecord>& stroke = state.canvas.tools.stroke;
  // Space held moves the whole gesture (the stroke repositions), which nothing constrains.
  if (!stroke || stroke->tool != Tool::Move || stroke->space) return pointer;
  StrokeRecord& r = *stroke;
  if (!r.move_travelled) {
    const auto a = state.engine.active_document;
    const double zoom =
        a && *a < state.views.size() ? std::max(static_cast<double>(state.views[*a].zoom), 0.01) : 1.0;
    // The pointer's own travel: snapping may shift the effective position of a press that never moved,
    // and a hand's click wobbles by a pixel; neither is a move.
    const std::array<double, 2> raw = state.canvas.tools.unsnapped.value_or(pointer);
    if (!(zoom * std::hypot(raw[0] - r.start[0], raw[1] - r.start[1]) >= kMoveTravel)) return r.start;
    r.move_travelled = true;
  }
  std::array<double, 2> delta{pointer[0] - r.start[0], pointer[1] - r.start[1]};
  const double length = std::hypot(delta[0], delta[1]);
  if (mods.shift && length != 0 && std::isfinite(length)) delta = shift_constrained(delta, r.move_last_delta);
  r.move_last_delta = delta;
  if (r.move_duplicate_pending && !r.move_duplicated) {
    if (const engine::DocumentSlot* slot = engine::active_slot(state.engine);
        slot && state.hooks.activate_menu) {
      r.move_depth = slot->history.undo.size();
      auto copied = state.hooks.activate_menu(state, "layer.duplicate", nlohmann::json::object());
      r.move_duplicated = copied.has_value();
      // The status line says why; whether it reads as an error is left as it was.
      if (!copied) show_tool_hint(state, copied.error(), state.ui.status_error);
    }
    r.move_duplicate_pending = false;
  }
  return {r.start[0] + delta[0], r.start[1] + delta[1]};
}

void merge_duplicate_and_move(AppState& state, size_t depth) {
  engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot) return;
  engine::History& h = slot->history;
  while (h.undo.size() > depth + 1)
    if (!engine::pop_last_history_state(h)) break;
  if (h.undo.size() == depth + 1) h.current_label = "Duplicate + Move";
}

}  // namespace qv::ui
