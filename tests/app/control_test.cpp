// The request side without sockets: dispatch, job waits and notices against a real engine.
#include "app/control.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "app/headless.hpp"
#include "automation/reply_paths.hpp"
#include "base/json_quote.hpp"
#include "base/os.hpp"
#include "cms/builtin.hpp"
#include "codecs/image/codec.hpp"
#include "commands/catalogue.hpp"
#include "commands/file_parameters.hpp"
#include "doc/layer.hpp"
#include "edit/color/profile_convert.hpp"
#include "edit/smart/object.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "io/open_save.hpp"
#include "prefs/color_settings.hpp"
#include "prefs/preferences.hpp"
#include "presets/preset_files.hpp"
#include "raster/surface.hpp"
#include "support/folder_watch.hpp"
#include "support/temp_dir.hpp"

namespace qv::app::control_test {
namespace {

using nlohmann::json;

TEST(ControlRequests, AWaitedJobThatIsCancelledAnswersCancelledAndLeavesANotice) {
  engine::Engine engine = commands::new_full_engine();
  ControlHost host;
  host.engine = &engine;
  std::vector<std::string> notices;
  host.notice = [&](const std::string& t) { notices.push_back(t); };

  ASSERT_EQ(std::get<json>(execute_control_request(
                host, "engine.execute",
                {{"command", "file.new"}, {"params", {{"width", 4000}, {"height", 4000}}}}))["ok"],
            true);
  // A slow job, waited for: the request is parked with the job's id.
  ControlOutcome outcome = execute_control_request(
      host, "engine.execute", {{"command", "filter.blur.gaussianBlur"}, {"params", {{"radius", 250}}}});
  ASSERT_TRUE(std::holds_alternative<AwaitJob>(outcome));
  const uint64_t job = std::get<AwaitJob>(outcome).job;
  auto [sender, receiver] = make_reply_channel();
  host.job_waits.emplace_back(job, std::move(sender));

  // Cancelling it answers the parked request with "cancelled" at the next job pump.
  EXPECT_EQ(std::get<json>(execute_control_request(host, "jobs.cancel", json::object())),
            (json{{"ok", true}, {"result", {{"cancelled", 1}}}}));
  pump_control_jobs(host);
  EXPECT_TRUE(host.job_waits.empty());
  EXPECT_EQ(receiver.wait(std::chrono::milliseconds(1000)), (json{{"error", "cancelled"}, {"ok", false}}));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("Cancelled ")) << notices[0];
}

// Commands that work over the whole canvas run as jobs for a client, as filters do, so that others are
// served while they run; the waited request gets the command's own answer when the job ends.
TEST(ControlRequests, TrimAndStrokeRunAsJobsAndAnswerWhenTheyEnd) {
  engine::Engine engine = commands::new_full_engine();
  ControlHost host;
  host.engine = &engine;
  auto run = [&](const char* id, const json& params) {
    return execute_control_request(host, "engine.execute", {{"command", id}, {"params", params}});
  };
  ASSERT_EQ(
      std::get<json>(run("file.new", {{"width", 40}, {"height", 30}, {"background", "transparent"}}))["ok"],
      true);
  ASSERT_EQ(std::get<json>(run("layer.new.layer", json::object()))["ok"], true);
  ASSERT_EQ(std::get<json>(run("select.rect", {{"x", 10}, {"y", 8}, {"width", 12}, {"height", 9}}))["ok"],
            true);
  ASSERT_EQ(std::get<json>(run("edit.fill", {{"contents", "black"}}))["ok"], true);
  struct Case {
    const char* id;
    json params;
  };
  for (const Case& c : {Case{"edit.stroke", {{"width", 2}}}, Case{"image.trim", json::object()}}) {
    const uint64_t revision = engine.slots[0].revision;
    ControlOutcome outcome = run(c.id, c.params);
    ASSERT_TRUE(std::holds_alternative<AwaitJob>(outcome)) << c.id;
    const engine::CommandResult done = engine::wait_for_command_job(engine, std::get<AwaitJob>(outcome).job);
    ASSERT_TRUE(done) << c.id << ": " << done.error().text();
    EXPECT_GT(engine.slots[0].revision, revision) << c.id;
  }
  EXPECT_EQ(engine.slots[0].history.current_label, "Trim");
  EXPECT_LT(engine.slots[0].document->width, 40u);
  // Nothing to trim to fails the job with the command's own text and leaves the document.
  ASSERT_EQ(std::get<json>(run("select.all", json::object()))["ok"], true);
  ASSERT_EQ(std::get<json>(run("edit.clear", json::object()))["ok"], true);
  ASSERT_EQ(std::get<json>(run("select.deselect", json::object()))["ok"], true);
  const auto before = engine.slots[0].document;
  ControlOutcome nothing = run("image.trim", json::object());
  ASSERT_TRUE(std::holds_alternative<AwaitJob>(nothing));
  const engine::CommandResult failed = engine::wait_for_command_job(engine, std::get<AwaitJob>(nothing).job);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "nothing to trim to");
  EXPECT_EQ(engine.slots[0].document, before);
}

TEST(ControlRequests, DialogsAreOffWhileAClientsCommandRuns) {
  // Two commands that report the preference as they see it; the second fails after looking.
  auto seen = [](engine::Engine& e, const json&) -> engine::CommandResult {
    return json(e.preferences.dialogs["enabled"].get());
  };
  auto seen_then_fail = [](engine::Engine& e, const json&) -> engine::CommandResult {
    return engine::command_error(engine::CommandError::failed(e.preferences.dialogs["enabled"].get().dump()));
  };
  engine::Engine engine = engine::new_engine(engine::make_catalogue({
      {"probe.dialogs", "Probe", {}, "{}", engine::always_available, seen, std::nullopt, false},
      {"probe.fail", "Probe", {}, "{}", engine::always_available, seen_then_fail, std::nullopt, false},
  }));
  engine.preferences.dialogs["enabled"] = base::JsonValue(json(true));
  ControlHost host;
  host.engine = &engine;
  EXPECT_EQ(std::get<json>(execute_control_request(host, "engine.execute", {{"command", "probe.dialogs"}})),
            (json{{"ok", true}, {"result", false}}));
  EXPECT_EQ(engine.preferences.dialogs["enabled"].get(), json(true));
  EXPECT_EQ(std::get<json>(execute_control_request(host, "engine.execute", {{"command", "probe.fail"}})),
            (json{{"error", "false"}, {"ok", false}}));
  EXPECT_EQ(engine.preferences.dialogs["enabled"].get(), json(true));
  EXPECT_EQ(std::get<json>(execute_control_request(host, "engine.execute", {{"command", 7}}))["error"],
            "missing `command`");
}

