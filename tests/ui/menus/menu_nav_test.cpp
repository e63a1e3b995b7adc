// Menu keyboard navigation: highlight moves, submenus, top-level wrap, choosing, pointer takeover,
// and the height of a level.
#include "ui/menus/nav.hpp"

#include <gtest/gtest.h>

namespace qv::ui::menu_nav_test {
namespace {

constexpr GuiId kTops[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};

// A drawn level with rows given as 'c' enabled command, 'd' disabled command, 's' enabled submenu.
void draw(MenuNav& nav, std::size_t level, std::string_view rows) {
  menu_nav_begin_level(nav, level, static_cast<GuiId>(500 + level));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    MenuNavEntry e;
    if (rows[i] != 's') e.command = "cmd." + std::to_string(level) + "." + std::to_string(i);
    e.row_id = static_cast<GuiId>(1000 + level * 100 + i);
    e.enabled = rows[i] != 'd';
    menu_nav_add_entry(nav, level, std::move(e));
  }
  menu_nav_level_drawn(nav, level, MenuRect{0, 0, 100, 100}, 100);
}

MenuNavAction press(MenuNav& nav, Key key, KeyMods mods = {}) {
  std::vector<KeyEvent> events = {{key, mods, true}};
  const MenuNavAction a = menu_nav_handle_keys(nav, kTops, events);
  return a;
}

MenuNav open(std::size_t menu) { return menu_nav_reconcile(MenuNav{}, menu); }

std::optional<std::size_t> highlight(const MenuNav& nav, std::size_t level) {
  return level < nav.highlights.size() ? nav.highlights[level] : std::nullopt;
}

TEST(MenuNav, UpAndDownSkipDisabledAndWrap) {
  MenuNav nav = open(0);
  draw(nav, 0, "dcdcc");
  press(nav, Key::ArrowDown);
  EXPECT_EQ(highlight(nav, 0), 1u);
  press(nav, Key::ArrowDown);
  press(nav, Key::ArrowDown);
  EXPECT_EQ(highlight(nav, 0), 4u);
  press(nav, Key::ArrowDown);
  EXPECT_EQ(highlight(nav, 0), 1u);  // wrapped
  press(nav, Key::ArrowUp);
  EXPECT_EQ(highlight(nav, 0), 4u);

  MenuNav up = open(0);
  draw(up, 0, "ccd");
  press(up, Key::ArrowUp);
  EXPECT_EQ(highlight(up, 0), 1u);  // the last enabled row

  MenuNav none = open(0);
  draw(none, 0, "dd");
  press(none, Key::ArrowDown);
  EXPECT_EQ(highlight(none, 0), std::nullopt);
}

TEST(MenuNav, RightLeftBetweenMenusAndSubmenus) {
  MenuNav nav = open(0);
  draw(nav, 0, "cs");
  press(nav, Key::ArrowDown);  // command row
  auto a = press(nav, Key::ArrowRight);
  EXPECT_EQ(a.kind, MenuNavAction::Kind::OpenTop);
  EXPECT_EQ(a.top, 1u);
  a = press(nav, Key::ArrowLeft);
  EXPECT_EQ(a.kind, MenuNavAction::Kind::OpenTop);
  EXPECT_EQ(a.top, 9u);  // from File to Help

  MenuNav help = open(9);
  draw(help, 0, "c");
  EXPECT_EQ(press(help, Key::ArrowRight).top, 0u);  // from Help to File

  press(nav, Key::ArrowDown);  // the submenu row
  a = press(nav, Key::ArrowRight);
  ASSERT_EQ(a.kind, MenuNavAction::Kind::OpenSubmenu);
  EXPECT_EQ(a.row_id, 1001u);
  EXPECT_EQ(nav.current_level, 1u);
  draw(nav, 1, "dcc");  // drawn next frame: its first enabled row is highlighted
  EXPECT_EQ(highlight(nav, 1), 1u);
  a = press(nav, Key::ArrowLeft);
  EXPECT_EQ(a.kind, MenuNavAction::Kind::CloseSubmenu);
  EXPECT_EQ(a.parent_level, 500u);
  EXPECT_EQ(nav.current_level, 0u);
  EXPECT_EQ(highlight(nav, 1), std::nullopt);
  EXPECT_EQ(highlight(nav, 0), 1u);
}

TEST(MenuNav, EnterChoosesEnabledRowsOnly) {
  MenuNav nav = open(3);
  draw(nav, 0, "cdc");
  nav.highlights = {1};  // the disabled row, e.g. reached by the pointer
  EXPECT_EQ(press(nav, Key::Enter).kind, MenuNavAction::Kind::None);
  press(nav, Key::ArrowDown);
  const auto a = press(nav, Key::Enter);
  EXPECT_EQ(a.kind, MenuNavAction::Kind::Choose);
  EXPECT_EQ(a.command, "cmd.0.2");
  EXPECT_EQ(press(nav, Key::Escape).kind, MenuNavAction::Kind::CloseAll);
}

// A slow frame holds what a quick hand typed: every Down of it moves the highlight, and a Return after
// them chooses the row they reached; the keys after the Return are left for after the choice.
TEST(MenuNav, EveryPressOfAFrameCountsInTheOrderItCame) {
  MenuNav nav = open(0);
  draw(nav, 0, "ccdcc");
  std::vector<KeyEvent> downs = {{Key::ArrowDown, {}, true}, {Key::ArrowDown, {}, false},
                                 {Key::ArrowDown, {}, true}, {Key::ArrowDown, {}, true}};
  EXPECT_EQ(menu_nav_handle_keys(nav, kTops, downs).kind, MenuNavAction::Kind::None);
  EXPECT_EQ(highlight(nav, 0), 3u);  // rows 0, 1, then past the disabled one to 3
  EXPECT_EQ(downs.size(), 1u);       // the release stays

  MenuNav choose = open(0);
  draw(choose, 0, "ccc");
  std::vector<KeyEvent> keys = {{Key::ArrowDown, {}, true}, {Key::ArrowDown, {}, true}, {Key::Enter, {}, true},
                                {Key::ArrowUp, {}, true}};
  const MenuNavAction a = menu_nav_handle_keys(choose, kTops, keys);
  EXPECT_EQ(a.kind, MenuNavAction::Kind::Choose);
  EXPECT_EQ(a.command, "cmd.0.1");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, Key::ArrowUp);
}

