// The installed plug-ins' rows under Filter › Plug-ins and the commands they send: the rows' order,
// labels, enabled flags and separator, and running a plug-in at once, through its parameter dialog, or
// failing for one that is not installed.
#include "ui/shell/plugin_menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "plugin/registry.hpp"
#include "support/doc_fixture.hpp"
#include "plugin/test_modules.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/model.hpp"
#include "ui/menus/plugin_items.hpp"
#include "ui/shell/router.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::plugin_menu_test {
namespace {

using nlohmann::json;
using plugin::test::RegisteredTestPlugin;

// An editor with an empty registry, so that the rows are those of the plug-ins a test registers.
class PluginMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const plugin::PluginRef& p : plugin::list_plugins()) plugin::remove_plugin(p->manifest.id);
    s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
  }
  // A document of one pixel layer, active: what a filter plug-in runs on.
  void add_document() {
    const size_t i = engine::add_document(s->engine, doc::testing::document_with({"a"}));
    s->engine.slots[i].active_layer_id = doc::testing::layer_id(*s->engine.slots[i].document, "a");
    sync_document_views(*s);
  }
  std::vector<MenuItem> items() const { return build_menu_items(menu_state_of(*s), s->engine.preferences); }
  uint64_t revision() const { return s->engine.slots.at(0).revision; }

  std::unique_ptr<AppState> s;
};

// The rows of `rows` that sit under Filter › Plug-ins, in order.
std::vector<const MenuItem*> plugin_submenu(const std::vector<MenuItem>& rows) {
  std::vector<const MenuItem*> out;
  for (const MenuItem& r : rows)
    if (r.path == MenuPath{"Filter", "Plug-ins"}) out.push_back(&r);
  return out;
}

std::vector<std::string> ids_of(const std::vector<const MenuItem*>& rows) {
  std::vector<std::string> out;
  for (const MenuItem* r : rows) out.push_back(r->id);
  return out;
}

const MenuItem* row_of(const std::vector<MenuItem>& rows, std::string_view id) {
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const MenuItem& r) { return r.id == id; });
  return it == rows.end() ? nullptr : &*it;
}

TEST_F(PluginMenu, RowsInIdOrderThenASeparatorAboveInstall) {
  const RegisteredTestPlugin blur("blur", "test.blur"), alpha("alpha", "test.alpha");
  ASSERT_TRUE(blur.loaded && alpha.loaded);
  add_document();
  // Overrides on a row before the plug-in rows, on a plug-in row and on one after them all land.
  s->engine.preferences.shortcuts["file.open"] = "Cmd+Alt+O";
  s->engine.preferences.shortcuts["plugin.filter.test.blur"] = "Cmd+Alt+B";
  s->engine.preferences.shortcuts["help.about"] = "Cmd+Alt+H";

  const std::vector<MenuItem> rows = items();
  const std::vector<const MenuItem*> sub = plugin_submenu(rows);
  ASSERT_GE(sub.size(), 4u);
  EXPECT_EQ(ids_of(std::vector<const MenuItem*>(sub.begin(), sub.begin() + 4)),
            (std::vector<std::string>{"plugin.filter.test.alpha", "plugin.filter.test.blur", "---", "plugin.install"}));
  // A parameter and an ellipsis of its own keeps one; no parameters, none.
  EXPECT_EQ(sub[0]->label, "Alpha\u2026");
  EXPECT_EQ(sub[1]->label, "Blur");
  for (const MenuItem* r : {sub[0], sub[1]}) {
    EXPECT_TRUE(r->enabled) << r->id;
    EXPECT_EQ(r->checked, CheckState::None) << r->id;
    EXPECT_TRUE(command_enabled(menu_state_of(*s), r->id)) << r->id;
  }
  EXPECT_FALSE(sub[2]->enabled);
  EXPECT_EQ(sub[2]->label, "---");
  // The rows are one run: install comes right after the separator in the whole model.
  EXPECT_EQ(&rows[static_cast<size_t>(sub[2] - rows.data()) + 1], sub[3]);
  EXPECT_EQ(sub[1]->shortcut, "Cmd+Alt+B");
  EXPECT_EQ(sub[0]->shortcut, std::nullopt);
  ASSERT_TRUE(row_of(rows, "file.open") && row_of(rows, "help.about"));
  EXPECT_EQ(row_of(rows, "file.open")->shortcut, "Cmd+Alt+O");
  EXPECT_EQ(row_of(rows, "help.about")->shortcut, "Cmd+Alt+H");

  // The open Filter menu, built alone, shows the same rows.
  const std::vector<MenuItem> filter = build_menu_rows(menu_state_of(*s), s->engine.preferences, "Filter");
  EXPECT_EQ(ids_of(plugin_submenu(filter)), ids_of(sub));

  // A plug-in installed since shows at the next build, in its place by id.
  {
    const RegisteredTestPlugin invert("invert", "test.invert");
    ASSERT_TRUE(invert.loaded);
    const std::vector<MenuItem> again = items();
    const std::vector<const MenuItem*> now = plugin_submenu(again);
    ASSERT_GE(now.size(), 5u);
    EXPECT_EQ(now[2]->id, "plugin.filter.test.invert");
    EXPECT_EQ(now[2]->label, "Invert\u2026");
    EXPECT_EQ(now[3]->id, "---");
  }
  EXPECT_EQ(row_of(items(), "plugin.filter.test.invert"), nullptr) << "removed, its row goes";
}

