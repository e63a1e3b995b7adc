#include "ui/toolkit/popups.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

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

namespace {

// The top of the toolkit's stack of open pop-ups unless it is a modal window; -1 for none.
int top_plain_popup() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || g->OpenPopupStack.empty()) return -1;
  const ImGuiPopupData& top = g->OpenPopupStack.back();
  // Opened this frame and not drawn yet, it has no window; it is a plain one unless it was opened as
  // a modal window, which only the file browser is.
  if (top.Window && (top.Window->Flags & ImGuiWindowFlags_Modal)) return -1;
  return g->OpenPopupStack.Size - 1;
}

}  // namespace

namespace {

// The windows `mark_own_popup` named this frame, and those of the frame before.
thread_local std::vector<ImGuiID> own_popups, own_popups_before;

bool settling_window(const ImGuiWindow* w) {
  return w->Hidden || w->Appearing || w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0;
}

}  // namespace

void mark_own_popup() {
  if (ImGui::GetCurrentContext() && ImGui::GetCurrentWindowRead())
    own_popups.push_back(ImGui::GetCurrentWindowRead()->ID);
}

bool popups_settling() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  bool own_changed = own_popups != own_popups_before;
  for (const ImGuiID id : own_popups)
    if (const ImGuiWindow* w = g ? ImGui::FindWindowByID(id) : nullptr; w && settling_window(w)) own_changed = true;
  std::swap(own_popups, own_popups_before);
  own_popups.clear();
  if (!g) return false;
  if (own_changed) return true;
  // The open pop-ups at the last look, with the context they were read from (the interface runs on one
  // thread); their storage is kept from frame to frame.
  thread_local const ImGuiContext* last_context = nullptr;
  thread_local std::vector<ImGuiID> last;
  bool changed = last_context != g || last.size() != static_cast<size_t>(g->OpenPopupStack.Size);
  for (int i = 0; !changed && i < g->OpenPopupStack.Size; ++i)
    changed = last[static_cast<size_t>(i)] != g->OpenPopupStack[i].PopupId;
  last_context = g;
  last.resize(static_cast<size_t>(g->OpenPopupStack.Size));
  for (int i = 0; i < g->OpenPopupStack.Size; ++i) last[static_cast<size_t>(i)] = g->OpenPopupStack[i].PopupId;
  if (changed) return true;
  for (const ImGuiWindow* w : g->Windows) {
    // Tooltips take no clicks.
    if (!w->Active || !(w->Flags & ImGuiWindowFlags_Popup) || (w->Flags & ImGuiWindowFlags_Tooltip)) continue;
    if (settling_window(w)) return true;
  }
  return false;
}

bool plain_popup_open() {
  return top_plain_popup() >= 0;
}

void close_plain_popup_on_escape() {
  const int top = top_plain_popup();
  if (top < 0 || !toolkit_key_pressed(ToolkitKey::Escape)) return;
  ImGui::ClosePopupToLevel(top, true);
  // The press was the pop-up's alone: the window it lay over (the file browser round its format list)
  // does not read it as its own Cancel later in the frame.
  ImGuiIO& io = ImGui::GetIO();
  const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
  if (escape >= 0 && escape < IM_ARRAYSIZE(io.KeysDown)) {
    io.KeysDown[escape] = false;
    io.KeysDownDuration[escape] = -1.0f;
  }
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
