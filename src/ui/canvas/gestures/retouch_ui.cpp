/*
 * Turns a finished stroke of a retouching tool into one engine command: the tool's options, the
 * clone source or history state where it needs one, the points and the edit target go into a
 * single parameter object. Quick Selection branches off early to a path of its own, which offers
 * the stroke to a hook in the state before it falls back to a command. Healing and Clone Stamp
 * also read and write the clone source in the canvas state, so the offset one aligned stroke
 * returns can steer the next. A true result means the stroke was dealt with, even if all that came
 * of it was a message.
 */
#include "ui/canvas/gestures/retouch_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

// JSON cannot hold NaN or infinity, so such a value is written as null.
nlohmann::json number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); }

// The command of each tool from Spot Healing (22) to Sponge (31); Quick Selection has its own path.
constexpr std::array<std::string_view, 10> kRetouchCommands = {
    "paint.spotHealing", "paint.healingBrush", "paint.cloneStamp", "paint.historyBrush", "paint.blur",
    "paint.sharpen",     "paint.smudge",       "paint.dodge",      "paint.burn",         "paint.sponge"};

bool is_clone_tool(Tool t) { return t == Tool::Healing || t == Tool::CloneStamp; }

// Whether the engine's active clone source slot (its index past the last means the last) holds a point.
bool engine_slot_has_source(const AppState& state) {
  const auto& slots = state.engine.clone_sources;
  // Needs at least one slot. With five slots an active index of 9 reads slot 4.
  const size_t i = std::min<size_t>(state.engine.active_clone_source, slots.size() - 1);
  return slots[i].source.has_value();
}

// Two finite numbers at the front of an array.
std::optional<std::array<double, 2>> read_pair(const nlohmann::json& v) {
  // Further elements are ignored, but one bad number rejects the pair, so half an offset is never
  // stored.
  if (!v.is_array() || v.size() < 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
  const double x = v[0].get<double>(), y = v[1].get<double>();
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::array<double, 2>{x, y};
}

// Adds only the keys that belong to the tool; the points and the target are added by the caller
// for all tools alike.
void add_tool_options(nlohmann::json& p, Tool tool, const ToolOptions& o) {
  switch (tool) {
    case Tool::SpotHealing: p["type"] = o.spot_type; break;
    case Tool::Healing:
    case Tool::CloneStamp:
      p["aligned"] = o.clone_aligned;
      p["sampleLayer"] = o.clone_sample;
      break;
    case Tool::Blur:
      p["strength"] = number(o.strength);
      p["sampleAllLayers"] = o.sample_all_layers;
      break;
    case Tool::Sharpen:
      p["strength"] = number(o.strength);
      p["protectDetail"] = o.protect_detail;
      p["sampleAllLayers"] = o.sample_all_layers;
      break;
    case Tool::Smudge:
      p["strength"] = number(o.strength);
      p["fingerPainting"] = o.finger_painting;
      p["sampleAllLayers"] = o.sample_all_layers;
      break;
    case Tool::Dodge:
    case Tool::Burn:
      p["range"] = o.tone_range;
      p["exposure"] = number(o.exposure);
      p["protectTones"] = o.protect_tones;
      break;
    case Tool::Sponge:
      p["mode"] = o.sponge_mode;
      p["vibrance"] = o.vibrance;
      break;
    default: break;  // the History Brush's one option, its state, is the History panel's
  }
}

bool run_quick_selection(AppState& state, std::span<const StrokePoint> points, const PointerModifiers& mods) {
  constexpr std::string_view kQuick = "select.quick";
  nlohmann::json params = quick_selection_params(state, points, mods);
  std::vector<std::array<double, 2>> xy;
  xy.reserve(points.size());
  for (const StrokePoint& p : points) xy.push_back({p.x, p.y});
  // The hook gets bare positions without pressure, and the ready-made parameters beside them. When
  // none is set, or it declines by returning false, the same parameters go to the command below.
  if (state.quick_selection_run &&
      state.quick_selection_run(state, xy, mods.alt, state.ui.tool_options.sample_all_layers, params))
    return true;
  if (!engine::find_command_spec(state.engine, kQuick)) {
    show_tool_hint(state, i18n::phrase("needs `{id}`", {{"id", i18n::name_phrase(kQuick)}}));
    state.ui.status_error = true;
    return true;
  }
  (void)run_canvas_command(state, kQuick, std::move(params));
  return true;
}

}  // namespace

