#include "ui/canvas/view/frame.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "i18n/phrase.hpp"
#include "prefs/pref_rules.hpp"
#include "ui/canvas/gestures/crop_box.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/gestures/warp_sessions.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/canvas/render/transform_preview.hpp"
#include "ui/canvas/view/pointer_input.hpp"
#include "ui/dialogs/addresses.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/file_browser/file_browser.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/layer_style/style_menu.hpp"
#include "ui/dialogs/shortcuts/shortcut_editor.hpp"
#include "ui/dialogs/smart_filter/smart_filter_dialog.hpp"
#include "ui/dialogs/warp_text/warp_text_dialog.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/menus/nav.hpp"
#include "ui/panels/actions/actions_list.hpp"
#include "ui/panels/adjustments/adjustments.hpp"
#include "ui/panels/brushes/compact_picker.hpp"
#include "ui/panels/channels/channels.hpp"
#include "ui/panels/character/character_panel.hpp"
#include "ui/panels/clone_source/clone_source.hpp"
#include "ui/panels/color/color.hpp"
#include "ui/panels/comps/layer_comps.hpp"
#include "ui/panels/histogram/tone.hpp"
#include "ui/panels/history/history.hpp"
#include "ui/panels/info/info.hpp"
#include "ui/panels/layers/layers.hpp"
#include "ui/panels/navigator/navigator.hpp"
#include "ui/panels/paths/paths.hpp"
#include "ui/panels/presets/preset_lists.hpp"
#include "ui/panels/properties/properties.hpp"
#include "ui/panels/swatches/swatches.hpp"
#include "ui/panels/timeline/timeline.hpp"
#include "ui/panels/type_styles/type_styles.hpp"
#include "ui/shell/client_reach.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/history_log.hpp"
#include "ui/shell/links.hpp"
#include "ui/shell/pointer_frames.hpp"
#include "ui/shell/prefs_frame.hpp"
#include "ui/shell/router.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/drawn_texts.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/popups.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/ai_segment.hpp"
#include "ui/tools/free_transform.hpp"
#include "ui/tools/object_selection.hpp"
#include "ui/tools/temporary_tools.hpp"
#include "ui/tools/tool_change.hpp"
#include "ui/tools/type_session.hpp"

