// Keyboard navigation of the menu bar's menus and the placement of a menu level, as logic: the state
// that survives between frames while a menu is open, what each key does to it, and the height limit
// and scrolling of a level. The menu bar keeps the state in the toolkit's per-context memory, draws
// the rows and carries out the actions these functions return (open or close a popup, run a command).
// A level is a depth minus one: 0 is the body of a top-level menu, 1 a submenu opened from it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menus/shortcuts.hpp"
#include "ui/state/menu_nav_records.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

// The state for this frame from the stored one and the index of the top-level menu whose popup is open
// now: opening another menu (by mouse or key) starts afresh, keeping the top-level ids; closing all
// menus makes the state inactive.
MenuNav menu_nav_reconcile(MenuNav stored, std::optional<std::size_t> open_top);

// Drawing level `level` starts: its entries and deeper ones are dropped (deeper levels are left empty),
// its id set, its rectangle and height and the deeper ones reset.
void menu_nav_begin_level(MenuNav& nav, std::size_t level, GuiId level_id);
// A row recorded while drawing `level` (`command` none for a submenu row); returns its entry index. The
// row's record of the drawing before is reused, so a steady menu allocates nothing here.
std::size_t menu_nav_add_entry(MenuNav& nav, std::size_t level, std::optional<std::string_view> command, GuiId row_id,
                               bool enabled);
std::size_t menu_nav_add_entry(MenuNav& nav, std::size_t level, MenuNavEntry entry);

// Whether (x, y) lies on an enabled submenu row, as the levels were last drawn, whose level is not open:
// the pointer resting there opens it. The frame cut ends a frame at a move onto such a row, so that a
// slow frame's moves on to the submenu's rows find it open, as the hand passing over the row did.
bool menu_nav_closed_submenu_at(const MenuNav& nav, float x, float y);

// The next (or previous) enabled entry, wrapping (`walk_menu_rows`, the walk every menu shares); a level
// without enabled entries is left alone.
void menu_nav_move_highlight(MenuNav& nav, std::size_t level, MenuDirection direction);
// Notes that the submenu of the row at `level` was opened by a key (the caller opens its popup).
void menu_nav_open_submenu(MenuNav& nav, std::size_t level);

// What the menu bar must do after the keys of a frame.
struct MenuNavAction {
  enum class Kind : std::uint8_t { None, CloseAll, OpenTop, OpenSubmenu, CloseSubmenu, Choose };
  Kind kind = Kind::None;
  std::size_t top = 0;      // OpenTop: the top-level menu to open
  GuiId row_id = 0;         // OpenSubmenu: the row whose submenu opens
  GuiId parent_level = 0;   // CloseSubmenu: the level id whose open submenu closes
  std::string command;      // Choose: the chosen command id
  bool repaint = false;
};

// The top-level menu `step` places after the open one among `count` (at least one), wrapping around:
// Right at the end of a menu opens the next one (step 1), Left at a menu's top level the one before
// (step count − 1).
std::size_t open_adjacent_menu(std::size_t open_menu, std::size_t step, std::size_t count);

// Acts on the presses of Escape, Down, Up, Right, Left, Enter and Space without Ctrl or Command in
// `events`, in the order they came, and removes them: each Down and Up moves the highlight, and the first
// of the others acts on the row reached and ends the frame's keys for the menu (those after it stay in
// `events`). Nothing happens while inactive.
MenuNavAction menu_nav_handle_keys(MenuNav& nav, std::span<const GuiId> top_ids, std::vector<KeyEvent>& events);

struct EntryTracking {
  bool repaint = false;
  bool scroll_into_view = false;
};
// Called for every recorded row: a hovered row after pointer movement takes the highlight; the
// keyboard highlight moved by a key is scrolled into view once.
EntryTracking menu_nav_track_entry(MenuNav& nav, std::size_t level, std::size_t entry, bool is_highlight,
                                   bool hovered, bool pointer_moved);

// A level was drawn: its rectangle and content height are recorded and a level opened by a key gets
// its first enabled entry highlighted (true: repaint).
bool menu_nav_level_drawn(MenuNav& nav, std::size_t level, MenuRect rect, float content_height);

// The activity marker the store leaves in the toolkit's memory: the current frame while a menu is
// open. After the menus close the last frame is kept until it can no longer block shortcuts, instead
// of being removed at once, which would leave the two frames after a menu closes unguarded.
std::optional<std::uint64_t> menu_nav_marker(const MenuNav& nav, std::optional<std::uint64_t> previous,
                                             std::uint64_t frame);
// Whether keyboard shortcuts wait: a menu was active in this frame or one of the two before.
bool menu_nav_recently_active(std::optional<std::uint64_t> marker, std::uint64_t frame);

struct MenuLevelRoom {
  float safe_top = 0;     // the area where menus may open
  float safe_bottom = 0;
  float screen_bottom = 0;
  float frame = 0;        // the level's inner margins, top and bottom together
};
struct MenuLevelSize {
  float max_height = 0;   // of the scrolling region
  bool scrolls = false;   // two arrow strips of 16 are drawn and taken off the height
};
inline constexpr float kMenuArrowStrip = 16;

// The height limit of a level at `depth` given the previous frame's content height (none: unknown).
MenuLevelSize menu_level_size(const MenuLevelRoom& room, std::optional<float> menu_bar_bottom, std::size_t depth,
                              const MenuLevelAnchor& anchor, std::optional<float> content_height);
// The scroll offset after `dt` seconds with the pointer on the arrow of `direction` (Up scrolls
// towards 0), at 600 per second with dt held to 1/120..0.1, kept within 0..content - visible.
float menu_arrow_scroll(float offset, MenuDirection direction, float dt, float content_height, float visible_height);

// Where a level of `width` x `height` (last frame's measure; 0 while unknown) wanting its top left at
// `x`, `y` is drawn on a `screen_w` x `screen_h` window, and the most it may be tall. No level goes
// above `top` (the menu bar's bottom) or within `margin` of the window's other edges: one that does not
// fit below its row moves up, one taller than the room scrolls, and one too wide for the right opens to
// the left of its parent level (`parent_left`; a top-level menu moves left instead).
struct MenuLevelPlace {
  float x = 0, y = 0;
  float max_height = 0;
};
MenuLevelPlace place_menu_level(float x, float y, float width, float height, float screen_w, float screen_h,
                                float top, std::optional<float> parent_left, float margin = 4);

}  // namespace qv::ui
