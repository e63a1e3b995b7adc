/*
 * Covers the display with one undecorated window: the first call pushes zero padding and begins
 * it, the second ends it and pops the padding.
 */
#include "ui/toolkit/full_window.hpp"

namespace qv::ui {

bool begin_full_window(const char* id) {
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  // Read at each call, so the window follows a resize.
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  return ImGui::Begin(id, nullptr, kFlags);
}

void end_full_window() {
  ImGui::End();
  ImGui::PopStyleVar();
}

}  // namespace qv::ui
