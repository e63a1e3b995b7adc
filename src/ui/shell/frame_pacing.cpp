#include "ui/shell/frame_pacing.hpp"

#include <bit>
#include <cstdint>
#include <string>

#include "base/hash.hpp"
#include "ui/state/modal.hpp"

namespace qv::ui {

namespace {

void write_rect(base::SipHasher13& h, float x0, float y0, float x1, float y1) {
  h.write_u64(uint64_t{std::bit_cast<uint32_t>(x0)} << 32 | std::bit_cast<uint32_t>(y0));
  h.write_u64(uint64_t{std::bit_cast<uint32_t>(x1)} << 32 | std::bit_cast<uint32_t>(y1));
}

}  // namespace

uint64_t interface_stamp(const AppState& state) {
  base::SipHasher13 h;
  h.write_u64(state.dialogs.size());
  // A dialog is measured in the frame after it opens and shown in the one after that; its place, noted
  // once it is shown, changes the stamp again so the frames go on until it stands.
  thread_local std::string key;
  for (const OpenDialog& d : state.dialogs) {
    h.write_u64(d.id);
    key.assign("dialog.").append(std::to_string(d.id));
    if (const auto it = state.widget_rects.find(key); it != state.widget_rects.end())
      write_rect(h, it->second.left, it->second.top, it->second.right, it->second.bottom);
  }
  // Menu levels are placed from the frame before's measure, so they settle a frame after they open.
  for (const MenuRect& r : state.menu_nav.level_rects) write_rect(h, r.min_x, r.min_y, r.max_x, r.max_y);
  h.write_u64(state.menu_open_top ? *state.menu_open_top + 1 : 0);
  h.write_u64(state.menu_open_path.size());
  h.write_u64(state.menu_nav.active ? 1 : 0);
  // Every window that holds the keys, whichever kind (the palette, an option window, a session
  // window, a pop-up): one opened late in a frame is drawn in the next.
  const ModalMark modal = top_modal(state);
  h.write_u64(static_cast<uint64_t>(modal.kind));
  h.write_u64(modal.id);
  h.write_u64(state.pending_close ? 1 : 0);
  h.write_u64(state.file_dialog ? 1 : 0);
  h.write_u64(state.camera_raw ? 1 : 0);
  h.write_u64(state.spell_check ? 1 : 0);
  h.write_u64(state.text_edit ? 1 : 0);
  h.write_u64(state.transform_edit ? 1 : 0);
  h.write_u64(state.extra_windows.size());
  h.write_u64(state.ui.notices.size());
  for (const Notice& n : state.ui.notices) h.write_u64(n.id);
  h.write(state.ui.status_message.data(), state.ui.status_message.size());
  h.write_u64(state.ui.status_error ? 1 : 0);
  h.write_u64(state.ui.active_tool);
  h.write_u64(state.engine.active_document ? *state.engine.active_document + 1 : 0);
  h.write_u64(state.engine.slots.size());
  for (const engine::DocumentSlot& s : state.engine.slots) {
    h.write_u64(s.revision);
    h.write_u64(s.active_layer_id.value_or(0));
    h.write_u64(s.selected_layers.size());
  }
  return h.finish();
}

}  // namespace qv::ui