// The linked path the probe command reads, the way a smart object's source is resolved.
std::string g_linked_path;

engine::CommandResult read_linked_probe(engine::Engine&, const json&) {
  return json(edit::read_smart_file(g_linked_path).has_value());
}

TEST(ControlRequests, LinkedFilesResolveOnlyBeneathTheReadRootWhileARequestRuns) {
  test::TempDir dir;
  const std::string file = dir / "linked.bin";
  g_linked_path = file;
  { std::ofstream(file, std::ios::binary) << "contents"; }
  engine::Engine engine = engine::new_engine(engine::make_catalogue(
      {{"probe.read", "Probe", {}, "{}", engine::always_available, read_linked_probe, std::nullopt, false}}));
  ControlHost host;
  host.engine = &engine;
  // No automation read root: a client's command reaches no linked file, even one that exists.
  EXPECT_EQ(std::get<json>(execute_control_request(host, "engine.execute", {{"command", "probe.read"}})),
            (json{{"ok", true}, {"result", false}}));
  // The confinement ends with the request.
  EXPECT_TRUE(edit::read_smart_file(file));
  auto direct = engine::execute_command(engine, "probe.read", json::object(), false);
  ASSERT_TRUE(direct);
  EXPECT_EQ(engine::result_value(direct), json(true));
}

// The top-level member names of a parameter synopsis ({"key":type,...}).
std::vector<std::string> synopsis_members(std::string_view synopsis) {
  std::vector<std::string> out;
  int depth = 0;
  bool in_string = false;
  size_t start = 0;
  for (size_t i = 0; i < synopsis.size(); ++i) {
    const char c = synopsis[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"' && (in_string = false, depth == 1) && i + 1 < synopsis.size() &&
               synopsis[i + 1] == ':')
        out.emplace_back(synopsis.substr(start, i - start));
      continue;
    }
    if (c == '"')
      in_string = true, start = i + 1;
    else if (c == '{' || c == '[')
      ++depth;
    else if (c == '}' || c == ']')
      --depth;
  }
  return out;
}

bool named_like_a_file(std::string_view key) {
  for (std::string_view e :
       {"path", "paths", "file", "files", "folder", "dir", "directory", "input", "output"})
    if (key == e) return true;
  for (std::string_view s : {"Path", "Paths", "File", "Files", "Folder", "Dir", "Directory", "Profile"})
    if (key.size() > s.size() && key.ends_with(s)) return true;
  return key == "profile";
}

bool has_row(std::string_view id, std::string_view member) {
  for (const engine::FileParameter& row : commands::file_parameters())
    if (row.command == id && row.member == member) return true;
  return false;
}

// Every row of the file table names a registered command and a member of its synopsis; every member
// whose name reads like a file either has a row or is one of these, which are data (paths and names in
// the document, preference paths, choices) or belong to a command the port refuses whole.
TEST(ControlRequests, TheFileTableCoversEveryParameterThatNamesAFile) {
  const auto& catalogue = commands::full_catalogue();
  for (const engine::FileParameter& row : commands::file_parameters()) {
    const engine::CommandSpec* spec = engine::find_command_spec(*catalogue, row.command);
    ASSERT_TRUE(spec) << row.command;
    // Setting an adjustment takes the members of its kind (a colour lookup's "file").
    if (row.command != "layer.setAdjustment") {
      EXPECT_NE(spec->params.find(row.member), std::string::npos) << row.command << " " << row.member;
    }
  }
  const std::set<std::string> data = {
      "prefs.get path",
      "prefs.set path",
      "prefs.reset path",
      "edit.defineCustomShape path",
      "filter.render.flame path",
      "filter.blurGallery.pathBlur paths",
      "shape.create path",
      "shape.edit path",
      "path.set path",
      "layer.vectorMask.add path",
      "layer.vectorMask.edit path",
      "shape.presets.new path",
      "file.export.pathsToEps paths",
      "select.refineEdge output",
      "edit.contentAwareFill output",
      "filter.lensCorrection profile",
      "file.automate.lensCorrection profile",
      "layer.setAdjustment profile",
      // Refused whole: they run steps, scripts or droplets that name files of their own.
      "file.automate.createDroplet path",
      "file.automate.createDroplet output",
      "file.automate.runDroplet input",
      "file.automate.runDroplet output",
      "file.scripts.browse path",
  };
  std::vector<std::string> missing;
  for (const engine::CommandSpec& spec : catalogue->commands)
    for (const std::string& member : synopsis_members(spec.params))
      if (named_like_a_file(member) && !has_row(spec.id, member) && !data.contains(spec.id + " " + member))
        missing.push_back(spec.id + " " + member);
  EXPECT_EQ(missing, std::vector<std::string>{});
}

