// Placing one item on the options bar's row: centred on the row's frame line, the cursor left after
// it on the same line.
#pragma once

#include <imgui.h>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// `draw` makes the item and answers its response; `height` is the item's. The row goes on from the
// item's laid-out right edge, which the toolkit keeps for an item the bar's edge clips as well (the
// response of such a button holds no rectangle: the row would start again at the bar's left).
template <class F>
Response bar_item(float height, F&& draw) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - height) / 2));
  Response r = draw();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x, at.y));
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
  ImGui::SameLine();
  return r;
}

}  // namespace qv::ui
