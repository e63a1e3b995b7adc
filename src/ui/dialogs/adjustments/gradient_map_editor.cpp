// The Gradient Map branch of the adjustment editor: a preset chooser, the gradient's preview, one row
// per colour stop (colour, position, removal), Add Stop, and the Reverse and Dither switches.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/adjustments/editor_rows.hpp"
#include "ui/dialogs/adjustments/gradient_map_presets.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/json_fields.hpp"

namespace qv::ui {

using nlohmann::json;

std::array<float, 3> gradient_sample_rgb(std::span<const doc::GradientMapStop> stops, float t) {
  if (stops.empty()) return {t, t, t};
  // The editor samples its preview on every frame: up to the engine's 64 stops are ordered on the
  // stack, a longer list (from elsewhere) in a vector of its own.
  constexpr size_t kOnStack = 64;
  std::array<doc::GradientMapStop, kOnStack> on_stack;
  std::vector<doc::GradientMapStop> on_heap;
  std::span<doc::GradientMapStop> sorted;
  if (stops.size() <= kOnStack) {
    std::copy(stops.begin(), stops.end(), on_stack.begin());
    sorted = std::span(on_stack.data(), stops.size());
  } else {
    on_heap.assign(stops.begin(), stops.end());
    sorted = on_heap;
  }
  // Insertion sort: stable, and it allocates nothing (std::stable_sort may ask for a buffer).
  for (size_t i = 1; i < sorted.size(); ++i)
    for (size_t j = i; j > 0 && sorted[j].location < sorted[j - 1].location; --j)
      std::swap(sorted[j], sorted[j - 1]);
  if (t <= sorted.front().location) return sorted.front().color;
  for (size_t i = 1; i < sorted.size(); ++i) {
    const doc::GradientMapStop& a = sorted[i - 1];
    const doc::GradientMapStop& b = sorted[i];
    if (t > b.location) continue;
    const float f = b.location > a.location ? (t - a.location) / (b.location - a.location) : 0.0f;
    return {a.color[0] + (b.color[0] - a.color[0]) * f, a.color[1] + (b.color[1] - a.color[1]) * f,
            a.color[2] + (b.color[2] - a.color[2]) * f};
  }
  return sorted.back().color;
}

void gradient_stops_from_json_into(std::vector<doc::GradientMapStop>& out, const json& stops) {
  // The engine takes at most 64 stops: a longer array (from the control port, say) is read no further,
  // so that a frame never draws a row per element of an outside list.
  gradient_map_stops_into(out, stops, 64);
  if (out.size() < 2) out.assign({{0, {0, 0, 0}}, {1, {1, 1, 1}}});
}

std::vector<doc::GradientMapStop> gradient_stops_from_json(const json& stops) {
  std::vector<doc::GradientMapStop> out;
  gradient_stops_from_json_into(out, stops);
  return out;
}

namespace adjust_rows {

namespace {

constexpr size_t kMostStops = 64;

Rgba8 opaque_bytes(const std::array<float, 3>& c) {
  const auto byte = [](float v) {
    const float clamped = v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;
    return static_cast<uint8_t>(std::round(clamped * 255.0f));
  };
  return Rgba8{byte(c[0]), byte(c[1]), byte(c[2]), 255};
}

// Where a new stop goes: the middle of the widest gap between neighbours (the later one of equal gaps).
float new_stop_position(std::span<const doc::GradientMapStop> stops) {
  if (stops.size() < 2) return 0.5f;
  std::vector<float> at;
  for (const doc::GradientMapStop& s : stops) at.push_back(s.location);
  std::stable_sort(at.begin(), at.end());
  size_t widest = 1;
  for (size_t i = 1; i < at.size(); ++i)
    if (at[i] - at[i - 1] >= at[widest] - at[widest - 1]) widest = i;
  return (at[widest - 1] + at[widest]) * 0.5f;
}

void flag_checkbox(json& params, const char* key, std::string_view label, uint64_t editor,
                   AdjustEditResult& result) {
  const auto it = params.find(key);
  bool on = it != params.end() && it->is_boolean() && it->get<bool>();
  const bool toggled = translated_checkbox(on, i18n::tr(label)).changed;
  note_last_item_rect(adjust_salt(editor, key));
  if (!toggled) return;
  params[key] = on;
  result = {true, true};
}

}  // namespace

AdjustEditResult gradient_map_editor(json& params, const AdjustEditorContext& context) {
  AdjustEditResult result;
  const auto stored = params.find("stops");
  // Kept from frame to frame, as are the presets while the colours stand: the editor is drawn on every
  // frame and a steady one allocates nothing.
  static thread_local std::vector<doc::GradientMapStop> stops;
  if (stored != params.end())
    gradient_stops_from_json_into(stops, *stored);
  else
    gradient_stops_from_json_into(stops, json());
  const auto& fg = context.foreground;
  const auto& bg = context.background;
  const std::array<float, 4> foreground{fg[0], fg[1], fg[2], 1}, background{bg[0], bg[1], bg[2], 1};
  static thread_local std::vector<GradientMapPreset> presets;
  static thread_local std::array<float, 4> presets_foreground{}, presets_background{};
  if (presets.empty() || foreground != presets_foreground || background != presets_background) {
    presets = gradient_map_presets(foreground, background);
    presets_foreground = foreground;
    presets_background = background;
  }

  // Preset row: a chooser that shows "Custom" again once a preset is applied.
  {
    int64_t chosen = -1;
    // "adj-{id}": the row's combo is then noted as the editor's "gm-preset" part.
    const AdjustSalt whole = adjust_salt(context.id, "");
    std::string_view prefix = whole.salt().substr(3);
    prefix.remove_suffix(1);
    bool changed = false, apply = false;
    GradientMapPresetEditor row{prefix, presets, chosen, stops, params, changed, apply};
    gradient_map_preset_row(row);
    result |= AdjustEditResult{changed, apply};
  }

  const bool reverse = flag_or(params, "reverse", false);
  const ThemePalette& p = theme_palette();

  // Preview, 48 blended segments.
  {
    const float width = std::min(ImGui::GetContentRegionAvail().x, 300.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(std::max(width, 1.0f), 22));
    const RectF box{at.x, at.y, at.x + width, at.y + 22};
    note_widget_rect(adjust_salt(context.id, "gm-preview"), box);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    std::array<Rgba8, 49> colours{};
    for (size_t k = 0; k < colours.size(); ++k) {
      const float t = static_cast<float>(k) / 48.0f;
      colours[k] = opaque_bytes(gradient_sample_rgb(stops, reverse ? 1.0f - t : t));
    }
    for (size_t k = 0; k < 48; ++k) {
      const float x0 = box.x0 + width * static_cast<float>(k) / 48.0f;
      const float x1 = box.x0 + width * static_cast<float>(k + 1) / 48.0f;
      gradient_rect_mesh(dl, {x0, box.y0, x1, box.y1}, colours[k], colours[k + 1], false);
    }
    dl->AddRect(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), toolkit_colour(p.control_border), 0, 0, 1);
  }
  ImGui::Dummy(ImVec2(0, 4));

