// The automation commands through the dispatcher: Script browse, the Script Events Manager with the
// events the dispatcher fires itself, Create and Run Droplet with the shell shim, and Statistics, over
// files in a temporary folder written with our own writers.
#include "commands/automate/automate_cmds.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "doc/tree.hpp"
#include "edit/layers/align.hpp"
#include "engine/script_events.hpp"
#include "support/engine_fixture.hpp"
#include "support/image_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::automate_commands_test {
namespace {

namespace fs = std::filesystem;
using namespace engine;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// Empty on success, so a search for an expected message fails when the command was not refused.
std::string error_text(const CommandResult& r) { return r ? std::string() : r.error().text(); }

size_t layer_count(const Engine& e) { return slot_of(e).document->layers.size(); }

// Both steps go through the dispatcher, so the document is built as a user would build it. EXPECT
// is used because ASSERT cannot stand in a function that returns a value.
Engine engine_with_layer() {
  Engine e = new_full_engine();
  EXPECT_TRUE(run(e, "file.new", json{{"width", 8}, {"height", 8}}));
  EXPECT_TRUE(run(e, "layer.new.layer", json::object()));
  return e;
}

// A file that cannot be opened reads as empty text, which the JSON parser then rejects in the
// tests that parse it.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AutomateCatalogue, RowsRunWithoutADocumentAndRunDropletIsInNoMenu) {
  Engine e = new_full_engine();
  // An empty menu path means that the command is in no menu and is reached by its id alone.
  const std::pair<const char*, std::vector<std::string>> rows[] = {
      {"file.automate.contactSheetII", {"File", "Automate"}},
      {"file.automate.createDroplet", {"File", "Automate"}},
      {"file.automate.runDroplet", {}},
      {"file.scripts.statistics", {"File", "Scripts"}},
      {"file.scripts.browse", {"File", "Scripts"}},
      {"file.scripts.scriptEventsManager", {"File", "Scripts"}},
  };
  for (const auto& row : rows) {
    const CommandSpec* spec = find_command_spec(e, row.first);
    // Stops the test here, as the next lines follow the pointer.
    ASSERT_NE(spec, nullptr) << row.first;
    EXPECT_EQ(spec->menu, row.second) << row.first;
    // The availability check returns a reason when a command cannot run. This engine has no
    // document open, so an empty answer shows that none is needed.
    EXPECT_FALSE(spec->available(e)) << row.first;
  }
  EXPECT_EQ(find_command_spec(e, "file.automate.createDroplet")->label, "Create Droplet\u2026");
  EXPECT_EQ(find_command_spec(e, "file.automate.runDroplet")->label, "Run Droplet");
}

TEST(ScriptBrowse, ReadsEveryFormAndRefusesBeforeAnythingRuns) {
  test::TempDir dir;
  const std::string script = dir / "two.txt";
  // Lines that are blank or start with # or // are skipped, and the parameters after a command id
  // may be left out, so this script has two steps.
  std::ofstream(script) << "# c\n\nlayer.new.layer {}\n// x\nlayer.duplicate\n";
  const std::string bad = dir / "bad.txt";
  std::ofstream(bad) << "# c\n\nlayer.new.layer {\"name\": \n";
  const std::string invalid_utf8 = dir / "latin1.txt";
  // E9 alone is not valid UTF-8. The script is still expected to run its one step.
  std::ofstream(invalid_utf8) << "layer.new.layer {\"name\": \"caf\xE9\"}\n";

  struct Case {
    json params;
    std::string error;  // empty: runs
    // Also the number of layers the run adds: each step in the rows that succeed makes one layer,
    // by a new layer or by a duplicate.
    size_t steps;
  };
  // A "path" that is text comes before "script", and one that is not text is passed over. The row
  // with no.such.command in the middle shows that every id is looked up before the first step
  // runs.
  const Case cases[] = {
      {json::object(), R"(give "path" (a script file), "script" (its text) or "steps")", 0},
      {json{{"path", 5}}, R"(give "path" (a script file), "script" (its text) or "steps")", 0},
      {json{{"path", script}, {"script", "no.such"}}, "", 2},  // the file wins over the text
      {json{{"path", 5}, {"script", "layer.new.layer"}}, "", 1},
      {json{{"path", bad}}, "line 3: ", 0},
      {json{{"path", dir / "gone.txt"}}, "gone.txt", 0},
      {json{{"script", "layer.new.layer\nno.such.command\nlayer.new.layer"}}, "unknown command `no.such.command` in the script", 0},
      {json{{"steps", "layer.new.layer"}}, "steps must be an array", 0},
      {json{{"steps", json::array()}}, "", 0},
      {json{{"path", invalid_utf8}}, "", 1},
      {json{{"script", "layer.new.layer\u00A0{\"name\": \"nbsp\"}"}}, "", 1},  // a no-break space splits
  };
  for (const Case& c : cases) {
    // A fresh engine for each row, so the layers added by one case do not count in the next.
    Engine e = engine_with_layer();
    const size_t before = layer_count(e);
    CommandResult r = run(e, "file.scripts.browse", c.params);
    if (!c.error.empty()) {
      EXPECT_NE(error_text(r).find(c.error), std::string::npos) << c.params.dump() << " → " << error_text(r);
      // Holds for scripts whose first step is valid too: a refusal leaves no part of the script
      // applied.
      EXPECT_EQ(layer_count(e), before) << c.params.dump();
      continue;
    }
    ASSERT_TRUE(r) << c.params.dump() << " → " << error_text(r);
    EXPECT_EQ(result_json(r)["steps"], c.steps) << c.params.dump();
    EXPECT_EQ(result_json(r)["ok"], true) << c.params.dump();
    EXPECT_EQ(layer_count(e), before + c.steps) << c.params.dump();
  }
}