namespace qv::ui {

bool is_release(const InputEvent& e) {
  if (auto* k = std::get_if<WindowKeyEvent>(&e)) return !k->pressed;
  if (auto* b = std::get_if<PointerButton>(&e)) return !b->pressed;
  return false;
}

UiState default_ui_state() {
  return UiState{};
}

std::unique_ptr<AppState> new_app_state(engine::Engine engine, PlatformServices services) {
  auto state = std::make_unique<AppState>(std::move(engine));
  state->ui = default_ui_state();
  state->services = std::move(services);
  state->canvas_pointer_sample = canvas_pointer_sample;
  state->open_stop_color_picker = open_stop_color_picker;
  state->begin_transform = [](AppState& s) { return begin_transform(s); };
  state->commit_transform = [](AppState& s) { commit_transform(s); };
  state->warp_session_before_command = warp_session_before_command;
  state->hooks = UiHooks{
      .run_menu = run_menu_command,
      .activate_menu = activate_menu_command,
      .run_chosen_menu_row = run_chosen_menu_row,
      .run_ui = run_ui_command,
      .dialog_preview_document =
          [](AppState& s, size_t index) -> std::pair<std::shared_ptr<const doc::Document>, uint64_t> {
        if (auto styled = layer_style_preview_document(s, index))
          return {std::move(styled), s.layer_style_preview.key};
        return warp_text_preview_document(s, index);
      },
      .open_path = open_path,
      .prompt_open_files = prompt_open_files,
      .open_url = [](AppState& s, std::string_view url) { return open_url(s, url); },
      .help_link_known = [](std::string_view id) { return help_link_address(id).has_value(); },
      .layer_style_menu = [](AppState& s) { layer_style_menu(s); },
      .layer_row_style_menu = [](AppState& s, uint64_t layer) { layer_style_menu(s, layer); },
      .brush_picker = canvas_brush_popup_content,
      .brush_preset_actions = run_brush_picker_action,
      .object_selection_release = object_selection_release,
      .type_pointer = type_pointer,
      .type_tool_create = type_tool_create,
      .adjustment_editor = [](std::string_view kind, nlohmann::json& params,
                              const AdjustEditorContext& context) -> std::optional<AdjustEditResult> {
        if (!adjustment_editor_draws(kind)) return std::nullopt;
        return adjustment_editor(kind, params, context);
      },
      .open_smart_filter_dialog = open_smart_filter_dialog,
      .ask_file_path =
          [](AppState& s, bool save, std::string suggested, std::string command, nlohmann::json params) {
            if (!save) {
              show_open_dialog(s, FileDialogPurpose::Command);
            } else if (engine::active_slot(s.engine)) {
              show_save_dialog(s, FileDialogPurpose::Command, std::move(suggested));
            } else {
              // Without a document there is no folder of its own to start in.
              s.file_dialog = open_file_browser(FileBrowser::Mode::Save, {FileFilter{"All Files", {}}},
                                                browser_start_folder(s.ui.recent_files), std::move(suggested));
              s.file_dialog_purpose = FileDialogPurpose::Command;
            }
            s.file_dialog_command = std::move(command);
            s.file_dialog_params = std::move(params);
          },
      .command_row =
          [](const AppState& s, std::string_view id) -> std::pair<bool, std::function<std::string()>> {
        CommandRow row = command_row(menu_state_of(s), id);
        return {row.enabled, std::move(row.why)};
      },
  };
  state->panel_bodies = PanelBodies{
      .navigator = navigator_panel,
      .histogram = histogram_panel,
      .layer_comps = layer_comps_panel,
      .actions = actions_panel,
      .layers = layers_panel,
      .layers_menu = layers_panel_menu,
      .channels = channels_panel,
      .paths = paths_panel,
      .type_styles = type_styles_body,
      .timeline = timeline_body,
      .tool_presets = tool_presets_panel,
      .clone_source = clone_source_panel,
      .preset_list = preset_panel_frame,
      .history = history_panel,
      .info = info_panel,
      .color_picker = color_field_panel,
      .color_sliders = color_slider_panel,
      .swatches = swatches_grid,
      .properties = properties_panel,
      .adjustments = adjustments_panel,
      .character = character_panel_body,
  };
  // QUORVANE_INLINE_JOBS: commands that would start a background job wait for it instead.
  state->background_jobs = std::getenv("QUORVANE_INLINE_JOBS") == nullptr;
  const prefs::Preferences& prefs = state->engine.preferences;
  state->ui.theme = theme_of(prefs.interface.theme);
  refresh_recent_files(*state);
  restore_panel_layout(prefs.panel_layout.get(), prefs.workspace.remember_workspace_changes,
                       state->ui.workspace, state->ui.panels, state->ui.dock_tabs, state->ui.dock_layout);
  state->ui.workspace_locked = prefs.workspace_locked;
  // The tools' options are kept with the layout; a stored record that does not read leaves the defaults.
  if (const nlohmann::json& stored = prefs.panel_layout.get();
      prefs.workspace.remember_workspace_changes && stored.is_object() && stored.contains("toolOptions"))
    if (auto options = tool_options_from_json(stored["toolOptions"]))
      state->ui.tool_options = std::move(*options);
  (void)ui_clock_ms();  // the process clock's origin, before the first frame reads it
  return state;
}

std::vector<InputEvent> take_injected_events(AppState& state) {
  auto& q = state.injected_events;
  auto end = std::find_if(q.begin(), q.end(), is_release);
  if (end != q.end()) ++end;
  // A pointer button's press or release ends its frame, as the window system's do.
  end = std::min(end, q.begin() + static_cast<std::ptrdiff_t>(pointer_frame_end(q)));
  std::vector<InputEvent> batch(std::make_move_iterator(q.begin()), std::make_move_iterator(end));
  q.erase(q.begin(), end);
  return batch;
}

void handle_panel_toggle_keys(AppState& state, bool typing, bool blocked, std::vector<InputEvent>& events) {
  UiState& ui = state.ui;
  std::erase_if(events, [&](const InputEvent& e) {
    const auto* k = std::get_if<WindowKeyEvent>(&e);
    if (!k || k->key != kKeyTab || (k->mods & (kModAlt | kModCtrl | kModSuper))) return false;
    if (!k->pressed) {
      ui.tab_held = false;
      return false;
    }
    if (typing || blocked) return false;
    if (!ui.tab_held) {
      ui.tab_held = true;
      ui.panel_hiding = ui.panel_hiding == 0 ? ((k->mods & kModShift) ? 2 : 1) : 0;
    }
    return true;
  });
}

namespace {

// A press, key, typed text or wheel turn: someone acting, not only a pointer passing.
bool is_gesture(const InputEvent& e) {
  return std::holds_alternative<PointerButton>(e) || std::holds_alternative<WindowKeyEvent>(e) ||
         std::holds_alternative<TextEvent>(e) || std::holds_alternative<WheelEvent>(e);
}

// A touch's primary press waits here until the touch is decided (`TouchHold`): the frame it becomes a
// long touch has the pointer at the press's place and the toolkit's reading of it, a click or drag lets
// the press out at its place and the events from the deciding one on come in the next frame, so the
// toolkit sees the press in a frame of its own, where it was made.
void hold_touch_presses(AppState& state, FrameInput& input) {
  TouchHold& hold = state.touch_hold;
  std::vector<InputEvent> events = std::exchange(state.touch_carried, {});
  std::vector<InputEvent> later;
  if (events.empty()) {
    events = std::move(input.events);
  } else {
    // Behind the carried ones the frame's own events are cut as the shell cuts every frame's: a tap's
    // release carried here and the next press never share a frame, where the button would read as
    // never let go.
    events.insert(events.end(), std::make_move_iterator(input.events.begin()),
                  std::make_move_iterator(input.events.end()));
    later = take_pointer_for_next_frame(events);
  }
  std::vector<InputEvent> out;
  out.reserve(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    TouchHold::Step step = TouchHold::Step::Pass;
    if (const auto* b = std::get_if<PointerButton>(&events[i])) {
      const bool touch_primary = b->touch && b->button == 0;
      if (touch_primary && b->pressed && !hold.holding()) {
        hold.press(b->x, b->y, input.time_s, b->series);
        continue;
      }
      step = touch_primary && !b->pressed ? hold.release() : hold.other_button();
    } else if (const auto* m = std::get_if<PointerMove>(&events[i])) {
      step = hold.move(m->x, m->y);
    }
    if (step == TouchHold::Step::Swallow) continue;
    if (step == TouchHold::Step::Pass) {
      out.push_back(std::move(events[i]));
      continue;
    }
    const auto [x, y] = hold.origin();
    out.push_back(PointerButton{0, true, x, y, hold.series(), true});
    state.touch_carried.assign(std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(i)),
                               std::make_move_iterator(events.end()));
    break;
  }
  state.touch_carried.insert(state.touch_carried.end(), std::make_move_iterator(later.begin()),
                             std::make_move_iterator(later.end()));
  if (!state.touch_carried.empty()) state.canvas.repaint_within(0);
  if (hold.tick(input.time_s)) {
    const auto [x, y] = hold.origin();
    out.push_back(PointerMove{x, y});
    note_frame_long_touch({x, y});
  }
  // A held touch that stays still brings no events: the frame that decides it is asked for.
  if (const auto due = hold.due_in_s(input.time_s)) state.canvas.repaint_within(*due * 1000.0);
  input.events = std::move(out);
}

// The first key press or text of `events`, or pointer button too with `buttons`: where the input that
// waits for a focus to land starts.
std::vector<InputEvent>::iterator first_typed(std::vector<InputEvent>& events, bool buttons) {
  return std::ranges::find_if(events, [&](const InputEvent& ev) {
    const auto* k = std::get_if<WindowKeyEvent>(&ev);
    return (k && k->pressed) || std::holds_alternative<TextEvent>(ev) ||
           (buttons && std::holds_alternative<PointerButton>(ev));
  });
}

}  // namespace

