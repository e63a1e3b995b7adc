// The menu bar's keyboard navigation state that survives between frames while a menu is open: the
// application state keeps it; what the keys do to it is the menus' (ui/menus/nav.hpp).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qv::ui {

using GuiId = std::uint32_t;

struct MenuRect {
  float min_x = std::numeric_limits<float>::infinity();
  float min_y = std::numeric_limits<float>::infinity();
  float max_x = -std::numeric_limits<float>::infinity();
  float max_y = -std::numeric_limits<float>::infinity();
};

struct MenuLevelAnchor {
  bool anchored = false;
  float row_top = 0;  // the parent row that opened the submenu
  float row_bottom = 0;
};

// One drawn row of a level: a command row has its id, a submenu row none; where it was drawn, and for a
// submenu row whether its level is open.
struct MenuNavEntry {
  std::optional<std::string> command;
  GuiId row_id = 0;
  bool enabled = false;
  MenuRect rect;
  bool submenu_open = false;
};

struct MenuNav {
  bool active = false;
  std::size_t open_menu = 0;
  std::vector<GuiId> top_ids;
  std::vector<std::optional<std::size_t>> highlights;
  std::vector<std::vector<MenuNavEntry>> entries;
  // Each level's entries of the drawing before, whose strings the next drawing of the level reuses, so
  // an open menu drawn frame after frame makes no strings.
  std::vector<std::vector<MenuNavEntry>> recycled;
  std::vector<GuiId> level_ids;
  std::vector<MenuRect> level_rects;
  std::vector<float> level_heights;
  std::vector<float> level_scrolls;  // how far each level's rows are scrolled, as drawn
  std::vector<MenuLevelAnchor> level_anchors;
  std::optional<float> menu_bar_bottom;
  std::size_t current_level = 0;
  bool keyboard_moved = false;
  std::optional<std::size_t> keyboard_opened_level;
};

}  // namespace qv::ui
