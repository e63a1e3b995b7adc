// The menu model over the full catalogue: merging of the core rows and catalogue commands, recent
// files, the Help separator and the user's customisation; row state and availability on the way.
#include "ui/menus/model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "support/engine_fixture.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/rows.hpp"
#include "ui/menus/menu_table.hpp"

namespace qv::ui::menu_model_test {
namespace {

using namespace engine::testing;

struct Fixture {
  engine::Engine engine;
  MenuState state;
  prefs::Preferences prefs = prefs::default_preferences();
  explicit Fixture(bool with_document) : engine(with_document ? engine_with(document_with({"a", "b"})) : commands::new_full_engine()) {
    state.engine = &engine;
    if (with_document) slot_of(engine).active_layer_id = layer_id(doc_of(engine), "b");
  }
  std::vector<MenuItem> build() const { return build_menu_items(state, prefs); }
};

// The full catalogue with a stand-in entry for each row still waiting for its command: what the rows'
// own rules answer once their commands land.
std::shared_ptr<const engine::Catalogue> with_waiting_commands_landed(const engine::Catalogue& full) {
  std::vector<engine::CommandSpec> all = full.commands;
  for (std::string_view id : awaiting_command_ids()) {
    engine::CommandSpec& spec = all.emplace_back();
    spec.id = spec.label = std::string(id);
    spec.available = engine::always_available;
  }
  return engine::make_catalogue(std::move(all));
}

std::vector<std::string> ids_of(const std::vector<MenuItem>& rows) {
  std::vector<std::string> out;
  for (const MenuItem& r : rows) out.push_back(r.id);
  return out;
}

std::ptrdiff_t index_of(const std::vector<MenuItem>& rows, std::string_view id) {
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const MenuItem& r) { return r.id == id; });
  return it == rows.end() ? -1 : it - rows.begin();
}

const MenuItem& item(const std::vector<MenuItem>& rows, std::string_view id) {
  const auto i = index_of(rows, id);
  EXPECT_GE(i, 0) << id;
  return rows[static_cast<size_t>(std::max<std::ptrdiff_t>(i, 0))];
}

TEST(MenuModel, CoreRowsMergeByIdAndPlace) {
  Fixture f(false);
  const auto rows = f.build();
  // The static row wins: no shortcut although the core row has one.
  EXPECT_EQ(item(rows, "view.fitOnScreen").shortcut, std::nullopt);
  // Panel toggles restate static panel rows and never show.
  for (const MenuItem& r : rows) EXPECT_FALSE(r.id.starts_with("window.toggle.")) << r.id;
  // Themes after the last static Window row, then the rows without a path, then Help.
  const auto toggle = index_of(rows, "window.theme.toggle");
  EXPECT_EQ(rows[static_cast<size_t>(toggle) - 1].id, "window.panel.tools");
  EXPECT_EQ(ids_of({rows.begin() + toggle, rows.begin() + toggle + 5}),
            (std::vector<std::string>{"window.theme.toggle", "window.theme.pro", "window.theme.proMedium",
                                      "window.theme.studioLight", "window.theme.classic"}));
  EXPECT_EQ(rows[static_cast<size_t>(index_of(rows, "type.loadDeviceFonts")) - 1].id, "type.saveDefaultTypeStyles");
  const auto cycle = index_of(rows, "view.screenMode.cycle");
  EXPECT_TRUE(rows[static_cast<size_t>(cycle)].path.empty());
  EXPECT_EQ(rows[static_cast<size_t>(cycle) + 1].id, "edit.freeTransformCopy");
  EXPECT_GT(cycle, index_of(rows, "window.theme.classic"));
  EXPECT_LT(cycle, index_of(rows, "help.community"));
  // Help: the four page rows, a separator, System Info, About.
  const auto help = menu_rows_of(rows, "Help");
  std::vector<std::string> help_ids;
  for (const MenuItem* r : help) help_ids.push_back(r->id);
  EXPECT_EQ(help_ids, (std::vector<std::string>{"help.community", "help.contact", "help.download", "help.website",
                                                "---", "help.systemInfo", "help.about"}));
  // Every id at most once, except the keyboard shortcuts row in two menus.
  std::map<std::string, int> seen;
  for (const MenuItem& r : rows)
    if (r.id != "---") ++seen[r.id];
  for (const auto& [id, n] : seen) EXPECT_EQ(n, id == "edit.keyboardShortcuts" ? 2 : 1) << id;
  // Catalogue commands with a menu path that no row has join their menu; file.newFromClipboard right
  // after New.
  EXPECT_EQ(index_of(rows, "file.newFromClipboard"), index_of(rows, "file.new") + 1);
}

