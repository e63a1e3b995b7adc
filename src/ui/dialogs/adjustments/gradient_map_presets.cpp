/*
 * Supplies the table of ready-made gradients, writes a stop list into an adjustment's parameters,
 * and draws the drop-down that joins the two. A picked preset's stops replace the host editor's
 * list, are written to its parameters through the same writer, and the changed and apply flags are
 * raised through references. The row holds no selection of its own: the host passes the current
 * one in on each call.
 */
#include "ui/dialogs/adjustments/gradient_map_presets.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/adjust/adjust_params.hpp"
#include "i18n/i18n.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr int64_t kCustom = -1;
constexpr float kComboWidth = 190;

doc::GradientMapStop stop(float at, float r, float g, float b) { return {at, {r, g, b}}; }

}  // namespace

std::vector<GradientMapPreset> gradient_map_presets(const std::array<float, 4>& fg, const std::array<float, 4>& bg) {
  return {
      {"Black, White", {stop(0, 0, 0, 0), stop(1, 1, 1, 1)}},
      {"Foreground to Background", {stop(0, fg[0], fg[1], fg[2]), stop(1, bg[0], bg[1], bg[2])}},
      {"Violet, Orange", {stop(0, 0.161f, 0.039f, 0.349f), stop(1, 1, 0.486f, 0)}},
      {"Blue, Red, Yellow", {stop(0, 0.039f, 0, 0.698f), stop(0.5f, 1, 0, 0), stop(1, 1, 0.988f, 0)}},
      {"Copper",
       {stop(0, 0.592f, 0.275f, 0.102f), stop(0.4f, 0.984f, 0.847f, 0.773f), stop(0.7f, 0.424f, 0.18f, 0.086f),
        stop(1, 0.937f, 0.859f, 0.804f)}},
  };
}

void write_gradient_stops(nlohmann::json& params, std::span<const doc::GradientMapStop> stops) {
  doc::GradientMap map;
  map.stops.assign(stops.begin(), stops.end());
  std::stable_sort(map.stops.begin(), map.stops.end(),
                   [](const doc::GradientMapStop& a, const doc::GradientMapStop& b) { return a.location < b.location; });
  // Rounding comes after the sort, so 0.5001 and 0.5004 both end at 0.5 yet keep the order of
  // their unrounded positions.
  for (doc::GradientMapStop& s : map.stops) s.location = std::round(s.location * 1000.0f) / 1000.0f;
  // The adjustment's own writer, so the stops read back exactly as the command's reader takes them.
  nlohmann::json written = commands::write_adjustment_params(doc::Adjustment{std::move(map)});
  // Assigning by key throws on an array or a string, so anything that is not an object is replaced
  // first.
  if (!params.is_object()) params = nlohmann::json::object();
  params["stops"] = std::move(written["stops"]);
}

void gradient_map_preset_row(GradientMapPresetEditor& e) {
  muted_label(i18n::tr("Preset:"));
  ImGui::SameLine();
  // The choices and names are kept from frame to frame: the row is drawn on every frame.
  static thread_local std::vector<ValueChoice> choices;
  // Static strings keep their capacity, so refilling them with the same text on a later frame need
  // not allocate.
  static thread_local std::string salt, noted;
  choices.clear();
  choices.emplace_back(kCustom, "Custom");
  for (size_t i = 0; i < e.presets.size(); ++i) choices.emplace_back(static_cast<int64_t>(i), e.presets[i].name);
  salt.assign(e.id_prefix).append("-gm-preset");
  noted.assign("qv-").append(salt);
  // A copy, so the host's selection stays as it was unless a preset is accepted below.
  int64_t picked = e.selected;
  // Noted before it is drawn: while the list is open the toolkit's last item is in the list.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  note_widget_rect(noted, {at.x, at.y, at.x + kComboWidth, at.y + ImGui::GetFrameHeight()});
  const bool chose = choice_combo_value(salt, picked, choices, kComboWidth);
  // The sign is tested before the cast, which would turn -1 for "Custom" into a huge index.
  if (!chose || picked < 0 || static_cast<uint64_t>(picked) >= e.presets.size()) return;
  e.selected = picked;
  e.stops = e.presets[static_cast<size_t>(picked)].stops;
  write_gradient_stops(e.params, e.stops);
  e.changed = true;
  e.apply = true;
}

}  // namespace qv::ui
