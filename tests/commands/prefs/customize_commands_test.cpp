// Shortcut overrides with conflict removal and listing, menu marks and the toolbar lists.
#include "commands/prefs/customize_commands.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::customize_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Runs `edit.keyboardShortcuts`, `edit.menus` and `edit.toolbar` on a full engine and checks the
// returned JSON together with what ends up in `e.preferences`. Each test builds its own engine, so
// nothing carries over between tests, but inside a test the order of calls matters because a later
// call starts from the overrides an earlier one left. `value_of` turns a failure into null JSON
// and `error_text` turns a success into an empty string, so neither reads the wrong side of a
// result.
std::string error_text(const CommandResult& r) { return r ? std::string() : r.error().text(); }
json value_of(const CommandResult& r) { return r ? std::get<json>(*r) : json(); }

TEST(KeyboardShortcuts, SetStoresTheCanonicalFormAndClearsConflicts) {
  Engine e = new_full_engine();
  // "Cmd+Shift+N" is the default of at least one other command once the catalogue has it; make sure a
  // holder exists by giving it to a second command first, without conflict removal.
  ASSERT_TRUE(run(e, "edit.keyboardShortcuts", {{"set", {{"edit.copy", "Cmd+Shift+N"}}}, {"removeConflicts", false}}));
  // Taken after the setup call, so the growth checked below comes from the second set alone.
  const uint64_t revision = e.prefs_revision;
  const json v = value_of(run(e, "edit.keyboardShortcuts", {{"set", {{"layer.new.layer", "shift+cmd+n"}}}}));
  EXPECT_GT(e.prefs_revision, revision);
  // "shift+cmd+n" differs from the stored form in case and modifier order; the clash with
  // `edit.copy` is found all the same.
  EXPECT_EQ(e.preferences.shortcuts.at("layer.new.layer"), "Cmd+Shift+N");
  // The earlier holder keeps its key in the map; had the entry been erased, `at` would throw.
  EXPECT_EQ(e.preferences.shortcuts.at("edit.copy"), "");
  EXPECT_EQ(v["conflicts"], json::array());
  for (const json& c : v["commands"]) EXPECT_TRUE(e.preferences.shortcuts.contains(c["id"].get<std::string>()));
}

TEST(KeyboardShortcuts, TwoEntriesWithOneShortcutClearEachOther) {
  Engine e = new_full_engine();
  // "F9" and "f9" are one shortcut, and `removeConflicts` is left out, so removal is the default.
  // Neither entry wins by coming later, yet the command still succeeds.
  ASSERT_TRUE(run(e, "edit.keyboardShortcuts", {{"set", {{"edit.copy", "F9"}, {"edit.paste", "f9"}}}}));
  EXPECT_EQ(e.preferences.shortcuts.at("edit.copy"), "");
  EXPECT_EQ(e.preferences.shortcuts.at("edit.paste"), "");
}

TEST(KeyboardShortcuts, RefusalsKeepTheResetButNoneOfTheSet) {
  Engine e = new_full_engine();
  ASSERT_TRUE(run(e, "edit.keyboardShortcuts", {{"set", {{"edit.copy", "F2"}}}}));
  const struct {
    json params;
    std::string error;
  } cases[] = {
      {{{"set", {{"no.such.command", "F2"}}}}, "unknown command `no.such.command`"},
      {{{"set", {{"edit.copy", "Cmd+"}}}}, "`Cmd+` is not a valid shortcut"},
      {{{"set", {{"edit.copy", 5}}}}, "shortcut for `edit.copy` must be a string"},
      // A reset in a form it does not take clears nothing, and the set after it is not made.
      {{{"reset", "all"}, {"set", {{"edit.copy", "F3"}}}},
       "`reset` must be true, false or a list of command ids"},
      {{{"reset", 1}}, "`reset` must be true, false or a list of command ids"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(run(e, "edit.keyboardShortcuts", c.params)),
              "invalid parameters for `edit.keyboardShortcuts`: " + c.error);
    // "F2" has to survive each refusal, which also lets the cases share one engine.
    EXPECT_EQ(e.preferences.shortcuts.at("edit.copy"), "F2");
  }
  // A well-formed reset takes effect before the set is examined, so it stands although the command
  // fails on `x.y`.
  EXPECT_FALSE(run(e, "edit.keyboardShortcuts", {{"reset", true}, {"set", {{"x.y", "F2"}}}}));
  EXPECT_TRUE(e.preferences.shortcuts.empty());
  ASSERT_TRUE(run(e, "edit.keyboardShortcuts", {{"set", {{"x.y", "F2"}}}, {"allowUnknown", true}}));
  EXPECT_EQ(e.preferences.shortcuts.at("x.y"), "F2");
}

