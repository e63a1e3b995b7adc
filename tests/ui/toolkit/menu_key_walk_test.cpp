// The key walk menus share: which row Down and Up reach over a table of rows with separators and greyed
// rows, and a pop-up menu of the toolkit walked by keys frame by frame (rows run, submenus opened and
// closed by the arrows, the highlight reported where the row is drawn).
#include "ui/toolkit/menu_walk.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "ui/headless_frames.hpp"
#include "ui/toolkit/popups.hpp"

namespace qv::ui::menu_key_walk_test {
namespace {

constexpr std::optional<std::size_t> kNone = std::nullopt;

TEST(MenuKeyWalk, DownAndUpReachTheEnabledRowsAndWrapPastTheEnds) {
  // 'x' an enabled row, '-' a separator, 'g' a greyed row.
  struct Case {
    const char* rows;
    std::optional<std::size_t> from;
    MenuDirection direction;
    std::optional<std::size_t> reached;
  };
  const Case cases[] = {
      {"x-xgx", kNone, MenuDirection::Down, 0},  // from none, Down takes the first enabled row
      {"x-xgx", kNone, MenuDirection::Up, 4},    // and Up the last
      {"gx-x", kNone, MenuDirection::Down, 1},   // a greyed first row is passed over
      {"x-xg", kNone, MenuDirection::Up, 2},     // so is a greyed last row
      {"x-xgx", 0, MenuDirection::Down, 2},      // over the separator
      {"x-xgx", 2, MenuDirection::Down, 4},      // over the greyed row
      {"x-xgx", 4, MenuDirection::Down, 0},      // past the last back to the first
      {"x-xgx", 0, MenuDirection::Up, 4},        // past the first back to the last
      {"x-xgx", 4, MenuDirection::Up, 2},
      {"g-xg", 2, MenuDirection::Down, 2},       // the only enabled row stays
      {"x-xgx", 3, MenuDirection::Down, 4},      // from a row that was greyed since
      {"x-xgx", 3, MenuDirection::Up, 2},
      {"x-xgx", 9, MenuDirection::Down, 0},      // from a row the menu no longer has
      {"g-g", kNone, MenuDirection::Down, kNone},  // nothing to reach
      {"g-g", 0, MenuDirection::Up, kNone},
      {"", kNone, MenuDirection::Down, kNone},
  };
  for (const Case& c : cases) {
    const std::string rows = c.rows;
    const auto reached =
        walk_menu_rows(rows.size(), c.from, c.direction, [&](std::size_t i) { return rows[i] == 'x'; });
    EXPECT_EQ(reached, c.reached) << rows << " from " << (c.from ? std::to_string(*c.from) : "none") << " "
                                  << (c.direction == MenuDirection::Down ? "Down" : "Up");
  }
}

// A pop-up menu over the bare toolkit, opened at the start, with its keys pressed one frame at a time.
struct MenuFrames : testing::BareFrames {
  std::vector<std::string> ran;  // the rows run, in order
  bool open_at_start = true;
  std::optional<MenuWalkHighlight> lit;  // as the frame after a press reports it