TEST(MenuModel, CatalogueDuplicatesByPlaceAreDropped) {
  std::vector<engine::CommandSpec> specs(3);
  specs[0].id = "file.openPlain", specs[0].label = "Open", specs[0].menu = {"File"};
  specs[1].id = "custom.thing", specs[1].label = "Thing", specs[1].menu = {"Layer", "New"};
  specs[2].id = "custom.nowhere", specs[2].label = "Nowhere", specs[2].menu = {"Plugins"};
  for (engine::CommandSpec& spec : specs) spec.available = engine::always_available;
  engine::Engine e = engine::new_engine(engine::make_catalogue(std::move(specs)));
  MenuState state;
  state.engine = &e;
  const auto rows = build_menu_items(state, prefs::default_preferences());
  EXPECT_EQ(index_of(rows, "file.openPlain"), -1);  // "Open" equals "Open…" at File
  // After the last Layer row, not inside its New submenu; an unknown menu goes to the end.
  EXPECT_EQ(rows[static_cast<size_t>(index_of(rows, "custom.thing")) - 1].id, "layer.matting.removeWhiteMatte");
  EXPECT_EQ(rows.back().id, "custom.nowhere");
  // Static rows nothing can run are disabled; separators are never enabled and show no mark.
  EXPECT_FALSE(item(rows, "layer.mergeVisible").enabled);
  for (const MenuItem& r : rows)
    if (r.id == "---") { EXPECT_TRUE(!r.enabled && r.checked == CheckState::None); }
}

// The merge is kept per catalogue: a build for another engine's catalogue, or for a catalogue made
// after the last one was freed, shows that catalogue's commands and none of the one before.
TEST(MenuModel, BuildFollowsTheEnginesCatalogue) {
  const auto engine_of = [](std::string_view id, std::vector<std::string> menu) {
    std::vector<engine::CommandSpec> specs(1);
    specs[0].id = std::string(id), specs[0].label = "Custom", specs[0].menu = std::move(menu);
    specs[0].available = engine::always_available;
    return engine::new_engine(engine::make_catalogue(std::move(specs)));
  };
  const auto rows_of = [](const engine::Engine& e) {
    MenuState state;
    state.engine = &e;
    return build_menu_items(state, prefs::default_preferences());
  };
  const engine::Engine a = engine_of("custom.a", {"Layer"});
  const engine::Engine b = engine_of("custom.b", {"Plugins"});
  for (int round = 0; round < 2; ++round) {
    const auto from_a = rows_of(a), from_b = rows_of(b);
    EXPECT_TRUE(item(from_a, "custom.a").enabled);
    EXPECT_EQ(index_of(from_a, "custom.b"), -1);
    EXPECT_EQ(from_b.back().id, "custom.b");
    EXPECT_EQ(index_of(from_b, "custom.a"), -1);
    // Static rows that only one catalogue runs follow it too.
    EXPECT_FALSE(item(from_a, "layer.mergeVisible").enabled);
  }
  std::vector<std::string> previous_ids;
  for (int i = 0; i < 3; ++i) {
    const std::string id = "custom.fresh" + std::to_string(i);
    const auto rows = rows_of(engine_of(id, {"Edit"}));
    EXPECT_GE(index_of(rows, id), 0) << id;
    for (const std::string& gone : previous_ids) EXPECT_EQ(index_of(rows, gone), -1) << gone;
    previous_ids.push_back(id);
  }
  Fixture full(true);
  EXPECT_TRUE(item(full.build(), "layer.mergeVisible").enabled);
}