void take_frame_events(AppState& state, CarriedInput& carried, std::vector<InputEvent> polled, FrameInput& input) {
  const bool button_down = carried.button_down;
  CarriedInput frame = std::exchange(carried, {});
  for (InputEvent& e : polled) frame.push(std::move(e), false);
  for (InputEvent& e : take_injected_events(state)) frame.push(std::move(e), true);
  // What was typed after a chord or an editing key in the same frame comes in the next one, so every
  // key reaches the toolkit with its own modifiers and in its order (the text typed straight after
  // Ctrl+A is not read as Ctrl-held, a letter typed straight after Backspace is not typed before it).
  std::vector<InputEvent> rest = take_for_next_frame(frame.events);
  // Keys typed straight after the chord (or the request) that opened a window wait, in their order,
  // until its field has the caret: the first frames of the window would otherwise drop them.
  // So do the keys typed straight after a Tab, until the focus has landed where the Tab sent it. They
  // start at the first press or text: a key pressed before them and let go now (the Tab itself) is let go
  // in this frame. Held on, the toolkit would read it as down for the whole wait, which a slow frame
  // makes longer than its repeat delay: the Tab would step again, and what was typed after it would land
  // in the field beyond.
  // A pointer button waits for the Tab's focus too, from the Tab's own frame on: the control the Tab
  // reaches takes the focus as it lands, from a press made meanwhile (on OK, right after a value typed
  // and a Tab), whose release then clicked nothing.
  // A pointer button waits as well in the frame where a field's ask for the caret lands (`CaretWait`).
  const bool focus_moving = focus_walk_moving();
  const CaretWait caret = keys_wait_for_new_window(state);
  if (caret != CaretWait::None || focus_moving) {
    const auto first = first_typed(frame.events, focus_moving || caret == CaretWait::KeysAndButtons);
    rest.insert(rest.begin(), std::make_move_iterator(first), std::make_move_iterator(frame.events.end()));
    frame.events.erase(first, frame.events.end());
  }
  // The toolkit's own Tab (a pop-up's or a panel's fields, outside the walk) lands its focus as the next
  // frame starts, and the field it reaches takes the caret from a press in that frame: a click outside the
  // brush pop-up right after a size typed and a Tab went to the field it reached, and the pop-up stayed
  // open with the stroke unpainted. A button in that frame waits one more, and so do the keys and text:
  // a number field the Tab reaches starts its edit in that frame without them (a Paragraph indent, then
  // Tab and a digit typed at once, left the next indent as it was).
  if (frame.tab_landing) {
    const auto held = first_typed(frame.events, true);
    rest.insert(rest.begin(), std::make_move_iterator(held), std::make_move_iterator(frame.events.end()));
    frame.events.erase(held, frame.events.end());
  }
  const auto tab = std::ranges::find_if(frame.events, [](const InputEvent& ev) {
    const auto* k = std::get_if<WindowKeyEvent>(&ev);
    return k && k->pressed && !k->repeat && k->key == kKeyTab;
  });
  if (const auto button = std::find_if(tab, frame.events.end(),
                                       [](const InputEvent& ev) { return std::holds_alternative<PointerButton>(ev); });
      tab != frame.events.end() && button != frame.events.end()) {
    rest.insert(rest.begin(), std::make_move_iterator(button), std::make_move_iterator(frame.events.end()));
    frame.events.erase(button, frame.events.end());
  }
  // A press, the moves of its drag and its release each reach the toolkit in a frame of their own,
  // whatever the frames' pace: the press where it was made (not where the frame's last move left the
  // pointer, on a tab or a panel the drag went on to cross), and a release never merged with the next
  // press into one long press. A key pressed during a drag comes after the moves made before it (an
  // Enter with a handle held applies the box the drag has made so far).
  std::vector<InputEvent> after_pointer = take_pointer_for_next_frame(frame.events, button_down);
  state.canvas.click_follows =
      !after_pointer.empty() && std::holds_alternative<PointerButton>(after_pointer.front());
  rest.insert(rest.begin(), std::make_move_iterator(after_pointer.begin()),
              std::make_move_iterator(after_pointer.end()));
  const auto hold_from = [&](size_t end) {
    const auto at = frame.events.begin() + static_cast<std::ptrdiff_t>(end);
    rest.insert(rest.begin(), std::make_move_iterator(at), std::make_move_iterator(frame.events.end()));
    frame.events.erase(at, frame.events.end());
  };
  // With a menu open, a move onto a submenu row ends its frame: the level opens there, and the moves
  // and press after it find it open, as the hand that passed over the row did.
  hold_from(move_frame_end(frame.events, [&](float x, float y) {
    return menu_nav_closed_submenu_at(state.menu_nav, x, y);
  }));
  // A pop-up or menu level that the last frame opened is hit-tested from the next frame on: the press
  // made on a row the person saw appear waits for it (its moves go ahead, so the row is under the
  // pointer).
  if (!state.popups_settling) {
    state.pointer_settle_waits = 0;
  } else if (state.pointer_settle_waits < kPointerSettleWaits) {
    const size_t end = settling_frame_end(frame.events);
    if (end < frame.events.size()) {
      hold_from(end);
      ++state.pointer_settle_waits;
    }
  }
  // All three hold back the frame's last events: the rest keep their order and their origin.
  const auto kept = static_cast<std::ptrdiff_t>(frame.events.size());
  carried.events = std::move(rest);
  carried.button_down = button_down;
  for (const InputEvent& e : frame.events) {
    if (const auto* b = std::get_if<PointerButton>(&e)) carried.button_down = b->pressed;
    const auto* k = std::get_if<WindowKeyEvent>(&e);
    if (k && k->pressed && k->key == kKeyTab && !(k->mods & (kModAlt | kModCtrl | kModSuper)))
      carried.tab_landing = true;
  }
  carried.from_client.assign(frame.from_client.begin() + kept, frame.from_client.end());
  frame.from_client.resize(frame.events.size());
  FrameInput::Origins origins;
  for (size_t i = 0; i < frame.events.size(); ++i) {
    origins.client = origins.client || frame.from_client[i];
    origins.window_gestures = origins.window_gestures || (!frame.from_client[i] && is_gesture(frame.events[i]));
  }
  origins.client_waiting = std::ranges::find(carried.from_client, true) != carried.from_client.end();
  input.events = std::move(frame.events);
  input.origins = origins;
}