TEST_F(PluginMenu, WithoutPlugInRunEveryRowIsDisabled) {
  const RegisteredTestPlugin blur("blur", "test.blur"), alpha("alpha", "test.alpha");
  ASSERT_TRUE(blur.loaded && alpha.loaded);
  // No document: "plugin.run" has nothing to filter.
  const std::vector<MenuItem> rows = items();
  const std::vector<const MenuItem*> sub = plugin_submenu(rows);
  ASSERT_GE(sub.size(), 4u);
  EXPECT_EQ(sub[3]->id, "plugin.install");
  for (const MenuItem* r : {sub[0], sub[1], sub[2]}) EXPECT_FALSE(r->enabled) << r->id;
  EXPECT_TRUE(sub[3]->enabled);
}

TEST_F(PluginMenu, NoPluginsNoRowsAndNoInstallRowNoRows) {
  const std::vector<MenuItem> rows = items();
  const std::vector<const MenuItem*> sub = plugin_submenu(rows);
  ASSERT_FALSE(sub.empty());
  EXPECT_EQ(sub[0]->id, "plugin.install") << "no separator above it";
  for (const MenuItem* r : sub) EXPECT_FALSE(r->id.starts_with("plugin.filter.")) << r->id;

  // A list without the install row gets nothing, even with plug-ins installed.
  const RegisteredTestPlugin blur("blur", "test.blur");
  ASSERT_TRUE(blur.loaded);
  std::vector<MenuItem> list(2);
  list[0].id = "filter.gaussianBlur";
  list[1].id = "plugin.installs";
  add_plugin_menu_items(menu_state_of(*s), list);
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(PluginMenu, CommandsRunOpenTheirDialogOrFail) {
  const RegisteredTestPlugin blur("blur", "test.blur"), invert("invert", "test.invert");
  ASSERT_TRUE(blur.loaded && invert.loaded);
  add_document();

  // Without parameters to declare, the plug-in runs at once whatever is given.
  for (const json& params : {json::object(), json(), json(5)}) {
    const uint64_t before = revision();
    auto ran = run_plugin_menu_command(*s, "plugin.filter.test.blur", params);
    ASSERT_TRUE(ran && *ran) << params << (ran && !*ran ? ran->error() : "");
    EXPECT_EQ((**ran)["plugin"], "test.blur");
    EXPECT_GT(revision(), before) << params;
  }
  EXPECT_TRUE(s->dialogs.empty());

  // Given parameters, one that declares some runs at once too, under its own id whatever "id" says.
  {
    const uint64_t before = revision();
    auto ran = run_plugin_menu_command(*s, "plugin.filter.test.invert", json{{"amount", 0.25}, {"id", "test.blur"}});
    ASSERT_TRUE(ran && *ran) << (ran && !*ran ? ran->error() : "");
    EXPECT_EQ((**ran)["plugin"], "test.invert");
    EXPECT_GT(revision(), before);
    EXPECT_TRUE(s->dialogs.empty());
  }

  // Without them (an empty object, null, or no object at all), it asks in its dialog first.
  for (const json& params : {json::object(), json(), json("x")}) {
    const uint64_t before = revision();
    auto opened = run_plugin_menu_command(*s, "plugin.filter.test.invert", params);
    ASSERT_TRUE(opened && *opened) << params;
    ASSERT_TRUE((**opened)["dialog"].is_number_unsigned()) << **opened;
    EXPECT_EQ(revision(), before) << "nothing runs before OK";
    const OpenDialog& d = s->dialogs.back();
    EXPECT_EQ(d.id, (**opened)["dialog"].get<uint64_t>());
    EXPECT_EQ(d.kind, DialogKind::Command);
    // Beside its values the dialog notes the document and layer it was opened on, where OK acts.
    json values = d.fields;
    EXPECT_EQ(values["__target"]["document"], engine::active_slot(s->engine)->document->id);
    values.erase("__target");
    EXPECT_EQ(values, (json{{"__command", "plugin.run"},
                              {"__label", "Invert"},
                              {"__filter", true},
                              {"__preview", true},
                              {"__spec", R"({"amount":0..1=1})"},
                              {"amount", 1.0},
                              {"id", "test.invert"}}));
  }
  // OK runs the plug-in with the dialog's fields, its id among them.
  const uint64_t dialog = s->dialogs.back().id;
  s->dialogs.back().fields["amount"] = 0.5;
  const uint64_t before = revision();
  auto confirmed = submit_dialog(*s, dialog);
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_EQ((*confirmed)["plugin"], "test.invert");
  EXPECT_GT(revision(), before);
}

TEST_F(PluginMenu, AnIdNotInstalledFailsAndChangesNothing) {
  add_document();
  const uint64_t before = revision();
  struct Case {
    std::string id;
    std::string error;
  };
  const Case cases[] = {
      {"plugin.filter.test.none", R"(no plug-in "test.none" is installed)"},
      {"plugin.filter.", R"(no plug-in "" is installed)"},
      {"plugin.filter.a\"b\\c", R"(no plug-in "a\"b\\c" is installed)"},
      // Bytes that are no UTF-8 (a client's id) are shown replaced.
      {"plugin.filter.x\xff", "no plug-in \"x\xef\xbf\xbd\" is installed"},
  };
  for (const Case& c : cases) {
    for (const json& params : {json::object(), json{{"amount", 1}}}) {
      auto failed = run_plugin_menu_command(*s, c.id, params);
      ASSERT_TRUE(failed) << c.id;
      ASSERT_FALSE(*failed) << c.id;
      EXPECT_EQ(failed->error(), c.error);
    }
    // The same through the menu-command chain, as a stale row sends it.
    MenuAnswer chained = run_menu_command(*s, c.id, json::object());
    ASSERT_FALSE(chained) << c.id;
    EXPECT_EQ(chained.error(), c.error);
  }
  EXPECT_EQ(revision(), before);
  EXPECT_TRUE(s->dialogs.empty());
}

TEST_F(PluginMenu, RunFailuresComeBackUnchanged) {
  const RegisteredTestPlugin blur("blur", "test.blur"), invert("invert", "test.invert");
  ASSERT_TRUE(blur.loaded && invert.loaded);
  // No document to filter: the engine's own refusal.
  const UiCommandOutcome direct = run_ui_command(*s, "plugin.run", json{{"id", "test.blur"}});
  ASSERT_FALSE(direct);
  auto ran = run_plugin_menu_command(*s, "plugin.filter.test.blur", json::object());
  ASSERT_TRUE(ran && !*ran);
  EXPECT_EQ(ran->error(), direct.error());
  // A parameter the plug-in refuses, likewise.
  add_document();
  const UiCommandOutcome refused = run_ui_command(*s, "plugin.run", json{{"id", "test.invert"}, {"amount", "lots"}});
  ASSERT_FALSE(refused);
  ran = run_plugin_menu_command(*s, "plugin.filter.test.invert", json{{"amount", "lots"}});
  ASSERT_TRUE(ran && !*ran);
  EXPECT_EQ(ran->error(), refused.error());
}

TEST_F(PluginMenu, InstallAsksForTheModuleAndOtherIdsAreDeclined) {
  // Install Plug-in is the menus' asking row: chosen bare, the file browser opens for the module, and
  // no parameter dialog is pushed.
  for (const json& params : {json::object(), json{{"path", "x.wasm"}}})
    EXPECT_FALSE(run_plugin_menu_command(*s, "plugin.install", params)) << params;
  const size_t dialogs = s->dialogs.size();
  MenuAnswer chosen = run_menu_command(*s, "plugin.install", json::object());
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(*chosen, (json{{"dialog", "open"}}));
  ASSERT_TRUE(s->file_dialog);
  EXPECT_EQ(s->file_dialog_command, "plugin.install");
  EXPECT_EQ(s->dialogs.size(), dialogs);
  for (std::string_view id : {"plugin.run", "plugin.list", "plugin.filte", "filter.gaussianBlur", "plugin.installX"})
    EXPECT_FALSE(run_plugin_menu_command(*s, id, json::object())) << id;
}

}  // namespace
}  // namespace qv::ui::plugin_menu_test
