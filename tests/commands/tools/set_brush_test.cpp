// "tools.setBrush" and "brush.get": presets, resets and overlays in their order, and a gesture (a run of
// changes with one "coalesce" key) kept as one log entry that replays to the brush it ended with.
#include "commands/tools/set_brush.hpp"

#include <gtest/gtest.h>

#include "engine/dispatch.hpp"
#include "paint/brush_state.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::set_brush_test {
namespace {

using namespace engine;
using nlohmann::json;

json set_brush(Engine& e, const json& params) {
  CommandResult r = execute_command(e, "tools.setBrush", params, false);
  EXPECT_TRUE(r) << r.error().text();
  return r ? result_value(r) : json();
}

TEST(SetBrush, LaterKeysWinAndResetBeatsAPreset) {
  Engine e = commands::new_full_engine();
  EXPECT_EQ(set_brush(e, {{"brush", {{"hardness", 0.5}}}, {"hardness", 0.7}})["hardness"], 0.699999988079071);
  ASSERT_FALSE(e.brush_presets.presets.empty());
  const std::string preset = e.brush_presets.presets.front().name;
  const json reset = set_brush(e, {{"preset", preset}, {"reset", true}});
  EXPECT_EQ(reset["size"], 20.0);
  // "brush.get" reads the current brush back, as it is.
  CommandResult got = execute_command(e, "brush.get", json::object(), false);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(result_value(got)["size"], 20.0);
  EXPECT_EQ(result_value(got)["spacing"], 0.10000000149011612);
  EXPECT_FALSE(execute_command(e, "tools.setBrush", {{"preset", "No Such Preset"}}, false));
}

TEST(SetBrush, AGestureLogsAsOneEntryThatReplaysToItsEnd) {
  Engine e = commands::new_full_engine();
  set_brush(e, {{"size", 10}});
  const paint::BrushSettings before = e.tool_settings.settings;
  const size_t logged = e.command_log.size();
  for (double size : {11.0, 12.0, 15.0}) set_brush(e, {{"brush", {{"size", size}}}, {"coalesce", "drag-1"}});
  set_brush(e, {{"hardness", 0.25}, {"coalesce", "drag-1"}});
  ASSERT_EQ(e.command_log.size(), logged + 1);
  const CommandLogEntry& entry = e.command_log.back();
  EXPECT_EQ(entry.params, (json{{"brush", {{"size", 15.0}, {"hardness", 0.25}}}, {"coalesce", "drag-1"}}));
  // Replayed on the brush from before the gesture, the entry gives the brush after it.
  Engine replay = commands::new_full_engine();
  replay.tool_settings.settings = before;
  set_brush(replay, entry.params);
  EXPECT_EQ(replay.tool_settings.settings, e.tool_settings.settings);

  // Another command in between, or no key, starts a new entry; so does a new key.
  ASSERT_TRUE(execute_command(e, "tools.defaultColors", json::object(), false));
  set_brush(e, {{"size", 16}, {"coalesce", "drag-1"}});
  set_brush(e, {{"size", 17}, {"coalesce", "drag-2"}});
  set_brush(e, {{"size", 18}});
  set_brush(e, {{"size", 19}});
  ASSERT_EQ(e.command_log.size(), logged + 6);
  EXPECT_EQ(e.command_log[logged + 2].params, (json{{"size", 16}, {"coalesce", "drag-1"}}));
  EXPECT_FALSE(e.brush_gesture) << "a change without a key ends the gesture";
  // A refused change leaves the brush and the gesture as they were.
  set_brush(e, {{"size", 21}, {"coalesce", "drag-3"}});
  const paint::BrushSettings kept = e.tool_settings.settings;
  EXPECT_FALSE(execute_command(e, "tools.setBrush", {{"hardness", "soft"}, {"coalesce", "drag-3"}}, false));
  EXPECT_EQ(e.tool_settings.settings, kept);
  ASSERT_TRUE(e.brush_gesture);
  EXPECT_EQ(e.brush_gesture->key, "drag-3");
}

}  // namespace
}  // namespace qv::commands::set_brush_test