void raw_input_hook(AppState& state, FrameInput& input) {
  FrameInput::Origins origins;
  if (input.origins) {
    origins = *input.origins;
  } else {
    origins.window_gestures = std::ranges::any_of(input.events, is_gesture);
    std::vector<InputEvent> injected = take_injected_events(state);
    origins.client = !injected.empty();
    for (auto& e : injected) input.events.push_back(std::move(e));
  }
  hold_touch_presses(state, input);
  if (origins.window_gestures) state.client_gestures = false;
  if (origins.client) {
    state.injected_input_frame = true;
    state.client_gestures = true;
  }
  // A pop-up left open by the last frame holds this frame's keys.
  state.toolkit_popup_open = plain_popup_open();
  // A key held down across the opening of a modal window acts in it only once pressed again.
  gate_stale_keys(state, input);
  // The character of a chord the shortcuts took in an earlier frame, carried here by the frame cut or a
  // new window's settling, is not typed into anything.
  drop_taken_press_text(input.events, state.taken_press);
  // A shortcut being captured in the Keyboard Shortcuts dialog takes its key before Tab, the shortcuts,
  // the menus and the widgets can act on it.
  if (shortcut_capture_active(state))
    capture_key_chord(state.ui, input.events, state.dialogs.back().fields, shortcut_rows(state));
  // While the menus are navigated by keys, Tab and the shortcuts wait (the frame has not been counted yet).
  const bool menus = menu_nav_recently_active(state.menu_marker, state.frame_count + 1);
  // Tab hides the panels unless something takes typed text, a type edit on the canvas too.
  // A modal window (a dialog, the prompt, the palette, a session window) keeps the panels as they are.
  const bool modal = modal_open(state);
  const bool held_or_typing = input.wants_keyboard || input.item_held;
  // A panel's control that has the focus (clicked into, or reached by Tab) takes the Tabs for its panel's
  // walk and, once the ring is up in the panel, the arrows for its slider; a pop-up of the canvas's own
  // (the brush pop-up) keeps Tab for its own walk. The tool letters and the shortcuts stay the window's.
  const bool popup = menu_open(state);
  const FocusedWindowKeys panel = modal || menus || popup ? FocusedWindowKeys{} : focused_window_keys();
  handle_panel_toggle_keys(state, held_or_typing || state.text_edit.has_value(), modal || menus || popup || panel.held,
                           input.events);
  // A tool chosen since the last frame (the toolbox, a panel, a client) applies the canvas session first.
  apply_session_for_tool_change(state);
  (void)end_crop_on_resized_canvas(state);
  // A type edit takes its keys, typed text and compositions first, unless a field or a modal window has
  // the keys (the unsaved-changes prompt that its Ctrl+W opened among them); while it runs only the
  // chords with Ctrl it leaves (Ctrl+S, say) reach the shortcuts. A menu opened over the edit (the menu
  // bar's, a canvas menu) takes every key first, as it does without one: its arrows walk the rows, its
  // Escape closes it alone, and nothing typed goes into the text behind it.
  type_session_upkeep(state);
  const bool menu_holds_keys = menus || menu_open(state);
  const bool typing_on_canvas =
      !held_or_typing && !modal && !menu_holds_keys && type_text_input(state, input.events);
  if (state.text_edit) state.canvas.repaint_within(530);  // the caret blinks without input
  // Shortcuts take their presses before the toolkit sees the frame's input; the rest is left for the
  // menus and the widgets.
  std::vector<KeyEvent> keys = frame_key_events(input.events);
  // Space presses the control the Tab walk ringed in a panel, as it does in a dialog: once the ring is up
  // there the keyboard is the panel's. Over the canvas, and in a panel whose ring a click took down, it
  // stays the temporary Hand. Its release is left to the held keys, which it lets go of.
  bool panel_space = false;
  if (panel.ringed && !held_or_typing)
    panel_space = std::erase_if(keys, [](const KeyEvent& k) {
                    return k.pressed && k.key == Key::Space && !k.mods.ctrl && !k.mods.alt && !k.mods.command &&
                           !k.mods.mac_cmd && !k.mods.shift;
                  }) > 0;
  // Keys let go while another window had the focus are never reported to us: losing the focus lets go
  // of every key, and of the temporary tool they held, so Space does not stay the Hand.
  const auto lost = std::find_if(input.events.rbegin(), input.events.rend(), [](const InputEvent& e) {
    const auto* f = std::get_if<FocusEvent>(&e);
    return f && !f->gained;
  });
  if (lost != input.events.rend()) {
    state.canvas.held_keys.clear();
    release_temporary_tool(state.canvas.tools);
    const std::vector<InputEvent> after(lost.base(), input.events.end());
    track_held_keys(state.canvas.held_keys, frame_key_events(after));
  } else {
    track_held_keys(state.canvas.held_keys, keys);
  }
  // Escape gives a panel's keys back to the window, and does nothing else there; the ringed slider's
  // arrows are its own, not a nudge's.
  int ring_steps = 0;
  if (panel.held && !held_or_typing) {
    const auto plain = [](const KeyEvent& k) {
      return k.pressed && !k.mods.ctrl && !k.mods.alt && !k.mods.command && !k.mods.mac_cmd;
    };
    if (std::erase_if(keys, [&](const KeyEvent& k) { return plain(k) && k.key == Key::Escape; }) > 0) {
      give_keys_to_window();
    } else if (panel.ringed) {
      ring_steps = arrow_steps(keys);
      std::erase_if(keys, [&](const KeyEvent& k) {
        return plain(k) && (k.key == Key::ArrowLeft || k.key == Key::ArrowRight || k.key == Key::ArrowUp ||
                            k.key == Key::ArrowDown);
      });
    }
  }
  // A held control (a slider, a session's canvas) keeps the plain navigation keys from the shortcuts; a
  // session window's own keys still reach it, so an Enter with a Liquify stroke held applies the stroke.
  const KeyFocus focus = input.wants_keyboard || typing_on_canvas ? KeyFocus::Text
                         : input.item_held                       ? KeyFocus::Widget
                                                                 : KeyFocus::None;
  // An undo pressed during a drag that has since ended runs before this frame's keys.
  run_waiting_history_steps(state);
  handle_shortcuts(state, keys, focus);
  keep_key_events(input.events, keys, state.taken_press);
  state.frame_keys = std::move(keys);
  const int tabs = focus_walk_keys(state.frame_keys).step;
  state.panel_tab_steps = panel.held && !popup ? tabs : 0;
  state.panel_space_press = panel_space;
  state.popup_tab_steps = popup ? tabs : 0;
  // The arrows the shortcuts left step the slider that the Tab walk ringed, every press of them.
  take_ring_arrow_steps(ring_steps + arrow_steps(state.frame_keys));
  // A window a shortcut opened takes the keys typed after its chord; those held from before are stale.
  (void)note_modal_change(state, false);
}