// Every file parameter of every registered command, given what a hostile client gives (a path outside,
// `..`, an absolute path, links out of the roots, a NUL byte, a vector path where a file is expected),
// is refused naming that parameter; files where data is expected run as data. Nothing outside the
// roots is read or written.
TEST(ControlRequests, HostileFileParametersOfEveryCommandAreRefusedNamingThem) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  for (const char* d : {"in", "out", "outside"}) fs::create_directories(dir.path / d);
  for (const char* f : {"outside/canary.png", "outside/canary.icc", "in/a.png"})
    std::ofstream(dir.path / f) << "canary";
  fs::create_symlink("../outside/canary.png", dir.path / "in/link-out.png");
  fs::create_symlink("../outside/canary.icc", dir.path / "in/link-out.icc");
  fs::create_symlink("../outside/canary.png", dir.path / "out/link-out.png");
  fs::create_symlink("../outside/canary.icc", dir.path / "out/link-out.icc");
  fs::create_symlink("../outside", dir.path / "out/up");
  fs::create_symlink("../outside", dir.path / "in/up");
  engine::Engine engine = commands::new_full_engine();
  ControlHost host;
  host.engine = &engine;
  host.automation = AutomationServices{
      automation::configure_automation_workspace(dir / "in", dir / "out").value(), &engine};
  auto run = [&](std::string_view id, json params) {
    ControlOutcome outcome =
        execute_control_request(host, "engine.execute", {{"command", id}, {"params", std::move(params)}});
    if (auto* job = std::get_if<AwaitJob>(&outcome)) {
      (void)engine::wait_for_command_job(engine, job->job);
      return json{{"ok", true}};
    }
    return std::get<json>(outcome);
  };
  ASSERT_EQ(run("file.new", {{"width", 16}, {"height", 12}})["ok"], true);
  const test::FolderWatch watch(dir.path / "outside");
  const json knots = {{"subpaths", {{{"closed", true}, {"knots", {{1, 1}, {9, 1}, {9, 8}}}}}}};
  const std::string canary = (dir.path / "outside/canary.png").string();
  const json hostile[] = {"../outside/canary.png",
                          canary,
                          "link-out.png",
                          "up/canary.png",
                          "link-out.icc",
                          "up/x.icc",
                          std::string("a\0b.png", 7),
                          "/etc/passwd",
                          knots,
                          json::array({"a.png", "../outside/canary.png"})};
  size_t refused = 0;
  for (const engine::FileParameter& row : commands::file_parameters())
    for (const json& value : hostile) {
      json params = {{std::string(row.member), value}};
      // A print that spools is refused for running the spooler whatever its files: a dry run is not.
      if (row.command == "file.print") params["dryRun"] = true;
      const json r = run(row.command, std::move(params));
      const std::string error = r.value("error", "");
      // A profile given as anything but a text that reads like a file is data, judged by the command.
      if (row.use == engine::FileUse::Profile) {
        const std::string text = value.is_string() ? value.get<std::string>() : std::string();
        if (text.find_first_of("/\\:") == std::string::npos && !text.ends_with(".icc")) continue;
      }
      // The refusal names this parameter, or another file parameter of the command that must be given.
      bool named = false;
      for (const engine::FileParameter& other :
           engine::file_parameters_of(commands::file_parameters(), row.command))
        named = named || error.starts_with("automation command `" + std::string(row.command) +
                                           "`: parameter `" + std::string(other.member) + "` ");
      EXPECT_TRUE(named) << row.command << " " << base::json_for_message(value) << ": " << r;
      EXPECT_EQ(watch.touches(), "") << row.command << " " << base::json_for_message(value);
      ++refused;
    }
  EXPECT_GT(refused, 500u);
  // The reverse: a file where data is expected is data, and opens nothing.
  for (const engine::CommandSpec& spec : engine.catalogue->commands)
    for (const std::string& member : synopsis_members(spec.params))
      if (named_like_a_file(member) && !has_row(spec.id, member) && !spec.id.starts_with("file."))
        for (const json& value : {json(canary), json("../outside/canary.png")}) {
          (void)run(spec.id, {{member, value}});
          EXPECT_EQ(watch.touches(), "") << spec.id << " " << member << " " << base::json_for_message(value);
        }
  EXPECT_EQ(watch.touches(), "");
  std::ifstream in(dir.path / "outside/canary.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "canary");
}

// Every registered command, as a client sends it bare, either runs or is refused by a rule that says
// what the command would do: a row that refuses it whole names its effect, a file parameter's refusal
// names the parameter and the root it must be beneath. No command is refused for how its id is spelled.
TEST(ControlRequests, EveryCommandRunsOrIsRefusedByARuleThatNamesItsEffect) {
  const auto& catalogue = commands::full_catalogue();
  size_t refused_whole = 0, refused_parameter = 0, admitted = 0;
  for (const engine::CommandSpec& spec : catalogue->commands) {
    auto verdict = automation::check_control_command(commands::file_parameters(), spec.id, json::object(),
                                                     automation::FileParameters::Resolved);
    if (verdict) {
      ++admitted;
      EXPECT_FALSE(automation::refused_command_effect(spec.id)) << spec.id;
      continue;
    }
    const std::string text = verdict.error().display();
    const std::string whole = "automation command `" + spec.id + "` is disabled for control clients: it would ";
    if (text.starts_with(whole)) {
      ++refused_whole;
      EXPECT_GT(text.size(), whole.size()) << spec.id << " is refused by no rule that names its effect";
    } else {
      ++refused_parameter;
      EXPECT_TRUE(text.starts_with("automation command `" + spec.id + "`: parameter `")) << text;
      EXPECT_NE(text.find("beneath the automation"), std::string::npos) << text;
    }
  }
  EXPECT_GT(admitted, 500u);
  EXPECT_GT(refused_whole, 5u);
  EXPECT_GT(refused_parameter, 5u);
  // The commands that reach no file, or only files beneath the roots, are not among the refused.
  const struct {
    const char* id;
    json params;
    const char* refusal;  // empty: allowed
  } cases[] = {
      {"file.automate.cropAndStraightenPhotos", json::object(), ""},
      {"file.automate.batch", {{"steps", json::array({json::array({"image.adjustments.desaturate", json::object()})})}, {"input", "a"}, {"output", "b"}}, ""},
      {"file.automate.batch",
       {{"steps", json::array({json::array({"image.adjustments.desaturate", json::object()}),
                               json::array({"file.saveACopy", {{"path", "x.png"}}})})},
        {"input", "a"},
        {"output", "b"}},
       "automation command `file.automate.batch`: step 2: automation command `file.saveACopy`: parameter `path` "
       "names a file"},
      {"file.automate.batch",
       {{"steps", json::array({json{{"command", "file.revert"}}})}, {"input", "a"}, {"output", "b"}},
       "automation command `file.automate.batch`: step 1: automation command `file.revert` is disabled for "
       "control clients: it would read the document's own file again"},
      {"file.automate.batch", {{"steps", json::array()}, {"input", "a"}}, "automation command `file.automate.batch`: parameter `output` is required"},
      {"file.automate.batch", {{"steps", json::array()}, {"input", "../a"}, {"output", "b"}},
       "automation command `file.automate.batch`: parameter `input` must name a file beneath the automation read root"},
      {"file.generate.imageAssets", {{"dir", "assets"}}, ""},
      {"file.generate.imageAssets", {{"on", false}}, ""},
      {"file.generate.imageAssets", {{"on", true}}, "automation command `file.generate.imageAssets`: parameter `dir` is required"},
      {"file.print", {{"dryRun", true}}, ""},
      {"file.print", {{"output", "p.pdf"}}, ""},
      {"file.print", {{"output", "p.pdf"}, {"send", true}}, "automation command `file.print`: parameter `send` would run the print spooler"},
      {"file.print", json::object(), "automation command `file.print`: parameter `send` would run the print spooler"},
      {"file.printOneCopy", json::object(),
       "automation command `file.printOneCopy` is disabled for control clients: it would start another program: "
       "the print spooler"},
  };
  for (const auto& c : cases) {
    auto r = automation::check_control_command(commands::file_parameters(), c.id, c.params,
                                               automation::FileParameters::Resolved);
    const std::string text = r ? std::string() : r.error().display();
    if (std::string_view(c.refusal).empty()) {
      EXPECT_EQ(text, "") << c.id << " " << c.params;
    } else {
      EXPECT_TRUE(text.starts_with(c.refusal)) << c.id << " " << c.params << ": " << text;
    }
  }
}