// One menu built alone is that menu's rows of the whole model, field for field, with the recent
// files, the Help separator and the user's customisation; a title no row has gives nothing.
TEST(MenuModel, OneMenuBuiltAloneMatchesTheModel) {
  Fixture f(true);
  f.state.recent_files = {"/tmp/one.png"};
  f.prefs.shortcuts = {{"file.clearRecent", "F4"}, {"layer.mergeVisible", "F5"}, {"help.about", ""}};
  f.prefs.menus.colors = {{"file.openRecent.0", "red"}, {"---", "blue"}, {"view.fitOnScreen", "green"}};
  f.prefs.menus.hidden = {"layer.mergeDown"};
  const auto rows = f.build();
  const auto fields = [](const MenuItem& r) {
    return std::tuple(r.id, r.label, r.path.titles(), r.shortcut, r.colour, r.enabled, r.checked);
  };
  std::vector<std::string_view> titles(kMenuTitles.begin(), kMenuTitles.end());
  titles.push_back("Plugins");
  for (std::string_view title : titles) {
    const auto alone = build_menu_rows(f.state, f.prefs, title);
    const auto expected = menu_rows_of(rows, title);
    ASSERT_EQ(alone.size(), expected.size()) << title;
    for (size_t i = 0; i < alone.size(); ++i) EXPECT_EQ(fields(alone[i]), fields(*expected[i])) << title << " " << i;
  }
  EXPECT_EQ(item(build_menu_rows(f.state, f.prefs, "File"), "file.clearRecent").shortcut, "F4");
  EXPECT_EQ(item(build_menu_rows(f.state, f.prefs, "File"), "file.openRecent.0").colour, "red");
  const auto help = build_menu_rows(f.state, f.prefs, "Help");
  ASSERT_GT(index_of(help, "help.systemInfo"), 0);
  EXPECT_EQ(help[static_cast<size_t>(index_of(help, "help.systemInfo")) - 1].id, "---");
}

TEST(MenuModel, RecentFiles) {
  Fixture f(false);
  auto rows = f.build();
  auto open_recent = [](const std::vector<MenuItem>& rs) {
    std::vector<const MenuItem*> out;
    for (const MenuItem& r : rs)
      if (r.path == std::vector<std::string>{"File", "Open Recent"}) out.push_back(&r);
    return out;
  };
  auto recent = open_recent(rows);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]->id, "file.clearRecent");
  EXPECT_FALSE(recent[0]->enabled);
  EXPECT_EQ(index_of(rows, "file.clearRecent"), index_of(rows, "file.openAs") + 1);

  f.state.recent_files = {"/tmp/a/one.png", "two.qvdoc", "/tmp/dir/"};
  f.prefs.menus.hidden = {"file.openAs"};
  rows = f.build();
  EXPECT_EQ(index_of(rows, "file.openAs"), -1);
  recent = open_recent(rows);
  ASSERT_EQ(recent.size(), 5u);
  EXPECT_EQ(recent[0]->id, "file.openRecent.0");
  EXPECT_EQ(recent[0]->label, "one.png");
  EXPECT_EQ(recent[1]->label, "two.qvdoc");
  EXPECT_EQ(recent[2]->label, "/tmp/dir/");  // no final component: the whole entry
  EXPECT_EQ(recent[3]->id, "---");
  EXPECT_TRUE(recent[4]->enabled);
  EXPECT_TRUE(command_enabled(f.state, "file.openRecent.0"));
}

