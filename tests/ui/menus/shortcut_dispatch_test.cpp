// The frame's keys through shortcut dispatch, tool letters and the bracket keys, and chosen menu rows
// through the router, all without a display; then the menu strip drawn by the toolkit without a
// renderer, walked by keys.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <climits>
#include <set>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "support/doc_fixture.hpp"
#include "support/ui_fixture.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/menus/model.hpp"
#include "ui/menus/rows.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::shortcut_dispatch_test {
namespace {

using testing::editor;

KeyEvent press(Key k, bool ctrl = false, bool shift = false, bool alt = false) {
  KeyEvent e{k, {}, true};
  e.mods.ctrl = e.mods.command = ctrl;
  e.mods.shift = shift;
  e.mods.alt = alt;
  return e;
}
KeyEvent release(Key k, bool ctrl = false) {
  KeyEvent e = press(k, ctrl);
  e.pressed = false;
  return e;
}

// An editor whose File › New makes its document at once (the parameter dialogs off), for the tests
// that read how keys reach commands rather than what File › New asks.
std::unique_ptr<AppState> editor_without_dialogs() {
  auto s = editor();
  s->engine.preferences.dialogs["enabled"] = base::JsonValue(nlohmann::json(false));
  return s;
}

TEST(ShortcutDispatch, ABoundPressRunsItsCommandOnceAndLeavesTheRest) {
  auto s = editor_without_dialogs();
  std::vector<KeyEvent> keys = {press(Key::N, true), press(Key::K), release(Key::N, true)};
  handle_shortcuts(*s, keys, KeyFocus::None);
  ASSERT_EQ(s->engine.slots.size(), 1u) << s->ui.status_message;
  // The press is gone; the unbound key and the release are left for the widgets.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, Key::K);
  EXPECT_FALSE(keys[1].pressed);

  // Cmd+Shift+N is tried before Cmd+N: a new layer, one history step.
  const size_t steps = s->engine.slots[0].history.undo.size();
  keys = {press(Key::N, true, true)};
  handle_shortcuts(*s, keys, KeyFocus::None);
  EXPECT_EQ(s->engine.slots.size(), 1u);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1);
  EXPECT_TRUE(keys.empty());

  // Clear without a selection deletes the active layer.
  const size_t layers = s->engine.slots[0].document->layers.size();
  run_shortcut_command(*s, "edit.clear");
  EXPECT_EQ(s->engine.slots[0].document->layers.size(), layers - 1) << s->ui.status_message;
}

TEST(ShortcutDispatch, TheTemporaryToolChordsAreLeftForTheCanvasAndTrackedAsHeld) {
  auto s = editor();
  // Space and Cmd+Space are held, not pressed: dispatch runs nothing for them and shows no error.
  std::vector<KeyEvent> keys = {press(Key::Space), press(Key::Space, true), press(Key::Space, true, false, true)};
  handle_shortcuts(*s, keys, KeyFocus::None);
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_TRUE(s->ui.status_message.empty()) << s->ui.status_message;
  FrameInput input;
  input.events = {WindowKeyEvent{' ', true, 0, false}};
  raw_input_hook(*s, input);
  EXPECT_TRUE(s->canvas.held_keys.contains(Key::Space));
  input.events = {WindowKeyEvent{' ', false, 0, false}};
  raw_input_hook(*s, input);
  EXPECT_FALSE(s->canvas.held_keys.contains(Key::Space));
}

// A key let go while another window has the focus is never reported: the loss of focus lets go of
// every held key and ends the temporary Hand they held, even in the middle of its drag.
TEST(ShortcutDispatch, LosingTheFocusLetsGoOfHeldKeysAndTheTemporaryTool) {
  auto s = editor();
  FrameInput input;
  input.events = {WindowKeyEvent{' ', true, 0, false}, WindowKeyEvent{'a', true, 0, false}};
  raw_input_hook(*s, input);
  ASSERT_EQ(s->canvas.held_keys.size(), 2u);
  ToolPointerState& t = s->canvas.tools;
  t.temporary = TemporaryTool::Hand;
  t.temporary_latch = TemporaryTool::Hand;
  t.hand_drag = true;
  input.events = {FocusEvent{false}};
  raw_input_hook(*s, input);
  EXPECT_TRUE(s->canvas.held_keys.empty());
  EXPECT_EQ(t.temporary, TemporaryTool::None);
  EXPECT_FALSE(t.temporary_latch);
  EXPECT_FALSE(t.hand_drag);
  // Keys pressed after the focus came back in the same frame still count; those before the loss do not.
  input.events = {WindowKeyEvent{'b', true, 0, false}, FocusEvent{false}, FocusEvent{true},
                  WindowKeyEvent{' ', true, 0, false}};
  raw_input_hook(*s, input);
  EXPECT_EQ(s->canvas.held_keys, HeldKeys{Key::Space});
  // A gain alone keeps what is held.
  input.events = {FocusEvent{true}};
  raw_input_hook(*s, input);
  EXPECT_EQ(s->canvas.held_keys, HeldKeys{Key::Space});
}

