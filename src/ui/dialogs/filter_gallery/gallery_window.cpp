#include "ui/dialogs/filter_gallery/gallery_window.hpp"

#include <imgui.h>

#include <optional>
#include <string>

#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/dialogs/filter_gallery/gallery_pane.hpp"
#include "ui/state/modal.hpp"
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
                        gallery_pane_colours(theme_palette()), result, state.engine.catalogue, repaint,
                        window_walk_keys(state.frame_keys, top_modal(state).kind == ModalKind::FilterGallery));
    // Return is OK, as in every dialog, also the one that ends the typing in a field (its value is taken
    // first); Escape, its Cancel, comes from the frame.
    if (!result && window_return_confirms(state.frame_keys, top_modal(state).kind == ModalKind::FilterGallery))
      result = "ok";
  }
  end_full_window();
  // The draw lists name the preview's and the thumbnails' textures until the frame is drawn, and the
  // session holds the only references: OK or Cancel ends it just below, and a texture let go of before
  // the draw is bound as a name the driver no longer knows (an error that costs the GPU canvas).
  if (const FilterGallerySession* drawn = state.modal_sessions.gallery ? &*state.modal_sessions.gallery : nullptr) {
    if (drawn->preview_texture) state.frame_keep.push_back(drawn->preview_texture);
    for (const gpu::gl::TextureHandle& t : drawn->thumbnails)
      if (t) state.frame_keep.push_back(t);
  }
  if (repaint) state.canvas.repaint_within(16);
  if (!result || !state.modal_sessions.gallery) return;
  if (*result == "cancel") {
    state.modal_sessions.gallery.reset();
    return;
  }
  if (*result == "ok") (void)commit_filter_gallery(state);
}

}  // namespace qv::ui
