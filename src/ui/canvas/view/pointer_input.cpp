/*
 * Turns raw pointer, touch and stylus events into drag points, a pressure value and tool changes.
 * `drag_samples` works on the event list alone, while the pressure, pen-end and smoothing
 * functions keep their memory between calls in the canvas's `PointerDeviceState`.
 * `update_touch_pressure` has to run before `event_pressure` for the current touch force to count.
 */
#include "ui/canvas/view/pointer_input.hpp"

#include <algorithm>
#include <cmath>

#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

bool is_smoothing_tool(Tool t) { return t == Tool::Brush || t == Tool::Pencil || t == Tool::Eraser; }

}  // namespace

// Moves before a press in the same list are hovering and are dropped; with no press listed, the
// drag is taken as already under way. Move A, press, move B, release, move C yields only B.
std::vector<std::array<float, 2>> drag_samples(std::span<const PointerTrailEvent> events, uint8_t button) {
  using Kind = PointerTrailEvent::Kind;
  const bool pressed_here = std::any_of(events.begin(), events.end(),
                                        [&](const PointerTrailEvent& e) { return e.kind == Kind::Press && e.button == button; });
  bool collecting = !pressed_here;
  std::vector<std::array<float, 2>> out;
  for (const PointerTrailEvent& e : events) {
    if (e.kind == Kind::Press && e.button == button) {
      collecting = true;
    } else if (e.kind == Kind::Release && e.button == button) {
      // A release met before the press ends an earlier drag and is passed over.
      if (collecting) break;
    } else if (e.kind == Kind::Move && collecting) {
      out.push_back({e.x, e.y});
    }
  }
  return out;
}

bool is_sampling_tool(Tool t) {
  switch (t) {
    case Tool::Lasso: case Tool::Brush: case Tool::Pencil: case Tool::Eraser:
    case Tool::BackgroundEraser: case Tool::SpotHealing: case Tool::Healing: case Tool::CloneStamp:
    case Tool::HistoryBrush: case Tool::Blur: case Tool::Sharpen: case Tool::Smudge: case Tool::Dodge: case Tool::Burn:
    case Tool::Sponge: case Tool::QuickSelection:
      return true;
    default: return false;
  }
}

void update_touch_pressure(PointerDeviceState& d, std::span<const TouchSample> touches) {
  // Clearing waits for the next call, so the pressure outlasts the touch's end for events handled
  // in between.
  if (d.clear_touch_next) {
    d.touch.reset();
    d.clear_touch_next = false;
  }
  for (const TouchSample& t : touches) {
    if (t.ended) {
      d.clear_touch_next = true;
    } else if (t.force && std::isfinite(*t.force)) {
      d.touch = std::clamp(*t.force, 0.0f, 1.0f);
    }
  }
}

// A stylus outranks touch, and full pressure stands in when neither reports.
float event_pressure(const PointerDeviceState& d, const std::optional<StylusState>& stylus) {
  if (!d.use_pressure) return 1.0f;
  if (stylus) return stylus->pressure;
  return d.touch.value_or(1.0f);
}

void apply_pen_end(AppState& state, const std::optional<StylusState>& stylus) {
  PointerDeviceState& d = state.canvas.devices;
  // During a stroke the change is not recorded, so a later call still sees it and switches then.
  if (state.canvas.tools.stroke || !stylus || d.pen_end == stylus->pen_end) return;
  d.pen_end = stylus->pen_end;
  const Tool tool = current_tool(state);
  if (stylus->pen_end == 1) {
    // Nothing is remembered here, so turning the pen back leaves the eraser active.
    if (tool == Tool::Eraser) return;
    d.eraser_restore = tool;
    state.ui.active_tool = static_cast<uint8_t>(Tool::Eraser);
    return;
  }
  // The memory is emptied even if unused: a tool chosen by hand meanwhile stays.
  const std::optional<Tool> restore = std::exchange(d.eraser_restore, std::nullopt);
  if (restore && tool == Tool::Eraser) state.ui.active_tool = static_cast<uint8_t>(*restore);
}

void switch_tool_smoothing(AppState& state) {
  PointerDeviceState& d = state.canvas.devices;
  const Tool tool = current_tool(state);
  // Other tools leave the record alone, so going from Brush to Lasso and back changes nothing.
  if (!is_smoothing_tool(tool) || tool == d.smoothing_tool) return;
  paint::Smoothing& current = state.engine.tool_settings.settings.smoothing;
  auto stored = [&](Tool t) {
    return std::find_if(d.smoothing_memory.begin(), d.smoothing_memory.end(), [&](const auto& e) { return e.first == t; });
  };
  // The outgoing tool's values must be stored before `current` is overwritten below.
  if (auto it = stored(d.smoothing_tool); it != d.smoothing_memory.end())
    it->second = current;
  else
    d.smoothing_memory.emplace_back(d.smoothing_tool, current);
  const auto it = stored(tool);
  // A tool without stored values starts from the defaults.
  current = it != d.smoothing_memory.end() ? it->second : paint::Smoothing{};
  d.smoothing_tool = tool;
}

}  // namespace qv::ui
