/*
 * Draws the prompt's row of answer buttons and turns a frame's key events into a button press or a
 * focus move. Clicks and keys take separate paths: the drawing function writes flags, while the
 * key function returns a name from the tables below, indexed by a focus the caller keeps between
 * frames. The two window functions ask ImGui about the current window, so they belong between its
 * Begin and End.
 */
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"

#include <imgui.h>

#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kGap = 10;
// Focus indexes count along these tables, and the last entry is the emphasised button. The drawing
// code places the same buttons in reverse, so a change of order has to be made in both.
constexpr std::string_view kCloseButtons[] = {"dontSave", "cancel", "save"};
constexpr std::string_view kRevertButtons[] = {"cancel", "revert"};

// One button placed leftwards of the row's right end; true when clicked.
bool place_button(RightToLeftRow& row, std::string_view english, float min_width, bool primary,
                  const std::function<void(std::string_view)>& placed, std::string_view name,
                  std::string_view focus) {
  const ThemePalette& p = theme_palette();
  const std::string label(i18n::tr(english));
  const auto size = button_size(ImGui::CalcTextSize(label.c_str()).x, min_width, p.rounded_style);
  row.place(size[0], size[1]);
  // The ID comes from the fixed name rather than the translated label, so two labels that
  // translate alike still make separate buttons.
  ImGui::PushID(name.data(), name.data() + name.size());
  const bool clicked = primary ? sized_button(label, min_width, p.primary_fill, p.primary_text, true).clicked
                               : sized_button(label, min_width, p.control_fill, p.text, false).clicked;
  ImGui::PopID();
  // The ring call takes no position, so it has to follow its own button directly, before the
  // `placed` callback can draw anything.
  if (name == focus) paint_focus_ring();
  if (placed) placed(name);
  row.space(kGap);
  return clicked;
}

}  // namespace

std::span<const std::string_view> unsaved_prompt_button_names(bool revert) {
  if (revert) return kRevertButtons;
  return kCloseButtons;
}

uint8_t unsaved_prompt_first_focus(bool revert) {
  return static_cast<uint8_t>(unsaved_prompt_button_names(revert).size() - 1);
}

std::optional<uint8_t> button_row_keys(uint8_t count, uint8_t& focus, std::span<const KeyEvent> keys, bool enter) {
  if (count == 0) return std::nullopt;
  const uint8_t n = count;
  // The correction is written back to the caller's focus even when the frame brought no keys.
  if (focus >= n) focus = static_cast<uint8_t>(n - 1);
  for (const KeyEvent& k : keys) {
    // Shift is left out of the test because Shift+Tab needs it; releases and chords with the other
    // modifiers are skipped.
    if (!k.pressed || k.mods.ctrl || k.mods.alt || k.mods.command || k.mods.mac_cmd) continue;
    switch (k.key) {
      // Adding n before taking 1 keeps the step back from going negative: in a row of 3, focus 0
      // becomes (0 + 3 - 1) % 3 = 2.
      case Key::Tab: focus = static_cast<uint8_t>(k.mods.shift ? (focus + n - 1) % n : (focus + 1) % n); break;
      case Key::Space: return focus;
      case Key::Enter:
        if (enter) return focus;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

FocusWalkKeys focus_walk_keys(std::span<const KeyEvent> keys) {
  FocusWalkKeys walk;
  for (const KeyEvent& k : keys) {
    if (!k.pressed || k.mods.ctrl || k.mods.alt || k.mods.command || k.mods.mac_cmd) continue;
    // Unlike `button_row_keys`, the walk keeps no order between keys: two Tabs and one Shift+Tab
    // add up to one step forward, whether Space came before or after them.
    if (k.key == Key::Tab) walk.step += k.mods.shift ? -1 : 1;
    else if (k.key == Key::Space) walk.press = true;
    else if (k.key == Key::Enter) walk.enter = true;
  }
  return walk;
}

FocusWalkKeys window_walk_keys(std::span<const KeyEvent> keys, bool holds_keys) {
  if (!holds_keys || ImGui::IsWindowAppearing() || toolkit_popup_open()) return {};
  return focus_walk_keys(keys);
}

bool window_return_confirms(std::span<const KeyEvent> keys, bool holds_keys) {
  if (!holds_keys || ImGui::IsWindowAppearing() || toolkit_popup_open() || text_field_has_focus() ||
      focus_walk_enter_taken())
    return false;
  // Shift is not tested, so Shift+Return confirms as well.
  for (const KeyEvent& k : keys)
    if (k.pressed && k.key == Key::Enter && !k.mods.ctrl && !k.mods.alt && !k.mods.command && !k.mods.mac_cmd)
      return true;
  return false;
}

std::optional<std::string_view> unsaved_prompt_keys(bool revert, uint8_t& focus, std::span<const KeyEvent> keys) {
  const std::span<const std::string_view> names = unsaved_prompt_button_names(revert);
  const std::optional<uint8_t> pressed = button_row_keys(static_cast<uint8_t>(names.size()), focus, keys, true);
  if (!pressed) return std::nullopt;
  return names[*pressed];
}

void unsaved_prompt_buttons(bool revert, bool& discard, bool& cancel, bool& save,
                            const std::function<void(std::string_view)>& placed, std::string_view focus) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = at.x + ImGui::GetContentRegionAvail().x;
  const float height = button_size(0, 0, theme_palette().rounded_style)[1];
  RightToLeftRow row{right, at.y, at.y + height};
  // Revert reports through the discard flag, since both answers let the changes go. The emphasised
  // button is placed first because the row fills from its right end.
  if (revert) {
    discard = place_button(row, "Revert", 84, true, placed, "revert", focus);
    cancel = place_button(row, "Cancel", 84, false, placed, "cancel", focus);
  } else {
    save = place_button(row, "Save", 84, true, placed, "save", focus);
    cancel = place_button(row, "Cancel", 84, false, placed, "cancel", focus);
    discard = place_button(row, "Don't Save", 100, false, placed, "dontSave", focus);
  }
  // The row takes its height in the layout; the buttons were placed by hand.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(right - at.x, height));
}

}  // namespace qv::ui