// A full engine behind the port's request side, with `in` and `out` beneath the folder as its roots.
struct RootedHost {
  engine::Engine engine = commands::new_full_engine();
  ControlHost host;
  explicit RootedHost(const test::TempDir& dir) {
    host.engine = &engine;
    host.automation = AutomationServices{
        automation::configure_automation_workspace(dir / "in", dir / "out").value(), &engine};
  }
  RootedHost(const RootedHost&) = delete;
  RootedHost& operator=(const RootedHost&) = delete;
  // The reply to one command, a job it starts awaited.
  json run(std::string_view id, json params) {
    ControlOutcome outcome =
        execute_control_request(host, "engine.execute", {{"command", id}, {"params", std::move(params)}});
    if (auto* job = std::get_if<AwaitJob>(&outcome)) {
      auto r = engine::wait_for_command_job(engine, job->job);
      return r ? json{{"ok", true}, {"result", engine::result_value(r)}}
               : json{{"ok", false}, {"error", r.error().text()}};
    }
    return std::get<json>(outcome);
  }
};

// Every command the port refuses whole, as a client sends it: the refusal names the effect it prevents,
// and the table holds every such command of the catalogue.
TEST(ControlRequests, EveryWholeRefusalNamesTheEffectItPrevents) {
  test::TempDir dir;
  for (const char* d : {"in", "out"}) std::filesystem::create_directories(dir.path / d);
  RootedHost port(dir);
  ASSERT_EQ(port.run("file.new", {{"width", 8}, {"height", 8}})["ok"], true);
  const std::string file_manager = "start another program: the file manager";
  const std::string spooler = "start another program: the print spooler";
  const std::string footage = "read a footage file that no parameter names";
  const std::string unknown = "reach files that no parameter names";
  const std::map<std::string, std::string> effects = {
      {"image.applyDataSet", "read the pixel files that the document's data sets name, which no parameter names"},
      {"layer.videoLayers.reloadFrame", "read the footage file that the video layer names, which no parameter names"},
      {"layer.videoLayers.replaceFootage", footage},
      {"layer.videoLayers.newVideoLayerFromFile", footage},
      {"layer.smartObjects.revealInFinder", file_manager},
      {"file.revert", "read the document's own file again, which no parameter names"},
      {"file.automate.createDroplet", "write a droplet and a shell program that starts another program"},
      {"file.automate.runDroplet", "run a droplet, whose steps and folders the droplet file names"},
      {"file.scripts.browse", "run a script file, code outside the editor"},
      {"file.scripts.scriptEventsManager", "bind scripts and steps that run on later events"},
      {"file.printOneCopy", spooler},
      {"file.export.dataSetsAsFiles", "read the data sets' pixel files and write a folder that no parameter names"},
      {"file.export.renderVideo", "read video footage and write a folder that no parameter names"},
      {"file.import.videoFramesToLayers", "read a video file that no parameter names"},
  };
  std::map<std::string, std::string> seen;
  const std::string tail = "` is disabled for control clients: it would ";
  // The port's admission of every command, bare, without running the ones it lets through.
  for (const engine::CommandSpec& spec : commands::full_catalogue()->commands) {
    auto admitted = port.host.automation->admit_method(spec.id, json::object());
    if (!admitted && admitted.error().starts_with("automation command `" + spec.id + tail))
      seen[spec.id] = admitted.error();
  }
  for (const auto& [id, effect] : effects) {
    EXPECT_EQ(seen[id], "automation command `" + id + tail + effect) << id;
    // The request itself answers the same.
    EXPECT_EQ(port.run(id, json::object()).value("error", ""), seen[id]) << id;
    EXPECT_EQ(automation::refused_command_effect(id), std::optional<std::string_view>(effect)) << id;
  }
  // A file command that no table knows is refused for reaching files no parameter names; none other is
  // refused whole.
  for (const auto& [id, error] : seen)
    if (!effects.contains(id)) {
      EXPECT_EQ(error, "automation command `" + id + tail + unknown) << id;
    }
  // The preference changes refused for what they would decide, however the change is spelled.
  const struct {
    const char* id;
    json params;
    const char* effect;
  } preferences[] = {
      {"prefs.set", {{"path", "colorSettings.workingRgb"}, {"value", "display-p3"}},
       "change the colour settings, whose working spaces may name profile files"},
      {"prefs.set", {{"path", ""}, {"value", {{"colorSettings", {{"workingRgb", "display-p3"}}}}}},
       "change the colour settings, whose working spaces may name profile files"},
      {"prefs.set", {{"values", {{"scriptEvents.enabled", true}}}}, "bind scripts and steps that run on later events"},
      {"prefs.set", {{"path", "plugIns.additionalPluginsFolder"}, {"value", "/tmp"}},
       "choose which plug-in code the editor loads"},
      {"prefs.set", {{"path", ""}, {"value", {{"plugIns", {{"additionalPluginsFolder", "/tmp"}}}}}},
       "choose which plug-in code the editor loads"},
  };
  for (const auto& p : preferences)
    EXPECT_EQ(port.run(p.id, p.params).value("error", ""), std::string("automation command `") + p.id + tail + p.effect)
        << p.params;
}

// Writes the ICC bytes of a built-in profile as `folder`/`name`; its path.
std::string write_builtin_icc(const std::filesystem::path& folder, const char* name, const char* builtin) {
  const auto& icc = *cms::builtin_profile(builtin)->icc_bytes;
  std::ofstream((folder / name).string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(icc.data()), std::streamsize(icc.size()));
  return (folder / name).string();
}

