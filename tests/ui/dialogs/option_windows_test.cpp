// The option window of the workspace commands in headless frames: opened by its menu row, kept open
// with the values typed when its command refuses them, closed once it runs; its kinds, titles and
// commands.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/option_windows/option_windows.hpp"
#include "ui/headless_frames.hpp"
#include "ui/state/view_records.hpp"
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
  // The kinds that take single fields pass only those, an absent one as null; the others pass the map.
  struct Case {
    const char* kind;
    json fields, params;
  };
  for (const Case& c : {Case{"customPar", {{"name", "Wide"}}, {{"name", "Wide"}, {"ratio", nullptr}}},
                        Case{"customPar", {{"name", "W"}, {"ratio", 2.0}, {"extra", 1}}, {{"name", "W"}, {"ratio", 2.0}}},
                        Case{"deleteWorkspace", {{"name", "Mine"}, {"menus", true}}, {{"name", "Mine"}}},
                        Case{"deleteWorkspace", json::object(), {{"name", nullptr}}},
                        Case{"preview32", json::object(), json::object()},
                        Case{"newWorkspace", {{"name", "A"}, {"menus", true}}, {{"name", "A"}, {"menus", true}}}}) {
    const auto got = option_window_command(c.kind, c.fields);
    ASSERT_TRUE(got) << c.kind;
    EXPECT_EQ(got->second, c.params) << c.kind << " " << c.fields.dump();
  }
  EXPECT_FALSE(option_window_command("NewWorkspace", json::object())) << "kinds are compared exactly";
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
  EXPECT_FALSE(s.ui.status_error) << "the refusal stayed after the save: " << s.ui.status_message;
  EXPECT_EQ(s.ui.status_message.find("built-in"), std::string::npos) << s.ui.status_message;
}

// The window's boxes show their labels in the interface language, and a click still sets the field.
TEST(OptionWindows, BoxLabelsFollowTheInterfaceLanguage) {
  Frames h;
  AppState& s = *h.state;
  ASSERT_TRUE(run_menu_command(s, "window.workspace.newWorkspace", json::object()));
  ASSERT_EQ(s.ui.option_window->fields["keyboardShortcuts"], true);
  h.settle();
  const CanvasRect english = h.rect("optionWindow.keyboardShortcuts");
  s.engine.preferences.interface.language = "ja";  // the frames take the language from the preference
  h.settle();
  const CanvasRect japanese = h.rect("optionWindow.keyboardShortcuts");
  h.click(japanese);
  s.engine.preferences.interface.language = "en";
  h.settle();
  EXPECT_NE(japanese.width(), english.width()) << "the label stayed English";
  ASSERT_TRUE(s.ui.option_window);
  EXPECT_EQ(s.ui.option_window->fields["keyboardShortcuts"], false) << "the box starts on; the click turns it off";
}

