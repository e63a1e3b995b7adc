#include "ui/tools/options_row.hpp"

#include <imgui.h>

#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/align_menu.hpp"
#include "ui/tools/crop_bar.hpp"
#include "ui/tools/shape_appearance.hpp"
#include "ui/tools/tool_flyout.hpp"
#include "ui/tools/tool_reset.hpp"

namespace qv::ui {

namespace {

constexpr float kHeadButton = 22, kMenuButton = 24;
constexpr const char* kPresetsPopup = "tool-presets-popup";
constexpr const char* kAlignPopup = "align-distribute-menu";

constexpr uint8_t kMove = 0, kCrop = 7, kPen = 34, kFirstShape = 36, kLastShape = 41;

// An icon button on the bar's frame line, its top moved up or down so it is centred on the line.
Response centred_icon_button(std::string_view icon, float size, bool selected, std::string_view tooltip) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - size) / 2));
  const Response r = icon_toggle_button(icon, size, selected, tooltip);
  ImGui::SetCursorScreenPos(ImVec2(r.rect.x1, at.y));
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
  return r;
}

}  // namespace

void tool_presets_button(AppState& state) {
  const bool open = ImGui::IsPopupOpen(kPresetsPopup);
  const Response button = centred_icon_button(tool_icon(state.ui.active_tool), kHeadButton, open,
                                              "Tool presets: Reset Tool, Reset All Tools");
  note_widget_rect("qv-tool-presets", button.rect);
  if (place_anchored_popup(button, kPresetsPopup)) {
    tool_presets_popup(state);
    end_anchored_popup();
  }
}

void tool_specific_options(AppState& state) {
  const uint8_t tool = state.ui.active_tool;
  if (tool == kCrop) {
    ImGui::SameLine(0, 16);
    translated_checkbox(state.ui.tool_options.crop_delete, i18n::tr("Delete Cropped Pixels"));
    note_last_item_rect("qv-crop-delete");
    ImGui::SameLine(0, 8);
    crop_commit_bar(state);
  } else if (tool == kMove) {
    ImGui::SameLine(0, 16);
    const Response menu = centred_icon_button("ellipsis", kMenuButton, ImGui::IsPopupOpen(kAlignPopup), "Align and distribute");
    note_widget_rect("qv-align-menu", menu.rect);
    if (place_anchored_popup(menu, kAlignPopup)) {
      align_distribute_menu(theme_palette().text_secondary, state);
      end_anchored_popup();
    }
  } else if (tool == kPen || (tool >= kFirstShape && tool <= kLastShape)) {
    ImGui::SameLine(0, 16);
    // The options take the change in place; the shapes drawn next use them. Carrying a change over to
    // the active shape layer waits for the shape commands.
    (void)shape_appearance_row(state.ui.tool_options, theme_palette().text_secondary);
  }
}

const EdgeBarTools& edge_bar_tools() {
  static const EdgeBarTools tools{.options_head = tool_presets_button,
                                  .options = tool_specific_options,
                                  .flyout = tool_flyout_rows};
  return tools;
}

}  // namespace qv::ui
