#include "ui/tools/type_options.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/catalogue.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kSetStyle = "type.setStyle";

}  // namespace

void apply_character_style(AppState& state, nlohmann::json style, std::optional<std::string> coalesce) {
  nlohmann::json params = nlohmann::json::object();
  if (state.text_edit) {
    params["layer"] = state.text_edit->layer;
    const uint64_t a = std::min(state.text_edit->caret, state.text_edit->anchor);
    const uint64_t b = std::max(state.text_edit->caret, state.text_edit->anchor);
    if (a != b) params["range"] = nlohmann::json::array({a, b});
  } else if (const engine::DocumentSlot* slot = engine::active_slot(state.engine); slot && slot->active_layer_id) {
    params["layer"] = *slot->active_layer_id;
  }
  params["style"] = std::move(style);
  if (coalesce) params["coalesce"] = std::move(*coalesce);
  (void)run_ui_command(state, kSetStyle, std::move(params));
}

uint8_t colour_component_byte(float component) {
  const float c = component > 0 ? std::min(component, 1.0f) : 0.0f;  // no number reads as 0
  return static_cast<uint8_t>(std::clamp(std::lround(c * 255.0f), 0L, 255L));
}

std::string hex_colour(std::array<uint8_t, 3> rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

void text_color_swatch(AppState& state, std::array<float, 3> colour) {
  const std::array<uint8_t, 3> bytes{colour_component_byte(colour[0]), colour_component_byte(colour[1]),
                                     colour_component_byte(colour[2])};
  ImGui::PushID("text-color-swatch");
  const bool registered = engine::find_command_spec(state.engine, kSetStyle) != nullptr;
  ImVec4 shown(bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 1.0f);
  ImGui::BeginDisabled(!registered);
  const bool open = ImGui::ColorButton("##swatch", shown, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoTooltip,
                                       ImVec2(22, 22));
  ImGui::EndDisabled();
  if (!registered) needs_command_tooltip(kSetStyle);
  note_last_item_rect("qv-text-color-swatch");
  if (open && registered) ImGui::OpenPopup("picker");
  if (ImGui::BeginPopup("picker")) {
    float rgb[3] = {shown.x, shown.y, shown.z};
    const bool changed = ImGui::ColorPicker3("##picker", rgb, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoSidePreview);
    note_last_item_rect("qv-text-color-picker");
    // One drag is one undo step: its key is the frame the drag began on, kept by the picker's widget
    // with the colour last applied, since the picker reports a change in every frame it is held.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID gesture = ImGui::GetID("gesture"), last = ImGui::GetID("last");
    const auto packed = [](std::array<uint8_t, 3> c) { return (c[0] << 16) | (c[1] << 8) | c[2]; };
    if (ImGui::IsItemActivated()) {
      memory->SetInt(gesture, ImGui::GetFrameCount());
      memory->SetInt(last, packed(bytes));
    }
    const std::array<uint8_t, 3> picked{colour_component_byte(rgb[0]), colour_component_byte(rgb[1]),
                                        colour_component_byte(rgb[2])};
    if (changed && packed(picked) != memory->GetInt(last, packed(bytes))) {
      memory->SetInt(last, packed(picked));
      std::optional<std::string> key;
      if (ImGui::IsItemActive()) key = "text-color:" + std::to_string(memory->GetInt(gesture));
      apply_character_style(state, nlohmann::json{{"color", hex_colour(picked)}}, std::move(key));
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

void scratch_disk_row(nlohmann::json& entry) {
  ImGui::PushID(&entry);
  bool enabled = false;
  std::string path;
  if (entry.is_object()) {
    if (const auto it = entry.find("enabled"); it != entry.end() && it->is_boolean()) enabled = it->get<bool>();
    if (const auto it = entry.find("path"); it != entry.end() && it->is_string()) path = it->get<std::string>();
  }
  (void)translated_checkbox(enabled, "");
  note_last_item_rect("qv-scratch-disk-enabled");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(240);
  ImGui::InputText("##path", &path);
  note_last_item_rect("qv-scratch-disk-path");
  ImGui::PopID();
  entry = nlohmann::json{{"enabled", enabled}, {"path", std::move(path)}};
}

}  // namespace qv::ui