void pump_gpu_status(AppState& state) {
  poll_gpu_status(state);
  (void)retry_gpu_canvas(state);
  // Start-up has settled once the third frame runs: the window has been shown and drawn twice. With a
  // document open on the GPU canvas it waits for the canvas's first refresh (the GPU path has then
  // run once), at most until frame 120.
  if (state.frame_count < 3 || !state.deferred_startup_action) return;
  const bool open = std::any_of(state.engine.slots.begin(), state.engine.slots.end(),
                                [](const engine::DocumentSlot& s) { return s.document != nullptr; });
  if (state.gpu_canvas && open && state.canvas.perf.last_refresh.empty() && state.frame_count < 120) return;
  auto action = std::move(state.deferred_startup_action);
  state.deferred_startup_action = nullptr;
  action(state);
}

namespace {

void answer(ReplyFn& reply, nlohmann::json value) {
  if (reply) (void)reply(std::move(value));  // a requester that has gone is not told
  reply = nullptr;
}

void serve_control_requests(AppState& state, const FrameInput& input) {
  if (!state.control_requests || !state.handle_control_request) return;
  while (auto request = state.control_requests->try_pop()) {
    ControlOutcome outcome = state.handle_control_request(state, *request);
    settle_control_outcome(state, std::move(request->reply), std::move(outcome), request->deadline_ms,
                           input.animation_time_s);
  }
}

}  // namespace

