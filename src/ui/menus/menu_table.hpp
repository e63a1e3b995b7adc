// The menus as data: one `MenuRecord` per row of the nine menus of the menu bar (the static table) and
// the core rows that add Help, the themes, the panel toggles and two commands in no menu. Texts are
// English; they are translated when drawn.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::ui {

inline constexpr std::string_view kSeparatorId = "---";

// A row: `depth` titles from the top-level menu inwards (0 for the two core rows in no menu), an English
// label, a default shortcut in the stored text form (empty: none) and a command id ("---" for a separator).
// A submenu is no row: its rows carry one more title, and they are contiguous.
struct MenuRecord {
  std::array<std::string_view, 3> titles;
  std::uint8_t depth = 0;
  std::string_view label;
  std::string_view shortcut;
  std::string_view id;

  constexpr std::span<const std::string_view> path() const { return {titles.data(), depth}; }
  constexpr bool is_separator() const { return id == kSeparatorId; }
};

// The menu bar's titles in order; Help has no static rows and is filled from the core table.
inline constexpr std::array<std::string_view, 10> kMenuTitles = {
    "File", "Edit", "Image", "Layer", "Type", "Select", "Filter", "View", "Window", "Help"};

// The 765 rows of File to Window, in display order.
std::span<const MenuRecord> static_menu_table();
// The 48 core rows, in order.
std::span<const MenuRecord> core_menu_table();

}  // namespace qv::ui