// The colour-profile names mean the same in every command that takes one: the built-ins and the
// working-space names always resolve, and a working space that the user's colour settings set to a file
// outside the roots is never read for a client (its family's built-in stands in) nor named in a reply.
TEST(ControlRequests, EveryCommandResolvesProfileNamesAlikeAndNoWorkingFileReachesAClient) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  for (const char* d : {"in", "out", "outside"}) fs::create_directories(dir.path / d);
  const auto put = [&](const char* name, const char* builtin) {
    return write_builtin_icc(dir.path / "outside", name, builtin);
  };
  RootedHost port(dir);
  port.engine.color_settings.working_rgb = put("wide.icc", "display-p3");
  port.engine.color_settings.working_cmyk = put("press.icc", "coated-cmyk");
  port.engine.color_settings.working_gray = put("gray.icc", "gray-gamma-2.2");
  const std::string outside = (dir.path / "outside").string();
  const std::string srgb = edit::builtin_profile_for_mode(raster::ColorMode::Rgb)->description;
  const test::FolderWatch watch(dir.path / "outside");

  const std::vector<std::string> commands = {"file.new",           "edit.assignProfile", "edit.convertToProfile",
                                             "edit.profileInfo",   "view.proofSetup",    "view.gamutWarning",
                                             "image.mode.rgb",     "image.mode.cmyk",    "image.mode.grayscale"};
  const std::vector<std::string> rgb_names = {"working", "default", "workingRgb", "working-rgb"};
  const std::vector<std::string> other_names = {"workingCmyk", "working-cmyk", "workingGray", "working-gray"};
  // The settings key of the space a name resolves through for a command: "working" and "default" take
  // the family of the command's target (a proof or gamut count is of CMYK, a mode change of its mode,
  // the others of the RGB document).
  const auto key_of = [](const std::string& command, const std::string& name) -> std::string {
    if (name.find("Cmyk") != std::string::npos || name.find("cmyk") != std::string::npos) return "workingCmyk";
    if (name.find("Gray") != std::string::npos || name.find("gray") != std::string::npos) return "workingGray";
    if (name == "working" || name == "default") {
      if (command == "view.proofSetup" || command == "view.gamutWarning" || command == "image.mode.cmyk")
        return "workingCmyk";
      if (command == "image.mode.grayscale") return "workingGray";
    }
    return "workingRgb";
  };
  const auto note_of = [](const std::string& key) {
    return "`" + key +
           "` names a profile file, which control clients neither see nor use: their commands use the built-in "
           "profile of its colour space";
  };
  for (const std::string& command : commands)
    for (const std::vector<std::string>* names : {&rgb_names, &other_names})
      for (const std::string& name : *names) {
        SCOPED_TRACE(command + " " + name);
        ASSERT_EQ(port.run("file.new", {{"width", 8}, {"height", 8}, {"profile", "srgb"}})["ok"], true);
        json params = {{"profile", name}};
        if (command == "file.new") params.update({{"width", 8}, {"height", 8}});
        const json r = port.run(command, params);
        const std::string error = r.value("error", "");
        // No command refuses a name for what it is; a profile of another family than the document's is
        // the command's own error.
        EXPECT_FALSE(error.starts_with("automation command")) << r;
        EXPECT_EQ(r.dump().find(outside), std::string::npos) << r;
        // Every answer that a built-in stood in for says so, in the one field and text the colour
        // settings use, naming the setting and no path.
        if (r["ok"] == true) {
          EXPECT_EQ(r["result"].value("notes", json()), json::array({note_of(key_of(command, name))})) << r;
        }
        if (names != &rgb_names) continue;
        // "working" and "default" follow the target's family; the RGB names fit RGB targets only.
        const bool rgb_target = !command.starts_with("image.mode.") || command == "image.mode.rgb";
        if (rgb_target || name == "working" || name == "default") {
          EXPECT_EQ(r["ok"], true) << r;
        }
        // The working RGB space a client's command gets is the built-in, never the outside file.
        const auto& profile = port.engine.slots.back().document->icc_profile;
        if (command == "file.new" || command == "edit.assignProfile" || command == "edit.convertToProfile") {
          ASSERT_TRUE(profile);
          EXPECT_EQ(profile->description, srgb);
        }
        if (command == "edit.profileInfo") {
          EXPECT_EQ(r["result"]["profile"]["description"], srgb) << r;
        }
      }
  // A new document without a profile takes the working space, the built-in for a client, and so does a
  // mode change without one, a working plate's proof and the working space a mismatch assigns; each
  // says so. A built-in named by its id needs no note.
  const json plain_new = port.run("file.new", {{"width", 8}, {"height", 8}});
  ASSERT_EQ(plain_new["ok"], true);
  EXPECT_EQ(plain_new["result"].value("notes", json()), json::array({note_of("workingRgb")})) << plain_new;
  ASSERT_TRUE(port.engine.slots.back().document->icc_profile);
  EXPECT_EQ(port.engine.slots.back().document->icc_profile->description, srgb);
  const struct {
    const char* command;
    json params;
    const char* key;  // nullptr: no note
  } defaults[] = {
      {"image.mode.cmyk", json::object(), "workingCmyk"},
      {"image.mode.rgb", json::object(), "workingRgb"},
      {"view.proofSetup", json::object(), "workingCmyk"},
      {"view.proofSetup.workingCyanPlate", json::object(), "workingCmyk"},
      {"color.profileMismatch", {{"action", "assignWorking"}}, "workingRgb"},
      {"edit.assignProfile", {{"profile", "display-p3"}}, nullptr},
      {"edit.profileInfo", {{"profile", "sgray"}}, nullptr},
  };
  for (const auto& d : defaults) {
    SCOPED_TRACE(std::string(d.command) + " " + d.params.dump());
    const json r = port.run(d.command, d.params);
    ASSERT_EQ(r["ok"], true) << r;
    EXPECT_EQ(r.dump().find(outside), std::string::npos) << r;
    if (d.key) {
      EXPECT_EQ(r["result"].value("notes", json()), json::array({note_of(d.key)})) << r;
    } else {
      EXPECT_FALSE(r["result"].contains("notes")) << r;
    }
  }
  // The colour settings answer without the files' paths, and say what stands in for them.
  const json settings = port.run("edit.colorSettings", json::object());
  ASSERT_EQ(settings["ok"], true) << settings;
  EXPECT_EQ(settings.dump().find(outside), std::string::npos) << settings;
  for (const char* key : {"workingRgb", "workingCmyk", "workingGray"}) EXPECT_TRUE(settings["result"]["settings"][key].is_null()) << key;
  EXPECT_EQ(settings["result"]["notes"].size(), 3u) << settings;
  EXPECT_EQ(settings["result"]["working"]["rgb"], srgb);
  EXPECT_EQ(watch.touches(), "");
  // The person at the window still works in the spaces they set.
  auto own = engine::execute_command(port.engine, "edit.profileInfo", {{"profile", "working"}}, false);
  ASSERT_TRUE(own);
  EXPECT_EQ(engine::result_value(own)["profile"]["description"],
            cms::builtin_profile("display-p3")->description);
}

