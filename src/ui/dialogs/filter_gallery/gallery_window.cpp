#include "ui/dialogs/filter_gallery/gallery_window.hpp"

#include <imgui.h>

#include <optional>
#include <string>

#include "ui/dialogs/filter_gallery/gallery_pane.hpp"
#include "ui/toolkit/full_window.hpp"
#include "ui/tools/gallery.hpp"
#include "ui/tools/gallery_preview.hpp"

namespace qv::ui {

void filter_gallery_window(AppState& state) {
  if (!state.modal_sessions.gallery) return;
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  std::optional<std::string> result;
  bool repaint = false;
  if (begin_full_window("###filterGallery")) {
    note_widget_rect("qv-window.filterGallery", RectF{0, 0, size.x, size.y});
    filter_gallery_pane(&*state.modal_sessions.gallery, RectF{0, 0, size.x, size.y},
                        gallery_pane_colours(theme_palette()), result, state.engine.catalogue, repaint);
  }
  end_full_window();
  if (repaint) state.canvas.repaint_within(16);
  if (!result || !state.modal_sessions.gallery) return;
  if (*result == "cancel") {
    state.modal_sessions.gallery.reset();
    return;
  }
  if (*result == "ok") (void)commit_filter_gallery(state);
}

}  // namespace qv::ui
