// Menu keyboard navigation and level placement.
#include "ui/menus/nav.hpp"

#include <algorithm>

namespace qv::ui {

namespace {

// Only lengthens the lists, so deeper levels keep what they hold. The highlights and level ids are
// left out because their length carries meaning: a level past the end has none.
void grow(MenuNav& nav, std::size_t level) {
  if (nav.entries.size() <= level) nav.entries.resize(level + 1);
  if (nav.level_rects.size() <= level) nav.level_rects.resize(level + 1);
  if (nav.level_heights.size() <= level) nav.level_heights.resize(level + 1, 0.0f);
  if (nav.level_scrolls.size() <= level) nav.level_scrolls.resize(level + 1, 0.0f);
}

void drop_highlights_from(MenuNav& nav, std::size_t level) {
  if (nav.highlights.size() > level) nav.highlights.resize(level);
}

// The stored index can outlast the rows it was set for, since starting a level drops its entries
// but not its highlight; hence the second bound check. The pointer leads into the entry list and
// holds until that list changes.
const MenuNavEntry* highlighted(const MenuNav& nav, std::size_t level) {
  if (level >= nav.highlights.size() || level >= nav.entries.size()) return nullptr;
  const auto h = nav.highlights[level];
  if (!h || *h >= nav.entries[level].size()) return nullptr;
  return &nav.entries[level][*h];
}

// Counts from one above the index so the unsigned counter can stop at 0. The result is 0 also when
// no rectangle qualifies, so callers can use it as a level without a check.
std::size_t deepest_drawn(const MenuNav& nav) {
  for (std::size_t i = nav.level_rects.size(); i > 0; --i)
    if (nav.level_rects[i - 1].min_x <= nav.level_rects[i - 1].max_x) return i - 1;
  return 0;
}

}  // namespace

MenuNav menu_nav_reconcile(MenuNav stored, std::optional<std::size_t> open_top) {
  if (open_top) {
    // The same menu is still open, so highlights, entries and pending keyboard flags must all
    // carry over to this frame.
    if (stored.active && stored.open_menu == *open_top) return stored;
    MenuNav fresh;
    fresh.active = true;
    fresh.open_menu = *open_top;
    fresh.top_ids = std::move(stored.top_ids);
    return fresh;
  }
  if (!stored.active) return stored;
  MenuNav fresh;
  fresh.top_ids = std::move(stored.top_ids);
  return fresh;
}

void menu_nav_begin_level(MenuNav& nav, std::size_t level, GuiId level_id) {
  grow(nav, level);
  // The level's and the deeper levels' entries go (a deeper level is drawn again after this one, or
  // not at all); their records are kept aside for reuse. The lists stay, empty, keeping their room.
  if (nav.recycled.size() < nav.entries.size()) nav.recycled.resize(nav.entries.size());
  for (std::size_t i = level; i < nav.entries.size(); ++i) {
    if (nav.entries[i].empty()) continue;  // already dropped in this drawing: its kept records stay
    // The swap hands this drawing's predecessor to the kept records and takes their old list in
    // exchange, which is then cleared but keeps its capacity. Highlights are not touched, as they
    // must survive the redraw.
    std::swap(nav.entries[i], nav.recycled[i]);
    nav.entries[i].clear();
  }
  // This also cuts the ids of deeper levels, so an id from a submenu that is not drawn again
  // cannot be read later.
  nav.level_ids.resize(level + 1);
  nav.level_ids[level] = level_id;
  for (std::size_t i = level; i < nav.level_rects.size(); ++i) nav.level_rects[i] = MenuRect{};
  for (std::size_t i = level; i < nav.level_heights.size(); ++i) nav.level_heights[i] = 0;
  for (std::size_t i = level; i < nav.level_scrolls.size(); ++i) nav.level_scrolls[i] = 0;
}

std::size_t menu_nav_add_entry(MenuNav& nav, std::size_t level, std::optional<std::string_view> command, GuiId row_id,
                               bool enabled) {
  grow(nav, level);
  std::vector<MenuNavEntry>& list = nav.entries[level];
  const std::size_t index = list.size();
  // The record the same row had in the drawing before, its string's storage reused.
  MenuNavEntry entry;
  // Records are matched by position, not by id. If rows were added or removed since, a record may
  // come from another row, which does no harm because its fields are overwritten below.
  if (level < nav.recycled.size() && index < nav.recycled[level].size()) entry = std::move(nav.recycled[level][index]);
  if (command) {
    if (!entry.command) entry.command.emplace();
    entry.command->assign(*command);
  } else {
    entry.command.reset();
  }
  entry.row_id = row_id;
  entry.enabled = enabled;
  entry.rect = {};  // the caller says where it drew the row
  entry.submenu_open = false;
  list.push_back(std::move(entry));
  return index;
}

std::size_t menu_nav_add_entry(MenuNav& nav, std::size_t level, MenuNavEntry entry) {
  // The view points into `entry`, a copy that lives until this function returns. The other
  // overload clears the rectangle and the open flag, so both are set only after it has run.
  const std::size_t index = menu_nav_add_entry(
      nav, level, entry.command ? std::optional<std::string_view>(*entry.command) : std::nullopt, entry.row_id,
      entry.enabled);
  nav.entries[level][index].rect = entry.rect;
  nav.entries[level][index].submenu_open = entry.submenu_open;
  return index;
}

bool menu_nav_closed_submenu_at(const MenuNav& nav, float x, float y) {
  if (!nav.active) return false;
  // The far edges are excluded, so rows that touch never both match: with rows at 0 to 20 and 20
  // to 40, y = 20 belongs to the second.
  const auto inside = [&](const MenuRect& r) { return x >= r.min_x && x < r.max_x && y >= r.min_y && y < r.max_y; };
  for (std::size_t level = 0; level < nav.entries.size() && level < nav.level_rects.size(); ++level) {
    // A row scrolled out of its level's place is not under the pointer, whatever its own rectangle says.
    if (!inside(nav.level_rects[level])) continue;
    for (const MenuNavEntry& e : nav.entries[level])
      if (!e.command && e.enabled && !e.submenu_open && inside(e.rect)) return true;
  }
  return false;
}

void menu_nav_move_highlight(MenuNav& nav, std::size_t level, MenuDirection direction) {
  if (level >= nav.entries.size()) return;
  const std::vector<MenuNavEntry>& entries = nav.entries[level];
  const std::optional<std::size_t> h = level < nav.highlights.size() ? nav.highlights[level] : std::nullopt;
  const std::optional<std::size_t> pick =
      walk_menu_rows(entries.size(), h, direction, [&](std::size_t i) { return entries[i].enabled; });
  if (!pick) return;
  if (nav.highlights.size() <= level) nav.highlights.resize(level + 1);
  nav.highlights[level] = *pick;
  // Deeper highlights belonged to the submenu of the row just left.
  drop_highlights_from(nav, level + 1);
  nav.current_level = level;
  // Read and cleared by `menu_nav_track_entry`, which then asks for the row to be scrolled into
  // view.
  nav.keyboard_moved = true;
}

// No highlight is set yet, because the submenu's rows are not recorded until it is drawn;
// `menu_nav_level_drawn` sets it then.
void menu_nav_open_submenu(MenuNav& nav, std::size_t level) {
  nav.current_level = level + 1;
  drop_highlights_from(nav, level + 1);
  nav.keyboard_opened_level = level + 1;
}

std::size_t open_adjacent_menu(std::size_t open_menu, std::size_t step, std::size_t count) {
  if (count == 0) return 0;
  // Each term reduced first, so the sum cannot wrap past the largest index.
  const std::size_t a = open_menu % count, b = step % count;
  // With 5 menus, step 1 from menu 4 compares 4 >= 4 and gives 0; step 4 from menu 2 compares 2 >=
  // 1 and gives 1, the menu before.
  return a >= count - b ? a - (count - b) : a + b;
}

MenuNavAction menu_nav_handle_keys(MenuNav& nav, std::span<const GuiId> top_ids, std::vector<KeyEvent>& events) {
  nav.top_ids.assign(top_ids.begin(), top_ids.end());
  MenuNavAction action;
  if (top_ids.empty() || !nav.active) return action;
  // The level last used may have closed since, or never been drawn, so keys fall back to the
  // deepest level that has a rectangle.
  nav.current_level = std::min(nav.current_level, deepest_drawn(nav));
  const std::size_t level = nav.current_level;
  const std::size_t count = top_ids.size();

  // The presses in the order they came: each Up and Down of a frame moves the highlight (a slow frame
  // holds several of a quick hand, and the highlight keeps up with them), and the first other key the
  // menu answers ends the frame's keys for it, acting on the row reached.
  const auto is_nav_key = [](const KeyEvent& e) {
    if (!e.pressed || e.mods.ctrl || e.mods.command) return false;
    switch (e.key) {
      case Key::Escape: case Key::ArrowDown: case Key::ArrowUp: case Key::ArrowRight: case Key::ArrowLeft:
      case Key::Enter: case Key::Space: return true;
      default: return false;
    }
  };
  Key key = Key::Escape;
  for (;;) {
    const auto press = std::find_if(events.begin(), events.end(), is_nav_key);
    if (press == events.end()) return action;
    key = press->key;
    // The key is copied out first because erasing invalidates the iterator. Each turn removes one
    // event, so the loop ends.
    events.erase(press);
    action.repaint = true;
    if (key != Key::ArrowDown && key != Key::ArrowUp) break;
    menu_nav_move_highlight(nav, level, key == Key::ArrowDown ? MenuDirection::Down : MenuDirection::Up);
  }
  // Looked up only after the Up and Down presses are used up. Opening a submenu below changes
  // highlights but not entries, so the pointer stays good.
  const MenuNavEntry* entry = highlighted(nav, level);

  switch (key) {
    case Key::Escape:
      action.kind = MenuNavAction::Kind::CloseAll;
      break;
    case Key::ArrowRight:
      if (entry && entry->enabled && !entry->command) {
        menu_nav_open_submenu(nav, level);
        action.kind = MenuNavAction::Kind::OpenSubmenu;
        action.row_id = entry->row_id;
      } else {
        // Reached from a command row, a disabled row, or when nothing is highlighted.
        action.kind = MenuNavAction::Kind::OpenTop;
        action.top = open_adjacent_menu(nav.open_menu, 1, count);
      }
      break;
    case Key::ArrowLeft:
      if (level > 0) {
        action.kind = MenuNavAction::Kind::CloseSubmenu;
        action.parent_level = level - 1 < nav.level_ids.size() ? nav.level_ids[level - 1] : 0;
        // Only this level and deeper ones lose their highlight; the parent's stays on the row the
        // submenu came from.
        drop_highlights_from(nav, level);
        nav.current_level = level - 1;
      } else {
        action.kind = MenuNavAction::Kind::OpenTop;
        action.top = open_adjacent_menu(nav.open_menu, count - 1, count);
      }
      break;
    default:  // Enter, Space
      // The key is still consumed and a repaint requested, but the action kind stays None.
      if (!entry || !entry->enabled) break;
      if (entry->command) {
        action.kind = MenuNavAction::Kind::Choose;
        action.command = *entry->command;
      } else {
        menu_nav_open_submenu(nav, level);
        action.kind = MenuNavAction::Kind::OpenSubmenu;
        action.row_id = entry->row_id;
      }
      break;
  }
  return action;
}

EntryTracking menu_nav_track_entry(MenuNav& nav, std::size_t level, std::size_t entry, bool is_highlight,
                                   bool hovered, bool pointer_moved) {
  EntryTracking out;
  // Pointer movement is required so that a pointer at rest does not take the highlight back from
  // the keyboard.
  if (pointer_moved && hovered && !is_highlight) {
    if (nav.highlights.size() <= level) nav.highlights.resize(level + 1);
    nav.highlights[level] = entry;
    nav.current_level = level;
    out.repaint = true;
  }
  if (is_highlight && nav.keyboard_moved && nav.current_level == level) {
    out.scroll_into_view = true;
    nav.keyboard_moved = false;
  }
  return out;
}

bool menu_nav_level_drawn(MenuNav& nav, std::size_t level, MenuRect rect, float content_height) {
  grow(nav, level);
  // Trims the rectangle to its content: one from 30 to 400 with content 200 tall ends at 230.
  rect.max_y = std::min(rect.max_y, rect.min_y + content_height);
  nav.level_rects[level] = rect;
  nav.level_heights[level] = content_height;
  if (nav.keyboard_opened_level != level) return false;
  nav.keyboard_opened_level.reset();
  // Needs the level's entries recorded already, so this function must be called after its rows are
  // added.
  menu_nav_move_highlight(nav, level, MenuDirection::Down);
  return true;
}

std::optional<std::uint64_t> menu_nav_marker(const MenuNav& nav, std::optional<std::uint64_t> previous,
                                             std::uint64_t frame) {
  if (nav.active) return frame;
  if (menu_nav_recently_active(previous, frame)) return previous;
  return std::nullopt;
}

bool menu_nav_recently_active(std::optional<std::uint64_t> marker, std::uint64_t frame) {
  // A marker of 10 holds for frames 10, 11 and 12 and lapses at 13. Adding to the marker avoids
  // subtracting from an unsigned frame number below 2.
  return marker && *marker + 2 >= frame;
}

MenuLevelSize menu_level_size(const MenuLevelRoom& room, std::optional<float> menu_bar_bottom, std::size_t depth,
                              const MenuLevelAnchor& anchor, std::optional<float> content_height) {
  const float top = std::max(room.safe_top, menu_bar_bottom.value_or(room.safe_top)) + 6;
  const float bottom = std::min(room.screen_bottom, room.safe_bottom) - 6;
  const float frame = room.frame + 2;
  float space = bottom - top;
  if (depth >= 2 && anchor.anchored) {
    const float below = bottom - anchor.row_top;
    const float above = anchor.row_bottom - top;
    // An unknown height counts as endless, so it never passes for fitting below the row.
    const float content = content_height.value_or(std::numeric_limits<float>::infinity());
    float limit = below;
    if (content > below && above > below) {
      // With top 30, bottom 594, screen bottom 600 and a row from 500 to 520, there is 94 below
      // and 490 above. Content of 300 with a frame of 10 projects to 806, past the screen, so the
      // limit is 490.
      const float projected = anchor.row_top + std::min(above, content + frame / 2 + 1);
      limit = projected > room.screen_bottom ? above : below;
    }
    space = std::min(space, limit);
  }
  MenuLevelSize out;
  out.max_height = std::max(space - frame, 64.0f);
  // The half unit of tolerance keeps a tiny rounding difference from bringing up the arrow strips.
  if (content_height && *content_height > out.max_height + 0.5f) {
    out.scrolls = true;
    out.max_height -= 2 * kMenuArrowStrip;
  }
  return out;
}

float menu_arrow_scroll(float offset, MenuDirection direction, float dt, float content_height, float visible_height) {
  // One call therefore moves at least 5 and at most 60, however short or long the frame was.
  const float step = 600.0f * std::clamp(dt, 1.0f / 120.0f, 0.1f);
  const float moved = direction == MenuDirection::Up ? offset - step : offset + step;
  return std::clamp(moved, 0.0f, std::max(0.0f, content_height - visible_height));
}

MenuLevelPlace place_menu_level(float x, float y, float width, float height, float screen_w, float screen_h,
                                float top, std::optional<float> parent_left, float margin) {
  MenuLevelPlace out;
  top = std::clamp(top, 0.0f, std::max(0.0f, screen_h - margin));
  out.max_height = std::max(screen_h - margin - top, 64.0f);
  // An unknown height of 0 leaves the level at its wanted y until a measure exists.
  const float shown = std::min(std::max(height, 0.0f), out.max_height);
  out.y = std::max(y, top);
  // On a 600 tall window with margin 4 and top 24, a level of 300 wanted at y = 500 would end at
  // 800, so it moves up to 296.
  if (out.y + shown > screen_h - margin) out.y = std::max(top, screen_h - margin - shown);
  out.x = x;
  // On an 800 wide window, a level of 200 at x = 700 goes to 300 when its parent starts at 500.
  // With the parent at 150 the left side lacks room, so it sits against the right margin at 596.
  if (width > 0 && x + width > screen_w - margin)
    out.x = parent_left && *parent_left - width >= 0 ? *parent_left - width : screen_w - margin - width;
  // Applied last, so a level wider than the window keeps its left edge in view.
  out.x = std::max(out.x, 0.0f);
  return out;
}

}  // namespace qv::ui
