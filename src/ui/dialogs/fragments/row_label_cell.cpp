/*
 * Reserves a fixed cell in the layout, then paints the caption through the window's draw list, so
 * the text's length never shifts what follows.
 */
#include "ui/dialogs/fragments/row_label_cell.hpp"

#include <imgui.h>

#include "ui/toolkit/fonts.hpp"

namespace qv::ui {

void row_label_cell(float width, float height, Rgba8 colour, std::string_view text) {
  // Read before Dummy, which moves the cursor on.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, height));
  if (text.empty()) return;
  constexpr float kSize = 12;
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const ImVec2 extent = font->CalcTextSizeA(kSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  // In a 100 × 24 cell, a 40 × 12 text starts 54 points across and 6 down.
  const ImVec2 place(at.x + width - 6 - extent.x, at.y + (height - extent.y) * 0.5f);
  ImGui::GetWindowDrawList()->AddText(font, kSize, place, toolkit_colour(colour), text.data(), text.data() + text.size());
}

}  // namespace qv::ui
