// Every menu row either runs (its command is registered, or the interface carries it out itself) or
// is shown unavailable: no enabled row ends in "unknown command", and none that needs a value from the
// user ends in a "missing" parameter error instead of asking. Rows waiting for their command, and the
// Help pages the build has no address for, are unavailable and say why.
#include <gtest/gtest.h>

#include <set>

#include "ui/editor_fixture.hpp"
#include "engine/dispatch.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/menus/model.hpp"
#include "ui/shell/menu_items.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::menu_walk_test {
namespace {

std::unique_ptr<AppState> bare_editor() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  return s;
}

std::unique_ptr<AppState> document_editor() { return testing::painted_editor(32, 24, {2, 2, 10, 10}); }

TEST(MenuWalk, EveryEnabledRowRunsAndEveryWaitingRowSaysWhy) {
  for (const auto make : {&bare_editor, &document_editor}) {
    const auto shown = make();
    const std::vector<MenuItem> items = build_menu_items(menu_state_of(*shown), shown->engine.preferences);
    size_t ran = 0, waiting = 0;
    for (const MenuItem& item : items) {
      if (item.id == kSeparatorId) continue;
      if (awaits_command(shown->engine, item.id)) {
        ++waiting;
        EXPECT_FALSE(item.enabled) << item.id;
        EXPECT_EQ(item.reason, kAwaitingCommandReason) << item.id;
        continue;
      }
      // A Help page the build has no address for is unavailable and says so.
      if (item.reason == kNoAddressReason) {
        EXPECT_FALSE(item.enabled) << item.id;
        EXPECT_TRUE(item.id.starts_with("help.")) << item.id;
        continue;
      }
      if (!item.enabled || item.id == "file.exit") continue;
      EXPECT_TRUE(item.reason.empty()) << item.id << ": " << item.reason;
      // Each row on a state of its own, as the user would find it.
      const auto s = make();
      const MenuAnswer a = activate_menu_command(*s, item.id, nlohmann::json::object());
      ++ran;
      if (a) continue;
      EXPECT_FALSE(a.error().starts_with("unknown command")) << item.id << ": " << a.error();
      EXPECT_EQ(a.error().find("missing `"), std::string::npos) << item.id << ": " << a.error();
      EXPECT_FALSE(a.error().starts_with("this build has no address")) << item.id;
    }
    EXPECT_GT(ran, 100u);
    // Every row's command is run by the engine or by the interface.
    EXPECT_EQ(waiting, 0u);
  }
}

// The waiting list names rows the menus have, none of them a command the catalogue runs (a command
// that lands lights its row by itself; its id then goes from the list).
TEST(MenuWalk, WaitingRowsAreMenuRowsTheCatalogueLacks) {
  const auto s = document_editor();
  std::set<std::string_view> rows;
  for (auto table : {static_menu_table(), core_menu_table()})
    for (const MenuRecord& r : table) rows.insert(r.id);
  for (std::string_view id : awaiting_command_ids()) {
    EXPECT_TRUE(rows.contains(id)) << id;
    EXPECT_FALSE(engine::find_command_spec(s->engine, id)) << id << " is registered: take it off the list";
    EXPECT_EQ(unavailable_reason(s->engine, id), std::string(kAwaitingCommandReason)) << id;
  }
}

}  // namespace
}  // namespace qv::ui::menu_walk_test