// The user's preferences name files and folders outside the roots (recent files, the history log, the
// plug-ins and scratch folders, an event's script, profile files as working spaces): a client reads
// none of them, from prefs.get or from any other command of the catalogue, and is told which values
// were withheld. The replies go through the port's own reply policy, as the server sends them.
TEST(ControlRequests, NoReplyOfAnyCommandNamesAPathOutsideTheRoots) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  for (const char* d : {"in", "out", "outside/plugins", "outside/scratch"})
    fs::create_directories(dir.path / d);
  const std::string outside = (dir.path / "outside").string();
  const auto icc = [&](const char* name, const char* builtin) {
    return write_builtin_icc(dir.path / "outside", name, builtin);
  };
  RootedHost port(dir);
  prefs::Preferences user = prefs::clone_preferences(port.engine.preferences);
  user.file_handling.recent_files = {outside + "/holiday.psd", outside + "/My Pictures/b.png"};
  user.history_log = {false, prefs::HistoryLogDestination::TextFile, outside + "/history.log",
                      prefs::HistoryLogDetail::Concise};
  user.plug_ins.use_additional_plugins_folder = true;
  user.plug_ins.additional_plugins_folder = outside + "/plugins";
  user.scratch_disks.disks = {{outside + "/scratch", true}};
  user.script_events.bindings = {{"open", "Tag", outside + "/tag.js", base::JsonValue()}};
  prefs::ColorSettings colors = port.engine.color_settings;
  colors.working_rgb = icc("wide.icc", "display-p3");
  colors.working_cmyk = icc("press.icc", "coated-cmyk");
  colors.working_gray = icc("gray.icc", "gray-gamma-2.2");
  colors.monitor_profile = icc("monitor.icc", "srgb");
  const auto install = [&] {
    port.engine.preferences = prefs::clone_preferences(user);
    port.engine.color_settings = colors;
    ++port.engine.prefs_revision;
  };
  const automation::ReplyRoots roots = automation::client_reply_roots(port.host.automation->workspace);
  const auto client = [&](std::string_view id, json params) {
    json r = port.run(id, std::move(params));
    automation::client_reply(r, roots);
    return r;
  };
  install();
  const auto note = automation::withheld_path_note;
  const struct {
    const char* path;
    json result;
    json notes;  // the reply's own, for a result that holds none
  } values[] = {
      {"fileHandling.recentFiles", {nullptr, nullptr}, {note("result[0]"), note("result[1]")}},
      {"historyLog.filePath", nullptr, {note("result")}},
      {"plugIns.additionalPluginsFolder", nullptr, {note("result")}},
      {"scratchDisks.disks", {{{"enabled", true}, {"path", nullptr}}}, {note("result[0].path")}},
  };
  for (const auto& v : values) {
    const json r = client("prefs.get", {{"path", v.path}});
    ASSERT_EQ(r["ok"], true) << r;
    EXPECT_EQ(r["result"], v.result) << v.path << " " << r;
    EXPECT_EQ(r.value("notes", json()), v.notes) << v.path << " " << r;
  }
  // Sections are objects: their notes are the result's, a working space's as edit.colorSettings gives it.
  const json color = client("prefs.get", {{"path", "colorSettings"}});
  for (std::string_view key : prefs::kProfileSettingKeys)
    EXPECT_TRUE(color["result"][std::string(key)].is_null()) << key;
  json colour_notes = json::array();
  for (std::string_view key : {"monitorProfile", "workingCmyk", "workingGray", "workingRgb"})
    colour_notes.push_back(prefs::withheld_working_space_note(key));
  EXPECT_EQ(color["result"].value("notes", json()), colour_notes) << color;
  const json events = client("prefs.get", {{"path", "scriptEvents"}});
  EXPECT_TRUE(events["result"]["bindings"][0]["script"].is_null()) << events;
  EXPECT_EQ(events["result"]["bindings"][0]["name"], "Tag");
  EXPECT_EQ(events["result"].value("notes", json()), json::array({note("result.bindings[0].script")}))
      << events;
  // The person at the window keeps them all.
  EXPECT_EQ(port.engine.preferences, user);

  // Every command of the catalogue, bare, over a small document: no reply names the outside folder.
  size_t named = 0;
  std::vector<std::string> leaks;
  for (const engine::CommandSpec& spec : commands::full_catalogue()->commands) {
    install();
    if (port.engine.slots.size() > 4) (void)port.run("file.closeAll", json::object());
    if (!engine::active_slot(port.engine)) {
      ASSERT_EQ(port.run("file.new", {{"width", 8}, {"height", 8}})["ok"], true);
    }
    json r = port.run(spec.id, json::object());
    named += r.dump().find(outside) != std::string::npos ? 1 : 0;
    automation::client_reply(r, roots);
    if (r.dump().find(outside) != std::string::npos)
      leaks.push_back(spec.id + ": " + r.dump().substr(0, 300));
  }
  EXPECT_EQ(leaks, std::vector<std::string>{});
  // The sweep met the commands that would have named it: prefs.get, the Preferences pages, the plug-in
  // list and its reload.
  EXPECT_GE(named, 7u);
}

// Every writer of the port judges a path alike: a folder reached through a link that stays beneath the
// write root is written into by Save a Copy, Save As, Quick Export and Layer Export As as by app.save,
// and a link that leads out of it is refused by each of them, with nothing written outside.
TEST(ControlRequests, EveryWriterFollowsALinkThatStaysBeneathTheWriteRoot) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  for (const char* d : {"in", "out/real", "outside"}) fs::create_directories(dir.path / d);
  fs::create_directory_symlink("real", dir.path / "out/link");
  fs::create_directory_symlink("../outside", dir.path / "out/away");
  RootedHost port(dir);
  ASSERT_EQ(port.run("file.new", {{"width", 16}, {"height", 12}})["ok"], true);
  ASSERT_EQ(port.run("layer.new.layer", json::object())["ok"], true);
  ASSERT_EQ(port.run("edit.fill", {{"contents", "black"}})["ok"], true);
  const auto save = [&](const std::string& path) {
    return std::get<json>(execute_control_request(port.host, "app.save", {{"path", path}}));
  };
  const struct {
    const char* label;
    std::function<json(const std::string&)> write;
  } writers[] = {
      {"app.save", save},
      {"file.saveACopy",
       [&](const std::string& p) {
         return port.run("file.saveACopy", {{"path", p}});
       }},
      {"file.saveAs",
       [&](const std::string& p) {
         return port.run("file.saveAs", {{"path", p}});
       }},
      {"file.export.quickExport",
       [&](const std::string& p) {
         return port.run("file.export.quickExport", {{"path", p}});
       }},
      {"layer.exportAs",
       [&](const std::string& p) {
         return port.run("layer.exportAs", {{"path", p}});
       }},
  };
  int n = 0;
  for (const auto& w : writers) {
    SCOPED_TRACE(w.label);
    const std::string name = "w" + std::to_string(n++) + ".png";
    const json inside = w.write("link/" + name);
    EXPECT_EQ(inside["ok"], true) << inside;
    EXPECT_TRUE(fs::is_regular_file(dir.path / "out/real" / name)) << inside;
    const json out = w.write("away/" + name);
    EXPECT_EQ(out["ok"], false) << out;
    EXPECT_NE(out.value("error", "").find("a path led outside of the filesystem"), std::string::npos) << out;
  }
  EXPECT_TRUE(fs::is_empty(dir.path / "outside"));
}

