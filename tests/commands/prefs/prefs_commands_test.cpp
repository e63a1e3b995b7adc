// The preference page commands: every page with its section, title and current value.
#include "commands/prefs/prefs_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "commands/prefs/registrar.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "prefs/prefs_json.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::prefs_commands_test {
namespace {

using namespace engine;
using namespace prefs;

using testing::run;
using testing::start_waiting_job;

using nlohmann::json;

// The pages and their titles, in page order.
const std::vector<std::pair<std::string, std::string>>& page_titles() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid. The order matters, because `CatalogueEntries` compares the command ids with this list
  // position by position. The titles are those in the page result and can differ from the menu
  // labels: `rawDefaults` has "Raw Develop Defaults" here but "Raw Develop…" as its label.
  static const std::vector<std::pair<std::string, std::string>> kTitles = {
      {"general", "General"},
      {"interface", "Interface"},
      {"workspace", "Workspace"},
      {"tools", "Tools"},
      {"historyLog", "History Log"},
      {"fileHandling", "File Handling"},
      {"export", "Export"},
      {"performance", "Performance"},
      {"scratchDisks", "Scratch Disks"},
      {"cursors", "Cursors"},
      {"transparencyAndGamut", "Transparency & Gamut"},
      {"unitsAndRulers", "Units & Rulers"},
      {"guidesGridAndSlices", "Guides, Grid & Slices"},
      {"plugIns", "Plug-ins"},
      {"type", "Type"},
      {"enhancedControls", "Enhanced Controls"},
      {"rawDefaults", "Raw Develop Defaults"},
      {"integrations", "Integrations"},
  };
  return kTitles;
}

TEST(PrefsPagesTest, EveryPageShowsItsSectionTitleAndCurrentValue) {
  Engine e = commands::new_full_engine();
  // Keyed by section name, so `defaults[section]` is the value a page must show on an unchanged
  // engine.
  const json defaults = preferences_to_value(default_preferences());
  for (const auto& [section, title] : page_titles()) {
    const std::string id = "edit.preferences." + section;
    // The caller's parameters are not read: the page comes from the command's own id.
    CommandResult r = run(e, id, json{{"__section", "type"}});
    // The message after `<<` is evaluated when the assertion fails, so `r.error()` is not called
    // on a success.
    ASSERT_TRUE(r) << id << ": " << r.error().text();
    EXPECT_EQ(result_value(r), (json{{"section", section}, {"title", title}, {"value", defaults[section]}}))
        << id;
  }
  EXPECT_EQ(result_value(run(e, "edit.preferences.rawDefaults"))["title"], "Raw Develop Defaults");

  // The current values, not the defaults.
  e.preferences.performance.history_states = 20;
  // The enum value comes back as the text "displayP3", so this also covers its conversion to JSON.
  e.preferences.raw_defaults.color_space = RawColorSpace::DisplayP3;
  EXPECT_EQ(result_value(run(e, "edit.preferences.performance"))["value"]["historyStates"], 20u);
  EXPECT_EQ(result_value(run(e, "edit.preferences.rawDefaults"))["value"]["colorSpace"], "displayP3");
}

TEST(PrefsPagesTest, ShowPreferencesPageReadsItsSectionParameter) {
  Engine e = commands::new_full_engine();
  e.preferences.shortcuts["layer.new"] = "Cmd+J";
  // Taken after the shortcut was added, so despite its name it holds this engine's current values;
  // the other sections are still at their defaults.
  const json defaults = preferences_to_value(e.preferences);
  struct Case {
    json params;
    std::string section;
    std::string title;
    json value;
  };
  // Missing, non-text and null parameters fall back to "general". A text is used exactly as given,
  // so "Performance" does not match `performance`: it keeps its spelling, gets the title "General"
  // and has a null value.
  const Case cases[] = {
      {json::object(), "general", "General", defaults["general"]},
      {json{{"__section", 5}}, "general", "General", defaults["general"]},
      {json(nullptr), "general", "General", defaults["general"]},
      {json{{"__section", "cursors"}}, "cursors", "Cursors", defaults["cursors"]},
      // Members without a page keep their key, take the title "General" and still show their value.
      {json{{"__section", "shortcuts"}}, "shortcuts", "General", json{{"layer.new", "Cmd+J"}}},
      {json{{"__section", "noSuchSection"}}, "noSuchSection", "General", json(nullptr)},
      {json{{"__section", "Performance"}}, "Performance", "General", json(nullptr)},
  };
  // Calls the function directly, because the page commands ignore a `__section` passed by the
  // caller and could not reach these cases.
  for (const Case& c : cases)
    EXPECT_EQ(show_preferences_page(e, c.params),
              (json{{"section", c.section}, {"title", c.title}, {"value", c.value}}))
        << c.params.dump();
  EXPECT_EQ(preferences_page_title("rawDefaults"), "Raw Develop Defaults");
  EXPECT_EQ(preferences_page_title(""), "General");
}