// The refusal of an unavailable command reads in the interface language, its label as the menu row
// shows it without the "…", and so does a reason the engine's command gives itself.
TEST(ShortcutDispatch, UnavailableCommandInTheInterfaceLanguage) {
  auto s = editor();
  const auto refusal = [&](const char* id) {
    i18n::set_language(*i18n::language_from_code("es"));
    run_shortcut_command(*s, id);
    i18n::set_language(i18n::english());
    EXPECT_TRUE(s->ui.status_error) << id;
    return s->ui.status_message;
  };
  EXPECT_EQ(refusal("view.zoomIn"), "Acercar no está disponible: no hay ningún documento abierto");
  EXPECT_EQ(refusal("file.saveAs"), "Guardar como no está disponible: no hay ningún documento abierto");
  engine::add_document(s->engine,
                       doc::new_document("a", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  // The reason is the rule's that greyed the row, the interface's own as much as the engine's.
  EXPECT_EQ(refusal("window.workspace.deleteWorkspace"),
            "Eliminar espacio de trabajo no está disponible: todavía no se ha guardado ningún espacio de trabajo");
  EXPECT_TRUE(refusal("view.fitArtboardOnScreen")
                  .ends_with(" no está disponible: el documento no tiene mesas de trabajo"))
      << s->ui.status_message;
  EXPECT_EQ(refusal("edit.undo"), "Deshacer no está disponible: no hay nada que deshacer");
}

TEST(ShortcutDispatch, FocusMenusAndUnavailableCommands) {
  auto s = editor_without_dialogs();
  // Nothing to save: the status line says why, as an error, and nothing runs.
  std::vector<KeyEvent> keys = {press(Key::S, true)};
  handle_shortcuts(*s, keys, KeyFocus::None);
  EXPECT_TRUE(s->ui.status_message.starts_with("Save is not available: ")) << s->ui.status_message;
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_TRUE(keys.empty());

  ASSERT_EQ(s->ui.shortcut_log.size(), 1u);
  EXPECT_EQ(s->ui.shortcut_log.back().id, "file.save");
  EXPECT_TRUE(s->ui.shortcut_log.back().unavailable);
  // The log keeps the newest 64 runs.
  for (int i = 0; i < 70; ++i) run_shortcut_command(*s, i == 69 ? "no.such.command" : "file.save");
  EXPECT_EQ(s->ui.shortcut_log.size(), kShortcutLogSize);
  EXPECT_EQ(s->ui.shortcut_log.back().id, "no.such.command");

  // A text field keeps Cmd+Z and plain letters; Cmd+N still runs.
  keys = {press(Key::Z, true), press(Key::L), press(Key::N, true)};
  const uint8_t tool = s->ui.active_tool;
  handle_shortcuts(*s, keys, KeyFocus::Text);
  EXPECT_EQ(s->engine.slots.size(), 1u);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, Key::Z);
  EXPECT_EQ(s->ui.active_tool, tool);

  // While the menus are walked by keys, and for two frames after, no key does anything.
  s->menu_marker = s->frame_count + 1;
  for (int frame = 0; frame < 3; ++frame) {
    keys = {press(Key::N, true), press(Key::CloseBracket)};
    handle_shortcuts(*s, keys, KeyFocus::None);
    EXPECT_EQ(keys.size(), 2u) << frame;
    ++s->frame_count;
  }
  keys = {press(Key::N, true)};
  handle_shortcuts(*s, keys, KeyFocus::None);
  EXPECT_EQ(s->engine.slots.size(), 2u);

  // Tab waits for the menus too, and reaches the toolkit unchanged.
  s->menu_marker = s->frame_count + 1;
  FrameInput in;
  in.events = {WindowKeyEvent{kKeyTab, true, 0, false}};
  raw_input_hook(*s, in);
  EXPECT_EQ(in.events.size(), 1u);
  EXPECT_EQ(s->ui.panel_hiding, 0);
}

TEST(InterfaceLanguage, FollowsThePreferenceEachFrame) {
  auto s = editor();
  FrameRequests r;
  FrameInput in;
  s->engine.preferences.interface.language = "ja";
  logic_pass(*s, in, r);
  EXPECT_EQ(i18n::current_language().code, "ja");
  EXPECT_NE(i18n::tr("File"), "File");
  s->engine.preferences.interface.language = "en";
  logic_pass(*s, in, r);
  EXPECT_EQ(i18n::current_language().code, "en");
  EXPECT_EQ(i18n::tr("File"), "File");
}

TEST(ShortcutDispatch, ToolLettersCycleOrSelectByThePreference) {
  auto s = editor();
  struct Case { uint8_t from; Key key; bool shift, pref; uint8_t to; };
  constexpr uint8_t kMove = 0, kLasso = 3, kPolygonLasso = 4, kMagnetic = 5, kCrop = 7, kSlice = 42;
  for (const Case& c : {Case{kLasso, Key::L, false, false, kPolygonLasso}, Case{kMagnetic, Key::L, false, false, kLasso},
                        Case{kLasso, Key::L, false, true, kLasso}, Case{kLasso, Key::L, true, true, kPolygonLasso},
                        Case{kCrop, Key::C, false, false, kSlice}, Case{kMove, Key::C, false, false, kCrop}}) {
    s->ui.active_tool = c.from;
    s->ui.use_shift_for_tool_switch = c.pref;
    std::vector<KeyEvent> keys = {press(c.key, false, c.shift)};
    handle_shortcuts(*s, keys, KeyFocus::None);
    EXPECT_EQ(s->ui.active_tool, c.to) << int(c.from) << " pref " << c.pref;
    EXPECT_TRUE(keys.empty());
  }
}

TEST(ShortcutDispatch, BracketKeysStepSizeAndHardness) {
  struct Case { double size, hardness; uint8_t tool; KeyEvent key; double to_size, to_hardness; };
  constexpr uint8_t kBrush = 12, kMove = 0;
  const Key open = Key::OpenBracket, close = Key::CloseBracket;
  for (const Case& c : {Case{10, 1, kBrush, press(close), 13, 1}, Case{1, 1, kBrush, press(open), 1, 1},
                        Case{2400, 1, kBrush, press(close), 2500, 1}, Case{2500, 1, kBrush, press(close), 2501, 1},
                        Case{100, 1, kBrush, press(open), 80, 1},
                        Case{10, 0.6, kBrush, press(close, false, true), 10, 0.75},
                        Case{10, 1, kBrush, press(close, false, true), 10, 1},
                        Case{10, 0, kBrush, press(open, false, true), 10, 0},
                        // Outside the painting tools Shift+] is the size key.
                        Case{10, 0.5, kMove, press(close, false, true), 13, 0.5}}) {
    UiState ui;
    ui.brush_size = c.size;
    ui.brush_hardness = c.hardness;
    ui.active_tool = c.tool;
    std::vector<KeyEvent> keys = {c.key};
    EXPECT_TRUE(brush_keys(ui, keys));
    EXPECT_EQ(ui.brush_size, c.to_size) << c.size;
    EXPECT_EQ(ui.brush_hardness, c.to_hardness) << c.hardness;
  }
}

// Every press of a frame reaches its handler in the order typed: the tool letter and the opacity digit
// typed in the frame of a Ctrl+A still act after Select All ran.
TEST(ShortcutDispatch, KeysAfterAShortcutInTheSameFrameStillReachTheirHandlers) {
  auto s = editor_without_dialogs();
  run_shortcut_command(*s, "file.new");
  ASSERT_EQ(s->engine.slots.size(), 1u) << s->ui.status_message;
  s->ui.active_tool = kToolBrush;
  std::vector<KeyEvent> keys = {press(Key::A, true), release(Key::A, true), press(Key::V), release(Key::V)};
  handle_shortcuts(*s, keys, KeyFocus::None);
  EXPECT_TRUE(s->engine.slots[0].document->selection.has_value()) << "Ctrl+A selected all";
  EXPECT_EQ(s->ui.active_tool, 0) << "V chose the Move tool in the same frame";
  ASSERT_EQ(keys.size(), 2u) << "the releases are left for the widgets";
  EXPECT_FALSE(keys[0].pressed);
  EXPECT_FALSE(keys[1].pressed);
}

// Under every modal window the document and the panels stay as they are: Select All, New Layer, New and
// Close do nothing, Tab hides no panel, the tool letters stay the window's; the zoom shortcuts pass.
TEST(ShortcutDispatch, UnderEveryModalWindowOnlyTheZoomReachesPast) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> open;
  };
  const Case cases[] = {
      {"close prompt",
       [](AppState& s) {
         s.pending_close = PendingClose{"file.close", {}, {s.engine.slots[0].document->id}, {}};
       }},
      {"palette", [](AppState& s) { s.palette_open = true; }},
      {"dialog",
       [](AppState& s) {
         (void)push_dialog(s, DialogKind::Command, {{"__command", "filter.blur.gaussianBlur"}});
       }},
      {"file browser", [](AppState& s) { s.file_dialog = FileBrowser{}; }},
      {"option window",
       [](AppState& s) {
         s.ui.option_window = UiState::OptionWindow{"newWorkspace", {}};
       }},
      {"Make Selection", [](AppState& s) { s.canvas.menus.make_selection = MakeSelectionOptions{}; }},
  };
  for (const Case& c : cases) {
    auto s = editor_without_dialogs();
    run_shortcut_command(*s, "file.new");
    ASSERT_EQ(s->engine.slots.size(), 1u);
    c.open(*s);
    ASSERT_TRUE(modal_open(*s)) << c.name;
    const uint64_t revision = s->engine.slots[0].revision;
    const size_t layers = s->engine.slots[0].document->layers.size();
    s->ui.active_tool = kToolBrush;
    FrameInput in;
    for (const auto& [key, mods] : std::vector<std::pair<int32_t, uint8_t>>{{'a', kModCtrl},
                                                                            {'n', kModCtrl | kModShift},
                                                                            {'n', kModCtrl},
                                                                            {'w', kModCtrl},
                                                                            {'\t', 0},
                                                                            {'v', 0},
                                                                            {'5', 0}}) {
      in.events.push_back(WindowKeyEvent{key, true, mods, false});
      in.events.push_back(WindowKeyEvent{key, false, mods, false});
    }
    raw_input_hook(*s, in);
    EXPECT_EQ(s->engine.slots.size(), 1u) << c.name;
    EXPECT_EQ(s->engine.slots[0].revision, revision) << c.name;
    EXPECT_EQ(s->engine.slots[0].document->layers.size(), layers) << c.name;
    EXPECT_FALSE(s->engine.slots[0].document->selection.has_value()) << c.name;
    EXPECT_EQ(s->ui.panel_hiding, 0) << c.name << ": Tab hid the panels";
    EXPECT_EQ(s->ui.active_tool, kToolBrush) << c.name;
    // Zoom In reaches past it.
    std::vector<KeyEvent> zoom_in = {press(Key::Equals, true)};
    handle_shortcuts(*s, zoom_in, KeyFocus::None);
    ASSERT_FALSE(s->ui.shortcut_log.empty()) << c.name;
    EXPECT_EQ(s->ui.shortcut_log.back().id, "view.zoomIn") << c.name;
  }
}

