// The workspace box, the palette button and the theme button at the end of the menu bar's row, and
// the palette's search field, in whole frames of the toolkit without a renderer.
#include "ui/menus/top_bar.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/json_value.hpp"
#include "support/ui_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/toolkit/theme.hpp"

namespace qv::ui::top_bar_test {
namespace {

using nlohmann::json;
using testing::HeadlessFrames;

struct Bar : HeadlessFrames {
  Bar() : HeadlessFrames(testing::editor()) {
    // The palette shown is the process's, which earlier tests may have left on another theme: the
    // window applies the state's theme before its first frame, and so does this bar.
    set_theme(*state, state->ui.theme);
    frame();
    frame();
  }
  CanvasRect rect(const std::string& id) {
    auto it = state->widget_rects.find(id);
    EXPECT_NE(it, state->widget_rects.end()) << id;
    return it == state->widget_rects.end() ? CanvasRect{-100, -100, -90, -90} : it->second;
  }
  void away() {
    ImGui::GetIO().MousePos = ImVec2(800, 600);
    frame();
  }
  // Opens the workspace box and clicks its row `i`.
  void pick_workspace(size_t i) {
    click(rect("qv-workspace"));
    frame();  // a list is placed in the frame after it opens
    ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(list && list->Active);
    const float line = ImGui::GetFontSize(), gap = ImGui::GetStyle().ItemSpacing.y;
    const float y = list->DC.CursorStartPos.y + float(i) * (line + gap) + line / 2;
    click(CanvasRect{list->Pos.x + 10, y, list->Pos.x + 30, y});
    away();
  }
};

TEST(TopBar, ControlsSitRightToLeftAtTheEndOfTheRow) {
  Bar b;
  const CanvasRect ws = b.rect("qv-workspace"), search = b.rect("qv-search"), theme = b.rect("qv-theme");
  EXPECT_EQ(ws.right - ws.left, 130.0f);
  EXPECT_EQ(search.right - search.left, 28.0f);
  EXPECT_EQ(theme.bottom - theme.top, 28.0f);
  EXPECT_EQ(ws.left - search.right, 6.0f);
  EXPECT_EQ(search.left - theme.right, 6.0f);
  EXPECT_GT(ws.right, 1600 - 20.0f);
  // Centred in the row, which is the application bar's 32 points high so that they fit in it.
  const ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Size.y, 32.0f);
  EXPECT_EQ(theme.top - bar->Pos.y, 2.0f);
  EXPECT_EQ(search.top, theme.top);
}

TEST(TopBar, ThemeButtonWalksTheCycleAndTheChoiceIsRemembered) {
  Bar b;
  ASSERT_EQ(b.state->ui.theme, kThemePro);
  const size_t want[] = {kThemeProMedium, kThemeStudioLight, kThemeClassic, kThemePro};
  for (size_t t : want) {
    b.click(b.rect("qv-theme"));
    b.away();
    EXPECT_EQ(b.state->ui.theme, t);
    EXPECT_EQ(theme_palette().index, t);
    EXPECT_EQ(b.state->engine.preferences.interface.theme, theme_preference(t));
  }
  set_theme(*b.state, kThemeStudio);
  b.frame();
  b.click(b.rect("qv-theme"));
  EXPECT_EQ(b.state->ui.theme, kThemeProMedium);
  set_theme(*b.state, kThemePro);  // the palette is the process's: later tests start from the first theme

  const std::string_view icons[] = {"sun", "sun", "sun", "moon", "moon"};
  for (size_t t = 0; t < kThemeCount; ++t) EXPECT_EQ(theme_button_icon(t), icons[t]) << t;
}

TEST(TopBar, SearchButtonOpensThePaletteWhoseFieldKeepsTheKeys) {
  Bar b;
  b.click(b.rect("qv-search"));
  ASSERT_TRUE(b.state->palette_open);
  b.frame();
  const CanvasRect field = b.rect("qv-palette-query");
  // A click elsewhere in the palette (the gap under the field) leaves typing in the field.
  b.click(CanvasRect{field.left + 100, field.bottom + 4, field.left + 100, field.bottom + 4});
  ASSERT_TRUE(b.state->palette_open);
  b.frame();
  ImGui::GetIO().AddInputCharactersUTF8("blur");
  b.frame();
  b.frame();
  EXPECT_EQ(b.state->palette_query, "blur");
  // A click on the bar's button while the palette shows closes it.
  b.click(b.rect("qv-search"));
  EXPECT_FALSE(b.state->palette_open);
  b.frame();
  EXPECT_FALSE(b.state->widget_rects.contains("qv-palette-query"));
}

TEST(TopBar, WorkspaceBoxAppliesTheBuiltInArrangementOrTheSavedOne) {
  Bar b;
  UiState& ui = b.state->ui;
  ui.workspace = "Mine";  // a saved custom workspace
  EXPECT_EQ(choice_shown_label(ui.workspace, workspace_choices()), kNoChoiceLabel);
  ui.panels.history = ui.panels.navigator = ui.panels.properties = ui.panels.character = true;
  ui.dock_layout.collapsed = {DockGroup::Layers};
  ui.dock_tabs.layers = 2;
  b.pick_workspace(2);
  EXPECT_EQ(ui.workspace, "Painting");
  const Panels& p = ui.panels;
  EXPECT_TRUE(p.layers && p.color);
  EXPECT_FALSE(p.history || p.properties || p.navigator || p.character);
  EXPECT_EQ(ui.dock_layout, DockLayout{});
  EXPECT_EQ(ui.dock_tabs, DockTabs{});

  // A saved workspace of the name is loaded instead, also when it is the current one.
  Panels saved = ui.panels;
  saved.history = true;
  saved.color = false;
  b.state->engine.preferences.workspaces["Painting"] =
      base::JsonValue(json{{"panels", serialize_panels(saved)}, {"dock", {{"collapsed", json::array({"history"})}}}});
  b.pick_workspace(2);
  EXPECT_EQ(ui.workspace, "Painting");
  EXPECT_EQ(ui.panels, saved);
  EXPECT_EQ(ui.dock_layout.collapsed, std::vector<DockGroup>{DockGroup::History});

  // The Window menu's rows go the same way; Reset always takes the built-in arrangement.
  ASSERT_TRUE(b.state->hooks.run_menu(*b.state, "window.workspace.painting", json::object()));
  EXPECT_EQ(ui.panels, saved);
  ASSERT_TRUE(b.state->hooks.run_menu(*b.state, "window.workspace.photography", json::object()));
  EXPECT_TRUE(ui.panels.history && ui.panels.navigator && !ui.panels.color);
  EXPECT_EQ(ui.dock_layout, DockLayout{});
  b.state->engine.preferences.workspaces["Essentials"] = base::JsonValue(json{{"panels", serialize_panels(saved)}});
  ASSERT_TRUE(b.state->hooks.run_menu(*b.state, "window.workspace.resetWorkspace", json::object()));
  EXPECT_EQ(ui.workspace, "Essentials");
  EXPECT_TRUE(ui.panels.properties && ui.panels.color && !ui.panels.history);
}

// The box lists the six built-in workspaces the Window menu lists, and picking the last row (below the
// four the box once showed) applies it.
TEST(TopBar, WorkspaceBoxListsEveryBuiltInWorkspace) {
  std::vector<std::string> shown;
  for (const TextChoice& c : workspace_choices()) shown.push_back(c.first);
  EXPECT_EQ(shown, (std::vector<std::string>{"Essentials", "Photography", "Painting", "Pixel Art", "Graphic and Web",
                                             "Motion"}));
  Bar b;
  b.pick_workspace(5);
  EXPECT_EQ(b.state->ui.workspace, "Motion");
  b.pick_workspace(3);
  EXPECT_EQ(b.state->ui.workspace, "Pixel Art");
}

}  // namespace
}  // namespace qv::ui::top_bar_test