void settle_control_outcome(AppState& state, ReplyFn reply, ControlOutcome outcome, double deadline_ms,
                            float animation_time_s) {
  if (auto* now = std::get_if<ReplyNow>(&outcome)) {
    answer(reply, std::move(now->reply));
  } else if (auto* shot = std::get_if<ScreenshotOutcome>(&outcome)) {
    const double due = ui_clock_ms() + 2000.0 * animation_time_s + 60.0;
    state.screenshot_timers.push_back({shot->request_id, due, 0});
    state.screenshot_waits.push_back(
        {std::move(shot->path), shot->request_id, std::move(reply), due + kScreenshotExpiryMs});
  } else if (std::holds_alternative<AfterFrame>(outcome)) {
    state.after_frame_replies.push_back(std::move(reply));
  } else if (auto* job = std::get_if<AfterJob>(&outcome)) {
    state.job_waits.emplace_back(job->job_id, std::move(reply), deadline_ms);
  }
}

namespace {

void take_screenshots(AppState& state, const FrameInput& input) {
  if (state.screenshot_waits.empty()) return;
  for (const InputEvent& e : input.events) {
    const auto* shot = std::get_if<ScreenshotEvent>(&e);
    if (!shot) continue;
    auto it = std::find_if(state.screenshot_waits.begin(), state.screenshot_waits.end(),
                           [&](const PendingScreenshot& p) { return p.id == shot->tag; });
    if (it == state.screenshot_waits.end()) continue;
    PendingScreenshot pending = std::move(*it);
    state.screenshot_waits.erase(it);
    nlohmann::json reply = state.build_screenshot_reply
                               ? state.build_screenshot_reply(state, pending.path, *shot)
                               : nlohmann::json{{"ok", false}, {"error", "screenshots are not available"}};
    answer(pending.reply, std::move(reply));
  }
  // An image that never comes (a window that cannot be read back) must not hold its requester forever.
  const double now = ui_clock_ms();
  std::erase_if(state.screenshot_waits, [&](PendingScreenshot& p) {
    if (now < p.expires_ms) return false;
    answer(p.reply, {{"ok", false}, {"error", "the window could not be captured"}});
    return true;
  });
}

void run_screenshot_timers(AppState& state, FrameRequests& requests) {
  const double now = ui_clock_ms();
  std::erase_if(state.screenshot_timers, [&](ScreenshotTimer& t) {
    ++t.frames_waited;
    if (t.frames_waited < 3 || now < t.due_ms) return false;
    requests.screenshot_tags.push_back(t.id);
    return true;
  });
}

}  // namespace

void follow_interface_preferences(AppState& state) {
  const prefs::Interface& iface = state.engine.preferences.interface;
  // The interface language follows the preference, or the locale when it says "auto".
  const i18n::Language& language = i18n::language_for_preference(iface.language);
  if (language.index != i18n::current_language().index) {
    i18n::set_language(language);
    // What the window said from the catalogue reads in the new language; words from outside stay.
    restate_status(state.ui);
    // So do the refusals and messages the open dialogs show.
    restate_dialog_texts(state);
    if (state.file_dialog && !state.file_dialog->error.empty())
      state.file_dialog->error = i18n::shown(state.file_dialog->error_said);
  }
  if (!state.followed_theme) {
    state.followed_theme = iface.theme;  // the state started with its own theme
  } else if (*state.followed_theme != iface.theme) {
    state.followed_theme = iface.theme;
    state.ui.theme = theme_of(iface.theme);
  } else if (const prefs::Theme shown = theme_preference(state.ui.theme); shown != iface.theme) {
    // A theme picked outside the preferences (the control port, a workspace) is the user's choice too:
    // it is written back, so it is saved and the next start shows it.
    state.engine.preferences.interface.theme = shown;
    state.followed_theme = shown;
    ++state.engine.prefs_revision;
  }
}