  // One row per stop.
  bool stops_changed = false;
  std::optional<size_t> remove;
  for (size_t i = 0; i < stops.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    const std::string index = std::to_string(i);
    // The field is 24 points high and ends its row on a line of its own: the row's other controls are
    // placed against its top.
    const float top = ImGui::GetCursorScreenPos().y;
    const float row_left = ImGui::GetCursorScreenPos().x;
    ImGui::SetCursorScreenPos(ImVec2(row_left, top + 12 - ImGui::GetFrameHeight() / 2));
    if (rgb_color_button(stops[i].color, context.id, "stop-color-" + index)) {
      stops_changed = true;
      result = {true, true};
    }
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top));
    float percent = stops[i].location * 100.0f;
    const float before = percent;
    const AdjustSalt salt = adjust_salt(context.id, "stop-position-" + index);
    const Response field = numeric_unit_field(percent, {0, 100}, "%", 70, salt);
    note_widget_rect(salt, field.rect);
    const bool moved = field.changed && percent != before;
    if (moved) {
      stops[i].location = std::clamp(percent / 100.0f, 0.0f, 1.0f);
      stops_changed = true;
      result.changed = true;
    }
    if (edit_finished(state_key(context.id, salt), field.pressed, moved)) result.commit = true;
    ImGui::SetCursorScreenPos(ImVec2(field.rect.x1 + ImGui::GetStyle().ItemSpacing.x, top + 2));
    if (icon_toggle_button("x", 20, false, i18n::tr("Remove stop")).clicked) remove = i;
    note_last_item_rect(adjust_salt(context.id, "stop-remove-" + index));
    ImGui::SetCursorScreenPos(ImVec2(
        row_left, std::max(ImGui::GetCursorScreenPos().y, top + 24 + ImGui::GetStyle().ItemSpacing.y)));
    ImGui::PopID();
  }
  if (remove && stops.size() >= 3) {
    stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(*remove));
    stops_changed = true;
    result = {true, true};
  }
  if (stops.size() < kMostStops) {
    const bool add = sized_button(i18n::tr("Add Stop"), 0, p.control_fill, p.text, false).clicked;
    note_last_item_rect(adjust_salt(context.id, "add-stop"));
    if (add) {
      const float at = new_stop_position(stops);
      stops.push_back({at, gradient_sample_rgb(stops, at)});
      stops_changed = true;
      result = {true, true};
    }
  }
  if (stops_changed) {
    write_gradient_stops(params, stops);
    result.changed = true;
  }

  flag_checkbox(params, "reverse", "Reverse", context.id, result);
  ImGui::SameLine();
  flag_checkbox(params, "dither", "Dither", context.id, result);
  return result;
}

}  // namespace adjust_rows

}  // namespace qv::ui
