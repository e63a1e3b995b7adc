// "brush.presets.list", "brush.presets.save" and "brush.presets.delete": names matched ignoring ASCII
// case, the current brush kept, the change counter moved only by a change.
#include "commands/tools/brush_preset_commands.hpp"

#include <gtest/gtest.h>

#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::tools_brush_preset_commands_test {
namespace {

using namespace engine;
using nlohmann::json;

// A failure is recorded without ending the test, since a helper that returns a value cannot use
// ASSERT. The null JSON returned then makes the caller's comparison fail as well.
json run(Engine& e, std::string_view id, const json& params) {
  CommandResult r = execute_command(e, id, params, false);
  EXPECT_TRUE(r) << id << ": " << r.error().text();
  return r ? result_value(r) : json();
}

TEST(BrushPresetCommands, SaveReplacesByCaseDeleteRemovesAndBothMoveTheCounter) {
  Engine e = commands::new_full_engine();
  // The counts below are relative to the presets a new engine starts with, so adding a built-in
  // one does not break the test.
  const size_t builtin = e.brush_presets.presets.size();
  const uint64_t revision = e.brush_presets.revision;
  const paint::BrushSettings current = e.tool_settings.settings;

  // The name is stored without its outer spaces. The size of 33 goes into the preset only, which
  // the comparison with the copied settings confirms.
  EXPECT_EQ(run(e, "brush.presets.save", {{"name", "  Wet Chalk "}, {"brush", {{"size", 33}}}}),
            (json{{"name", "Wet Chalk"}, {"count", builtin + 1}}));
  EXPECT_EQ(e.tool_settings.settings, current) << "saving changed the current brush";
  // This matches "Wet Chalk" despite the case, so the count stays the same. The preset takes the
  // new spelling and the size 44, as the listing below shows.
  EXPECT_EQ(run(e, "brush.presets.save", {{"name", "wet chalk"}, {"brush", {{"size", 44}}}})["count"], builtin + 1);
  EXPECT_GT(e.brush_presets.revision, revision);

  // The short form without "full" or with false; a "full" that is no boolean is refused.
  EXPECT_EQ(execute_command(e, "brush.presets.list", {{"full", 1}}, false).error().text(),
            "invalid parameters for `brush.presets.list`: `full` must be true or false");
  for (const json& params : {json::object(), json{{"full", false}}}) {
    const json listed = run(e, "brush.presets.list", params);
    ASSERT_EQ(listed["presets"].size(), builtin + 1);
    // A saved preset is expected after the built-in ones, so the last entry is the one saved
    // above.
    const json& last = listed["presets"].back();
    EXPECT_EQ(last, (json{{"name", "wet chalk"}, {"builtin", false}, {"size", 44.0}, {"hardness", 1.0}, {"tip", "round"}}));
  }
  const json full = run(e, "brush.presets.list", {{"full", true}});
  EXPECT_EQ(full["presets"].back()["brush"]["size"], 44.0);

  // Taken afresh because the two saves have already moved the counter. A successful delete must
  // move it by exactly one.
  const uint64_t before_delete = e.brush_presets.revision;
  EXPECT_EQ(run(e, "brush.presets.delete", {{"name", "WET CHALK"}}), (json{{"count", builtin}}));
  EXPECT_EQ(e.brush_presets.revision, before_delete + 1);
  CommandResult again = execute_command(e, "brush.presets.delete", {{"name", "WET CHALK"}}, false);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().text().find("no brush preset named `WET CHALK`"), std::string::npos) << again.error().text();
  EXPECT_EQ(e.brush_presets.revision, before_delete + 1) << "a failed delete moved the counter";

  // An absent name, one that trims to nothing and one that is not a string all get the same
  // message.
  for (const json& bad : {json::object(), json{{"name", "  "}}, json{{"name", 5}}}) {
    CommandResult r = execute_command(e, "brush.presets.save", bad, false);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().text().find("missing `name`"), std::string::npos);
  }
  // The name is valid here, so the refusal can only come from the brush, whose size is text and
  // not a number.
  CommandResult undecodable = execute_command(e, "brush.presets.save", {{"name", "X"}, {"brush", {{"size", "big"}}}}, false);
  ASSERT_FALSE(undecodable);
  EXPECT_NE(undecodable.error().text().find("invalid brush: "), std::string::npos);
  // The count is back where it began: the delete removed the one saved preset and no refused save
  // left another behind.
  EXPECT_EQ(e.brush_presets.presets.size(), builtin);
}

}  // namespace
}  // namespace qv::commands::tools_brush_preset_commands_test
