// Which window holds the keyboard over the workspace, asked in one place: the key routing, the Tab
// toggle, the type session and the canvas's own keys all take its answer. And the gate that keeps a
// key begun before such a window opened from acting in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::ui {

struct AppState;

// From the top: a toolkit pop-up (a drop-down list, a colour popup, a context menu) lies over the window
// it opened from, the Replace question over the file browser that asked it, the file browser over
// everything else, the unsaved-changes prompt over the dialogs
// (while the Save its answer opened waits for the browser), the command palette over the dialogs, the
// dialogs and option windows over the session windows that cover the document.
enum class ModalKind : uint8_t {
  None,
  Popup,
  ReplacePrompt,  // the file browser's "Replace “name”?" before a Save writes over a file
  FileBrowser,
  ClosePrompt,
  Palette,
  Dialog,         // a dialog of the stack, the one in front (top_dialog)
  OptionWindow,   // a menu row's small option window (New Workspace, Extras Options, …)
  MakeSelection,  // the path menu's Make Selection window
  SpellCheck,
  CameraRaw,
  WideAngle,
  Liquify,
  FilterGallery,
};

struct ModalMark {
  ModalKind kind = ModalKind::None;
  uint64_t id = 0;  // the dialog's id for a dialog, else 0
  bool operator==(const ModalMark&) const = default;
};

ModalMark top_modal(const AppState& state);

struct OpenDialog;
// The dialog in front: the last one opened since the last frame drew them, else the one whose window was
// in front then (`AppState::dialog_order`), passing over those `skip` names; none without such a dialog.
std::optional<uint64_t> top_dialog(const AppState& state, bool (*skip)(const OpenDialog&) = nullptr);
inline bool modal_open(const AppState& state) {
  return top_modal(state).kind != ModalKind::None;
}

// Whether the menu bar, the panels and the canvas act on the pointer: not while a window that holds the
// keys is open (a prompt, the palette, a browser, an option window, Make Selection, a session window
// that covers the document), wherever its own window ends. A dialog of the stack leaves them working:
// the canvas works for it (Blur Gallery's pins, Refine Edge's brush, picking a colour), and a menu may
// be opened over it. A toolkit pop-up shields what lies under it by itself.
bool workspace_takes_pointer(const AppState& state);

// A window covers the whole workspace (Raw Develop's editor): the canvas and the panels under it are
// not drawn, so its frames cost only its own.
bool workspace_covered(const AppState& state);

// A menu is open: the menu bar's, a canvas context menu, or a toolkit pop-up (a drop-down list, a
// colour popup, a panel's context menu). An Escape pressed while one is open is its alone: it closes
// the menu, and no dialog, prompt or window under it takes the press as its Cancel.
bool menu_open(const AppState& state);
// One of the canvas's own menus that walks by keys is open (the Move tool's layer picker, the path
// menu): its arrows, Return, Space and Escape are its own, and neither the canvas nor the shortcuts
// behind it see them.
bool canvas_menu_open(const AppState& state);

// The shortcuts that reach past any modal window: the view's zoom, which leaves the document as the
// window found it.
bool passes_modal(std::string_view command_id);

// The keys held down, and those that were held when the top modal window last changed: such a key
// acts in the new window only once it has been let go and pressed again.
struct ModalKeyGate {
  ModalMark mark;
  std::vector<int32_t> down;   // window key symbols, modifier keys left out
  std::vector<int32_t> stale;  // held across the last change of the top modal window
  // Frames left in which the keys typed after a window opened wait for its field to take the caret.
  int settle_frames = 0;
  // The same for a field that opened outside a modal window: the pop-up it was chosen from closing is
  // no reason to stop waiting.
  int field_frames = 0;
  // Whether a control's ask for the keyboard was pending at the last frame's start.
  bool focus_asked = false;
};

// How many frames a newly opened window may draw before the keys typed after its chord go to it
// whether or not a field of it has taken the caret (a prompt has no field to wait for).
inline constexpr int kModalSettleFrames = 6;

struct FrameInput;
// As a frame's input comes in: the presses (and their typed text) and repeats of a stale key are
// dropped, its release frees it; the keys down are brought up to date.
void gate_stale_keys(AppState& state, FrameInput& input);
// Where a modal window may have opened or closed since the last look: when the top one changed, the
// keys held become stale. Between the layers of the draw pass (`mid_frame`) the rest of the frame also
// sees no key, so the Return that chose a menu row does not confirm the dialog the row opened; after
// the shortcuts of a frame's start the keys typed after the opening chord stay the new window's, in
// order. True when the top window changed; an open dialog clicked to the front changes nothing here.
bool note_modal_change(AppState& state, bool mid_frame);

// What of a frame's input waits for a later frame while a field is about to take the caret.
enum class CaretWait : uint8_t {
  None,
  Keys,            // the keys and text
  KeysAndButtons,  // those and the pointer buttons
};
// Asked once before each frame: whether the keys and text that frame would take wait for a later one,
// because a window that just opened has not yet drawn a field with the caret. Letters typed at once
// after Ctrl+N are the new name's, not lost to the frames before the field focuses; after
// `kModalSettleFrames` frames without a field (a prompt has none) they pass. So do they for the one frame
// after a field outside a modal window asks for the caret (`keyboard_focus_asked`): a rename field that
// opened with the double click's release takes the name typed straight after it, which would otherwise
// come in the frame before the field has the caret and be lost. The pointer buttons wait in that frame
// too: the field takes the toolkit's active item as the caret lands, from a press made in the same
// frame, and a row clicked in the font list just opened (its search field asks for the caret as the
// list appears) was never picked. A field that asks in every frame holds them once.
CaretWait keys_wait_for_new_window(AppState& state);
// A field that opens for typing outside a modal window (the Brushes panel's rename field) takes the keys
// typed after the gesture that opened it, as a new window's field does: they wait for its caret, so
// none of them reaches a shortcut first.
void keys_wait_for_field(AppState& state);

}  // namespace qv::ui