TEST(MenuNav, KeysWithCommandAreLeftAndInactiveStateIgnoresKeys) {
  MenuNav nav = open(0);
  draw(nav, 0, "cc");
  std::vector<KeyEvent> events = {{Key::ArrowDown, KeyMods{.ctrl = true, .command = true}, true},
                                  {Key::ArrowUp, KeyMods{.shift = true}, true}};
  const auto a = menu_nav_handle_keys(nav, kTops, events);
  EXPECT_TRUE(a.repaint);
  ASSERT_EQ(events.size(), 1u);  // the Ctrl press stays for someone else
  EXPECT_EQ(events[0].key, Key::ArrowDown);
  EXPECT_EQ(highlight(nav, 0), 1u);

  MenuNav closed;
  std::vector<KeyEvent> more = {{Key::ArrowDown, {}, true}};
  EXPECT_EQ(menu_nav_handle_keys(closed, kTops, more).kind, MenuNavAction::Kind::None);
  EXPECT_EQ(more.size(), 1u);
  EXPECT_EQ(closed.top_ids.size(), 10u);
}

TEST(MenuNav, PointerTakesTheHighlightAndOpeningAnotherMenuForgetsIt) {
  MenuNav nav = open(2);
  draw(nav, 0, "ccc");
  press(nav, Key::ArrowDown);
  EXPECT_TRUE(menu_nav_track_entry(nav, 0, 0, true, false, false).scroll_into_view);
  EXPECT_FALSE(menu_nav_track_entry(nav, 0, 0, true, false, false).scroll_into_view);  // once
  EXPECT_TRUE(menu_nav_track_entry(nav, 0, 2, false, true, true).repaint);
  press(nav, Key::ArrowUp);
  EXPECT_EQ(highlight(nav, 0), 1u);  // continued from the pointer's row

  MenuNav same = menu_nav_reconcile(nav, 2);
  EXPECT_EQ(highlight(same, 0), 1u);
  MenuNav other = menu_nav_reconcile(nav, 4);
  EXPECT_TRUE(other.highlights.empty());
  EXPECT_EQ(other.open_menu, 4u);
  EXPECT_EQ(other.top_ids, nav.top_ids);
  MenuNav closed = menu_nav_reconcile(nav, std::nullopt);
  EXPECT_FALSE(closed.active);
}

