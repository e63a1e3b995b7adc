// Script events: bindings from the preferences run through the dispatcher when an event fires, with
// their log, the guard against events fired by bound steps, and the "export" event of the export
// commands.
#include "engine/script_events.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::engine::script_events_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::engine_with;
using testing::result_json;
using testing::run;
using testing::slot_of;

// A 512 x 256 document with one opaque pixel layer.
doc::Document one_layer() {
  return testing::document_with({"Layer 1"});
}

// The argument order differs from the struct's: `steps` comes before `script` here, so that a
// binding made of steps alone can leave the script path at its empty default.
prefs::ScriptBinding binding(std::string event, std::string name, json steps, std::string script = "") {
  return {std::move(event), std::move(name), std::move(script), base::JsonValue(std::move(steps))};
}

// Counts the entries of the document's top-level list, so each duplicate that ran shows up as one
// more.
size_t layer_count(const Engine& e) {
  return slot_of(e).document->layers.size();
}

TEST(ScriptEvents, BindingsRunInOrderAndLeaveTheirRecords) {
  test::TempDir dir;
  const std::string script = dir / "dup.txt";
  // A script file holds one command per line, with optional JSON parameters after the id. The "#"
  // line adds no entry, which is why two results are expected for this file below.
  std::ofstream(script) << "# two duplicates\nlayer.duplicate\nlayer.duplicate {}\n";
  Engine e = engine_with(one_layer());
  slot_of(e).active_layer_id = slot_of(e).document->layers[0].id;
  prefs::ScriptEvents& events = e.preferences.script_events;
  // Order matters: the log indexes checked below follow this list with the "openDocument" binding
  // skipped, so "all" is log[1] and "stops" is log[5].
  events.bindings = {binding("export", "one", json::array({"layer.duplicate"})),
                     binding("openDocument", "elsewhere", json::array({"layer.duplicate"})),
                     binding("everything", "all", json(), script),
                     binding("export", "nothing", json()),
                     binding("export", "missing", json(), dir / "gone.txt"),
                     binding("export", "bad steps", json(5)),
                     binding("export", "stops", json::array({"no.such.command", "layer.duplicate"}))};

  EXPECT_EQ(fire_script_event(e, "export"), 0u);  // not enabled
  EXPECT_EQ(layer_count(e), 1u);
  EXPECT_TRUE(e.remembered_settings.script_results.empty());

  events.enabled = true;
  // The return value counts the bindings the event matched, not those that succeeded: seven less
  // "openDocument" is 6, although three of them end in an error.
  EXPECT_EQ(fire_script_event(e, "export"), 6u);
  EXPECT_EQ(layer_count(e), 4u);  // one from "one", two from the script; "stops" stopped first
  const std::vector<json>& log = e.remembered_settings.script_results;
  ASSERT_EQ(log.size(), 6u);
  // A record carries the event that fired, so the one left by the "everything" binding says
  // "export" too.
  for (const json& r : log) EXPECT_EQ(r["event"], "export");
  EXPECT_EQ(log[0]["binding"], "one");
  EXPECT_EQ(log[0]["results"].size(), 1u);
  EXPECT_EQ(log[1]["binding"], "all");
  EXPECT_EQ(log[1]["results"].size(), 2u);
  // Neither steps nor a script is an empty run, not an error.
  EXPECT_EQ(log[2]["results"], json::array());
  // A binding that cannot start, through an unreadable script or steps that are no array, has
  // "error" on its own record. A step that fails has it inside its entry of "results", as log[5]
  // shows.
  ASSERT_TRUE(log[3].contains("error"));
  EXPECT_NE(log[3]["error"].get<std::string>().find("gone.txt"), std::string::npos);
  EXPECT_NE(log[4]["error"].get<std::string>().find("steps must be an array"), std::string::npos);
  ASSERT_EQ(log[5]["results"].size(), 1u);  // the failing step ends the binding
  EXPECT_TRUE(log[5]["results"][0].contains("error"));
  // The guard has to be down again even after failing bindings, since events fired while it is up
  // are ignored.
  EXPECT_FALSE(e.remembered_settings.in_script_event);

  EXPECT_EQ(fire_script_event(e, "closeDocument"), 1u);  // only "everything"
  EXPECT_EQ(e.remembered_settings.script_results.back()["event"], "closeDocument");
  EXPECT_EQ(fire_script_event(e, "print "), 1u);  // names compare byte for byte
}

