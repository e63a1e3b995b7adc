// The option window of the workspace commands in headless frames: opened by its menu row, kept open
// with the values typed when its command refuses them, closed once it runs; its kinds, titles and
// commands.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "ui/dialogs/option_windows/option_windows.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/window_rows.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::option_windows_test {
namespace {

using nlohmann::json;

struct Frames : testing::HeadlessFrames {
  Frames() : HeadlessFrames(new_app_state(commands::new_full_engine(), PlatformServices{})) {}
  CanvasRect rect(const std::string& id) const { return state->widget_rects.at(id); }
  void settle() {
    frame();
    frame();
  }
};

TEST(OptionWindows, KindsTitlesAndCommands) {
  EXPECT_EQ(option_window_title("newWorkspace"), "New Workspace");
  EXPECT_EQ(option_window_title("customPar"), "Save Pixel Aspect Ratio");
  EXPECT_EQ(option_window_title("preview32"), "32-bit Preview Options");
  EXPECT_EQ(option_window_title("somethingElse"), "Show Extras Options");
  const auto made = option_window_command("deleteWorkspace", {{"name", "Mine"}, {"__note", 1}});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->first, "window.workspace.deleteWorkspace");
  EXPECT_EQ(made->second, (json{{"name", "Mine"}}));
  EXPECT_EQ(option_window_command("extrasOptions", json::object())->first, "view.show.showExtrasOptions");
  EXPECT_FALSE(option_window_command("somethingElse", json::object()));
  EXPECT_FALSE(option_window_command("newWorkspace", json::array()));
  for (std::string_view id : {"window.workspace.select", "window.panel.modifierKeys", "window.workspace.lockWorkspace"})
    EXPECT_TRUE(is_workspace_window_command(id)) << id;
  EXPECT_FALSE(is_workspace_window_command("window.workspace.essentials"));
  EXPECT_FALSE(is_workspace_window_command("window.workspace.selectX"));
}

TEST(OptionWindows, NewWorkspaceStaysOpenOnARefusedNameAndClosesOnceSaved) {
  Frames h;
  AppState& s = *h.state;
  auto opened = run_menu_command(s, "window.workspace.newWorkspace", json::object());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(s.ui.option_window);
  EXPECT_EQ(s.ui.option_window->kind, "newWorkspace");
  h.settle();
  ASSERT_TRUE(s.widget_rects.contains("optionWindow.ok"));
  // A built-in name is refused: the window stays with the name, the error shows.
  s.ui.option_window->fields["name"] = "Painting";
  h.click(h.rect("optionWindow.ok"));
  ASSERT_TRUE(s.ui.option_window);
  EXPECT_EQ(s.ui.option_window->fields["name"], "Painting");
  EXPECT_TRUE(s.ui.status_error);
  EXPECT_NE(s.ui.status_message.find("built-in"), std::string::npos) << s.ui.status_message;
  EXPECT_TRUE(s.engine.preferences.workspaces.empty());
  s.ui.option_window->fields["name"] = "  Retouch  ";
  h.click(h.rect("optionWindow.ok"));
  EXPECT_FALSE(s.ui.option_window);
  EXPECT_TRUE(s.engine.preferences.workspaces.contains("Retouch"));
  EXPECT_EQ(s.ui.workspace, "Retouch");
}

TEST(OptionWindows, DeleteWorkspaceOffersTheSavedNamesInOrderAndCancelRunsNothing) {
  Frames h;
  AppState& s = *h.state;
  for (const char* name : {"Zeta", "Alpha"}) ASSERT_TRUE(run_menu_command(s, "window.workspace.newWorkspace", {{"name", name}}));
  ASSERT_TRUE(run_menu_command(s, "window.workspace.deleteWorkspace", json::object()));
  ASSERT_TRUE(s.ui.option_window);
  EXPECT_EQ(s.ui.option_window->fields["name"], "Alpha") << "the first saved name, in order";
  h.settle();
  h.click(h.rect("optionWindow.cancel"));
  EXPECT_FALSE(s.ui.option_window);
  EXPECT_EQ(s.engine.preferences.workspaces.size(), 2u);
  // The current workspace deleted falls back to Essentials; an unknown name is an error.
  ASSERT_TRUE(run_menu_command(s, "window.workspace.deleteWorkspace", {{"name", "Alpha"}}));
  EXPECT_EQ(s.ui.workspace, "Essentials");
  EXPECT_FALSE(run_menu_command(s, "window.workspace.deleteWorkspace", {{"name", "Alpha"}}));
  EXPECT_EQ(s.engine.preferences.workspaces.size(), 1u);
}

TEST(OptionWindows, AnOkThatMakesNoCommandLeavesTheWindowAsItWas) {
  Frames h;
  AppState& s = *h.state;
  open_option_window(s.ui, "somethingElse", {{"flag", true}});
  h.settle();
  s.ui.option_window->fields["flag"] = false;
  h.click(h.rect("optionWindow.ok"));
  ASSERT_TRUE(s.ui.option_window);
  EXPECT_EQ(s.ui.option_window->kind, "somethingElse");
  EXPECT_FALSE(s.ui.status_error);
}

}  // namespace
}  // namespace qv::ui::option_windows_test
