#include "ui/dialogs/filter_gallery/gallery_window.hpp"

#include <imgui.h>

#include <optional>
#include <string>

#include "ui/dialogs/filter_gallery/gallery_pane.hpp"
#include "ui/tools/gallery.hpp"
#include "ui/tools/gallery_preview.hpp"

namespace qv::ui {

void filter_gallery_window(AppState& state) {
  if (!state.modal_sessions.gallery) return;
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar;
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  std::optional<std::string> result;
  bool repaint = false;
  if (ImGui::Begin("###filterGallery", nullptr, kFlags)) {
    note_widget_rect("qv-window.filterGallery", RectF{0, 0, size.x, size.y});
    filter_gallery_pane(&*state.modal_sessions.gallery, RectF{0, 0, size.x, size.y},
                        gallery_pane_colours(theme_palette()), result, state.engine.catalogue, repaint);
  }
  ImGui::End();
  ImGui::PopStyleVar();
  if (repaint) state.canvas.repaint_within(16);
  if (!result || !state.modal_sessions.gallery) return;
  if (*result == "cancel") {
    state.modal_sessions.gallery.reset();
    return;
  }
  if (*result == "ok") (void)commit_filter_gallery(state);
}

}  // namespace qv::ui
