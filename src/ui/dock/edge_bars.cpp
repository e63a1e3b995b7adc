#include "ui/dock/edge_bars.hpp"

#include <imgui.h>

#include <string>

#include "i18n/i18n.hpp"
#include "ui/canvas/names.hpp"
#include "ui/canvas/tools.hpp"
#include "ui/dock/panels.hpp"
#include "ui/toolkit/smoothing_field.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr ImGuiWindowFlags kEdgeFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollbar;

Tool as_tool(uint8_t t) { return static_cast<Tool>(t); }

}  // namespace

std::vector<std::vector<uint8_t>> tool_button_groups() {
  std::vector<std::vector<uint8_t>> out;
  for (size_t t = 0; t < kToolCount; ++t) {
    const char letter = tool_letter(as_tool(static_cast<uint8_t>(t)));
    if (!out.empty() && letter != 0 && tool_letter(as_tool(out.back().front())) == letter)
      out.back().push_back(static_cast<uint8_t>(t));
    else
      out.push_back({static_cast<uint8_t>(t)});
  }
  return out;
}

uint8_t tool_group_face(const std::vector<uint8_t>& group, uint8_t active) {
  for (uint8_t t : group)
    if (t == active) return t;
  return group.front();
}

void options_bar_content(AppState& state) {
  const uint8_t tool = state.ui.active_tool;
  if (tool >= kToolCount) return;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(i18n::tr(tool_label(as_tool(tool)))).c_str());
  if (!is_painting_tool(tool)) return;
  ImGui::SameLine(0, 16);
  smoothing_percent_field(state.engine.tool_settings.settings.smoothing, compact_layout(state.ui.theme) ? 58 : 66);
}

float draw_options_bar(AppState& state, float top) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const float height = main_window_metrics(compact_layout(state.ui.theme)).options_bar;
  const ThemePalette& p = theme_palette();
  ImGui::SetNextWindowPos(ImVec2(0, top));
  ImGui::SetNextWindowSize(ImVec2(size.x, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, (height - ImGui::GetFrameHeight()) / 2));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.panel));
  if (ImGui::Begin("###optionsBar", nullptr, kEdgeFlags)) {
    options_bar_content(state);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(0, top + height - 0.5f), ImVec2(size.x, top + height - 0.5f),
                                        toolkit_colour(p.separator));
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return top + height;
}

float draw_tools_panel(AppState& state, float top, float bottom) {
  const MainWindowMetrics m = main_window_metrics(compact_layout(state.ui.theme));
  const ThemePalette& p = theme_palette();
  const float width = m.strip_width;
  ImGui::SetNextWindowPos(ImVec2(0, top));
  ImGui::SetNextWindowSize(ImVec2(width, bottom - top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2((width - m.strip_button) / 2, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 2));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.panel));
  if (ImGui::Begin("###toolsPanel", nullptr, kEdgeFlags)) {
    const std::vector<std::vector<uint8_t>> groups = tool_button_groups();
    for (size_t i = 0; i < groups.size(); ++i) {
      const uint8_t face = tool_group_face(groups[i], state.ui.active_tool);
      const char letter = tool_letter(as_tool(face));
      const std::string label = letter ? std::string(1, letter) : std::string("\u00b7");
      ImGui::PushID(static_cast<int>(i));
      const bool active = face == state.ui.active_tool;
      if (active) ImGui::PushStyleColor(ImGuiCol_Button, toolkit_colour(p.control_active));
      if (ImGui::Button(label.c_str(), ImVec2(m.strip_button, m.strip_button))) state.ui.active_tool = face;
      if (active) ImGui::PopStyleColor();
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::tr(tool_label(as_tool(face)))).c_str());
      ImGui::PopID();
    }
    ImGui::GetWindowDrawList()->AddLine(ImVec2(width - 0.5f, top), ImVec2(width - 0.5f, bottom),
                                        toolkit_colour(p.separator));
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  return width;
}

}  // namespace qv::ui