  // Rows: "Cut", a separator, "Copy" greyed, "Paste", "More" (a submenu of "One" and "Two"), "Delete".
  void draw() {
    if (std::exchange(open_at_start, false)) ImGui::OpenPopup("menu");
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    if (!ImGui::BeginPopup("menu")) return;
    if (menu_item("Cut")) ran.emplace_back("Cut");
    ImGui::Separator();
    if (menu_item("Copy", nullptr, false, false)) ran.emplace_back("Copy");
    if (menu_item("Paste")) ran.emplace_back("Paste");
    if (begin_menu("More")) {
      if (menu_item("One")) ran.emplace_back("One");
      if (menu_item("Two")) ran.emplace_back("Two");
      ImGui::EndMenu();
    }
    if (menu_item("Delete")) ran.emplace_back("Delete");
    ImGui::EndPopup();
  }
  void idle(int frames = 2) {
    for (int i = 0; i < frames; ++i) frame(ImVec2(600, 500), false, [&] { draw(); });
  }
  // `key` down for one frame, then up, and a frame after it for the highlight to be drawn where it is.
  void press(ImGuiKey_ key) {
    ImGuiIO& io = ImGui::GetIO();
    if (io.KeyMap[key] < 0) io.KeyMap[key] = 300 + key;
    io.KeysDown[io.KeyMap[key]] = true;
    idle(1);
    io.KeysDown[io.KeyMap[key]] = false;
    idle(1);
    lit = menu_walk_highlight();
  }
  int open_levels() const { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }
};

TEST(MenuKeyWalk, APopUpMenuWalkedByKeysRunsTheRowTheyReach) {
  struct Case {
    const char* what;
    std::vector<ImGuiKey_> keys;
    std::vector<std::string> ran;
    int levels;  // pop-up levels left open
  };
  const Case cases[] = {
      {"Down Return runs the first row", {ImGuiKey_DownArrow, ImGuiKey_Enter}, {"Cut"}, 0},
      {"Down Down passes the separator and the greyed row",
       {ImGuiKey_DownArrow, ImGuiKey_DownArrow, ImGuiKey_Space}, {"Paste"}, 0},
      {"Up from none is the last row", {ImGuiKey_UpArrow, ImGuiKey_KeyPadEnter}, {"Delete"}, 0},
      {"Down past the last wraps to the first",
       {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_Enter}, {"Cut"}, 0},
      {"Return with no row highlighted runs nothing", {ImGuiKey_Enter}, {}, 1},
      {"Right opens a submenu, its first row highlighted",
       {ImGuiKey_UpArrow, ImGuiKey_UpArrow, ImGuiKey_RightArrow, ImGuiKey_Enter}, {"One"}, 0},
      {"Down in the submenu walks its rows",
       {ImGuiKey_UpArrow, ImGuiKey_UpArrow, ImGuiKey_Enter, ImGuiKey_DownArrow, ImGuiKey_Enter}, {"Two"}, 0},
      {"Left closes the submenu alone, the menu keeps its row",
       {ImGuiKey_UpArrow, ImGuiKey_UpArrow, ImGuiKey_RightArrow, ImGuiKey_LeftArrow, ImGuiKey_UpArrow,
        ImGuiKey_Enter},
       {"Paste"}, 0},
      {"Escape closes the submenu, then the menu",
       {ImGuiKey_UpArrow, ImGuiKey_UpArrow, ImGuiKey_RightArrow, ImGuiKey_Escape}, {}, 1},
      {"", {ImGuiKey_UpArrow, ImGuiKey_UpArrow, ImGuiKey_RightArrow, ImGuiKey_Escape, ImGuiKey_Escape}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuFrames m;
    m.idle();
    ASSERT_EQ(m.open_levels(), 1);
    for (const ImGuiKey_ key : c.keys) m.press(key);
    EXPECT_EQ(m.ran, c.ran);
    EXPECT_EQ(m.open_levels(), c.levels);
  }
}

TEST(MenuKeyWalk, TheHighlightIsReportedOnTheRowTheKeysReached) {
  MenuFrames m;
  m.idle();
  EXPECT_FALSE(menu_walk_highlight()) << "no row is highlighted before a key";
  std::vector<float> tops;
  // Cut, Paste, the submenu's row, Delete, and round to Cut.
  for (std::size_t row : {0u, 2u, 3u, 4u, 0u}) {
    m.press(ImGuiKey_DownArrow);
    ASSERT_TRUE(m.lit);
    EXPECT_EQ(m.lit->row, row);
    tops.push_back(m.lit->y0);
    EXPECT_GT(m.lit->y1, m.lit->y0);
  }
  EXPECT_LT(tops[0], tops[1]);
  EXPECT_LT(tops[1], tops[2]);
  EXPECT_LT(tops[2], tops[3]);
  EXPECT_EQ(tops[4], tops[0]) << "the walk wrapped to the first row";
  m.press(ImGuiKey_Escape);
  EXPECT_FALSE(m.lit) << "the menu closed";
}

}  // namespace
}  // namespace qv::ui::menu_key_walk_test
