#include "ui/imgui_ui.hpp"

#include <imgui.h>

#include <string>

#include "ui/dock_layout.hpp"

namespace qv::ui {

namespace {
constexpr float kStatusBarHeight = 24.0f;
constexpr ImGuiWindowFlags kBarFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoFocusOnAppearing;
}  // namespace

void ImGuiDrawUi::begin_frame(const FrameInput& input) {
  escape_ = false;
  for (const InputEvent& e : input.events)
    if (auto* k = std::get_if<WindowKeyEvent>(&e); k && k->pressed && k->key == kKeyEscape && k->mods == 0) escape_ = true;
  pointer_down_ = input.pointer_down;
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  top_ = 0;
  bottom_ = size.y;
}

void ImGuiDrawUi::title_bar(AppState& state) {
  if (ImGui::BeginMainMenuBar()) {
    ImGui::TextUnformatted("VESKA");
    ImGui::SameLine();
    ImGui::TextDisabled("%s", state.ui.workspace.c_str());
    top_ = ImGui::GetWindowSize().y;
    ImGui::EndMainMenuBar();
  }
}

void ImGuiDrawUi::status_bar(AppState& state) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, size.y - kStatusBarHeight));
  ImGui::SetNextWindowSize(ImVec2(size.x, kStatusBarHeight));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 4));
  if (ImGui::Begin("###statusBar", nullptr, kBarFlags)) {
    ImGui::Text("%s  |  %.0f fps  |  %.2f ms", state.gpu.backend_label.c_str(), static_cast<double>(state.fps_estimate),
                state.frame_time_avg_ms);
  }
  ImGui::End();
  ImGui::PopStyleVar();
  bottom_ = size.y - kStatusBarHeight;
}

void ImGuiDrawUi::dock(AppState& state) { write_dock_layout(state, pointer_down_); }

void ImGuiDrawUi::canvas_area(AppState& state, std::array<uint8_t, 3> c) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const float bottom = bottom_ > top_ ? bottom_ : size.y;
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, top_), ImVec2(size.x, bottom), IM_COL32(c[0], c[1], c[2], 255));
  state.canvas_area = Rect{0, top_, size.x, bottom};
}

}  // namespace qv::ui