TEST(ScriptBrowse, AFailingStepEndsTheRunAndTheEarlierStepsStay) {
  Engine e = engine_with_layer();
  const size_t before = layer_count(e);
  // A step is either a bare command id or a pair of id and parameters. No layer has the id 99999,
  // so the second step fails when it runs, although its command is known.
  CommandResult r = run(e, "file.scripts.browse",
                        json{{"steps", json::array({"layer.new.layer", json::array({"layer.delete", {{"layer", 99999}}}),
                                                    "layer.new.layer"})}});
  // A step that fails while running does not fail the command; the failure is reported in "ok" and
  // in that step's result.
  ASSERT_TRUE(r) << error_text(r);
  const json& out = result_json(r);
  // "steps" counts the whole script, while "results" stops at the step that failed, hence 3
  // against 2.
  EXPECT_EQ(out["steps"], 3);
  EXPECT_EQ(out["ok"], false);
  ASSERT_EQ(out["results"].size(), 2u);
  EXPECT_TRUE(out["results"][1].contains("error"));
  // The first step's layer is kept and the third step is not run, so the count rises by one and
  // not by two.
  EXPECT_EQ(layer_count(e), before + 1);
}

TEST(ScriptEventsManager, EditsApplyInOrderAndCommitOnlyWholeChanges) {
  Engine e = new_full_engine();
  // The counter rises when the preferences change, so the checks below can tell a real edit from a
  // call that just reads.
  const uint64_t revision = e.prefs_revision;
  // Without parameters the command reports the present state and changes nothing.
  CommandResult r = run(e, "file.scripts.scriptEventsManager", json::object());
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["enabled"], false);
  EXPECT_EQ(result_json(r)["events"].size(), 8u);
  EXPECT_EQ(result_json(r)["events"][5], (json{{"id", "print"}, {"label", "Print Document"}}));
  EXPECT_EQ(e.prefs_revision, revision);

  r = run(e, "file.scripts.scriptEventsManager", json{{"add", {{"event", "saveDocument"}, {"script", "C:/scripts/tidy.json"}}}});
  ASSERT_TRUE(r) << error_text(r);
  // The name comes from the last part of the script's path. The file does not have to exist when
  // it is bound.
  EXPECT_EQ(result_json(r)["bindings"][0],
            (json{{"event", "saveDocument"}, {"script", "C:/scripts/tidy.json"}, {"steps", nullptr}, {"name", "tidy.json"}}));
  // Adding a binding also switches the events on, although the call did not ask for it.
  EXPECT_EQ(result_json(r)["enabled"], true);
  // The new binding and the switch are committed together, so the counter rises by one and not by
  // two.
  EXPECT_EQ(e.prefs_revision, revision + 1);

  // Switched off so that the next add, with "enable" false, can show that it leaves the events
  // off.
  ASSERT_TRUE(run(e, "file.scripts.scriptEventsManager", json{{"enabled", false}}));
  r = run(e, "file.scripts.scriptEventsManager",
          json{{"add", {{"event", "print"}, {"steps", json::array()}, {"enable", false}}}});
  ASSERT_TRUE(r) << error_text(r);
  // Steps given without a name are called "Action", as there is no file to take a name from.
  EXPECT_EQ(result_json(r)["bindings"][1]["name"], "Action");
  EXPECT_EQ(result_json(r)["enabled"], false);
  // "event" and "script" at the top level are a short form of "add". The events are on again
  // afterwards, which the calls below rely on when they find nothing to change.
  ASSERT_TRUE(run(e, "file.scripts.scriptEventsManager", json{{"event", "openDocument"}, {"script", "/s/x.json"}}));
  ASSERT_EQ(e.preferences.script_events.bindings.size(), 3u);
  EXPECT_EQ(e.preferences.script_events.bindings[2].name, "x.json");

  // Nothing to change: the counter stays.
  const uint64_t settled = e.prefs_revision;
  ASSERT_TRUE(run(e, "file.scripts.scriptEventsManager", json{{"enabled", true}}));
  // A negative "remove" and an empty "script" in the short form count as not given, so the call
  // succeeds without an edit.
  ASSERT_TRUE(run(e, "file.scripts.scriptEventsManager", json{{"enabled", true}, {"remove", -1}, {"event", "print"}, {"script", ""}}));
  EXPECT_EQ(e.prefs_revision, settled);

  // A copy, compared after each refusal to show that no part of a refused call was kept.
  const prefs::ScriptEvents kept = e.preferences.script_events;
  struct Refusal {
    json params;
    std::string message;
  };
  // Edits are tried in order on a state that is committed at the end. In the first row "removeAll"
  // empties the list, "remove" 0 then finds nothing, and the three bindings must still be there.
  // Index 3 is one past the last, and 1e300 is held to the largest 64-bit integer.
  const Refusal refusals[] = {
      {json{{"removeAll", true}, {"remove", 0}}, "no binding 0"},
      {json{{"remove", 3}}, "no binding 3"},
      {json{{"remove", 1e300}}, "no binding 9223372036854775807"},
      {json{{"add", nullptr}}, R"(add needs "event")"},
      {json{{"add", {{"event", "save"}, {"script", "a"}}}},
       "unknown event `save` (startApplication|newDocument|openDocument|saveDocument|closeDocument|print|export|everything)"},
      {json{{"add", {{"event", "print"}}}}, R"(add needs "script" (a file) or "steps" (an action))"},
      {json{{"add", {{"event", "print"}, {"steps", json::array({"no.such"})}}}}, "unknown command `no.such` in the script"},
      {json{{"add", {{"event", "print"}, {"steps", 5}}}}, "steps must be an array"},
  };
  for (const Refusal& c : refusals) {
    CommandResult refused = run(e, "file.scripts.scriptEventsManager", c.params);
    EXPECT_NE(error_text(refused).find(c.message), std::string::npos) << c.params.dump() << " → " << error_text(refused);
    EXPECT_EQ(e.preferences.script_events, kept) << c.params.dump();
  }

  // 1.5 rounds to index 2.
  ASSERT_TRUE(run(e, "file.scripts.scriptEventsManager", json{{"remove", 1.5}}));
  // The three bindings were saveDocument, print and openDocument. Removing index 2 takes the last,
  // so print is still at index 1.
  ASSERT_EQ(e.preferences.script_events.bindings.size(), 2u);
  EXPECT_EQ(e.preferences.script_events.bindings[1].event, "print");
}

