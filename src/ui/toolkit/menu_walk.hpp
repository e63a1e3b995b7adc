// The key walk every menu shares: which row Down and Up reach among a menu's enabled rows, and the rows
// of the pop-up menus (context menus, the canvas's menus, flyouts) drawn through the toolkit. The window
// leaves the toolkit's own keyboard navigation off, so a menu row drawn here walks itself: Down and Up
// move a highlight over the enabled rows (wrapping past the ends, as the menu bar's menus do), Right opens
// a submenu row and Left closes the submenu it is in, Return, keypad Enter and Space run the highlighted
// row (or open it, for a submenu row). Escape closes the top pop-up alone (`close_plain_popup_on_escape`);
// the canvas's own menus close themselves on it. A greyed row says why it cannot be chosen in its tooltip
// while the pointer rests on it, as the menu bar's rows do.
// Only the top menu takes the keys: the top pop-up of the toolkit, or, with none open, the window of our
// own drawn as a pop-up (with the toolkit's pop-up or tooltip flag) that the rows are drawn in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv::ui {

enum class MenuDirection : std::uint8_t { Down, Up };

// The row one press of Down (Up) moves the highlight to among `count` rows, `enabled(i)` saying whether
// row i can be reached: the next enabled row after `from` (before it), past the last (first) back to the
// first (last); from no row, Down reaches the first enabled row and Up the last. None when no row is
// enabled. Separators and greyed rows are rows that are not enabled.
template <class Enabled>
std::optional<std::size_t> walk_menu_rows(std::size_t count, std::optional<std::size_t> from, MenuDirection direction,
                                          Enabled&& enabled) {
  // From no row, Down starts as if from just before the first and Up from just after the last.
  const std::size_t start = from.value_or(count);
  const bool none = start >= count;
  for (std::size_t n = 1; n <= count; ++n) {
    std::size_t i;
    if (direction == MenuDirection::Down)
      i = none ? n - 1 : (start + n) % count;
    else
      i = none ? count - n : (start + count - n % count) % count;
    if (enabled(i)) return i;
  }
  return std::nullopt;
}

// Why a greyed row cannot be chosen now, in the interface's language: asked only while the pointer rests
// on the row, whose tooltip it is. An empty one says nothing.
using GreyedReason = std::function<std::string()>;

// A menu's row drawn as ImGui::MenuItem draws it, walked by the keys: true when it was clicked or the
// keys ran it this frame (the pop-up is then closed, as a click closes it).
bool menu_item(const char* label, const char* shortcut = nullptr, bool selected = false, bool enabled = true,
               const GreyedReason& why = {});
// A row drawn as ImGui::Selectable (`flags` its selectable flags, a disabled one not reachable), walked
// by the keys: true when clicked or run by the keys. The first arrow walks from the `selected` row, as
// a list of choices walks from its current one.
bool menu_selectable(const char* label, bool selected = false, int flags = 0, float width = 0, float height = 0,
                     const GreyedReason& why = {});
// A submenu row drawn as ImGui::BeginMenu: true while its submenu is open (end it with ImGui::EndMenu);
// Right, Return or Space on the highlighted row opens it, its first enabled row highlighted.
bool begin_menu(const char* label, bool enabled = true, const GreyedReason& why = {});
// A row the caller paints itself over an invisible button `id` of `width` x `height`: whether it was
// clicked or run by the keys (the pop-up is then closed), and whether to paint it highlighted (the
// pointer is on it or the keys reached it).
struct MenuRowPress {
  bool pressed = false;
  bool lit = false;
};
MenuRowPress menu_row_press(const char* id, float width, float height);

// The row the keys or the pointer highlighted in the menu that takes the keys, as drawn in the last
// frame (its index among the menu's rows, separators not counted, and its rectangle); none while no
// walked menu is open or none of its rows is highlighted.
struct MenuWalkHighlight {
  std::size_t row = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
std::optional<MenuWalkHighlight> menu_walk_highlight();

}  // namespace qv::ui
