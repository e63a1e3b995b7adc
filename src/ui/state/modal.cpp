#include "ui/state/modal.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "ui/state/app_state.hpp"
#include "ui/toolkit/popups.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

// The modal windows from the top, each with whether it is open.
struct ModalWindow {
  ModalKind kind;
  bool (*open)(const AppState&);
};
constexpr ModalWindow kModalWindows[] = {
    {ModalKind::Popup, [](const AppState& s) { return s.toolkit_popup_open; }},
    {ModalKind::ReplacePrompt, [](const AppState& s) { return s.file_dialog && s.file_dialog->replace; }},
    {ModalKind::FileBrowser, [](const AppState& s) { return s.file_dialog.has_value(); }},
    {ModalKind::ClosePrompt,
     [](const AppState& s) { return s.pending_close && !s.pending_close->documents.empty(); }},
    {ModalKind::Palette, [](const AppState& s) { return s.palette_open; }},
    {ModalKind::Dialog, [](const AppState& s) { return !s.dialogs.empty(); }},
    {ModalKind::OptionWindow, [](const AppState& s) { return s.ui.option_window.has_value(); }},
    {ModalKind::MakeSelection, [](const AppState& s) { return s.canvas.menus.make_selection.has_value(); }},
    {ModalKind::SpellCheck, [](const AppState& s) { return s.spell_check.has_value(); }},
    {ModalKind::CameraRaw, [](const AppState& s) { return s.camera_raw.has_value(); }},
    {ModalKind::WideAngle, [](const AppState& s) { return s.wide_angle.has_value(); }},
    {ModalKind::Liquify, [](const AppState& s) { return s.modal_sessions.liquify.has_value(); }},
    {ModalKind::FilterGallery, [](const AppState& s) { return s.modal_sessions.gallery.has_value(); }},
};

}  // namespace

ModalMark top_modal(const AppState& s) {
  for (const ModalWindow& w : kModalWindows)
    if (w.open(s)) return {w.kind, w.kind == ModalKind::Dialog ? top_dialog(s).value_or(0) : 0};
  return {};
}

std::optional<uint64_t> top_dialog(const AppState& s, bool (*skip)(const OpenDialog&)) {
  const auto counts = [&](const OpenDialog& d) { return !skip || !skip(d); };
  // A dialog not drawn yet was opened after every one that was: its window comes up in front.
  for (auto it = s.dialogs.rbegin(); it != s.dialogs.rend(); ++it)
    if (counts(*it) && std::find(s.dialog_order.begin(), s.dialog_order.end(), it->id) == s.dialog_order.end())
      return it->id;
  for (auto id = s.dialog_order.rbegin(); id != s.dialog_order.rend(); ++id) {
    const auto d = std::find_if(s.dialogs.begin(), s.dialogs.end(), [&](const OpenDialog& o) { return o.id == *id; });
    if (d != s.dialogs.end() && counts(*d)) return *id;
  }
  return std::nullopt;
}

bool workspace_takes_pointer(const AppState& s) {
  return std::none_of(std::begin(kModalWindows), std::end(kModalWindows), [&](const ModalWindow& w) {
    return w.kind != ModalKind::Popup && w.kind != ModalKind::Dialog && w.open(s);
  });
}

bool workspace_covered(const AppState& s) { return s.camera_raw.has_value(); }

bool menu_open(const AppState& s) {
  const CanvasMenus& m = s.canvas.menus;
  return s.toolkit_popup_open || s.menu_open_top || m.layer_pick || m.path_menu_at || m.brush_popup_at;
}

bool canvas_menu_open(const AppState& s) {
  return s.canvas.menus.layer_pick || s.canvas.menus.path_menu_at;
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
  // A click that brings another open dialog to the front opens no window: the keys held and typed go on
  // as they were. (A dialog that closed leaves the one under it in front, and a key held through that
  // is stale there, as over a window that opened.)
  const auto open = [&](uint64_t id) {
    return std::any_of(state.dialogs.begin(), state.dialogs.end(), [&](const OpenDialog& d) { return d.id == id; });
  };
  const bool raised = now.kind == ModalKind::Dialog && g.mark.kind == ModalKind::Dialog && open(g.mark.id) &&
                      std::find(state.dialog_order.begin(), state.dialog_order.end(), now.id) != state.dialog_order.end();
  g.mark = now;
  if (raised) return false;
  g.settle_frames = now.kind == ModalKind::None ? 0 : kModalSettleFrames;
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

void keys_wait_for_field(AppState& state) { state.modal_gate.field_frames = kModalSettleFrames; }

CaretWait keys_wait_for_new_window(AppState& state) {
  ModalKeyGate& g = state.modal_gate;
  const bool asked = keyboard_focus_asked();
  if (asked && !std::exchange(g.focus_asked, true)) return CaretWait::KeysAndButtons;
  g.focus_asked = asked;
  if (g.settle_frames == 0 && g.field_frames == 0) return CaretWait::None;
  if (text_field_has_focus()) {
    g.settle_frames = g.field_frames = 0;
    return CaretWait::None;
  }
  if (g.settle_frames > 0) --g.settle_frames;
  if (g.field_frames > 0) --g.field_frames;
  return CaretWait::Keys;
}

}  // namespace qv::ui
