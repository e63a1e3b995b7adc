#include "ui/state/modal.hpp"

#include <algorithm>

#include "ui/state/app_state.hpp"
#include "ui/toolkit/popups.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

ModalMark top_modal(const AppState& s) {
  if (s.toolkit_popup_open) return {ModalKind::Popup, 0};
  if (s.file_dialog && s.file_dialog->replace) return {ModalKind::ReplacePrompt, 0};
  if (s.file_dialog) return {ModalKind::FileBrowser, 0};
  if (s.pending_close && !s.pending_close->documents.empty()) return {ModalKind::ClosePrompt, 0};
  if (s.palette_open) return {ModalKind::Palette, 0};
  if (!s.dialogs.empty()) return {ModalKind::Dialog, s.dialogs.back().id};
  if (s.ui.option_window) return {ModalKind::OptionWindow, 0};
  if (s.canvas.menus.make_selection) return {ModalKind::MakeSelection, 0};
  if (s.spell_check) return {ModalKind::SpellCheck, 0};
  if (s.camera_raw) return {ModalKind::CameraRaw, 0};
  if (s.wide_angle) return {ModalKind::WideAngle, 0};
  if (s.modal_sessions.liquify) return {ModalKind::Liquify, 0};
  if (s.modal_sessions.gallery) return {ModalKind::FilterGallery, 0};
  return {};
}

bool passes_modal(std::string_view id) {
  return id == "view.zoomIn" || id == "view.zoomOut" || id == "view.fitOnScreen" || id == "view.actualPixels";
}

namespace {

// Shift, Ctrl, Alt and the system key, left and right: held across an opening they only qualify the
// keys pressed after it.
bool modifier_symbol(int32_t key) {
  return key >= 0x400000e0 && key <= 0x400000e7;
}

}  // namespace

void gate_stale_keys(AppState& state, FrameInput& input) {
  ModalKeyGate& g = state.modal_gate;
  bool dropped_press = false;
  std::erase_if(input.events, [&](const InputEvent& e) {
    if (const auto* f = std::get_if<FocusEvent>(&e); f && !f->gained) {
      g.down.clear();  // keys let go in another window are never reported
      g.stale.clear();
    }
    // The text a dropped press types comes right after it.
    if (std::holds_alternative<TextEvent>(e) && std::exchange(dropped_press, false)) return true;
    dropped_press = false;
    const auto* k = std::get_if<WindowKeyEvent>(&e);
    if (!k || modifier_symbol(k->key)) return false;
    const bool stale = std::find(g.stale.begin(), g.stale.end(), k->key) != g.stale.end();
    if (k->pressed) {
      if (stale) {
        dropped_press = true;
        return true;
      }
      if (std::find(g.down.begin(), g.down.end(), k->key) == g.down.end()) g.down.push_back(k->key);
      return false;
    }
    std::erase(g.down, k->key);
    std::erase(g.stale, k->key);
    return false;
  });
}

bool note_modal_change(AppState& state, bool mid_frame) {
  ModalKeyGate& g = state.modal_gate;
  const ModalMark now = top_modal(state);
  if (now == g.mark) return false;
  g.mark = now;
  for (const int32_t key : g.down)
    if (std::find(g.stale.begin(), g.stale.end(), key) == g.stale.end()) g.stale.push_back(key);
  // The toolkit would repeat a held key by itself: it lets go of the stale ones.
  release_toolkit_keys(g.stale);
  if (mid_frame) {
    forget_frame_keys();
    std::erase_if(state.frame_keys, [](const KeyEvent& k) { return k.pressed; });
  }
  return true;
}

}  // namespace qv::ui
