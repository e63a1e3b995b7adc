// The tool.presets commands through the dispatcher: the built-in list and its filter, new presets and
// their names, selection applying brush and colour, rename and delete with their refusals, reset.
#include "commands/presets/tool_preset_commands.hpp"

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::commands::tool_preset_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// A failed result gives a null json, so a check against an expected value reports an ordinary
// mismatch and std::get is never reached on an error.
json value_of(const CommandResult& r) { return r ? std::get<json>(*r) : json(); }
// Success reads as "(ok)", which matches none of the expected messages, so a refusal that did not
// happen shows up in the comparison.
std::string error_of(const CommandResult& r) { return r ? std::string("(ok)") : r.error().message; }

// Names come back in the order the command lists them, so comparing with a vector checks order as
// well as content.
std::vector<std::string> names(Engine& e, json params = json::object()) {
  std::vector<std::string> out;
  const CommandResult listed = run(e, "tool.presets.list", std::move(params));
  EXPECT_TRUE(listed) << error_of(listed);
  const json value = value_of(listed);
  for (const json& p : value["presets"]) out.push_back(p["name"]);
  return out;
}

// The order matters: the tests below pick entries by index, 0 and 1 being the brush presets and 4
// the clone stamp one.
const std::vector<std::string> kBuiltins{"Soft Round 100 px", "Hard Round 12 px", "Soft Eraser 60 px",
                                         "Radial Gradient", "Clone Soft 40 px"};

TEST(ToolPresets, BuiltInsAndTheToolFilter) {
  Engine e = commands::new_full_engine();
  EXPECT_EQ(names(e), kBuiltins);
  // The filter takes a display label such as "Brush Tool" as well as an id such as "clone_stamp".
  EXPECT_EQ(names(e, {{"tool", "Brush Tool"}}), (std::vector<std::string>{kBuiltins[0], kBuiltins[1]}));
  EXPECT_EQ(names(e, {{"tool", "clone_stamp"}}), std::vector<std::string>{kBuiltins[4]});
  // A filter of blanks only counts as no filter.
  EXPECT_EQ(names(e, {{"tool", "  "}}), kBuiltins);
  // 0.2 as a 32-bit float, widened.
  EXPECT_EQ(e.tool_presets[4].options.get()["brush"]["hardness"], static_cast<double>(0.2f));
}

TEST(ToolPresets, NewNamesAndOptions) {
  Engine e = commands::new_full_engine();
  // Taken before the first change, because each counter must move by exactly one for one new
  // preset.
  const uint64_t libraries = e.preset_library_revision, prefs = e.prefs_revision;
  // Without a name the preset is called after its tool; repeats are then numbered from 2, giving
  // "brush", "brush 2", "brush 3".
  EXPECT_EQ(value_of(run(e, "tool.presets.new", {{"tool", "brush"}})), (json{{"name", "brush"}, {"tool", "brush"}}));
  EXPECT_EQ(e.preset_library_revision, libraries + 1);
  EXPECT_EQ(e.prefs_revision, prefs + 1);
  EXPECT_TRUE(e.tool_presets.back().options.get()["brush"].is_object());  // the current brush
  EXPECT_EQ(value_of(run(e, "tool.presets.new", {{"tool", "brush"}}))["name"], "brush 2");
  EXPECT_EQ(value_of(run(e, "tool.presets.new", {{"tool", "brush"}}))["name"], "brush 3");
  // The tool is trimmed before it is stored. A gradient preset without options keeps an empty
  // object, whereas the brush preset above captured the current brush.
  EXPECT_EQ(value_of(run(e, "tool.presets.new", {{"tool", " gradient "}, {"name", "G"}})), (json{{"name", "G"}, {"tool", "gradient"}}));
  EXPECT_EQ(e.tool_presets.back().options.get(), json::object());
  // An explicit null brush is kept as given, not replaced by the current one.
  run(e, "tool.presets.new", {{"tool", "eraser"}, {"options", {{"brush", nullptr}}}});
  EXPECT_TRUE(e.tool_presets.back().options.get()["brush"].is_null());
  // With includeColor the caller's "red" does not survive: four numbers, opaque black here, are
  // stored in its place.
  run(e, "tool.presets.new", {{"tool", "pencil"}, {"includeColor", true}, {"options", {{"foreground", "red"}}}});
  EXPECT_EQ(e.tool_presets.back().options.get()["foreground"], json::parse("[0.0, 0.0, 0.0, 1.0]"));

  const size_t count = e.tool_presets.size();
  // A null `options` is not the same as leaving it out: it is present, is no object and is
  // refused. A blank tool, by contrast, counts as missing.
  EXPECT_EQ(error_of(run(e, "tool.presets.new", {{"tool", "brush"}, {"options", nullptr}})), "`options` must be an object");
  EXPECT_EQ(error_of(run(e, "tool.presets.new", {{"tool", " "}})), "missing `tool`");
  EXPECT_EQ(e.tool_presets.size(), count);
}