TEST(OptionWindows, DeleteWorkspaceOffersTheSavedNamesInOrderAndCancelRunsNothing) {
  Frames h;
  AppState& s = *h.state;
  for (const char* name : {"Zeta", "Alpha"}) ASSERT_TRUE(run_menu_command(s, "window.workspace.newWorkspace", {{"name", name}}));
  ASSERT_TRUE(run_menu_command(s, "window.workspace.deleteWorkspace", json::object()));
  ASSERT_TRUE(s.ui.option_window);
  // Alpha, saved last, is the workspace in use, which cannot go: the first other one is offered.
  EXPECT_EQ(s.ui.option_window->fields["name"], "Zeta") << "the first saved name not in use";
  h.settle();
  h.click(h.rect("optionWindow.cancel"));
  EXPECT_FALSE(s.ui.option_window);
  EXPECT_EQ(s.engine.preferences.workspaces.size(), 2u);
  // The workspace in use is not deleted; once another is chosen it goes, and then its name is unknown.
  const auto in_use = run_menu_command(s, "window.workspace.deleteWorkspace", {{"name", "Alpha"}});
  ASSERT_FALSE(in_use);
  EXPECT_EQ(in_use.error(), "\"Alpha\" is the current workspace; switch to another first");
  ASSERT_TRUE(run_menu_command(s, "window.workspace.essentials", json::object()));
  const auto deleted = run_menu_command(s, "window.workspace.deleteWorkspace", {{"name", "Alpha"}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, (json{{"deleted", "Alpha"}}));
  const auto again = run_menu_command(s, "window.workspace.deleteWorkspace", {{"name", "Alpha"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "no saved workspace \"Alpha\"");
  EXPECT_EQ(s.engine.preferences.workspaces.size(), 1u);
}

// New Workspace saves under the trimmed name and says whether it replaced one; the six built-in names
// (exactly, after trimming) and names of white space alone are refused; only a true flag adds the
// shortcuts, menus or toolbar to the record.
TEST(Workspaces, NewWorkspaceTrimsRefusesBuiltInsAndKeepsWhatItIsAsked) {
  Frames h;
  AppState& s = *h.state;
  const uint64_t before = s.engine.prefs_revision;
  auto made = run_menu_command(s, "window.workspace.newWorkspace", {{"name", "  Mine "}});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, (json{{"workspace", "Mine"}, {"replaced", false}}));
  EXPECT_EQ(s.ui.workspace, "Mine");
  EXPECT_GT(s.engine.prefs_revision, before);
  s.engine.preferences.shortcuts["file.open"] = "F2";
  made = run_menu_command(s, "window.workspace.newWorkspace", {{"name", "Mine"}, {"keyboardShortcuts", "true"}, {"menus", 1}});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ((*made)["replaced"], true);
  const json kept = s.engine.preferences.workspaces.at("Mine").get();
  EXPECT_FALSE(kept.contains("shortcuts"));
  EXPECT_FALSE(kept.contains("menus"));
  EXPECT_TRUE(kept.contains("panels") && kept.contains("dockTabs") && kept.contains("dock"));
  ASSERT_TRUE(run_menu_command(s, "window.workspace.newWorkspace", {{"name", "painting"}, {"keyboardShortcuts", true}}));
  EXPECT_EQ(s.engine.preferences.workspaces.at("painting").get()["shortcuts"], (json{{"file.open", "F2"}}));

  struct Case { json params; const char* error; };
  const std::string long_name(10000, 'w');
  for (const Case& c : {Case{{{"name", "Painting"}}, "\"Painting\" is a built-in workspace"},
                        Case{{{"name", " Pixel Art\t"}}, "\"Pixel Art\" is a built-in workspace"},
                        Case{{{"name", " \u3000 "}}, "a workspace needs a name"},
                        Case{{{"name", 3}}, "a workspace needs a name"},
                        Case{json::array({1}), "a workspace needs a name"}}) {
    const size_t count = s.engine.preferences.workspaces.size();
    const auto refused = run_menu_command(s, "window.workspace.newWorkspace", c.params);
    ASSERT_FALSE(refused) << c.params;
    EXPECT_EQ(refused.error(), c.error);
    EXPECT_EQ(s.engine.preferences.workspaces.size(), count);
  }
  // Long and right-to-left names are names like any other.
  for (const std::string& name : {long_name, std::string("\u05e2\u05d1\u05d5\u05d3\u05d4")}) {
    const auto saved = run_menu_command(s, "window.workspace.newWorkspace", {{"name", name}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ((*saved)["workspace"], name);
  }
}

// Show Extras Options changes the flags it names, all or none; a key spelt otherwise than the record's is
// named in the refusal with the thirteen keys.
TEST(ShowExtras, NamedFlagsChangeAllOrNone) {
  Frames h;
  AppState& s = *h.state;
  const bool mesh = s.ui.menu_choice.show.mesh;
  auto done = run_menu_command(s, "view.show.showExtrasOptions", {{"mesh", !mesh}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(s.ui.menu_choice.show.mesh, !mesh);
  EXPECT_EQ((*done)["mesh"], !mesh);
  EXPECT_EQ(done->size(), 13u);
  const auto unknown = run_menu_command(s, "view.show.showExtrasOptions", {{"mesh", mesh}, {"layerEdges", false}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            "unknown Show item `layerEdges` (artboard_guides|brush_preview|canvas_guides|count|edit_pins|layer_edges|"
            "mesh|notes|pixel_grid|selection_edges|slices|smart_guides|target_path)");
  EXPECT_EQ(s.ui.menu_choice.show.mesh, !mesh);
  EXPECT_FALSE(run_menu_command(s, "view.show.showExtrasOptions", {{"mesh", 1}}));
  EXPECT_EQ(s.ui.menu_choice.show.mesh, !mesh);
  ASSERT_TRUE(run_menu_command(s, "view.show.showExtrasOptions", json::object()));
  ASSERT_TRUE(s.ui.option_window);
  EXPECT_EQ(s.ui.option_window->kind, "extrasOptions");
  EXPECT_EQ(s.ui.option_window->fields["mesh"], !mesh);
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

// Show Extras shows the flags in force; toggling Mesh and confirming changes that flag alone.
TEST(OptionWindowBody, ShowExtrasConfirmsExactlyTheFlagsShown) {
  Frames h;
  AppState& s = *h.state;
  s.ui.menu_choice.show.mesh = false;
  s.ui.menu_choice.show.slices = true;
  const json before = serialize_show(s.ui.menu_choice.show);
  ASSERT_TRUE(run_menu_command(s, "view.show.showExtrasOptions", json::object()));
  h.settle();
  for (const auto& [key, _] : before.items()) EXPECT_TRUE(s.widget_rects.contains("optionWindow." + key)) << key;
  h.click(h.rect("optionWindow.mesh"));
  h.click(h.rect("optionWindow.ok"));
  EXPECT_FALSE(s.ui.option_window);
  json expected = before;
  expected["mesh"] = true;
  EXPECT_EQ(serialize_show(s.ui.menu_choice.show), expected);
}

// New Workspace starts with all three captures ticked; unticking Menus leaves them out of the record.
// Delete Workspace without saved workspaces has no choice to make, only its buttons.
TEST(OptionWindowBody, NewWorkspaceCapturesWhatIsTickedAndDeleteWithoutWorkspacesShowsNoChoice) {
  Frames h;
  AppState& s = *h.state;
  ASSERT_TRUE(run_menu_command(s, "window.workspace.deleteWorkspace", json::object()));
  h.settle();
  EXPECT_FALSE(s.widget_rects.contains("optionWindow.name"));
  EXPECT_TRUE(s.widget_rects.contains("optionWindow.ok"));
  h.click(h.rect("optionWindow.cancel"));
  ASSERT_FALSE(s.ui.option_window);

  ASSERT_TRUE(run_menu_command(s, "window.workspace.newWorkspace", json::object()));
  EXPECT_EQ(s.ui.option_window->fields,
            (json{{"name", ""}, {"keyboardShortcuts", true}, {"menus", true}, {"toolbar", true}}));
  h.settle();
  h.click(h.rect("optionWindow.menus"));
  EXPECT_EQ(s.ui.option_window->fields["menus"], false);
  s.ui.option_window->fields["name"] = "Mine";
  h.click(h.rect("optionWindow.ok"));
  ASSERT_FALSE(s.ui.option_window);
  const json record = s.engine.preferences.workspaces.at("Mine").get();
  EXPECT_TRUE(record.contains("shortcuts"));
  EXPECT_TRUE(record.contains("toolbar"));
  EXPECT_FALSE(record.contains("menus"));
}

// 32-bit Preview Options opens over the document's own settings and its OK puts the fields in force;
// without a document the command itself answers.
TEST(OptionWindowBody, ThirtyTwoBitPreviewStartsFromTheDocumentsSettings) {
  Frames h;
  AppState& s = *h.state;
  EXPECT_FALSE(run_menu_command(s, "view.thirtyTwoBitPreviewOptions", json::object())) << "no document";
  EXPECT_FALSE(s.ui.option_window);
  engine::add_document(s.engine, doc::new_document("D", 16, 16, raster::ColorMode::Rgb, raster::SampleType::F32));
  sync_document_views(s);
  const uint64_t id = s.engine.slots[0].document->id;
  s.engine.thirty_two_bit_previews[id] = {2.5f, 1.5f, prefs::ThirtyTwoBitMethod::HighlightCompression};
  auto opened = run_menu_command(s, "view.thirtyTwoBitPreviewOptions", json::object());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(s.ui.option_window);
  EXPECT_EQ(s.ui.option_window->kind, "preview32");
  EXPECT_EQ(s.ui.option_window->fields, (json{{"method", "highlightCompression"}, {"exposure", 2.5f}, {"gamma", 1.5f}}));
  s.ui.option_window->fields["method"] = "exposureGamma";
  s.ui.option_window->fields["exposure"] = -1.0;
  h.settle();
  h.click(h.rect("optionWindow.ok"));
  EXPECT_FALSE(s.ui.option_window);
  const prefs::ThirtyTwoBitPreview& now = s.engine.thirty_two_bit_previews.at(id);
  EXPECT_EQ(now.method, prefs::ThirtyTwoBitMethod::ExposureGamma);
  EXPECT_FLOAT_EQ(now.exposure, -1.0f);
  EXPECT_FLOAT_EQ(now.gamma, 1.5f);
}

}  // namespace
}  // namespace qv::ui::option_windows_test