TEST(ScriptEvents, UnderAClientsPolicyStepsAreJudgedAndScriptFilesAreNotRead) {
  test::TempDir dir;
  const std::string script = dir / "dup.txt";
  std::ofstream(script) << "layer.duplicate\n";
  Engine e = engine_with(one_layer());
  slot_of(e).active_layer_id = slot_of(e).document->layers[0].id;
  e.preferences.script_events.enabled = true;
  e.preferences.script_events.bindings = {
      binding("export", "steps", json::array({"layer.duplicate", json::array({"file.export.quickExport", {{"path", dir / "x.png"}}})})),
      binding("export", "script", json(), script)};
  // A returned text refuses the step and becomes its error; nullopt lets it run. Here the
  // duplicate passes and the export is refused.
  const StepPolicy policy = [](std::string_view id, const json&) -> std::optional<std::string> {
    if (id.starts_with("file.")) return "refused " + std::string(id);
    return std::nullopt;
  };
  {
    // The policy is passed by address, so it has to outlive the scope. The inner braces end the
    // scope before the second firing below.
    const StepPolicyScope scope(&policy);
    EXPECT_EQ(fire_script_event(e, "export"), 2u);
  }
  const std::vector<json>& log = e.remembered_settings.script_results;
  ASSERT_EQ(log.size(), 2u);
  // The duplicate's result is copied from the log itself, so this comparison pins the shape of the
  // entries and the refusal text, not what the duplicate returned.
  EXPECT_EQ(log[0]["results"], (json::array({{{"command", "layer.duplicate"}, {"result", log[0]["results"][0]["result"]}},
                                             {{"command", "file.export.quickExport"}, {"error", "refused file.export.quickExport"}}})));
  EXPECT_EQ(log[1]["error"], "script files of script events do not run for control clients");
  // One layer plus the bound duplicate: the script's own duplicate did not run.
  EXPECT_EQ(layer_count(e), 2u);
  EXPECT_FALSE(fs::exists(dir / "x.png"));
  // Outside the scope the same bindings run with the user's own authority.
  EXPECT_EQ(fire_script_event(e, "export"), 2u);
  EXPECT_TRUE(fs::exists(dir / "x.png"));
  // The second firing adds one layer from the steps and one from the script file, 2 + 2 = 4.
  EXPECT_EQ(layer_count(e), 4u);
}

TEST(ScriptEvents, TheLogKeepsThe32NewestAndBoundStepsFireNothing) {
  test::TempDir dir;
  Engine e = engine_with(one_layer());
  e.preferences.script_events.enabled = true;
  // A bound Quick Export fires "export" itself, inside the binding: ignored, neither run nor logged.
  e.preferences.script_events.bindings = {
      binding("export", "again",
              json::array({json::array({"file.export.quickExport", {{"path", dir / "inner.png"}}})}))};
  for (int i = 0; i < 40; ++i) EXPECT_EQ(fire_script_event(e, "export"), 1u);
  // Forty firings leave forty records, of which the eight oldest are dropped.
  EXPECT_EQ(e.remembered_settings.script_results.size(), 32u);
  EXPECT_TRUE(fs::exists(dir / "inner.png"));
  // Step entries name their command whether the step succeeded or failed, so this holds for either
  // outcome of the last export.
  EXPECT_EQ(e.remembered_settings.script_results.back()["results"][0]["command"], "file.export.quickExport");
}

TEST(ScriptEvents, ExportsFireAfterTheirFileIsWritten) {
  test::TempDir dir;
  Engine e = engine_with(one_layer());
  e.preferences.script_events.enabled = true;
  // An empty step list still leaves one record per event, which makes the log's length a counter
  // of events as long as it stays below the cap of 32.
  e.preferences.script_events.bindings = {binding("export", "log", json::array())};
  const auto fired = [&] { return e.remembered_settings.script_results.size(); };

  // Nothing here calls fire_script_event: the export command raises the event itself. Each
  // successful export takes a new file name, because an existing file is refused without
  // "overwrite".
  ASSERT_TRUE(run(e, "file.export.quickExport", {{"path", dir / "q.png"}}));
  EXPECT_EQ(fired(), 1u);
  EXPECT_FALSE(run(e, "file.export.quickExport"));  // no path: nothing written, nothing fired
  // q.png is a regular file by now, so nothing can be created beneath it. The write fails and the
  // count stays at 1.
  EXPECT_FALSE(run(e, "file.export.quickExport", {{"path", dir / "q.png/below.png"}}));  // under a file
  EXPECT_EQ(fired(), 1u);
  ASSERT_TRUE(run(e, "file.export.saveForWebLegacy", {{"path", dir / "w.gif"}, {"format", "gif"}}));
  EXPECT_EQ(fired(), 2u);
  ASSERT_TRUE(run(e, "file.export.saveForWebLegacy", json::object()));  // an estimate writes nothing
  EXPECT_EQ(fired(), 2u);
  // Changing the preferences fires nothing: the count goes from 2 to 3 over this call and the
  // export after it.
  ASSERT_TRUE(run(e, "file.export.exportPreferences", {{"quickExportFormat", "webp"}}));
  ASSERT_TRUE(run(e, "file.export.quickExport", {{"path", dir / "q.webp"}}));
  EXPECT_EQ(fired(), 3u);
  EXPECT_TRUE(fs::exists(dir / "q.png") && fs::exists(dir / "w.gif") && fs::exists(dir / "q.webp"));
}

}  // namespace
}  // namespace qv::engine::script_events_test