// A client's print dry run writes no PDF into the server's temporary folder and names no server path:
// without `output` it answers the page's facts alone, with one the PDF lands beneath the write root.
TEST(ControlRequests, APrintDryRunWritesOnlyBeneathTheWriteRoot) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  for (const char* d : {"in", "out", "tmp"}) fs::create_directories(dir.path / d);
  const char* was = std::getenv("TMPDIR");
  const std::string old_tmp = was ? was : "";
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  RootedHost port(dir);
  ASSERT_EQ(port.run("file.new", {{"width", 40}, {"height", 30}})["ok"], true);
  const test::FolderWatch watch(dir.path / "tmp");
  const json facts = port.run("file.print", {{"dryRun", true}, {"printer", "Office"}});
  const json to_root = port.run("file.print", {{"dryRun", true}, {"output", "proof.pdf"}});
  const json kept = port.run("file.print", {{"dryRun", true}, {"keepPdf", true}});
  const json odd = port.run("file.print", {{"dryRun", true}, {"keepPdf", "yes"}});
  if (was) ::setenv("TMPDIR", old_tmp.c_str(), 1);
  else ::unsetenv("TMPDIR");
  ASSERT_EQ(facts["ok"], true) << facts;
  EXPECT_TRUE(facts["result"]["pdf"].is_null()) << facts;
  EXPECT_GT(facts["result"]["bytes"].get<uint64_t>(), 0u);
  EXPECT_EQ(facts["result"]["command"], json({"lp", "-d", "Office", "-t", port.engine.slots[0].document->name})) << facts;
  ASSERT_EQ(to_root["ok"], true) << to_root;
  EXPECT_TRUE(fs::is_regular_file(dir.path / "out/proof.pdf"));
  for (const json& refused : {kept, odd}) {
    EXPECT_EQ(refused["ok"], false) << refused;
    EXPECT_TRUE(refused.value("error", "").starts_with(
        "automation command `file.print`: parameter `keepPdf` would leave the PDF in the server's temporary folder"))
        << refused;
  }
  EXPECT_EQ(watch.touches(), "");
  EXPECT_TRUE(fs::is_empty(dir.path / "tmp"));
  EXPECT_EQ(facts.dump().find(dir.path.string()), std::string::npos) << facts;
}

// The document-only commands and the folder commands run through the port: Crop and Straighten makes
// documents, Batch reads beneath the read root and writes beneath the write root.
TEST(ControlRequests, DocumentOnlyAndFolderCommandsRunThroughThePort) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  for (const char* d : {"in/photos", "out"}) fs::create_directories(dir.path / d);
  doc::Document photo = doc::new_document("p", 6, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  photo.layers.push_back(doc::new_layer("L", raster::new_surface(doc::layer_pixel_format(photo))));
  auto png = io::save_document(photo, "p.png");
  ASSERT_TRUE(png);
  std::ofstream(dir.path / "in/photos/p.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->bytes.data()), std::streamsize(png->bytes.size()));
  RootedHost port(dir);
  engine::Engine& engine = port.engine;
  auto run = [&](std::string_view id, json params) { return port.run(id, std::move(params)); };
  ASSERT_EQ(run("file.new", {{"width", 64}, {"height", 48}})["ok"], true);
  const json crop = run("file.automate.cropAndStraightenPhotos", json::object());
  EXPECT_EQ(crop.value("error", "").find("automation command"), std::string::npos) << crop;
  const json batch =
      run("file.automate.batch",
          {{"steps", json::array({json::array({"image.adjustments.desaturate", json::object()})})}, {"input", "photos"}, {"output", "done"}, {"format", "png"}});
  ASSERT_EQ(batch["ok"], true) << batch;
  EXPECT_TRUE(fs::exists(dir.path / "out/done/p.png")) << batch;
  // A new document's .icc profile is read beneath the read root, and only there.
  const auto& icc = *cms::builtin_profile("display-p3")->icc_bytes;
  std::ofstream(dir.path / "in/wide.icc", std::ios::binary)
      .write(reinterpret_cast<const char*>(icc.data()), std::streamsize(icc.size()));
  ASSERT_EQ(run("file.new", {{"width", 4}, {"height", 4}, {"profile", "wide.icc"}})["ok"], true);
  EXPECT_EQ(engine.slots.back().document->icc_profile->description, cms::builtin_profile("display-p3")->description);
  const size_t slots = engine.slots.size();
  fs::copy_file(dir.path / "in/wide.icc", dir.path / "wide.icc");
  const json outside = run("file.new", {{"width", 4}, {"height", 4}, {"profile", "../wide.icc"}});
  EXPECT_TRUE(outside.value("error", "").starts_with("automation command `file.new`: parameter `profile` must name a file beneath the automation read root")) << outside;
  EXPECT_EQ(engine.slots.size(), slots);
}

// Convert to Linked writes the contents beneath the write root and links to that file, which the link
// then reads though it lies outside the read root; a conversion that fails takes away the file it wrote.
TEST(ControlRequests, ALinkedSmartObjectReadsTheFileItsCommandWroteAndAFailureRemovesIt) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  for (const char* d : {"in", "out", "elsewhere"}) fs::create_directories(dir.path / d);
  RootedHost port(dir);
  engine::Engine& engine = port.engine;
  auto run = [&](std::string_view id, json params) { return port.run(id, std::move(params)); };
  ASSERT_EQ(run("file.new", {{"width", 16}, {"height", 12}})["ok"], true);
  ASSERT_EQ(run("layer.new.layer", json::object())["ok"], true);
  ASSERT_EQ(run("edit.fill", {{"contents", "black"}})["ok"], true);
  ASSERT_EQ(run("layer.smartObjects.convertToSmartObject", json::object())["ok"], true);
  const json linked = run("layer.smartObjects.convertToLinked", {{"path", "so.png"}});
  ASSERT_EQ(linked["ok"], true) << linked;
  EXPECT_TRUE(fs::exists(dir.path / "out/so.png"));
  const json update = run("layer.smartObjects.updateModifiedContent", json::object());
  EXPECT_EQ(update["ok"], true) << update;

  // Outside the port: a link read confined to a folder that holds nothing of it fails the conversion.
  ASSERT_EQ(run("file.new", {{"width", 16}, {"height", 12}})["ok"], true);
  ASSERT_EQ(run("layer.new.layer", json::object())["ok"], true);
  ASSERT_EQ(run("edit.fill", {{"contents", "black"}})["ok"], true);
  ASSERT_EQ(run("layer.smartObjects.convertToSmartObject", json::object())["ok"], true);
  const auto before = engine.slots.back().document;
  auto elsewhere = base::open_directory((dir.path / "elsewhere").string());
  ASSERT_TRUE(elsewhere);
  const int fd = elsewhere->get();
  const std::string target = (dir.path / "gone.png").string();
  {
    const edit::LinkedFileRootScope confined(&fd);
    auto r = engine::execute_command(engine, "layer.smartObjects.convertToLinked", {{"path", target}}, false);
    EXPECT_FALSE(r);
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(engine.slots.back().document, before);
  // A file that was there before stays.
  std::ofstream(target) << "kept";
  {
    const edit::LinkedFileRootScope confined(&fd);
    EXPECT_FALSE(engine::execute_command(engine, "layer.smartObjects.convertToLinked", {{"path", target}}, false));
  }
  EXPECT_TRUE(fs::exists(target));
}

TEST(CommandLineFiles, EachOpensInOrderAndFailuresLeaveNotices) {
  test::TempDir dir;
  codecs::DecodedImage img;
  img.width = 3;
  img.height = 2;
  img.color_type = codecs::ImageColorType::Rgba;
  img.pixels.assign(24, 90);
  const std::vector<uint8_t> png = codecs::encode_image(img, codecs::ImageFormat::Png, {}).value();
  std::ofstream(dir.path / "a.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                            static_cast<std::streamsize>(png.size()));
  std::ofstream(dir.path / "junk.png") << "not an image";
  engine::Engine engine = commands::new_full_engine();
  std::vector<std::string> notices;
  open_command_line_files(engine, {dir / "a.png", dir / "missing.png", dir / "junk.png", dir / "a.png"},
                          [&](const std::string& t) { notices.push_back(t); });
  ASSERT_EQ(engine.slots.size(), 2u);
  EXPECT_EQ(engine.slots[0].path, dir / "a.png");
  EXPECT_EQ(engine.slots[0].document->width, 3u);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], "cannot open " + (dir / "missing.png") + ": No such file or directory (os error 2)");
  EXPECT_TRUE(notices[1].starts_with("cannot open " + (dir / "junk.png") + ": ")) << notices[1];
}