TEST(KeyboardShortcuts, ListingAndFilter) {
  Engine e = new_full_engine();
  ASSERT_TRUE(run(e, "edit.keyboardShortcuts", {{"set", {{"edit.copy", "F7"}}}}));
  // Null removes the override altogether, unlike conflict removal, which leaves the key behind.
  ASSERT_TRUE(run(e, "edit.keyboardShortcuts", {{"set", {{"edit.copy", nullptr}}}}));
  EXPECT_FALSE(e.preferences.shortcuts.contains("edit.copy"));
  EXPECT_EQ(value_of(run(e, "edit.keyboardShortcuts"))["commands"], json::array());

  // With no overrides left the unfiltered list is empty, but a filter still finds commands. Its
  // case is ignored.
  const json zoom = value_of(run(e, "edit.keyboardShortcuts", {{"filter", "ZOOM"}}));
  size_t holds = 0;
  for (const json& c : zoom["commands"]) {
    const std::string text = c["id"].get<std::string>() + c["label"].get<std::string>();
    EXPECT_NE(base::ascii_lower(text).find("zoom"), std::string::npos);
    // `hold` may be absent and then counts as false; a true adds 1 to the sum.
    holds += c.value("hold", false);
  }
  EXPECT_EQ(holds, 2u);
  // Relies on list order: the last match must come from the Tools > Temporary menu.
  const json hand = zoom["commands"].back();
  EXPECT_EQ(hand["menu"], (json{"Tools", "Temporary"}));
}

TEST(Menus, HideShowColourAndReset) {
  Engine e = new_full_engine();
  // The repeated id is stored once and the number 3 is dropped without an error.
  json v = value_of(run(e, "edit.menus", {{"hide", {"layer.new", "layer.new", 3}}, {"color", {{"a.b", "red"}}}}));
  EXPECT_EQ(v, (json{{"colors", {{"a.b", "red"}}}, {"hidden", {"layer.new"}}}));
  // `show` wins over `hide` for the same id in one call, and a colour that is not a string removes
  // the mark.
  v = value_of(run(e, "edit.menus", {{"hide", {"a.b"}}, {"show", {"a.b"}}, {"color", {{"a.b", 3}}}}));
  EXPECT_EQ(v, (json{{"colors", json::object()}, {"hidden", {"layer.new"}}}));
  // Colour names are case-sensitive, and the refusal also discards the `hide` of the same call.
  EXPECT_EQ(error_text(run(e, "edit.menus", {{"hide", {"x"}}, {"color", {{"layer.new", "Red"}}}})),
            "invalid parameters for `edit.menus`: unknown colour `Red` (none|red|orange|yellow|green|blue|violet|gray)");
  EXPECT_EQ(e.preferences.menus.hidden, std::vector<std::string>{"layer.new"});
  // The reset runs first, so "a.b" from this call is kept while "layer.new" goes.
  v = value_of(run(e, "edit.menus", {{"reset", true}, {"hide", {"a.b"}}}));
  EXPECT_EQ(v, (json{{"colors", json::object()}, {"hidden", {"a.b"}}}));
}

TEST(Toolbar, ListsReplace) {
  Engine e = new_full_engine();
  ASSERT_TRUE(run(e, "edit.toolbar", {{"hidden", {"y"}}, {"order", {"a", "b"}}}));
  // "y" is gone because lists are replaced, not merged; the empty array really empties `order`,
  // and the number is skipped.
  const json v = value_of(run(e, "edit.toolbar", {{"hidden", {"x", 1}}, {"order", json::array()}}));
  EXPECT_EQ(v, (json{{"hidden", {"x"}}, {"order", json::array()}}));
}

}  // namespace
}  // namespace qv::commands::customize_commands_test
