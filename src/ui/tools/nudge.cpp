#include "ui/tools/nudge.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "ui/canvas/gestures/move_drag.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/shortcuts.hpp"

namespace qv::ui {

namespace {

bool report(AppState& state, const UiCommandOutcome& out) {
  if (out) return true;
  // The status line says why; whether it reads as an error is left as it was.
  show_tool_hint(state, out.error(), state.ui.status_error);
  return false;
}

}  // namespace

namespace {

void move_layers(AppState& state, double dx, double dy, bool duplicate, bool held_run) {
  if (state.transform_edit) {
    TransformSession& t = *state.transform_edit;
    if (t.applying_job) {  // the job has the quad it applies: a nudge now would be lost when it ends
      show_tool_hint(state, i18n::phrase("The transform is still being applied"), true);
      return;
    }
    if (t.warp) return;
    for (std::array<double, 2>& p : t.quad) p = {p[0] + dx, p[1] + dy};
    t.pivot = {t.pivot[0] + dx, t.pivot[1] + dy};
    return;
  }
  if (state.canvas.tools.stroke) return;
  std::optional<size_t> depth;
  if (duplicate)
    if (const engine::DocumentSlot* slot = engine::active_slot(state.engine)) {
      const size_t before = slot->history.undo.size();
      if (report(state, run_ui_command(state, "layer.duplicate", nlohmann::json::object()))) depth = before;
    }
  nlohmann::json params{{"dx", dx}, {"dy", dy}};
  // The moves of one held arrow share a key, so the history merges them into the step of its press.
  if (held_run) params["coalesce"] = "nudge " + std::to_string(state.canvas.nudge_run);
  (void)report(state, run_ui_command(state, "layer.translate", params));
  if (depth) merge_duplicate_and_move(state, *depth);
}

}  // namespace

void nudge_layers(AppState& state, double dx, double dy, bool duplicate) {
  move_layers(state, dx, dy, duplicate, false);
}

bool nudge_gathers(const KeyEvent& key) {
  switch (key.key) {
    case Key::ArrowLeft: case Key::ArrowRight: case Key::ArrowUp: case Key::ArrowDown:
      return !key.pressed || !key.mods.alt;
    default:
      return is_modifier_key(key.key);
  }
}

void make_gathered_nudge(AppState& state, GatheredNudge& gathered) {
  if (std::exchange(gathered.any, false)) move_layers(state, gathered.dx, gathered.dy, false, true);
  gathered.dx = gathered.dy = 0;
}

bool nudge_with_arrow_keys(AppState& state, std::vector<KeyEvent>& keys, GatheredNudge* gathered) {
  if (state.ui.active_tool != static_cast<uint8_t>(Tool::Move) && !state.transform_edit) return false;
  static constexpr std::array<std::pair<Key, std::array<double, 2>>, 4> kArrows{{
      {Key::ArrowLeft, {-1, 0}}, {Key::ArrowRight, {1, 0}}, {Key::ArrowUp, {0, -1}}, {Key::ArrowDown, {0, 1}}}};
  for (const auto& [key, direction] : kArrows)
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      if (!it->pressed || it->key != key || it->mods.ctrl || it->mods.command || it->mods.mac_cmd) continue;
      const double step = it->mods.shift ? 10 : 1;
      const bool duplicate = it->mods.alt;
      // A press, not a repeat, starts a held run of its own: two taps are two steps.
      const bool repeat = it->repeat;
      keys.erase(it);
      if (duplicate || !gathered) {
        nudge_layers(state, direction[0] * step, direction[1] * step, duplicate);
        return true;
      }
      if (!repeat) {
        make_gathered_nudge(state, *gathered);
        ++state.canvas.nudge_run;
      }
      gathered->dx += direction[0] * step;
      gathered->dy += direction[1] * step;
      gathered->any = true;
      return true;
    }
  return false;
}

}  // namespace qv::ui
