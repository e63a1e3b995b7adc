// prefs.get, prefs.set and prefs.reset: paths, all-or-nothing changes, resets, and colour settings that
// are refused before they take effect.
#include "commands/prefs/pref_change.hpp"

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "prefs/prefs_read.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::pref_change_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::run;

// Checks that dotted paths read, change and reset preferences, comparing the JSON replies with the
// engine state behind them: `preferences`, `color_settings`, `prefs_revision` and the history
// limit of an open document. A refused change must leave the preferences and the colour settings
// as they were, so both are compared after each refusal. The calls in a test build on one another,
// and the expected values depend on that order. `error_of` takes the bare message, so the expected
// texts carry no command prefix.
std::string error_of(const CommandResult& r) { return r ? std::string() : r.error().message; }

TEST(PrefCommands, GetReadsThePathOfTheReadTree) {
  Engine e = new_full_engine();
  // Written straight into the preferences, so the reads below must come from live state.
  e.preferences.shortcuts["layer.new"] = "Cmd+Shift+N";
  const json all = result_value(run(e, "prefs.get"));
  EXPECT_EQ(all["colorSettings"]["workingRgb"], "srgb");
  EXPECT_EQ(all["performance"]["historyStates"], 50);
  EXPECT_EQ(result_value(run(e, "prefs.get", {{"path", "colorSettings.workingRgb"}})), "srgb");
  // The key itself contains a dot: after `shortcuts`, the remainder "layer.new" is looked up as
  // one key, not as two levels.
  EXPECT_EQ(result_value(run(e, "prefs.get", {{"path", "shortcuts.layer.new"}})), "Cmd+Shift+N");
  EXPECT_EQ(error_of(run(e, "prefs.get", {{"path", "performance.noSuchKey"}})),
            "unknown preference `performance.noSuchKey`");
}

TEST(PrefCommands, SetChangesAllOrNothing) {
  Engine e = new_full_engine();
  // A document has to be open before the change so that there is a history whose limit can follow
  // it.
  ASSERT_TRUE(run(e, "file.new", {{"width", 8}, {"height", 8}}));
  const CommandResult one = run(e, "prefs.set", {{"path", "performance.historyStates"}, {"value", 30}});
  EXPECT_EQ(result_value(one), (json{{"performance.historyStates", 30}}));
  EXPECT_EQ(e.slots[0].history.limit, 30u);  // applied to open documents
  const uint64_t revision = e.prefs_revision;
  EXPECT_GT(revision, 0u);

  // An object given for a section is merged into it: `cacheLevels` becomes 6 while the 30 set
  // above stays.
  const json section = result_value(run(e, "prefs.set", {{"path", "performance"}, {"value", {{"cacheLevels", 6}}}}));
  EXPECT_EQ(section["performance"]["cacheLevels"], 6);
  EXPECT_EQ(section["performance"]["historyStates"], 30);  // the rest of the section kept

  // Holds 30 and 6 rather than defaults, so a refusal that fell back to defaults would fail the
  // comparison too.
  const prefs::Preferences before = e.preferences;
  struct Case {
    json params;
    const char* error;
  };
  // The first case pairs `cacheLevels` 2 with a backend that is refused; the 2 must not remain, so
  // the snapshot's 6 has to be found again.
  const Case cases[] = {
      {{{"values", {{"performance.cacheLevels", 2}, {"performance.gpuBackend", "nope"}}}},
       "`performance.gpuBackend` must be one of auto|vulkan|dx12|metal|gl|cpu (got `nope`)"},
      {{{"path", "performance"}, {"value", 3}}, "`performance` needs an object"},
      {{{"path", "performance.historyStates.x"}, {"value", 1}}, "`performance.historyStates.x` is not inside a section"},
      {{{"path", "performance.newKey"}, {"value", 1}}, "unknown preference `performance.newKey`"},
      {{{"path", "x"}}, "missing `value`"},
      {json::object(), "give `path` and `value`, or `values: {path: value, …}`"},
      // The colour settings of this change are refused with it, not left in effect.
      {{{"values", {{"colorSettings.workingRgb", "coated-cmyk"}}}}, "working space `coated-cmyk` is Cmyk, not Rgb"},
      {{{"path", ""}, {"value", {{"colorSettings", {{"workingGray", "nope"}}}, {"general", {{"beepWhenDone", 1}}}}}},
       "unknown profile `nope` (built-ins: srgb, display-p3, oprgb-compat, prophoto-compat, linear-srgb, rec2020, "
       "gray-gamma-2.2, sgray, lab-d50, coated-cmyk, or a path to an .icc file)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(run(e, "prefs.set", c.params)), c.error) << c.params.dump();
    EXPECT_EQ(e.preferences, before) << c.params.dump();
    // Comparing with the defaults works because no accepted change has touched the colour settings
    // yet; the successful "p3" change therefore comes after this loop.
    EXPECT_EQ(e.color_settings, prefs::default_color_settings()) << c.params.dump();
  }

  // `menus.colors` takes new keys, dots included, whereas `performance.newKey` was refused above.
  EXPECT_EQ(result_value(run(e, "prefs.set", {{"path", "menus.colors.layer.new"}, {"value", "red"}})),
            (json{{"menus.colors.layer.new", "red"}}));
  EXPECT_EQ(result_value(run(e, "prefs.set", {{"path", "colorSettings.workingRgb"}, {"value", "p3"}})),
            (json{{"colorSettings.workingRgb", "p3"}}));
}

TEST(PrefCommands, ResetRestoresDefaults) {
  Engine e = new_full_engine();
  // Four sections are changed in one call, so the resets below can show that they leave the other
  // sections alone.
  ASSERT_TRUE(run(e, "prefs.set",
                  {{"values",
                    {{"performance.historyStates", 5},
                     {"general.beepWhenDone", true},
                     {"shortcuts.layer.new", "Cmd+J"},
                     {"colorSettings.dither", false}}}}));
  // `section` works like `path` here, and the reply is the restored value itself, not an object
  // keyed by path.
  EXPECT_EQ(result_value(run(e, "prefs.reset", {{"section", "performance"}}))["historyStates"], 50);
  EXPECT_TRUE(e.preferences.general.beep_when_done);
  // Refused although the override is set: the defaults have no such key to go back to. Resetting
  // the whole `shortcuts` section works and yields an empty object.
  EXPECT_EQ(error_of(run(e, "prefs.reset", {{"path", "shortcuts.layer.new"}})),
            "unknown preference `shortcuts.layer.new`");
  EXPECT_EQ(result_value(run(e, "prefs.reset", {{"path", "shortcuts"}})), json::object());
  EXPECT_EQ(result_value(run(e, "prefs.reset", {{"path", "colorSettings.dither"}})), true);
  // Keeps a value away from its default, so the full reset below has something to undo.
  ASSERT_TRUE(run(e, "prefs.set", {{"path", "general.beepWhenDone"}, {"value", true}}));
  run(e, "prefs.reset", {{"path", 5}});  // any non-text path resets everything
  EXPECT_EQ(e.preferences, prefs::default_preferences());
  EXPECT_EQ(e.color_settings, prefs::default_color_settings());
}

}  // namespace
}  // namespace qv::commands::pref_change_test