void logic_pass(AppState& state, const FrameInput& input, FrameRequests& requests) {
  if (!state.fonts_installed) {
    requests.install_fonts = true;
    state.fonts_installed = true;
  } else {
    state.past_first_frame = true;
  }
  ++state.frame_count;
  state.canvas.frame_trail.clear();
  std::vector<TouchSample> touches;
  thread_local std::vector<std::array<float, 2>> moves;  // kept from frame to frame
  moves.clear();
  for (const InputEvent& e : input.events) {
    if (const auto* t = std::get_if<TouchEvent>(&e)) touches.push_back({t->ended, t->force});
    if (const auto* m = std::get_if<PointerMove>(&e)) {
      state.canvas.frame_trail.push_back({PointerTrailEvent::Kind::Move, 0, m->x, m->y});
      moves.push_back({m->x, m->y});
    } else if (const auto* b = std::get_if<PointerButton>(&e)) {
      using Kind = PointerTrailEvent::Kind;
      state.canvas.frame_trail.push_back({b->pressed ? Kind::Press : Kind::Release, b->button, b->x, b->y});
    }
  }
  // The panels' and dialogs' held controls read the way the pointer took too, not only where it ended.
  take_frame_pointer_moves(moves);
  // A touch's force is the pressure of the pointer events it makes, until a frame after it lifts.
  update_touch_pressure(state.canvas.devices, touches);
  const double dt = input.time_s - state.last_frame_time;
  if (static_cast<float>(dt) > 0.0f)
    state.fps_estimate = 0.9f * state.fps_estimate + 0.1f * std::min(static_cast<float>(1.0 / dt), 240.0f);
  state.last_frame_time = input.time_s;
  pump_gpu_status(state);
  // The start counts frames before it settles; an idle window would otherwise never draw them.
  if (state.deferred_startup_action) requests.repaint_within(16);
  sync_document_views(state);
  // A press or a release answers the picture of the last frame: this frame lays the panels out and
  // hit-tests its clicks against the state that picture showed, and so does the frame of the moves that
  // led up to it (the press comes in the next). What came in meanwhile (a control
  // request, a job's end, the AI service's answer, a paste's clipboard, a file the browser chose, the
  // application's own arrivals) waits for a frame without a press or release, asked for at once (each
  // ends its frame), so no row moves and no window opens under a click between its drawing and it.
  const bool takes_arrivals = !frame_keeps_picture(state.canvas);
  if (takes_arrivals) {
    serve_control_requests(state, input);
    // Control requests may have opened or closed documents: their views follow before the frame draws.
    sync_document_views(state);
    // Background jobs finish here, on the UI thread; while any runs, frames keep coming to see it end.
    (void)poll_jobs(state);
    // A playing action goes on once the job its last step started has ended.
    if (advance_action_playback(state)) requests.repaint_within(50);
    if (state.arrivals_step) state.arrivals_step(state);
  } else {
    // A client is still not held past its deadline.
    answer_overdue_job_waits(state);
    requests.repaint_now = true;
  }
  if (!state.engine.jobs.running_jobs.empty() || state.engine.jobs.pending_job) requests.repaint_within(50);
  // The AI service's answers come in here, without waiting; frames keep coming while one is owed.
  select_subject_ui(state, requests, takes_arrivals);
  // A paste's clipboard read ends here; frames keep coming while it is owed.
  if (takes_arrivals ? finish_pending_paste(state) : state.pending_paste.has_value())
    requests.repaint_within(50);
  // A free transform whose layer went (an undo, a closed document) ends on the next frame.
  if (state.transform_edit) {
    const engine::DocumentSlot* slot = engine::active_slot(state.engine);
    if (!slot || !slot->document || !doc::find_layer(*slot->document, state.transform_edit->layer))
      drop_transform_session(state);
  }
  drop_stale_warp_sessions(state);
  take_screenshots(state, input);
  run_screenshot_timers(state, requests);
  if (!input.dropped_files.empty()) open_dropped_items(state, dropped_files_as_items(input.dropped_files));
  if (takes_arrivals) finish_file_dialog(state);
  if (!state.screenshot_waits.empty()) requests.repaint_within(16);
  // Last before the draw pass, so what the port's requests changed is in force when the frame is drawn.
  sync_preferences_frame(state, input, requests);
}