// A key held down as a modal window opens acts in it only once let go and pressed again: its repeats
// and its typed text are dropped, its release frees it.
TEST(ModalKeyGate, AKeyHeldAcrossAnOpeningActsOnlyWhenPressedAgain) {
  auto s = editor_without_dialogs();
  FrameInput held;
  held.events = {WindowKeyEvent{'\r', true, 0, false}, WindowKeyEvent{'x', true, 0, false}, TextEvent{"x"}};
  gate_stale_keys(*s, held);
  EXPECT_EQ(held.events.size(), 3u) << "nothing is stale before an opening";
  (void)push_dialog(*s, DialogKind::Command, {{"__command", "filter.blur.gaussianBlur"}});
  ASSERT_TRUE(note_modal_change(*s, false));
  FrameInput repeat;
  repeat.events = {WindowKeyEvent{'\r', true, 0, true}, WindowKeyEvent{'x', true, 0, true}, TextEvent{"x"},
                   WindowKeyEvent{0x400000e0, true, kModCtrl, false}};
  gate_stale_keys(*s, repeat);
  ASSERT_EQ(repeat.events.size(), 1u) << "the repeats and their text are dropped";
  FrameInput let_go;
  let_go.events = {WindowKeyEvent{'\r', false, 0, false}, WindowKeyEvent{'\r', true, 0, false}};
  gate_stale_keys(*s, let_go);
  EXPECT_EQ(let_go.events.size(), 2u) << "the release frees the key; pressed again it acts";
  EXPECT_FALSE(note_modal_change(*s, false)) << "the same window on top";
}