TEST(ScriptEventsManager, NewAndCloseFireFromTheDispatcherAndBoundStepsFireNothing) {
  Engine e = new_full_engine();
  // The bound step causes the very event it is bound to. If bound steps fired events, this would
  // go on without end.
  ASSERT_TRUE(run(e, "file.scripts.scriptEventsManager",
                  json{{"add", {{"event", "newDocument"}, {"steps", json::array({"file.new"})}, {"name", "again"}}}}));
  // An action with no steps is allowed and still leaves an entry in the log, which is what the
  // test needs from it.
  ASSERT_TRUE(run(e, "file.scripts.scriptEventsManager",
                  json{{"add", {{"event", "closeDocument"}, {"steps", json::array()}, {"name", "closed"}}}}));
  ASSERT_TRUE(run(e, "file.new", json{{"width", 4}, {"height", 4}}));
  // The bound "file.new" made a second document; the event it caused did not run again.
  EXPECT_EQ(e.slots.size(), 2u);
  // A reference, so entries written by later commands show up in it without another read.
  const std::vector<json>& log = e.remembered_settings.script_results;
  // Two documents were made but one entry was written, because the bound "file.new" fired nothing.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["event"], "newDocument");
  EXPECT_EQ(log[0]["binding"], "again");
  ASSERT_TRUE(run(e, "file.close", json::object()));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["event"], "closeDocument");
  // A refused command fires nothing.
  EXPECT_FALSE(run(e, "file.new", json{{"width", -1}}));
  // The count is still two: the event belongs to a command that succeeded, not to the attempt.
  EXPECT_EQ(log.size(), 2u);
}