TEST(MenuModel, Customisation) {
  Fixture f(false);
  f.prefs.shortcuts = {{"file.new", ""}, {"file.close", "F2"}, {"no.row", "F3"}};
  f.prefs.menus.hidden = {"edit.keyboardShortcuts"};
  f.prefs.menus.colors = {{"file.save", "red"}, {"no.row", "blue"}};
  auto rows = f.build();
  EXPECT_EQ(item(rows, "file.new").shortcut, std::nullopt);
  EXPECT_EQ(item(rows, "file.close").shortcut, "F2");
  EXPECT_EQ(item(rows, "file.open").shortcut, "Cmd+O");
  EXPECT_EQ(index_of(rows, "edit.keyboardShortcuts"), -1);
  EXPECT_EQ(item(rows, "file.save").colour, "red");
  EXPECT_EQ(item(rows, "file.open").colour, std::nullopt);
  f.prefs.interface.show_menu_colors = false;
  rows = f.build();
  EXPECT_EQ(item(rows, "file.save").colour, std::nullopt);
}

// The plug-in rows sit in the Filter menu, after the recent files and before the Help separator: the
// rows placed besides the table's own keep their places and the user's shortcuts on both sides land.
TEST(MenuModel, PluginRowsBetweenRecentFilesAndHelp) {
  Fixture f(false);
  f.state.recent_files = {"a.png"};
  f.prefs.shortcuts["file.openRecent.0"] = "Cmd+Alt+R";
  f.prefs.shortcuts["help.systemInfo"] = "Cmd+Alt+I";
  const auto plain = f.build();
  f.state.installed_plugins = [] { return std::vector<InstalledPlugin>{{"blurry", "Blurry", false}}; };
  const auto hooked = f.build();
  ASSERT_EQ(hooked.size(), plain.size() + 2);
  const auto at = index_of(hooked, "plugin.filter.blurry");
  ASSERT_GT(at, 0);
  EXPECT_EQ(hooked[static_cast<size_t>(at) + 1].id, "---");
  EXPECT_EQ(hooked[static_cast<size_t>(at) + 2].id, "plugin.install");
  for (size_t i = 0, j = 0; i < plain.size(); ++i, ++j) {
    if (j == static_cast<size_t>(at)) j += 2;
    EXPECT_EQ(hooked[j].id, plain[i].id) << i;
  }
  EXPECT_EQ(index_of(hooked, "file.openRecent.0"), index_of(hooked, "file.openAs") + 1);
  EXPECT_EQ(item(hooked, "file.openRecent.0").shortcut, "Cmd+Alt+R");
  EXPECT_EQ(hooked[static_cast<size_t>(index_of(hooked, "help.systemInfo")) - 1].id, "---");
  EXPECT_EQ(item(hooked, "help.systemInfo").shortcut, "Cmd+Alt+I");
}

TEST(Availability, WithoutADocument) {
  Fixture f(false);
  for (std::string_view id : {"file.open", "window.toggle.layers", "window.theme.classic", "file.openRecent.0",
                              "help.about", "window.workspace.newWorkspace"})
    EXPECT_TRUE(command_enabled(f.state, id)) << id;
  for (std::string_view id : {"file.save", "view.zoomIn", "view.fitOnScreen", "edit.freeTransform",
                              "window.workspace.deleteWorkspace", "plugin.filter.none", "no.such.command",
                              "view.proofSetup.workingCmyk", "edit.pasteSpecial.pasteInPlace"})
    EXPECT_FALSE(command_enabled(f.state, id)) << id;
  // The custom pixel aspect ratio is the interface's own and needs no document.
  EXPECT_TRUE(command_enabled(f.state, "view.pixelAspectRatio.custom"));
  // A waiting row follows its own rule once its command lands.
  f.engine.catalogue = with_waiting_commands_landed(*f.engine.catalogue);
  EXPECT_FALSE(command_enabled(f.state, "edit.freeTransform"));  // needs a document
  EXPECT_FALSE(command_enabled(f.state, "view.proofSetup.workingCmyk"));
  // A Help page opens only where the build has its address; its row says why it cannot.
  f.state.help_link_known = [](std::string_view id) { return id == "help.website"; };
  EXPECT_TRUE(command_enabled(f.state, "help.website"));
  EXPECT_FALSE(command_enabled(f.state, "help.community"));
  EXPECT_TRUE(command_enabled(f.state, "help.about"));
  const std::vector<MenuItem> rows = f.build();
  EXPECT_EQ(item(rows, "help.community").reason, kNoAddressReason);
  EXPECT_TRUE(item(rows, "help.website").reason.empty());
  f.state.saved_workspaces = 1;
  EXPECT_TRUE(command_enabled(f.state, "window.workspace.deleteWorkspace"));
  f.state.clipboard_image_reader = true;
  EXPECT_TRUE(command_enabled(f.state, "edit.paste"));
  EXPECT_FALSE(command_enabled(f.state, "edit.pasteSpecial.pasteInPlace"));  // also needs a document
}