// A frame's keys after a chord whose modifiers differ, or after a key that edits (Backspace, an arrow, a
// chord), wait for the next frame, so the toolkit sees each with its own modifiers and in its order; the
// modifier presses and the releases between them go with the later key. Before, the Shift pressed for a
// capital right after Ctrl+A stayed in the chord's frame, which the toolkit then read as Ctrl+Shift+A,
// and the name was typed after the old one instead of over it; a letter typed straight after Backspace
// was typed before it, and a second Backspace in the frame was lost.
TEST(KeyInput, KeysTypedAfterAChordOrAnEditingKeyGoToTheNextFrame) {
  const int32_t ctrl = 0x400000e0, shift = 0x400000e1;
  const auto down = [](int32_t key, uint8_t mods) { return InputEvent(WindowKeyEvent{key, true, mods, false}); };
  const auto up = [](int32_t key, uint8_t mods) { return InputEvent(WindowKeyEvent{key, false, mods, false}); };
  const auto repeat = [](int32_t key) { return InputEvent(WindowKeyEvent{key, true, 0, true}); };
  const int32_t backspace = '\b';
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    size_t kept;  // how many stay in this frame
  };
  const Case cases[] = {
      {"Ctrl+A, then x",
       {down(ctrl, kModCtrl), down('a', kModCtrl), up('a', kModCtrl), up(ctrl, 0), down('x', 0), TextEvent{"x"},
        up('x', 0)},
       2},
      {"Ctrl+A, then Shift+B",
       {down(ctrl, kModCtrl), down('a', kModCtrl), up('a', kModCtrl), up(ctrl, 0), down(shift, kModShift),
        down('b', kModShift), TextEvent{"B"}, up('b', kModShift), up(shift, 0)},
       2},
      {"Ctrl+A with Ctrl still held, then its release and Shift+B",
       {down(ctrl, kModCtrl), down('a', kModCtrl), up(ctrl, 0), down(shift, kModShift), up('a', kModShift),
        down('b', kModShift), TextEvent{"B"}},
       2},
      {"x typed, then Ctrl+A", {down('x', 0), TextEvent{"x"}, up('x', 0), down(ctrl, kModCtrl), down('a', kModCtrl)},
       2},
      {"text alone, then Ctrl+A", {TextEvent{"x"}, down(ctrl, kModCtrl), down('a', kModCtrl)}, 1},
      {"keys that agree", {down('x', 0), TextEvent{"x"}, down('y', 0), TextEvent{"y"}}, 4},
      {"Shift+B, then c", {down(shift, kModShift), down('b', kModShift), TextEvent{"B"}, up(shift, 0), down('c', 0)}, 5},
      {"Backspace, then x", {down(backspace, 0), up(backspace, 0), down('x', 0), TextEvent{"x"}, up('x', 0)}, 1},
      {"Backspace twice", {down(backspace, 0), up(backspace, 0), down(backspace, 0), up(backspace, 0)}, 1},
      {"Left, then Backspace", {down(kKeyLeft, 0), up(kKeyLeft, 0), down(backspace, 0)}, 1},
      {"Ctrl+Z twice", {down(ctrl, kModCtrl), down('z', kModCtrl), up('z', kModCtrl), down('z', kModCtrl)}, 2},
      {"x typed, then Backspace", {down('x', 0), TextEvent{"x"}, up('x', 0), down(backspace, 0), up(backspace, 0)}, 2},
      {"text alone, then Backspace", {TextEvent{"x"}, down(backspace, 0), up(backspace, 0)}, 3},
      {"Ctrl+A, then an a so soon the window system takes it for a repeat",
       {down(ctrl, kModCtrl), down('a', kModCtrl), up(ctrl, 0), repeat('a'), TextEvent{"a"}, up('a', 0)},
       2},
      {"a held Backspace's repeats", {down(backspace, 0), repeat(backspace), repeat(backspace), up(backspace, 0)}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<InputEvent> events = c.events;
    const std::vector<InputEvent> rest = take_for_next_frame(events);
    EXPECT_EQ(events.size(), c.kept);
    ASSERT_EQ(events.size() + rest.size(), c.events.size());
    // Nothing is lost or reordered: this frame's and the next one's events are the frame's, in order.
    std::vector<InputEvent> joined = events;
    joined.insert(joined.end(), rest.begin(), rest.end());
    for (size_t i = 0; i < joined.size(); ++i) {
      ASSERT_EQ(joined[i].index(), c.events[i].index()) << i;
      if (const auto* k = std::get_if<WindowKeyEvent>(&joined[i])) {
        const auto& o = std::get<WindowKeyEvent>(c.events[i]);
        EXPECT_EQ(k->key, o.key) << i;
        EXPECT_EQ(k->pressed, o.pressed) << i;
      }
    }
    // The next frame, taken on its own, keeps its keys together: one cut per change of modifiers or
    // editing key.
    std::vector<InputEvent> next = rest;
    EXPECT_TRUE(take_for_next_frame(next).empty());
  }
}

