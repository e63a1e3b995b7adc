/*
 * Turns typed digits into percentages and sends each to the setting the current tool uses. Digits
 * are first pulled out of the frame's events, then stepped one by one through the pending entry
 * kept in the app state. The first digit takes effect at once, and a second in time replaces its
 * value rather than being waited for.
 */
#include "ui/tools/opacity_keys.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

json number(double v) {
  return std::isfinite(v) ? json(v) : json();
}

std::optional<uint8_t> digit_of(Key k) {
  // Relies on Num0 to Num9 being consecutive, in order, in the enum.
  if (k < Key::Num0 || k > Key::Num9) return std::nullopt;
  return static_cast<uint8_t>(static_cast<int>(k) - static_cast<int>(Key::Num0));
}

void run(AppState& state, std::string_view id, json params) {
  auto done = run_ui_command(state, id, std::move(params));
  if (!done) show_command_failure(state, std::move(done.error()));
}

// The active layer's opacity (fill with Shift); nothing without a document, an active layer, or on
// the Background layer, whose opacity is fixed.
void set_layer_opacity(AppState& state, double percent, bool shift) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document || !slot->active_layer_id) return;
  const doc::Layer* layer = doc::find_layer(*slot->document, *slot->active_layer_id);
  if (!layer || doc::is_background_layer(slot->document->layers, *layer)) return;
  run(state, "layer.setProps",
      {{"layer", *slot->active_layer_id}, {shift ? "fill" : "opacity", number(percent / 100)}});
}

// The erasers and retouch brushes keep an opacity or strength of their own that digits do not type.
bool types_no_opacity(Tool t) {
  return t == Tool::BackgroundEraser || t == Tool::MagicEraser ||
         (t >= Tool::SpotHealing && t <= Tool::Sponge);
}

void apply(AppState& state, double percent, bool shift) {
  const Tool tool = current_tool(state);
  // Must come before the switch, whose default would change the layer's opacity for these tools.
  if (types_no_opacity(tool)) return;
  switch (tool) {
    case Tool::Brush:
    case Tool::Eraser:
      // Flow is held at 0.01 or more, so typing "00" gives 1 percent flow but 0 opacity.
      if (shift)
        run(state, "tools.setBrush", {{"brush", {{"flow", number(std::max(percent / 100, 0.01))}}}});
      else
        run(state, "tools.setBrush", {{"brush", {{"opacity", number(percent / 100)}}}});
      return;
    case Tool::Pencil:
      if (!shift) run(state, "tools.setBrush", {{"brush", {{"opacity", number(percent / 100)}}}});
      return;
    case Tool::Gradient:
    case Tool::PaintBucket:
      // Stored as a percentage, not the fraction the commands take.
      if (!shift) state.ui.tool_options.fill_opacity = static_cast<float>(percent);
      return;
    default:
      set_layer_opacity(state, percent, shift);
      return;
  }
}

}  // namespace

OpacityKeyStep opacity_key_step(const std::optional<OpacityKeyPending>& pending, uint8_t digit, bool shift,
                                double now_ms) {
  // A clock that went backwards, or a gap of exactly 800 ms, starts a new entry. A completed pair
  // leaves nothing pending, so quick "4", "5", "6" gives 40, 45, 60, and "0", "5" gives 100, then
  // 5.
  if (pending && pending->shift == shift && now_ms >= pending->time_ms &&
      now_ms - pending->time_ms < kOpacityKeyWindowMs)
    return {pending->digit * 10.0 + digit, std::nullopt};
  return {digit == 0 ? 100.0 : digit * 10.0, OpacityKeyPending{shift, digit, now_ms}};
}

bool number_key_opacity(AppState& state, std::vector<KeyEvent>& keys, double now_ms) {
  std::vector<std::pair<uint8_t, bool>> digits;
  // Releases and digits with the excluded modifiers stay in `keys` for other handlers.
  std::erase_if(keys, [&](const KeyEvent& k) {
    const std::optional<uint8_t> d = digit_of(k.key);
    if (!k.pressed || !d || k.mods.alt || k.mods.ctrl || k.mods.command) return false;
    digits.emplace_back(*d, k.mods.shift);
    return true;
  });
  for (const auto& [digit, shift] : digits) {
    // Digits of one frame share `now_ms`, so two with the same Shift state can still pair up.
    OpacityKeyStep step =
        opacity_key_step(std::exchange(state.opacity_key_pending, std::nullopt), digit, shift, now_ms);
    state.opacity_key_pending = step.pending;
    apply(state, step.percent, shift);
  }
  return !digits.empty();
}

}  // namespace qv::ui