TEST(Availability, WithADocumentAndATransform) {
  Fixture f(true);
  // The transform rows start the interface's own session, and the proof presets are the interface's.
  for (std::string_view id : {"edit.freeTransform", "edit.transform.rotate", "view.proofSetup.workingCmyk"})
    EXPECT_TRUE(command_enabled(f.state, id)) << id;
  f.engine.catalogue = with_waiting_commands_landed(*f.engine.catalogue);
  for (std::string_view id : {"file.save", "view.zoomIn", "view.fitOnScreen", "edit.freeTransform",
                              "edit.transform.rotate", "view.proofSetup.workingCmyk"})
    EXPECT_TRUE(command_enabled(f.state, id)) << id;
  f.state.document_writer = false;
  EXPECT_FALSE(command_enabled(f.state, "file.save"));
  f.state.clipboard_image_reader = true;
  EXPECT_TRUE(command_enabled(f.state, "edit.pasteSpecial.pasteInPlace"));

  EXPECT_FALSE(command_enabled(f.state, "edit.undo"));  // nothing to undo
  f.state.transform_in_progress = true;
  EXPECT_TRUE(command_enabled(f.state, "edit.undo"));
  for (std::string_view id : {"edit.freeTransform", "edit.transform.rotate", "select.transformSelection"})
    EXPECT_FALSE(command_enabled(f.state, id)) << id;

  // A layer refusal comes first, even before always-enabled rules, and its reason is the one the row gives.
  std::string refused_layer;
  f.state.layer_refuses_command = [&](const doc::Document&, const doc::Layer* layer,
                                      std::string_view id) -> std::string_view {
    refused_layer = layer ? layer->name : "";
    return id == "window.toggle.layers" || id == "edit.freeTransform" ? "the layer is being renamed" : "";
  };
  EXPECT_FALSE(command_enabled(f.state, "window.toggle.layers"));
  EXPECT_EQ(refused_layer, "b");
  // Over the transform's own refusal, too: the first rule that greys the row gives its reason.
  f.state.is_view_item = [](std::string_view) { return true; };  // the interface runs them
  for (std::string_view id : {"window.toggle.layers", "edit.freeTransform"}) {
    const CommandRow row = command_row(f.state, id);
    ASSERT_FALSE(row.enabled) << id;
    EXPECT_EQ(row.why(), "the layer is being renamed") << id;
    EXPECT_EQ(i18n::shown(unavailable_reason_phrase(f.state, id)), "the layer is being renamed") << id;
  }
  EXPECT_EQ(command_row(f.state, "edit.transform.rotate").why(), kTransformRunningReason);
}

TEST(Availability, PluginFilters) {
  Fixture f(true);
  f.state.plugin_installed = [](std::string_view id) { return id == "blurry"; };
  EXPECT_FALSE(command_enabled(f.state, "plugin.filter.other"));
  EXPECT_EQ(command_enabled(f.state, "plugin.filter.blurry"), engine::is_command_available(f.engine, "plugin.run"));
}