// Shortcuts wait while a menu is open and for the two frames after it closed.
TEST(MenuNav, MarkerOutlivesTheMenuByTwoFrames) {
  MenuNav nav = open(0);
  std::optional<std::uint64_t> marker = menu_nav_marker(nav, std::nullopt, 10);
  EXPECT_EQ(marker, 10u);
  nav = menu_nav_reconcile(nav, std::nullopt);  // closed
  for (std::uint64_t frame : {11, 12}) {
    marker = menu_nav_marker(nav, marker, frame);
    EXPECT_TRUE(menu_nav_recently_active(marker, frame)) << frame;
  }
  marker = menu_nav_marker(nav, marker, 13);
  EXPECT_EQ(marker, std::nullopt);
  EXPECT_FALSE(menu_nav_recently_active(marker, 13));
}

TEST(MenuLevel, HeightLimitAndScrolling) {
  const MenuLevelRoom room{0, 800, 800, 10};
  // Fits: no scrolling; 0.5 over the limit still does not scroll.
  auto s = menu_level_size(room, 20.0f, 1, {}, 300.0f);
  EXPECT_FALSE(s.scrolls);
  const float max = 800 - 6 - (20 + 6) - 12;
  EXPECT_FLOAT_EQ(s.max_height, max);
  EXPECT_FALSE(menu_level_size(room, 20.0f, 1, {}, max + 0.5f).scrolls);
  s = menu_level_size(room, 20.0f, 1, {}, max + 1);
  EXPECT_TRUE(s.scrolls);
  EXPECT_FLOAT_EQ(s.max_height, max - 32);
  // Never below 64.
  EXPECT_FLOAT_EQ(menu_level_size(MenuLevelRoom{0, 50, 50, 10}, std::nullopt, 1, {}, std::nullopt).max_height, 64);
  // A submenu anchored low: the room below its parent row limits it.
  const MenuLevelAnchor low{true, 700, 720};
  EXPECT_FLOAT_EQ(menu_level_size(room, 20.0f, 2, low, 50.0f).max_height, 794 - 700 - 12);
}

TEST(MenuLevel, ArrowScrollStaysInRange) {
  EXPECT_FLOAT_EQ(menu_arrow_scroll(100, MenuDirection::Down, 0.05f, 1000, 400), 130);
  EXPECT_FLOAT_EQ(menu_arrow_scroll(100, MenuDirection::Down, 1.0f, 1000, 400), 160);  // dt held to 0.1
  EXPECT_FLOAT_EQ(menu_arrow_scroll(100, MenuDirection::Up, 0.0f, 1000, 400), 95);     // at least 1/120
  EXPECT_FLOAT_EQ(menu_arrow_scroll(590, MenuDirection::Down, 0.1f, 1000, 400), 600);
  EXPECT_FLOAT_EQ(menu_arrow_scroll(10, MenuDirection::Up, 0.1f, 1000, 400), 0);
}

}  // namespace
}  // namespace qv::ui::menu_nav_test