TEST(ToolPresets, SelectAppliesBrushAndForeground) {
  Engine e = commands::new_full_engine();
  auto picked = run(e, "tool.presets.select", {{"preset", "Soft Round 100 px"}});
  ASSERT_TRUE(picked) << error_of(picked);
  EXPECT_EQ(value_of(picked)["tool"], "brush");
  EXPECT_EQ(e.tool_settings.settings.size, 100.0f);
  EXPECT_EQ(e.tool_settings.settings.hardness, 0.0f);

  // Pushed straight into the list to get colours of odd shapes. The non-number "x" reads as 0 and
  // the absent fourth component as 1, so {1, 0.5, "x"} becomes {1, 0.5, 0, 1}.
  e.tool_presets.push_back({"Coloured", "brush", json{{"foreground", json::array({1, 0.5, "x"})}}});
  e.tool_presets.push_back({"Short", "brush", json{{"foreground", json::array({1, 1})}}});
  ASSERT_TRUE(run(e, "tool.presets.select", {{"preset", "Coloured"}}));
  EXPECT_EQ(e.foreground_color, (std::array<float, 4>{1, 0.5f, 0, 1}));
  // Two components are too few for a colour: the selection still succeeds, and the foreground
  // stays as "Coloured" left it.
  ASSERT_TRUE(run(e, "tool.presets.select", {{"preset", "Short"}}));
  EXPECT_EQ(e.foreground_color, (std::array<float, 4>{1, 0.5f, 0, 1}));
  // Preset names match by exact case.
  EXPECT_EQ(error_of(run(e, "tool.presets.select", {{"preset", "soft round 100 px"}})),
            "no tool preset \"soft round 100 px\" (see tool.presets.list)");
}

TEST(ToolPresets, RenameDeleteAndReset) {
  Engine e = commands::new_full_engine();
  // The action is case-sensitive, and a bad one is reported even though no preset was named.
  EXPECT_EQ(error_of(run(e, "tool.presets.edit", {{"action", "Rename"}})), "tool presets support rename and delete");
  EXPECT_EQ(error_of(run(e, "tool.presets.edit", {{"action", "rename"}, {"preset", kBuiltins[1]}, {"name", kBuiltins[0]}})),
            "a preset named \"Soft Round 100 px\" already exists");
  // A preset's own name is no clash, so renaming it to itself succeeds.
  EXPECT_EQ(value_of(run(e, "tool.presets.edit", {{"action", "rename"}, {"preset", kBuiltins[1]}, {"name", kBuiltins[1]}})),
            (json{{"name", kBuiltins[1]}}));
  // Giving a group changes where the name is looked up: the preset exists among the tool presets,
  // yet it is not found here.
  EXPECT_EQ(error_of(run(e, "tool.presets.edit",
                         {{"action", "rename"}, {"preset", kBuiltins[1]}, {"name", "X"}, {"group", "Mine"}})),
            "no preset \"Hard Round 12 px\"");

  // A delete that fails late keeps what went before and still tells the saver.
  const uint64_t prefs = e.prefs_revision;
  // Names are handled in order: "Radial Gradient" goes, "nope" stops the run, and "Clone Soft 40
  // px" is never reached, so 5 presets become 4.
  EXPECT_EQ(error_of(run(e, "tool.presets.edit",
                         {{"action", "delete"}, {"preset", json::array({"Radial Gradient", "nope", "Clone Soft 40 px"})}})),
            "no preset \"nope\"");
  EXPECT_EQ(e.tool_presets.size(), 4u);
  EXPECT_EQ(e.tool_presets.back().name, "Clone Soft 40 px");
  EXPECT_EQ(e.prefs_revision, prefs + 1);
  // The name is trimmed before matching, and a single string works like a list of one.
  EXPECT_EQ(value_of(run(e, "tool.presets.edit", {{"action", "delete"}, {"preset", " Clone Soft 40 px "}})),
            (json{{"deleted", 1}}));
  // An empty list is a successful delete of nothing.
  EXPECT_EQ(value_of(run(e, "tool.presets.edit", {{"action", "delete"}, {"preset", json::array()}})), (json{{"deleted", 0}}));

  // Three presets are left at this point; reset brings back all five in their first order.
  EXPECT_EQ(value_of(run(e, "tool.presets.reset")), (json{{"presets", 5}}));
  EXPECT_EQ(names(e), kBuiltins);
}

TEST(ToolPresets, ChangesWaitForTheDocumentsJob) {
  Engine e = engine_with(document_with({"A"}));
  const CommandSpec job_spec{"edit.contentAwareFill", "Test", {}, "{}", always_available, start_waiting_job,
                             std::nullopt, true};
  // Asserted because the refusal below proves nothing unless a job is really running.
  ASSERT_TRUE(started_job(execute_spec(e, job_spec, json::object(), true)));
  ASSERT_EQ(e.jobs.running_jobs.size(), 1u);
  // Changing the presets is refused while the job runs, but listing them still works.
  EXPECT_FALSE(run(e, "tool.presets.reset"));
  EXPECT_TRUE(run(e, "tool.presets.list"));
  // Ends the job before the engine goes out of scope.
  cancel_all_jobs(e);
}

}  // namespace
}  // namespace qv::commands::tool_preset_commands_test