TEST(MenuRows, PanelsWorkspacesAndDocumentMarks) {
  Fixture f(false);
  MenuState& s = f.state;
  EXPECT_EQ(panel_toggle_for("window.panel.histogram"), "window.toggle.navigator");
  EXPECT_EQ(panel_toggle_for("window.toggle.layers"), std::nullopt);
  // Without the view items' hook the panel rows follow their group's toggle.
  s.panels.brush_settings = true;
  EXPECT_EQ(menu_check_state(s, "window.panel.brushes"), CheckState::On);
  EXPECT_EQ(menu_check_state(s, "window.panel.brushSettings"), CheckState::On);
  s.panels.brush_settings = false;
  EXPECT_EQ(menu_check_state(s, "window.panel.brushes"), CheckState::Off);
  // No document: no marks for modes, proof and isolation; image assets show off.
  for (std::string_view id : {"image.mode.rgb", "image.mode.bits8", "view.proofColors", "view.gamutWarning",
                              "select.isolateLayers"})
    EXPECT_EQ(menu_check_state(s, id), CheckState::None) << id;
  EXPECT_EQ(menu_check_state(s, "file.generate.imageAssets"), CheckState::Off);
  // Workspaces.
  EXPECT_EQ(menu_check_state(s, "window.workspace.essentials"), CheckState::On);
  for (std::string_view id : {"window.workspace.resetWorkspace", "window.workspace.newWorkspace",
                              "window.workspace.deleteWorkspace"})
    EXPECT_EQ(menu_check_state(s, id), CheckState::None) << id;
  s.workspace.clear();
  EXPECT_EQ(menu_check_state(s, "window.workspace.essentials"), CheckState::Off);
  // Pixel aspect ratio "custom:" and longer.
  s.pixel_aspect_ratio = "custom:";
  EXPECT_EQ(menu_check_state(s, "view.pixelAspectRatio.custom"), CheckState::On);
  s.pixel_aspect_ratio = "custom";
  EXPECT_EQ(menu_check_state(s, "view.pixelAspectRatio.custom"), CheckState::Off);
  // An id nothing claims: unknown, no mark.
  EXPECT_FALSE(is_known_command(s, "view.nothing"));
  EXPECT_EQ(menu_check_state(s, "view.nothing"), CheckState::None);
  EXPECT_TRUE(is_known_command(s, "window.toggle.options"));
  EXPECT_TRUE(is_known_command(s, "window.panel.timeline"));

  Fixture d(true);
  EXPECT_EQ(menu_check_state(d.state, "image.mode.rgb"), CheckState::On);
  EXPECT_EQ(menu_check_state(d.state, "image.mode.cmyk"), CheckState::Off);
  EXPECT_EQ(menu_check_state(d.state, "image.mode.bits8"), CheckState::On);
  EXPECT_EQ(menu_check_state(d.state, "image.mode.colorTable"), CheckState::None);
  EXPECT_EQ(menu_check_state(d.state, "view.proofColors"), CheckState::Off);
  EXPECT_EQ(menu_check_state(d.state, "select.isolateLayers"), CheckState::Off);
  d.state.image_asset_documents = {doc_of(d.engine).id};
  EXPECT_EQ(menu_check_state(d.state, "file.generate.imageAssets"), CheckState::On);
}

TEST(MenuRows, WorkspaceDefaults) {
  struct Case {
    std::string_view workspace;
    bool history, properties, color, navigator;
  };
  for (const Case& c : {Case{"Painting", false, false, true, false}, Case{"Photography", true, true, false, true},
                        Case{"Graphic and Web", false, true, true, false}}) {
    Panels p;
    p.toolbar = false;
    p.character = true;
    DockTabs tabs{1, 2, 3, 1, 1, 1};
    apply_workspace_defaults(c.workspace, p, tabs);
    EXPECT_EQ(tabs, DockTabs{});
    EXPECT_TRUE(p.layers);
    EXPECT_FALSE(p.character);
    EXPECT_FALSE(p.toolbar) << "kept";
    EXPECT_EQ(std::tuple(p.history, p.properties, p.color, p.navigator),
              std::tuple(c.history, c.properties, c.color, c.navigator))
        << c.workspace;
  }
}

}  // namespace
}  // namespace qv::ui::menu_model_test