// The headless shell's opens (command-line files and the control port's "app.open") take the colour
// policy like every open, and nobody is asked.
TEST(CommandLineFiles, HeadlessOpensApplyTheColourPolicy) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path / "in");
  std::filesystem::create_directories(dir.path / "out");
  doc::Document tagged = doc::new_document("P", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  tagged.layers.push_back(doc::new_layer("L", raster::new_surface(doc::layer_pixel_format(tagged))));
  tagged.icc_profile = cms::builtin_profile("display-p3");
  const std::vector<uint8_t> psd = io::save_document(tagged, "p3.psd").value().bytes;
  std::ofstream(dir / "in/p3.psd", std::ios::binary)
      .write(reinterpret_cast<const char*>(psd.data()), static_cast<std::streamsize>(psd.size()));

  engine::Engine engine = commands::new_full_engine();
  engine.color_settings.policy_rgb = prefs::ColorPolicy::Off;
  engine.color_settings.ask_on_open_mismatch = true;
  open_command_line_files(engine, {dir / "in/p3.psd"}, [](const std::string& t) { ADD_FAILURE() << t; });
  ControlHost host;
  host.engine = &engine;
  host.automation = AutomationServices{
      automation::configure_automation_workspace(dir / "in", dir / "out").value(), &engine};
  // Only the window opens as a job; here asking for one is refused and opens nothing.
  const json job =
      std::get<json>(execute_control_request(host, "app.open", {{"path", "p3.psd"}, {"background", true}}));
  EXPECT_EQ(job["error"], "`background` opens are the window's: without it the file opens in the request");
  EXPECT_EQ(engine.slots.size(), 1u);
  EXPECT_EQ(std::get<json>(execute_control_request(host, "app.open", {{"path", "p3.psd"}}))["ok"], true);
  ASSERT_EQ(engine.slots.size(), 2u);
  for (const engine::DocumentSlot& slot : engine.slots) {
    EXPECT_FALSE(slot.document->icc_profile);
    EXPECT_TRUE(slot.history.undo.empty());
  }
}

// Brush and gradient libraries are preset files in the headless shell too: both ways in import them
// into the preset lists and open no document.
TEST(CommandLineFiles, PresetLibrariesImportInsteadOfOpening) {
  using namespace presets::test;
  test::TempDir dir;
  std::filesystem::create_directories(dir.path / "in");
  std::filesystem::create_directories(dir.path / "out");
  const auto put = [](const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  };
  put(dir / "in/Soft.abr",
      abr_v12(1, 2, {abr_record(1, abr_computed(25, 9, 100, 0, 100)), abr_record(1, abr_computed(25, 30, 100, 0, 50))}));
  put(dir / "in/Ramps.GRD",
      grd_file(grd_library({grd_gradient("A", {grd_rgb_stop(0, 0, 0, 0, 50), grd_rgb_stop(255, 255, 255, 4096)}, {})})));
  put(dir / "in/broken.abr", Bytes{0, 1});

  engine::Engine engine = commands::new_full_engine();
  engine.gradient_library.clear();  // the built-in gradients aside, the imported group is the library
  const size_t brushes = engine.brush_presets.presets.size();
  std::vector<std::string> notices;
  open_command_line_files(engine, {dir / "in/Soft.abr", dir / "in/broken.abr"},
                          [&](const std::string& t) { notices.push_back(t); });
  EXPECT_TRUE(engine.slots.empty());
  ASSERT_EQ(engine.brush_presets.presets.size(), brushes + 2);
  EXPECT_EQ(engine.brush_presets.presets.back().group, "Soft");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("cannot import " + (dir / "in/broken.abr") + ": ")) << notices[0];

  ControlHost host;
  host.engine = &engine;
  host.automation = AutomationServices{
      automation::configure_automation_workspace(dir / "in", dir / "out").value(), &engine};
  const json r = std::get<json>(execute_control_request(host, "app.open", {{"path", "Ramps.GRD"}}));
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_TRUE(engine.slots.empty());
  ASSERT_EQ(engine.gradient_library.size(), 1u);
  EXPECT_EQ(engine.gradient_library[0].name, "Ramps");
  const json bad = std::get<json>(execute_control_request(host, "app.open", {{"path", "broken.abr"}}));
  EXPECT_NE(bad["ok"], true) << bad.dump();
  EXPECT_TRUE(engine.slots.empty());
}

}  // namespace
}  // namespace qv::app::control_test
