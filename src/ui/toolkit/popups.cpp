#include "ui/toolkit/popups.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

bool modal_backdrop(const char* id, uint8_t alpha) {
  constexpr ImGuiWindowFlags kPlain = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                                      ImGuiWindowFlags_NoFocusOnAppearing;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, alpha));
  bool clicked = false;
  if (ImGui::Begin(id, nullptr, kPlain)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    clicked = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0);
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return clicked;
}

void close_list_on_escape() {
  if (toolkit_key_pressed(ToolkitKey::Escape)) ImGui::CloseCurrentPopup();
}

void release_toolkit_keys(std::span<const int32_t> symbols) {
  if (!ImGui::GetCurrentContext()) return;  // a state without a window has no toolkit keys
  ImGuiIO& io = ImGui::GetIO();
  // The toolkit's key state is indexed by the window system's scan codes, as the shell feeds it.
  for (const int32_t symbol : symbols) {
    const int code = static_cast<int>(SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(symbol)));
    if (code <= 0 || code >= IM_ARRAYSIZE(io.KeysDown)) continue;
    io.KeysDown[code] = false;
    io.KeysDownDuration[code] = -1.0f;
  }
}

}  // namespace qv::ui