namespace {

void timeline_step(AppState& state, const FrameInput& input, FrameRequests& requests, DrawUi& ui) {
  UiState& u = state.ui;
  bool play_toggled = false;
  if (ui.timeline_window(state, play_toggled)) {
    u.timeline_visible = false;
    u.timeline_playing = false;
  }
  if (play_toggled) {
    u.timeline_playing = !u.timeline_playing;
    u.timeline_last_tick = input.time_s;
  }
  if (timeline_playback_step(state, input.time_s)) requests.repaint_now = true;
}

}  // namespace

void draw_pass(AppState& state, const FrameInput& input, FrameRequests& requests, DrawUi& ui) {
  // The last frame has been drawn: what its draw lists pointed at may go.
  state.frame_keep.clear();
  // A frame captured for a client's screenshot draws nothing that the client must not see.
  begin_withholding_frame(!requests.screenshot_tags.empty());
  if (!state.past_first_frame) {
    requests.repaint_now = true;
    state.injected_input_frame = false;
    return;
  }
  const double start = ui_clock_ms();
  // The widgets listed are those drawn in this frame: each part marks them as it draws them, so a window
  // no longer drawn (a dialog closed, a pop-up gone, a panel hidden or covered) leaves none behind.
  forget_all_widget_rects(state);
  UiState& u = state.ui;
  // The line speaks of the active document: another one's goes away with it and comes back with it.
  follow_active_document_status(state);
  const prefs::Interface& iface = state.engine.preferences.interface;
  const bool covered = workspace_covered(state);
  if (u.menu_choice.screen_mode == "fullScreen") {
    if (ui.escape_pressed()) {
      const bool refused =
          state.injected_input_frame && state.services.automation_check_method &&
          state.services.automation_check_method("view.screenMode.standard", nlohmann::json::object());
      if (!refused) u.menu_choice.screen_mode = "standard";
    }
  } else {
    // Under a window over the whole workspace only the menu bar and the status line stay: the menu
    // bar's titles are where they are, and the status line tells what its OK did.
    ui.title_bar(state);
    if (u.panels.options_bar && u.panel_hiding != 1 && !covered) ui.options_bar(state);
    drop_stale_tool_hint(u);
    if (u.panels.status_bar) ui.status_bar(state);
    if (u.panels.toolbar && u.panel_hiding != 1 && !covered) ui.toolbar(state);
    if (u.panel_hiding == 0 && !covered) ui.dock(state, requests);
  }
  if (!covered) ui.canvas_area(state, canvas_color(iface, u.menu_choice.screen_mode, ui.theme_canvas()));
  if (const auto ms = std::exchange(state.canvas.repaint_after_ms, std::nullopt))
    requests.repaint_within(*ms);
  if (u.panel_hiding == 0 && !covered) {
    ui.floating_windows(state);
    if (u.panels.brush_settings) ui.brush_settings_window(state);
    if (u.timeline_visible) timeline_step(state, input, requests, ui);
  }
  // Someone is at the window: a pointer or key event came with this frame.
  state.user_input_frame = std::ranges::any_of(input.events, [](const InputEvent& e) {
    return std::holds_alternative<PointerMove>(e) || std::holds_alternative<PointerButton>(e) ||
           std::holds_alternative<WindowKeyEvent>(e) || std::holds_alternative<WheelEvent>(e);
  });
  // The forms a client's gestures drive (or opened, through a menu) start beneath its roots.
  if (state.injected_input_frame || state.client_gestures) confine_client_forms(state);
  ui.dialogs(state);
  // A notice card's expiry is drawn when it comes, with no input to wake the window.
  if (const auto ms = std::exchange(state.notices_due_ms, std::nullopt))
    requests.repaint_within(std::max(*ms, 0.0));
  // A browser a client's gestures drive shows nothing outside its roots, from its first drawing on; the
  // person's own shows them what it lists and the clients nothing of it.
  if (state.injected_input_frame || state.client_gestures) confine_client_browser(state);
  if (state.file_dialog)
    state.file_dialog->withheld_from_clients = browser_withheld_from_clients(state, *state.file_dialog);
  ui.file_dialog(state);
  state.injected_input_frame = false;
  // The places this frame gave the widgets a client may name, for the control port's snapshot: those the
  // parts marked in the state as they drew (all were forgotten above) and those the toolkit noted by
  // their salts.
  for (const auto& [id, r] : noted_widget_rects())
    mark_widget_rect(state, id, CanvasRect{r.x0, r.y0, r.x1, r.y1});

  const double dt = ui_clock_ms() - start;
  state.frame_time_avg_ms = state.frame_time_avg_ms == 0 ? dt : 0.9 * state.frame_time_avg_ms + 0.1 * dt;
  if (++state.frames_since_peak > 60 || dt > state.frame_time_peak_ms) {
    state.frame_time_peak_ms = dt;
    state.frames_since_peak = 0;
  }
  // A client's request is answered once its events have all reached the interface.
  if (!state.injected_events.empty() || (input.origins && input.origins->client_waiting)) {
    requests.repaint_now = true;
    return;
  }
  auto replies = std::move(state.after_frame_replies);
  state.after_frame_replies.clear();
  for (ReplyFn& r : replies) answer(r, {{"ok", true}, {"result", nullptr}});
}

}  // namespace qv::ui