TEST(Droplets, CreateWritesTheActionAndAShimThatNeverRunsItsPath) {
  test::TempDir dir;
  // A folder whose name would run a command inside double quotes.
  const std::string folder = dir / "d$(touch pwned)`touch pwned2`'q";
  // The name holds both forms of command substitution and a single quote, so neither kind of plain
  // quoting in the shim would carry it through unchanged.
  fs::create_directories(folder);
  Engine e = new_full_engine();
  CommandResult r = run(e, "file.automate.createDroplet",
                        json{{"path", folder + "/OUT"},
                             {"steps", json::array({"layer.flattenImage", json::array({"layer.new.layer", {{"name", "x"}}})})},
                             {"quality", "high"},
                             {"suffix", "_s"},
                             {"shim", true}});
  ASSERT_TRUE(r) << error_text(r);
  const json& out = result_json(r);
  // The path had no extension, so ".qvdroplet" is added, and the droplet's name is the file name
  // without it.
  EXPECT_EQ(out["path"], folder + "/OUT.qvdroplet");
  EXPECT_EQ(out["steps"], 2);
  const json written = json::parse(read_text(folder + "/OUT.qvdroplet"));
  EXPECT_EQ(written["quorvaneDroplet"], 1);
  EXPECT_EQ(written["name"], "OUT");
  // Steps are stored in one form: a bare id becomes a pair of the id and empty parameters.
  EXPECT_EQ(written["action"]["steps"],
            json::parse(R"([["layer.flattenImage", {}], ["layer.new.layer", {"name": "x"}]])"));
  // Options that were not given are not written, and "path", "steps" and "shim" do not count as
  // options.
  EXPECT_EQ(written["options"], (json{{"quality", "high"}, {"suffix", "_s"}}));

  const std::string shim = out["shim"].get<std::string>();
  EXPECT_EQ(fs::path(shim).filename(), "OUT.command");
  struct stat st {};
  ASSERT_EQ(::stat(shim.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. The shim has to be executable to
  // be started directly, as the later tests do.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The shim run with a stand-in runner that echoes its arguments: the path arrives whole, nothing ran.
  const std::string echo_out = dir / "args.txt";
  // The shim's path goes in through an environment variable, because the shell does not parse the
  // value of a quoted variable again. The cd makes a stray touch land in the temporary folder,
  // where the last two checks look for it.
  const std::string command = "cd '" + dir.path.string() + "' && QUORVANE_CLI=echo sh " + "\"$SHIM\" a.png > '" + echo_out + "'";
  ::setenv("SHIM", shim.c_str(), 1);
  ASSERT_EQ(std::system(command.c_str()), 0);
  ::unsetenv("SHIM");
  // The canonical path is expected because the temporary folder may itself be reached through a
  // link. The shim passes the word "droplet", the droplet's path and then its own arguments.
  EXPECT_EQ(read_text(echo_out), "droplet " + fs::canonical(folder + "/OUT.qvdroplet").string() + " a.png\n");
  // One check for each form of substitution in the folder's name, $( ) and backticks.
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned2"));
}

TEST(Droplets, CreateRefusesBeforeWritingAnything) {
  test::TempDir dir;
  struct Case {
    json params;
    std::string message;
  };
  // An empty "path" counts as missing and is reported ahead of the bad "steps". A "shim" given as
  // text is refused and not read as true.
  const Case cases[] = {
      {json{{"steps", json::array()}}, R"(missing "path" (where to save the droplet))"},
      {json{{"path", ""}, {"steps", 5}}, R"(missing "path" (where to save the droplet))"},
      {json{{"path", dir / "a"}}, R"(missing "steps" (the action to run))"},
      {json{{"path", dir / "a"}, {"steps", json::array({"no.such"})}}, "unknown command `no.such` in the script"},
      {json{{"path", dir / "a"}, {"steps", json::object()}}, "steps must be an array"},
      {json{{"path", dir / "a"}, {"steps", json::array()}, {"shim", "true"}}, "`shim` must be true or false"},
  };
  Engine e = new_full_engine();
  for (const Case& c : cases)
    EXPECT_NE(error_text(run(e, "file.automate.createDroplet", c.params)).find(c.message), std::string::npos)
        << c.params.dump();
  // Checked after every row, so the last one counts too, where the path and the steps are good and
  // just the shim is wrong.
  EXPECT_TRUE(fs::is_empty(dir.path));

  // Names and paths: "action" stands in for "steps"; other extensions get ".qvdroplet".
  CommandResult r = run(e, "file.automate.createDroplet",
                        json{{"path", dir / "b.QVDROPLET"}, {"action", json::array()}});
  ASSERT_TRUE(r) << error_text(r);
  // The extension is compared with case, so ".QVDROPLET" does not count and a second one is added.
  EXPECT_EQ(result_json(r)["path"], dir / "b.QVDROPLET.qvdroplet");
  // The key is there but null when no shim was asked for.
  EXPECT_EQ(result_json(r)["shim"], nullptr);
  EXPECT_EQ(result_json(r)["steps"], 0);
  r = run(e, "file.automate.createDroplet", json{{"path", dir / "c.qvdroplet.json"}, {"steps", json::array()}});
  ASSERT_TRUE(r) << error_text(r);
  // A path ending in ".qvdroplet.json" is kept as given, and the name loses just its last
  // extension.
  EXPECT_EQ(json::parse(read_text(dir / "c.qvdroplet.json"))["name"], "c.qvdroplet");
}

TEST(Droplets, RunTakesFoldersAndFilesThroughTheBatchCommand) {
  test::TempDir dir;
  const std::string in = dir / "in";
  test::write_picture(in + "/a.png", 4, 4);
  test::write_picture(in + "/b.png", 4, 4, {0, 0, 1, 1});
  Engine e = new_full_engine();
  ASSERT_TRUE(run(e, "file.automate.createDroplet",
                  json{{"path", dir / "flat"}, {"steps", json::array({"layer.flattenImage"})}}));
  // "input" may be a single folder, whose pictures are all taken.
  CommandResult r = run(e, "file.automate.runDroplet", json{{"droplet", dir / "flat.qvdroplet"}, {"input", in}});
  ASSERT_TRUE(r) << error_text(r);
  const json& out = result_json(r);
  // With no "output", the results go to "droplet-output" beside the first input file, here inside
  // the input folder.
  EXPECT_EQ(out["output"], in + "/droplet-output");
  EXPECT_EQ(out["files"].size(), 2u) << out.dump();
  EXPECT_TRUE(fs::exists(in + "/droplet-output/a.png"));
  EXPECT_TRUE(fs::exists(in + "/droplet-output/b.png"));
  // A file that does not exist is passed on and the batch reports it; "output" that is not text means
  // the default folder. a.png's result is there from the first run: it is replaced only when asked.
  json again{{"path", dir / "flat.qvdroplet"}, {"files", json::array({in + "/a.png", 7, dir / "gone.png"})}, {"output", 3}};
  r = run(e, "file.automate.runDroplet", again);
  // The existing result is found before any picture is processed, and the entry 7, not being text,
  // is passed over.
  ASSERT_FALSE(r);
  EXPECT_NE(error_text(r).find("would replace 1 existing file: " + in + "/droplet-output/a.png"), std::string::npos)
      << error_text(r);
  again["overwrite"] = true;
  r = run(e, "file.automate.runDroplet", again);
  ASSERT_TRUE(r) << error_text(r);
  // Three entries were given: a.png is processed, gone.png becomes an error and 7 appears in
  // neither list. One bad file does not fail the whole command.
  EXPECT_EQ(result_json(r)["files"].size(), 1u);
  EXPECT_EQ(result_json(r)["errors"].size(), 1u);

  // This file has an action but not the marker key that names it a droplet.
  std::ofstream(dir / "preset.json") << R"({"action": {"steps": []}})";
  // Marked as a droplet, but its action is a bare array where an object with "steps" is expected.
  std::ofstream(dir / "bare.qvdroplet") << R"({"quorvaneDroplet": 1, "action": []})";
  // Cut off in the middle, so the message is the file's path followed by whatever the JSON parser
  // reports.
  std::ofstream(dir / "broken.qvdroplet") << R"({"quorvaneDroplet": 1,)";
  struct Case {
    json params;
    std::string message;
  };
  // A missing "input" and an "input" with no usable entry are told apart: the first is a missing
  // parameter, the second gives "no input images".
  const Case cases[] = {
      {json{{"droplet", 4}}, R"(missing "droplet")"},
      {json{{"droplet", dir / "preset.json"}, {"input", in}}, dir / "preset.json" + std::string(" is not a VESKA droplet")},
      {json{{"droplet", dir / "bare.qvdroplet"}, {"input", in}}, "droplet has no action"},
      {json{{"droplet", dir / "broken.qvdroplet"}, {"input", in}}, dir / "broken.qvdroplet" + std::string(": ")},
      {json{{"droplet", dir / "flat.qvdroplet"}}, R"(missing "input" (files or folders))"},
      {json{{"droplet", dir / "flat.qvdroplet"}, {"input", json::array({1, 2})}}, "no input images"},
  };
  for (const Case& c : cases)
    EXPECT_NE(error_text(run(e, "file.automate.runDroplet", c.params)).find(c.message), std::string::npos)
        << c.params.dump() << " → " << error_text(run(e, "file.automate.runDroplet", c.params));
}

TEST(Droplets, TheShimRunsTheActionThroughTheCommandLineRunner) {
  test::TempDir dir;
  test::write_picture(dir / "drop/a.png", 4, 4);
  Engine e = new_full_engine();
  CommandResult r = run(e, "file.automate.createDroplet",
                        json{{"path", dir / "act"}, {"steps", json::array({"layer.flattenImage"})}, {"shim", true}});
  ASSERT_TRUE(r) << error_text(r);
  ::setenv("SHIM", result_json(r)["shim"].get<std::string>().c_str(), 1);
  // QV_CLI_PATH comes from the build and names the real runner, which the shim finds through
  // QUORVANE_CLI. The runner's standard output is kept in a file, so the result can be read as
  // JSON.
  const std::string command = std::string("QUORVANE_CLI='") + QV_CLI_PATH + "' \"$SHIM\" '" + (dir / "drop") + "' > '" +
                              (dir / "out.json") + "'";
  const int status = std::system(command.c_str());
  ::unsetenv("SHIM");
  // std::system returns a wait status, not an exit code, so it has to be taken apart before it is
  // compared. The output is printed on failure.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(dir / "out.json");
  EXPECT_TRUE(fs::exists(dir / "drop/droplet-output/a.png"));
  EXPECT_EQ(json::parse(read_text(dir / "out.json"))["files"].size(), 1u);
}

// A droplet made once runs on the next batch of the same files: with its "override" choice it replaces
// what its last run wrote, without it the second run is refused and keeps the first results, and the
// command line's --overwrite (through the shim) replaces them for that run.
TEST(Droplets, ADropletRunsAgainOnTheSameFilesAsItsOverrideChoiceSays) {
  test::TempDir dir;
  test::write_picture(dir / "drop/a.png", 4, 4);
  Engine e = new_full_engine();
  const auto at = [&](const std::string& name) { return (dir.path / name).string(); };
  // A choice that is neither true nor false is refused, and the next check shows that no droplet
  // was written.
  EXPECT_NE(error_text(run(e, "file.automate.createDroplet",
                           json{{"path", dir / "odd"}, {"steps", json::array()}, {"override", "yes"}}))
                .find(R"("override" must be true or false)"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "odd.qvdroplet"));
  // Gives the exit code, or -1 if the shell did not end normally. The options are left unquoted so
  // that they may be empty or hold a flag; standard error is kept apart, as refusals are looked
  // for there.
  const auto shim_run = [&](const std::string& shim, const std::string& options) {
    ::setenv("SHIM", shim.c_str(), 1);
    const std::string command = std::string("QUORVANE_CLI='") + QV_CLI_PATH + "' \"$SHIM\" " + options +
                                " '" + (dir / "drop") + "' > '" + (dir / "out.json") + "' 2> '" +
                                (dir / "err.txt") + "'";
    const int status = std::system(command.c_str());
    ::unsetenv("SHIM");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Each choice gets its own droplet and output folder, so the results of one pass cannot stand in
  // the way of the other.
  for (const bool choice : {true, false}) {
    SCOPED_TRACE(choice ? "override" : "no override");
    const std::string name = choice ? "again" : "once";
    CommandResult made = run(e, "file.automate.createDroplet",
                             json{{"path", at(name)},
                                  {"steps", json::array({"layer.flattenImage"})},
                                  {"output", at(name + "-out")},
                                  {"override", choice},
                                  {"shim", true}});
    ASSERT_TRUE(made) << error_text(made);
    // The choice travels inside the droplet file, so it holds for any later run, through the shim
    // or the command.
    EXPECT_EQ(json::parse(read_text(at(name + ".qvdroplet")))["options"]["override"], choice);
    const std::string shim = result_json(made)["shim"].get<std::string>();
    const std::string result = at(name + "-out/a.png");
    ASSERT_EQ(shim_run(shim, ""), 0) << read_text(dir / "err.txt");
    ASSERT_TRUE(fs::exists(result));
    // A mark in the first result shows whether the second run wrote over it.
    std::ofstream(result, std::ios::app) << "first";
    // Reads the file again on each call. A result that has been written anew no longer ends with
    // the mark.
    const auto marked = [&] { return read_text(result).ends_with("first"); };
    const int second = shim_run(shim, "");
    if (choice) {
      EXPECT_EQ(second, 0) << read_text(dir / "err.txt");
      EXPECT_FALSE(marked()) << "the second run replaced the first result";
    } else {
      // A refused run ends with exit code 1, which differs from the 2 that the runner gives for an
      // option it does not know.
      EXPECT_EQ(second, 1);
      EXPECT_NE(read_text(dir / "err.txt").find("would replace 1 existing file"), std::string::npos)
          << read_text(dir / "err.txt");
      EXPECT_TRUE(marked()) << "the first result is kept";
      // The command line's word and the run's own parameter both replace it.
      EXPECT_EQ(shim_run(shim, "--overwrite"), 0) << read_text(dir / "err.txt");
      EXPECT_FALSE(marked());
      // The run with --overwrite removed the mark, so it is set again before the command's own
      // parameter is tried.
      std::ofstream(result, std::ios::app) << "first";
      ASSERT_TRUE(
          run(e, "file.automate.runDroplet",
              json{{"droplet", at(name + ".qvdroplet")}, {"input", dir / "drop"}, {"overwrite", true}}));
      EXPECT_FALSE(marked());
    }
  }
  // The command line refuses what it does not know, and reads what follows "--" as files.
  EXPECT_EQ(std::system((std::string("'") + QV_CLI_PATH + "' droplet --force x 2>/dev/null").c_str()) >> 8,
            2);
  // The result of this droplet is already there from the loop, and the run goes through because
  // the droplet was made with "override" true.
  EXPECT_EQ(std::system((std::string("'") + QV_CLI_PATH + "' droplet '" + (dir / "again.qvdroplet") +
                         "' -- '" + (dir / "drop") + "' > /dev/null")
                            .c_str()),
            0);
}

TEST(Droplets, DefaultOutputSitsBesideTheFirstFile) {
  // The first file alone decides, wherever the others lie. A file named without a folder, like an
  // empty list, gives a folder relative to the working directory.
  EXPECT_EQ(droplet_output_folder({"/x/y/z.png", "/q/r.png"}), "/x/y/droplet-output");
  EXPECT_EQ(droplet_output_folder({"a/b.png"}), "a/droplet-output");
  EXPECT_EQ(droplet_output_folder({"z.png"}), "droplet-output");
  EXPECT_EQ(droplet_output_folder({}), "droplet-output");
  // A folder whose name is not UTF-8 is still the folder the input lies in.
  EXPECT_EQ(droplet_output_folder({"d\xff/z.png"}), "d\xff/droplet-output");
}

TEST(Statistics, StacksTheImagesIntoOneSmartObjectWithTheMode) {
  test::TempDir dir;
  test::write_picture(dir / "s/a.png", 6, 4, {1, 0, 0, 1});
  test::write_picture(dir / "s/b.png", 6, 4, {0, 0, 1, 1});
  struct Case {
    json mode;
    std::string set;
  };
  // A null mode means that the parameter is left out, which gives the median. The mode is matched
  // without regard to case, and the result reports its usual spelling: "standarddeviation" comes
  // back as "standardDeviation".
  const Case cases[] = {{json(), "median"}, {json("MEAN"), "mean"}, {json("standarddeviation"), "standardDeviation"}};
  for (const Case& c : cases) {
    Engine e = new_full_engine();
    json params = {{"input", dir / "s"}};
    if (!c.mode.is_null()) params["mode"] = c.mode;
    CommandResult r = run(e, "file.scripts.statistics", params);
    ASSERT_TRUE(r) << error_text(r);
    const json& out = result_json(r);
    EXPECT_EQ(out["mode"], c.set);
    EXPECT_EQ(out["images"], 2);
    const doc::Document& d = *slot_of(e).document;
    // The two pictures end up inside one smart object, so the page has a single layer and "images"
    // still counts two.
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(out["layer"], d.layers[0].id);
    const auto* smart = std::get_if<doc::SmartObject>(&d.layers[0].content);
    ASSERT_NE(smart, nullptr);
    EXPECT_TRUE(smart->stack_mode.has_value());
  }
  Engine e = new_full_engine();
  // The mode is checked before the input is loaded, so a misspelt mode does not leave a document
  // open.
  EXPECT_NE(error_text(run(e, "file.scripts.statistics", json{{"mode", "average"}, {"input", dir / "s"}}))
                .find("unknown stack mode `average`"),
            std::string::npos);
  EXPECT_TRUE(e.slots.empty());  // refused before anything was loaded
  EXPECT_NE(error_text(run(e, "file.scripts.statistics", json{{"mode", "mean"}})).find(R"(missing "input" (files or a folder))"),
            std::string::npos);
  EXPECT_FALSE(run(e, "file.scripts.statistics", json{{"paths", 5}}));  // the loading command's refusal
}

// The layers of a page that hold pixels (the thumbnails), bottom first, with their bounds.
std::vector<std::pair<std::string, geom::Rect>> thumbnails(const doc::Document& d) {
  std::vector<std::pair<std::string, geom::Rect>> out;
  for (const doc::Layer& l : d.layers)
    if (std::holds_alternative<raster::Surface>(l.content) && l.name != "Background")
      out.emplace_back(l.name, edit::layer_pixel_bounds(l).value_or(geom::Rect{}));
  return out;
}

TEST(ContactSheet, ThirtyOneImagesMakeTwoPagesOfTheDefaultGrid) {
  test::TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 31; ++i) files.push_back(test::write_picture(dir / fmt::format("img{:02}.png", i).c_str(), 4, 4));
  // Put in second place, so the gap falls inside the first page. There are now 32 entries: img00,
  // the unreadable one, then img01 and so on.
  files.insert(files.begin() + 1, dir / "unreadable.png");
  Engine e = new_full_engine();
  CommandResult r = run(e, "file.automate.contactSheetII", json{{"input", files}});
  ASSERT_TRUE(r) << error_text(r);
  const json& out = result_json(r);
  // Unreadable files take a cell as well: 32 entries at 30 cells a page make two pages, the second
  // with two pictures.
  EXPECT_EQ(out["pages"], 2);
  EXPECT_EQ(out["images"], 31);
  // 2400 x 3000 pixels at 300 per inch is a page of 8 x 10 inches.
  EXPECT_EQ(out["width"], 2400);
  EXPECT_EQ(out["height"], 3000);
  ASSERT_EQ(out["documents"].size(), 2u);
  ASSERT_EQ(out["errors"].size(), 1u);
  EXPECT_EQ(out["errors"][0]["file"], dir / "unreadable.png");
  // "documents" holds positions in the engine's slots, not ids.
  const doc::Document& first = *e.slots[out["documents"][0].get<size_t>()].document;
  EXPECT_EQ(first.name, "ContactSheet-001");
  EXPECT_EQ(e.slots[out["documents"][1].get<size_t>()].document->name, "ContactSheet-002");
  EXPECT_EQ(first.width, 2400u);
  EXPECT_DOUBLE_EQ(first.resolution_dpi, 300.0);
  const auto placed = thumbnails(first);
  ASSERT_EQ(placed.size(), 29u);  // 30 cells, one left empty by the unreadable file
  // Cell 0: box 439.68 x 385.8 at (33.6, 33.6), the 4 x 4 image scaled to 386 x 386 and centred.
  EXPECT_EQ(placed[0].first, "img00");
  // The box's centre is at x = 33.6 + 219.84 = 253.44 and y = 33.6 + 192.9 = 226.5. Less half of
  // 386 that is 60.44 and 33.5, rounded to 60 and 34; adding 386 gives 446 and 420.
  EXPECT_EQ(placed[0].second, (geom::Rect{60, 34, 446, 420}));
  // Cell 1 stays empty: img01 goes to cell 2, one column pitch (473.28) further on.
  EXPECT_EQ(placed[1].first, "img01");
  // Two pitches are 946.56, and 60.44 + 946.56 = 1007, which is 60 + 947. The position is rounded
  // once at the end, not for each column.
  EXPECT_EQ(placed[1].second.x0, 60 + 947);
  // Each placed image has its caption.
  size_t captions = 0;
  // Each comparison adds 0 or 1. The empty cell gets no caption either, so the count equals that
  // of the pictures.
  for (const doc::Layer& l : first.layers) captions += std::holds_alternative<doc::TextContent>(l.content);
  EXPECT_EQ(captions, 29u);
}

TEST(ContactSheet, OptionsShapeTheGridAndBadInputIsRefused) {
  test::TempDir dir;
  const std::vector<std::string> files = {test::write_picture(dir / "a.png", 8, 4), test::write_picture(dir / "b.png", 8, 4)};
  Engine e = new_full_engine();
  // "flatten" is off so that the thumbnails stay separate layers that the helper can find. A
  // column count of 0.4 is raised to one, and the width of 10 to the smallest page.
  CommandResult r = run(e, "file.automate.contactSheetII",
                        json{{"input", files}, {"placeAcrossFirst", false}, {"caption", false}, {"flatten", false},
                             {"units", "pixels"}, {"width", 10}, {"height", 400}, {"columns", 0.4}, {"rows", 150}});
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["width"], 16);  // the smallest page
  const auto placed = thumbnails(*slot_of(e).document);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].second.x0, placed[1].second.x0);  // one column: the second goes below
  // Document y grows downwards, so the second picture lies below the first.
  EXPECT_LT(placed[0].second.y0, placed[1].second.y0);

  // A landscape image in a portrait box is turned when that makes it larger.
  r = run(e, "file.automate.contactSheetII",
          json{{"input", json::array({files[0]})}, {"caption", false}, {"units", "pixels"}, {"width", 100},
               {"height", 300}, {"columns", 1}, {"rows", 1}, {"rotateForBestFit", true}});
  ASSERT_TRUE(r) << error_text(r);
  const geom::Rect turned = thumbnails(*slot_of(e).document).at(0).second;
  // Before margins, an 8 x 4 picture in a box 100 wide reaches about 100 x 50; turned, it can
  // reach about 100 x 200, so it must come out taller than wide.
  EXPECT_GT(turned.height(), turned.width());

  struct Case {
    json params;
    std::string message;
  };
  // An array whose entries are not text is accepted as input but leaves nothing to place. A plain
  // string has to name a folder, so the path of a file is refused with that path in the message.
  const Case cases[] = {
      {json::object(), R"(missing "input" (a folder or an array of files))"},
      {json{{"input", json::array({1})}}, "no images to place"},
      {json{{"input", files[0]}}, files[0]},  // a file is no folder
  };
  for (const Case& c : cases)
    EXPECT_NE(error_text(run(e, "file.automate.contactSheetII", c.params)).find(c.message), std::string::npos)
        << c.params.dump();
}

}  // namespace
}  // namespace qv::commands::automate_commands_test