// Keys as the window system reports them when a macro tool or a fast typist sends them, delivered over
// slow frames: every way of cutting the sequence into three polls, each poll ending a frame and each
// frame starting with what the last one left. The toolkit reads one set of modifiers per frame, those
// of the frame's last key event plus those its presses were made with, and types a frame's text before
// it acts on its keys; so a key that acts (a chord, an editing key) must be the frame's only one, after
// typed text at most, and read with exactly its own modifiers, and typed text with no Ctrl or Alt.
// Before, a poll that ended right after the Shift of the capital typed next left that Shift in the
// chord's frame (Ctrl+Shift+A: the name was typed after the old one), and one that ended right after
// the Ctrl of a chord made the letters typed before it Ctrl-held (dropped).
TEST(KeyInput, EveryPollBoundaryOfSlowFramesGivesEachKeyItsOwnModifiers) {
  const int32_t ctrl = 0x400000e0, shift = 0x400000e1;
  const auto down = [](int32_t key, uint8_t mods) { return InputEvent(WindowKeyEvent{key, true, mods, false}); };
  const auto up = [](int32_t key, uint8_t mods) { return InputEvent(WindowKeyEvent{key, false, mods, false}); };
  const auto letter = [&](char c) {
    return std::vector<InputEvent>{down(c, 0), TextEvent{std::string(1, c)}, up(c, 0)};
  };
  const auto capital = [&](char c) {
    // As the X server sends a capital: Shift goes up before the letter.
    return std::vector<InputEvent>{down(shift, kModShift), down(c, kModShift),
                                   TextEvent{std::string(1, static_cast<char>(c - 'a' + 'A'))}, up(shift, 0),
                                   up(c, 0)};
  };
  const auto join = [](std::initializer_list<std::vector<InputEvent>> parts) {
    std::vector<InputEvent> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<InputEvent> ctrl_a_ctrl_first = {down(ctrl, kModCtrl), down('a', kModCtrl), up(ctrl, 0), up('a', 0)};
  const std::vector<InputEvent> ctrl_a_a_first = {down(ctrl, kModCtrl), down('a', kModCtrl), up('a', kModCtrl), up(ctrl, 0)};
  const struct {
    const char* name;
    std::vector<InputEvent> events;
  } cases[] = {
      {"Ctrl+A (Ctrl let go first), then Banner",
       join({ctrl_a_ctrl_first, capital('b'), letter('a'), letter('n'), letter('n')})},
      {"Ctrl+A (A let go first), then Flyer", join({ctrl_a_a_first, capital('f'), letter('l'), letter('y')})},
      {"Ctrl+A, then an a so soon the window system takes it for a repeat",
       {down(ctrl, kModCtrl), down('a', kModCtrl), up(ctrl, 0), WindowKeyEvent{'a', true, 0, true}, TextEvent{"a"},
        up('a', 0), down('n', 0), TextEvent{"n"}, up('n', 0)}},
      {"x, then Ctrl+A, then y", join({letter('x'), ctrl_a_a_first, letter('y')})},
      {"Left, then Shift+Right",
       {down(kKeyLeft, 0), up(kKeyLeft, 0), down(shift, kModShift), down(kKeyRight, kModShift),
        up(kKeyRight, kModShift), up(shift, 0)}},
  };
  const auto modifier = [](int32_t key) { return key >= 0x400000e0 && key <= 0x400000e7; };
  const auto character = [](int32_t key) { return key >= ' ' && key < 0x7f; };
  constexpr uint8_t kNoText = kModCtrl | kModAlt | kModSuper;
  for (const auto& c : cases) {
    const size_t n = c.events.size();
    for (size_t first = 0; first <= n; ++first)
      for (size_t second = first; second <= n; ++second) {
        SCOPED_TRACE(std::string(c.name) + ": polls end before events " + std::to_string(first) + " and " +
                     std::to_string(second));
        const size_t ends[] = {first, second, n};
        std::vector<std::vector<InputEvent>> frames;
        std::vector<InputEvent> carried;
        size_t polled = 0;
        for (size_t poll = 0; poll < 3 || !carried.empty(); ++poll) {
          ASSERT_LT(poll, 3 + n) << "the keys never drain";
          std::vector<InputEvent> frame = std::move(carried);
          const size_t end = poll < 3 ? ends[poll] : n;
          frame.insert(frame.end(), c.events.begin() + static_cast<std::ptrdiff_t>(polled),
                       c.events.begin() + static_cast<std::ptrdiff_t>(end));
          polled = end;
          carried = take_for_next_frame(frame);
          frames.push_back(std::move(frame));
        }
        std::vector<InputEvent> joined;
        for (const auto& frame : frames) joined.insert(joined.end(), frame.begin(), frame.end());
        ASSERT_EQ(joined.size(), n) << "a key was lost or doubled";
        for (size_t i = 0; i < n; ++i) {
          ASSERT_EQ(joined[i].index(), c.events[i].index()) << i;
          if (const auto* k = std::get_if<WindowKeyEvent>(&joined[i])) {
            const auto& o = std::get<WindowKeyEvent>(c.events[i]);
            ASSERT_TRUE(k->key == o.key && k->pressed == o.pressed && k->repeat == o.repeat) << "out of order at " << i;
          }
        }
        for (size_t f = 0; f < frames.size(); ++f) {
          const auto& frame = frames[f];
          uint8_t read = 0;  // what the toolkit holds for the frame
          for (const InputEvent& e : frame)
            if (const auto* k = std::get_if<WindowKeyEvent>(&e)) read = k->mods;
          for (const InputEvent& e : frame)
            if (const auto* k = std::get_if<WindowKeyEvent>(&e); k && k->pressed && !k->repeat && !modifier(k->key))
              read |= k->mods;
          size_t acting = 0;
          bool text_after_acting = false;
          for (const InputEvent& e : frame) {
            if (std::holds_alternative<TextEvent>(e)) {
              EXPECT_EQ(read & kNoText, 0) << "frame " << f << ": text read with Ctrl or Alt held";
              text_after_acting = text_after_acting || acting > 0;
            }
            const auto* k = std::get_if<WindowKeyEvent>(&e);
            if (!k || !k->pressed || k->repeat || modifier(k->key)) continue;
            if (character(k->key) && (k->mods & kNoText) == 0) {
              EXPECT_EQ(read & kNoText, 0) << "frame " << f << ": a letter read as a chord";
            } else {
              ++acting;
              EXPECT_EQ(read, k->mods) << "frame " << f << ": key " << k->key << " read with other modifiers";
            }
          }
          EXPECT_LE(acting, 1u) << "frame " << f << ": two keys that act share a frame";
          EXPECT_FALSE(text_after_acting) << "frame " << f << ": text typed after a key that acts, in its frame";
        }
      }
  }
}

// A chord's own character never reaches the window the chord opened, whichever frame its text lands
// in: the window system sends the `"` of Ctrl+Shift+' right after the press, and the frame cut and the
// new window's settling carried it on until the browser's name field had the caret, where it replaced
// the suggested "Red.png". Text typed after the chord is kept.
TEST(KeyInput, AChordsOwnCharacterNeverReachesTheWindowItOpens) {
  constexpr int32_t ctrl = 0x400000e0, shift = 0x400000e1, alt = 0x400000e2;
  const auto down = [](int32_t key, uint8_t mods) {
    return InputEvent(WindowKeyEvent{key, true, mods, false});
  };
  const auto up = [](int32_t key, uint8_t mods) {
    return InputEvent(WindowKeyEvent{key, false, mods, false});
  };
  const uint8_t cs = kModCtrl | kModShift, cas = kModCtrl | kModAlt | kModShift;
  struct Case {
    const char* name;
    std::vector<std::vector<InputEvent>> polls;  // what each frame's poll brings
    bool browser;                                // the chord opens the Save browser (else the dialog)
  };
  const Case cases[] = {
      {"Layer › Quick Export as PNG, in one poll",
       {{down(ctrl, kModCtrl), down(shift, cs), down('\'', cs), TextEvent{"\""}, up('\'', cs),
         up(shift, kModCtrl), up(ctrl, 0), down('x', 0), TextEvent{"x"}, up('x', 0)}},
       true},
      {"Layer › Quick Export as PNG, its text in the next poll",
       {{down(ctrl, kModCtrl), down(shift, cs), down('\'', cs)},
        {TextEvent{"\""}, up('\'', cs), up(shift, kModCtrl), up(ctrl, 0)},
        {down('x', 0), TextEvent{"x"}, up('x', 0)}},
       true},
      {"Layer › Export As",
       {{down(ctrl, kModCtrl), down(alt, kModCtrl | kModAlt), down(shift, cas), down('\'', cas),
         TextEvent{"\""}, up('\'', cas), up(shift, kModCtrl | kModAlt), up(alt, kModCtrl), up(ctrl, 0),
         down('x', 0), TextEvent{"x"}, up('x', 0)}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HeadlessFrames h(testing::painted_editor(40, 30, {0, 0, 20, 20}));
    AppState& s = *h.state;
    ASSERT_TRUE(run_ui_command(s, "layer.renameLayer", {{"name", "Red"}}));
    CarriedInput carried;
    std::string typed;  // the text the frames hand on to the toolkit, in order
    for (size_t frame = 0; frame < c.polls.size() + 40; ++frame) {
      FrameInput input;
      take_frame_events(s, carried, frame < c.polls.size() ? c.polls[frame] : std::vector<InputEvent>{},
                        input);
      raw_input_hook(s, input);
      for (const InputEvent& e : input.events)
        if (const auto* t = std::get_if<TextEvent>(&e)) typed += t->text;
    }
    EXPECT_TRUE(carried.empty());
    EXPECT_EQ(typed, "x");
    if (c.browser) {
      ASSERT_TRUE(s.file_dialog);
      EXPECT_EQ(s.file_dialog->name, "Red.png");
    } else {
      ASSERT_EQ(s.dialogs.size(), 1u);
      EXPECT_EQ(s.dialogs.back().fields["__label"], "Export As: Red");
    }
  }
}

TEST(MenuRouter, RowsRunThroughTheDispatcherOrTheInterface) {
  auto s = editor();
  // File › New asks first: its dialog's Create makes the document.
  run_chosen_menu_row(*s, "file.new", false);
  EXPECT_TRUE(s->engine.slots.empty());
  ASSERT_EQ(s->dialogs.size(), 1u) << s->ui.status_message;
  EXPECT_EQ(s->dialogs[0].kind, DialogKind::NewDocument);
  ASSERT_TRUE(submit_dialog(*s, s->dialogs[0].id));
  ASSERT_EQ(s->engine.slots.size(), 1u) << s->ui.status_message;
  EXPECT_EQ(s->engine.slots[0].document->width, 1920u);
  s->ui.status_message.clear();

  // A command the engine refuses shows its text and leaves the document as it was.
  const auto before = s->engine.slots[0].document;
  run_chosen_menu_row(*s, "edit.undo", false);  // nothing to undo yet
  EXPECT_FALSE(s->ui.status_message.empty());
  s->ui.status_error = false;
  run_chosen_menu_row(*s, "no.such.command", false);
  EXPECT_FALSE(s->ui.status_message.empty());
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_EQ(s->engine.slots[0].document, before);

  // Panels are the interface's: the Window row shows a hidden panel and brings Tab-hidden ones back.
  s->ui.panel_hiding = 1;
  const bool history = s->ui.panels.history;
  run_chosen_menu_row(*s, "window.panel.history", false);
  EXPECT_EQ(s->ui.panels.history, !history);
  EXPECT_EQ(s->ui.panel_hiding, 0);

  // Toggles: a collapsed dock panel expands before it hides; names without a toggle say so.
  s->ui.panels.layers = true;
  s->ui.dock_layout.collapsed = {DockGroup::Layers};
  EXPECT_TRUE(run_menu_command(*s, "window.toggle.layers", {}));
  EXPECT_TRUE(s->ui.panels.layers);
  EXPECT_TRUE(s->ui.dock_layout.collapsed.empty());
  EXPECT_TRUE(run_menu_command(*s, "window.toggle.layers", {}));
  EXPECT_FALSE(s->ui.panels.layers);
  for (std::string_view bad : {"window.toggle.statusBar", "window.toggle."})
    EXPECT_EQ(run_menu_command(*s, bad, {}).error(), "unknown panel in " + std::string(bad));
  const bool rulers = s->ui.view_flags.rulers;
  EXPECT_EQ(*run_menu_command(*s, "view.rulers", {{"on", rulers}}), nlohmann::json(!rulers));
  EXPECT_EQ(menu_check_state(menu_state_of(*s), "view.rulers"), rulers ? CheckState::Off : CheckState::On);

  // Leaving with unsaved work asks first; leaving past the prompt without its answer is refused.
  run_chosen_menu_row(*s, "layer.new.layer", false);
  ASSERT_TRUE(s->engine.slots[0].modified()) << s->ui.status_message;
  run_chosen_menu_row(*s, "file.exit", false);
  EXPECT_FALSE(s->quit_requested);
  ASSERT_TRUE(s->pending_close);
  EXPECT_EQ(s->pending_close->command, "file.exit");
  EXPECT_TRUE(run_menu_command(*s, "file.exit", {}).error().find("unsaved") != std::string::npos);
  EXPECT_FALSE(s->quit_requested);

  for (auto [id, alt, out] : {std::tuple{"layer.mergeVisible", true, "layer.stampVisible"},
                              std::tuple{"layer.mergeDown", true, "layer.stampDown"},
                              std::tuple{"layer.mergeLayers", true, "layer.stampDown"},
                              std::tuple{"layer.mergeVisible", false, "layer.mergeVisible"},
                              std::tuple{"file.new", true, "file.new"}})
    EXPECT_EQ(alt_variant_command(id, alt), out);
}

// Every row of the menu table is in the menu model. The View and Window rows are the router's own:
// each one the engine's catalogue does not hold is taken by the interface, and none ends in the
// engine's "unknown command", apart from the rows whose handlers belong to panels and dialogs that
// are not there yet.
TEST(MenuRouter, EveryRowShowsAndTheViewAndWindowRowsRun) {
  const std::set<std::string_view> waiting = {
      // the generic parameter dialog, and the engine's proof-setup command
      "view.proofSetup.custom", "view.proofSetup.workingCmyk", "view.proofSetup.internetStandardRgb",
      "view.proofSetup.monitorRgb",
      // the workspace dialogs
      "view.pixelAspectRatio.custom",
      // slices and artboard guides
      "view.clearSelectedArtboardGuides", "view.lockSlices", "view.clearSlices"};
  auto s = editor();
  const auto add_document = [&] {
    engine::add_document(s->engine, doc::new_document("a", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  };
  add_document();
  std::set<std::string> shown;
  for (const MenuItem& r : build_menu_items(menu_state_of(*s), s->engine.preferences)) shown.insert(r.id);
  size_t ran = 0;
  for (const MenuRecord& r : static_menu_table()) {
    if (r.is_separator()) continue;
    EXPECT_TRUE(shown.contains(std::string(r.id))) << r.id << " is not in the menus";
    if (!r.id.starts_with("view.") && !r.id.starts_with("window.")) continue;
    if (s->engine.catalogue->index.contains(r.id) || waiting.contains(r.id)) continue;
    if (s->engine.slots.empty()) add_document();
    const MenuAnswer a = run_menu_command(*s, r.id, nlohmann::json::object());
    ++ran;
    if (!a) {
      EXPECT_EQ(a.error().find("unknown command"), std::string::npos) << r.id << ": " << a.error();
    }
    s->dialogs.clear();
    s->ui.option_window.reset();
    s->pending_close.reset();
    s->quit_requested = false;
  }
  EXPECT_GT(ran, 50u);
}

// Merge Visible chosen with Alt held stamps: the layers stay and a merged copy lands above the active
// one. Without Alt the visible layers become one.
TEST(MenuRouter, AltMergeVisibleStamps) {
  auto s = editor();
  engine::add_document(s->engine, doc::testing::document_with({"a", "b"}));
  engine::DocumentSlot& slot = s->engine.slots[0];
  slot.active_layer_id = doc::testing::layer_id(*slot.document, "b");
  run_chosen_menu_row(*s, "layer.mergeVisible", true);
  ASSERT_EQ(slot.document->layers.size(), 3u) << s->ui.status_message;
  EXPECT_EQ(slot.document->layers[0].name, "a");
  EXPECT_EQ(slot.document->layers[1].name, "b");
  EXPECT_EQ(slot.active_layer_id, slot.document->layers[2].id);
  run_chosen_menu_row(*s, "layer.mergeVisible", false);
  EXPECT_EQ(slot.document->layers.size(), 1u) << s->ui.status_message;
}

// A workspace row switches the current workspace and shows its panels; both Essentials rows name the
// default one.
TEST(MenuRouter, WorkspacePresetsSetTheWorkspaceAndItsPanels) {
  auto s = editor();
  EXPECT_EQ(*run_menu_command(*s, "window.workspace.painting", {}), (nlohmann::json{{"workspace", "Painting"}}));
  EXPECT_EQ(s->ui.workspace, "Painting");
  EXPECT_FALSE(s->ui.panels.properties);
  EXPECT_EQ(menu_check_state(menu_state_of(*s), "window.workspace.painting"), CheckState::On);
  s->ui.dock_tabs.layers = 2;
  EXPECT_EQ(*run_menu_command(*s, "window.workspace.photography", {}),
            (nlohmann::json{{"workspace", "Photography"}}));
  EXPECT_TRUE(s->ui.panels.history && s->ui.panels.navigator && !s->ui.panels.color);
  EXPECT_EQ(s->ui.dock_tabs.layers, 0u);
  for (const char* id : {"window.workspace.resetWorkspace", "window.workspace.essentials"}) {
    s->ui.workspace = "Motion";
    EXPECT_EQ(*run_menu_command(*s, id, {}), (nlohmann::json{{"workspace", "Essentials"}})) << id;
    EXPECT_EQ(s->ui.workspace, "Essentials");
  }
  EXPECT_TRUE(s->ui.panels.properties && s->ui.panels.color && s->ui.panels.layers);
}

TEST(KeyInput, WindowKeysBecomeShortcutKeysAndConsumedPressesLeaveTheFrame) {
  EXPECT_EQ(key_from_symbol('n'), Key::N);
  EXPECT_EQ(key_from_symbol('7'), Key::Num7);
  EXPECT_EQ(key_from_symbol('['), Key::OpenBracket);
  EXPECT_EQ(key_from_symbol(kKeyDown), Key::ArrowDown);
  EXPECT_EQ(key_from_symbol(kKeyEnter), Key::Enter);
  const KeyMods m = key_mods_from(kModCtrl | kModShift);
  EXPECT_TRUE(m.ctrl && m.command && m.shift && !m.alt);
  EXPECT_FALSE(key_mods_from(kModSuper).command);

  auto s = editor();
  FrameInput in;
  in.events = {WindowKeyEvent{'k', true, 0, false}, WindowKeyEvent{'n', true, kModCtrl, false}, PointerMove{3, 4},
               WindowKeyEvent{'n', false, kModCtrl, false}};
  raw_input_hook(*s, in);
  // Ctrl+N ran File › New: its dialog asks for the size.
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_EQ(s->dialogs[0].kind, DialogKind::NewDocument);
  ASSERT_EQ(in.events.size(), 3u);
  EXPECT_EQ(std::get<WindowKeyEvent>(in.events[0]).key, 'k');
  EXPECT_TRUE(std::holds_alternative<PointerMove>(in.events[1]));
  EXPECT_FALSE(std::get<WindowKeyEvent>(in.events[2]).pressed);
  EXPECT_EQ(s->frame_keys.size(), 2u);
}

// The toolkit without a renderer: the frames of the shell with their input events.
struct Headless : testing::HeadlessFrames {
  Headless() : HeadlessFrames(editor()) {}
};

TEST(MenuStrip, KeysWalkTheOpenMenuAndEnterRunsTheRow) {
  Headless h;
  AppState& s = *h.state;
  h.frame();
  ASSERT_EQ(s.menu_titles.size(), 10u);
  // Without a document every Layer row is disabled: Down finds nothing and Enter does nothing.
  s.menu_open_top = 3;
  h.frame();
  EXPECT_TRUE(s.menu_nav.active);
  h.key(kKeyDown);
  h.key(kKeyEnter);
  EXPECT_TRUE(s.engine.slots.empty());
  EXPECT_EQ(s.menu_open_top, std::optional<size_t>(3));
  // Left moves to the Image menu; Escape closes.
  h.frame({WindowKeyEvent{kKeyLeft, true, 0, false}});
  EXPECT_EQ(s.menu_open_top, std::optional<size_t>(2));
  h.key(kKeyEscape);
  EXPECT_FALSE(s.menu_open_top);

  // File: the first enabled row is New…, and Enter runs it once: its dialog opens.
  s.menu_open_top = 0;
  h.frame();
  h.key(kKeyDown);
  h.key(kKeyEnter);
  ASSERT_EQ(s.dialogs.size(), 1u) << s.ui.status_message;
  EXPECT_EQ(s.dialogs[0].kind, DialogKind::NewDocument);
  EXPECT_FALSE(s.menu_open_top);
  // The Enter that chose the row confirms nothing in the dialog it opened.
  EXPECT_TRUE(s.engine.slots.empty());
  ASSERT_TRUE(submit_dialog(s, s.dialogs[0].id));
  ASSERT_EQ(s.engine.slots.size(), 1u) << s.ui.status_message;

  // With a document, Layer > New opens by Right and its first row (a new layer) runs by Enter: one step.
  const size_t steps = s.engine.slots[0].history.undo.size();
  s.menu_open_top = 3;
  h.frame();
  h.key(kKeyDown);
  h.key(kKeyRight);
  ASSERT_EQ(s.menu_open_path, std::vector<std::string>{"New"});
  h.key(kKeyEnter);
  EXPECT_EQ(s.engine.slots[0].history.undo.size(), steps + 1) << s.ui.status_message;
  EXPECT_FALSE(s.menu_open_top);
}

// The rows the menu's highlight fills cover, with the last place a fill takes in the draw order (the
// draw list is drawn in index order); nothing when no highlight is drawn.
struct Highlight {
  int drawn_at = 0;
  float top = 0, bottom = 0;
};
std::optional<Highlight> menu_highlight(const ImDrawList& list, const std::vector<int>& drawn_at) {
  const ImU32 fill = ImGui::GetColorU32(ImGuiCol_HeaderHovered);
  std::optional<Highlight> h;
  for (int i = 0; i < list.VtxBuffer.Size; ++i)
    if (list.VtxBuffer[i].col == fill) {
      const float y = list.VtxBuffer[i].pos.y;
      if (!h) h = Highlight{drawn_at[i], y, y};
      h->drawn_at = std::max(h->drawn_at, drawn_at[i]);
      h->top = std::min(h->top, y);
      h->bottom = std::max(h->bottom, y);
    }
  return h;
}

// The row the keys or the pointer reach is highlighted under its label: every glyph of the row comes
// after the highlight in the draw order, so the text is drawn over it.
TEST(MenuStrip, TheHighlightLiesUnderTheRowsText) {
  std::optional<ImVec2> row_middle;  // where the keys' highlight was, for the pointer to go to
  for (const bool by_pointer : {false, true}) {
    SCOPED_TRACE(by_pointer ? "pointer" : "keys");
    Headless h;
    AppState& s = *h.state;
    s.menu_open_top = 0;
    h.frame();
    if (by_pointer) {
      // A pointer that moves onto the row, as a hand does, takes the highlight.
      ASSERT_TRUE(row_middle);
      ImGui::GetIO().MousePos = ImVec2(row_middle->x, row_middle->y + 3);
      h.frame();
      ImGui::GetIO().MousePos = *row_middle;
      h.frame();
      ASSERT_EQ(s.menu_nav.highlights.size(), 1u);
      EXPECT_EQ(s.menu_nav.highlights[0], std::optional<std::size_t>(0));
      h.frame();  // drawn with the highlight the move gave
    } else {
      h.key(kKeyDown);  // New…
      h.frame();
    }
    ImGuiWindow* level = ImGui::FindWindowByName("###menuLevel0");
    ASSERT_NE(level, nullptr);
    const ImDrawList& list = *level->DrawList;
    std::vector<int> drawn_at(static_cast<size_t>(list.VtxBuffer.Size), INT_MAX);
    for (int i = 0; i < list.IdxBuffer.Size; ++i) {
      int& at = drawn_at[list.IdxBuffer[i]];
      at = std::min(at, i);
    }
    const std::optional<Highlight> lit = menu_highlight(list, drawn_at);
    ASSERT_TRUE(lit) << "no highlight drawn";
    row_middle = ImVec2(level->Pos.x + 40, (lit->top + lit->bottom) / 2);
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    int glyphs = 0;
    for (int i = 0; i < list.VtxBuffer.Size; ++i) {
      const ImDrawVert& v = list.VtxBuffer[i];
      if (v.col != text || v.pos.y < lit->top || v.pos.y > lit->bottom) continue;
      ++glyphs;
      EXPECT_GT(drawn_at[i], lit->drawn_at) << "a glyph of the highlighted row is drawn under the highlight";
    }
    EXPECT_GE(glyphs, 16);  // the four letters of "New…"
  }
}

}  // namespace
}  // namespace qv::ui::shortcut_dispatch_test

namespace qv::ui::shortcut_dispatch_test {
namespace {

TEST(ClosePrompt, DrawnOverTheFrameAndEscapeCancelsIt) {
  Headless h;
  AppState& s = *h.state;
  engine::add_document(s.engine, doc::new_document("Dirty", 10, 10, raster::ColorMode::Rgb, raster::SampleType::U8));
  s.engine.slots[0].revision += 1;
  run_chosen_menu_row(s, "file.exit", false);
  ASSERT_TRUE(s.pending_close);
  h.frame();
  ImGuiWindow* prompt = ImGui::FindWindowByName("###closeGuard");
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->LastFrameActive, ImGui::GetFrameCount());
  EXPECT_TRUE(s.pending_close);  // nothing decided by drawing
  h.key(kKeyEscape);
  EXPECT_FALSE(s.pending_close);
  EXPECT_FALSE(s.quit_requested);
  EXPECT_EQ(s.engine.slots.size(), 1u);
}

}  // namespace
}  // namespace qv::ui::shortcut_dispatch_test

namespace qv::ui::shortcut_dispatch_test {
namespace {

TEST(FormDialogs, AChosenFormRowOpensADialogThatIsDrawn) {
  Headless h;
  AppState& s = *h.state;
  run_chosen_menu_row(s, "view.newGuideLayout", false);
  ASSERT_EQ(s.dialogs.size(), 1u) << s.ui.status_message;
  h.frame();
  const std::string name = "###dialog." + std::to_string(s.dialogs[0].id);
  ImGuiWindow* window = ImGui::FindWindowByName((dialog_title(s.dialogs[0]) + name).c_str());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->LastFrameActive, ImGui::GetFrameCount());
  // Drawing leaves the values as they were.
  EXPECT_EQ(s.dialogs[0].fields["columns"], 8u);
  EXPECT_EQ(s.dialogs[0].fields["gutter"], 20u);
}

}  // namespace
}  // namespace qv::ui::shortcut_dispatch_test