nlohmann::json retouch_points_json(std::span<const StrokePoint> points) {
  nlohmann::json out = nlohmann::json::array();
  for (const StrokePoint& p : points) out.push_back({number(p.x), number(p.y), number(p.pressure)});
  return out;
}

nlohmann::json quick_selection_params(const AppState& state, std::span<const StrokePoint> points,
                                      const PointerModifiers& mods) {
  const ToolOptions& o = state.ui.tool_options;
  nlohmann::json pairs = nlohmann::json::array();
  // A list of two numbers stays an array in this library; only pairs led by a string are read as
  // an object.
  for (const StrokePoint& p : points) pairs.push_back({number(p.x), number(p.y)});
  // The brush size comes from the engine's tool settings, while the two switches come from the
  // tool options.
  return {{"points", std::move(pairs)},
          {"size", number(state.engine.tool_settings.settings.size)},
          {"mode", mods.alt ? "subtract" : "add"},
          {"enhanceEdge", o.enhance_edge},
          {"sampleAllLayers", o.sample_all_layers}};
}

bool run_retouch_stroke(AppState& state, Tool tool, std::span<const StrokePoint> points, const PointerModifiers& mods) {
  const auto index = static_cast<uint8_t>(tool);
  // The range test and the table lookup below both rest on the enumeration's order: the tools from
  // Spot Healing to Quick Selection must stay together.
  if (index < static_cast<uint8_t>(Tool::SpotHealing) || index > static_cast<uint8_t>(Tool::QuickSelection)) return false;
  if (tool == Tool::QuickSelection) return run_quick_selection(state, points, mods);

  // The options as they were when the stroke ended: the command's run may change the record.
  const ToolOptions o = state.ui.tool_options;
  nlohmann::json params = nlohmann::json::object();
  add_tool_options(params, tool, o);
  if (is_clone_tool(tool)) {
    UiCloneSource& ui_source = state.canvas.clone_source;
    // A point in the engine's slot wins over the canvas's own record: neither "offset" nor
    // "source" is then sent.
    const bool engine_source = engine_slot_has_source(state);
    // An aligned stroke carries on with the offset of the one before. With alignment off a stored
    // offset is passed over and the source point is used.
    if (ui_source.aligned_offset && o.clone_aligned && !engine_source) {
      params["offset"] = {number((*ui_source.aligned_offset)[0]), number((*ui_source.aligned_offset)[1])};
    } else if (ui_source.source && !engine_source) {
      params["source"] = {number((*ui_source.source)[0]), number((*ui_source.source)[1])};
    } else if (!engine_source) {
      show_tool_hint(state, i18n::phrase("Alt-click to define a source point to clone from"));
      state.ui.status_error = true;
      // Nothing has run and no state but the status line has changed, yet the stroke counts as
      // handled.
      return true;
    }
  }
  if (tool == Tool::HistoryBrush)
    if (const engine::DocumentSlot* slot = engine::active_slot(state.engine)) {
      // Said before the stroke runs: a refusal of the stroke then takes the line, a success leaves it.
      HistoryBrushState from = history_brush_state(state, *slot);
      // Without a state the key is left out altogether rather than sent as null.
      if (from.state) params["state"] = *from.state;
      if (from.notice) show_tool_hint(state, std::move(*from.notice));
    }
  params["points"] = retouch_points_json(points);
  params["target"] = active_edit_target(state);
  // Spot Healing at 22 gives row 0 and Sponge at 31 gives row 9, the last. Quick Selection has no
  // row and must have returned before this.
  const std::string_view id = kRetouchCommands[index - static_cast<uint8_t>(Tool::SpotHealing)];
  // A refusal is already the status line's error; the clone source and its offset stay as they were.
  const auto done = run_canvas_command(state, id, std::move(params));
  // Leaving here on a refusal is what keeps the old offset, since the assignment below overwrites
  // it.
  if (!done || !is_clone_tool(tool)) return true;
  std::optional<std::array<double, 2>> offset;
  if (o.clone_aligned && done->is_object())
    if (const auto it = done->find("offset"); it != done->end()) offset = read_pair(*it);
  // Also clears: a stroke with alignment off, or a result without a readable "offset", stores
  // none, so the next aligned stroke starts from the source point again.
  state.canvas.clone_source.aligned_offset = offset;
  return true;
}

}  // namespace qv::ui