TEST(PrefsPagesTest, CatalogueEntries) {
  std::vector<std::string> ids;
  for (const CommandSpec& s : prefs_command_specs()) ids.push_back(s.id);
  // The value commands come first, then the pages in page order, then the customisation commands.
  ASSERT_EQ(ids.size(), 24u);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3),
            (std::vector<std::string>{"prefs.get", "prefs.set", "prefs.reset"}));
  EXPECT_EQ(std::vector<std::string>(ids.end() - 3, ids.end()),
            (std::vector<std::string>{"edit.keyboardShortcuts", "edit.menus", "edit.toolbar"}));
  // With three ids cut from each end, index `i` in `ids` lines up with index `i` in
  // `page_titles()`.
  ids.erase(ids.begin(), ids.begin() + 3);
  ids.erase(ids.end() - 3, ids.end());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], "edit.preferences." + page_titles()[i].first);

  for (const std::string& id : ids) {
    // Looked up in the full catalogue rather than in `prefs_command_specs()`, so this also shows
    // that the pages were registered.
    const CommandSpec* s = find_command_spec(*commands::full_catalogue(), id);
    // Has to be an ASSERT, since the lines below dereference `s`.
    ASSERT_NE(s, nullptr) << id;
    EXPECT_EQ(s->menu, (std::vector<std::string>{"Edit", "Preferences"})) << id;
    EXPECT_EQ(s->params, "{}") << id;
    EXPECT_FALSE(s->shortcut) << id;
    // Goes with the busy-job test below, where a document-changing command is refused while the
    // pages still run.
    EXPECT_FALSE(s->changes_document) << id;
  }
  EXPECT_EQ(find_command_spec(*commands::full_catalogue(), "edit.preferences.rawDefaults")->label,
            "Raw Develop…");
  EXPECT_EQ(find_command_spec(*commands::full_catalogue(), "edit.preferences.transparencyAndGamut")->label,
            "Transparency & Gamut…");
  EXPECT_EQ(find_command_spec(*commands::full_catalogue(), "edit.preferences.guidesGridAndSlices")->label,
            "Guides, Grid & Slices…");
  EXPECT_EQ(find_command_spec(*commands::full_catalogue(), "edit.preferences.plugIns")->label, "Plug-ins…");

  // "command.list" shows all 18 enabled, with and without a document.
  Engine e = commands::new_full_engine();
  // The first pass has no document open; the second adds one to the same engine and expects the
  // same answer.
  for (int with_document = 0; with_document < 2; ++with_document) {
    if (with_document) add_document(e, testing::document_with({"A"}));
    const json list = result_value(run(e, "command.list"));
    size_t enabled = 0;
    // The list covers the whole catalogue, so the pages are picked out by their id prefix and
    // counted; without the count, a missing page would go unnoticed.
    for (const json& entry : list)
      if (entry["id"].get<std::string>().starts_with("edit.preferences.")) {
        EXPECT_EQ(entry["enabled"], true) << entry["id"];
        EXPECT_TRUE(entry["shortcut"].is_null());
        ++enabled;
      }
    EXPECT_EQ(enabled, 18u);
  }
}

TEST(PrefsPagesTest, RunWhileAJobIsBusyAndChangeNothing) {
  Engine e = commands::new_full_engine();
  add_document(e, testing::document_with({"A", "B"}));
  // Succeeds while no job is running, so the refusal of the same command further down can be put
  // down to the job.
  ASSERT_TRUE(run(e, "layer.new.layer"));
  // Drops the entry of the setup command, so that an empty log at the end speaks for what follows.
  e.command_log.clear();
  // Built by hand and passed to `execute_spec`, so the job body is the test helper
  // `start_waiting_job` and not a catalogue command.
  const CommandSpec job_spec{"edit.contentAwareFill", "Test",       {},  "{}", always_available,
                             start_waiting_job,       std::nullopt, true};
  ASSERT_TRUE(started_job(execute_spec(e, job_spec, json::object(), true)));
  ASSERT_EQ(e.jobs.running_jobs.size(), 1u);
  // A document-changing command is refused now; the pages are not.
  ASSERT_FALSE(run(e, "layer.new.layer"));

  // A separate copy, since the live preferences are compared with it after the pages have run.
  const Preferences before = clone_preferences(e.preferences);
  // A reference into `e.slots`, so the later checks see the live slot. No document may be added or
  // closed while it is in use, or it could dangle.
  const DocumentSlot& slot = e.slots[*e.active_document];
  const DocumentPtr document = slot.document;
  const uint64_t revision = slot.revision;
  const size_t undo_steps = slot.history.undo.size();
  for (const auto& [section, title] : page_titles()) {
    // The unknown parameter `x` must be ignored rather than refused.
    CommandResult r = run(e, "edit.preferences." + section, json{{"x", 1}});
    ASSERT_TRUE(r) << section << ": " << r.error().text();
  }
  EXPECT_EQ(e.preferences, before);
  EXPECT_EQ(slot.document, document);
  EXPECT_EQ(slot.revision, revision);
  EXPECT_EQ(slot.history.undo.size(), undo_steps);
  // Nothing since the clear may be logged: not the job start, not the refused command and not the
  // pages.
  EXPECT_TRUE(e.command_log.empty());
  // The job is still running at this point and is cancelled before the engine goes out of scope.
  cancel_all_jobs(e);
}

}  // namespace
}  // namespace qv::commands::prefs_commands_test
