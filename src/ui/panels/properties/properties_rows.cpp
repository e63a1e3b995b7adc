#include "ui/panels/properties/properties_rows.hpp"

#include <imgui.h>

#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/icons.hpp"

namespace qv::ui {

namespace {

// The flag's key in the toolkit's storage of the window it is drawn in.
ImGuiID link_key() { return ImGui::GetID("qv-canvas-size-link"); }

}  // namespace

bool canvas_size_linked() { return ImGui::GetStateStorage()->GetBool(link_key(), false); }

std::string_view canvas_size_link_icon(bool linked) { return linked ? "link" : "unlink"; }

void canvas_size_link_row(const std::function<void(bool linked)>& width_row,
                          const std::function<void(bool linked)>& height_row) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  const bool linked = canvas_size_linked();
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 14));
  if (icon_toggle_button(canvas_size_link_icon(linked), 22, linked, "Link width and height").clicked)
    ImGui::GetStateStorage()->SetBool(link_key(), !linked);
  note_last_item_rect("qv-canvas-size-link");
  ImGui::EndGroup();
  ImGui::SameLine();
  ImGui::BeginGroup();
  if (width_row) width_row(linked);
  if (height_row) height_row(linked);
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

void levels_auto_button(RightToLeftRow& row, bool& auto_levels) {
  const ThemePalette& p = theme_palette();
  const std::string label(i18n::tr("Auto"));
  const auto size = button_size(ImGui::CalcTextSize(label.c_str()).x, 0, p.rounded_style);
  row.place(size[0], size[1]);
  ImGui::PushID("levels-auto");
  auto_levels = sized_button(label, 0, p.control_fill, p.text, false).clicked;
  ImGui::PopID();
  note_last_item_rect("qv-levels-auto");
}

}  // namespace qv::ui
