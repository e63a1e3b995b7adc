// Reading preferences back from JSON: the strict rules and their exact messages, the round trip with the
// writer, path stores, and the three-way merge of the saver.
#include "prefs/prefs_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json_text.hpp"
#include "prefs/pref_rules.hpp"
#include "prefs/prefs_json.hpp"

namespace qv::prefs::prefs_read_test {
namespace {

using nlohmann::json;

// Text that does not parse is recorded as a failure and replaced by a JSON null, so a typing error
// in a case shows up with its text and the loop goes on.
json parse(std::string_view text) {
  auto v = base::parse_json_text(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json();
}

// A record with members of many shapes moved off their defaults, for the round trip: choices,
// numbers, lists, maps and free-form JSON. It holds no NaN, which would be written as null and
// refused on reading.
Preferences changed_record() {
  Preferences p;
  p.general.image_interpolation = ImageInterpolation::PreserveDetails;
  p.interface.language = "ja";
  p.file_handling.recent_files = {"/a.png", "/b.png", "/a.png"};
  // The largest value of an unsigned 32-bit integer, 2^32 - 1. The next one, 4294967296, is
  // refused in the bad-value cases below.
  p.performance.history_states = 4294967295u;
  p.scratch_disks.disks.push_back({"/scratch", false});
  p.units_and_rulers.gutter = -0.5;
  p.guides_grid_and_slices.grid_unit = Units::Percent;
  p.raw_defaults.bit_depth = RawBitDepth::Eight;
  p.shortcuts["layer.new"] = "Cmd+Shift+N";
  p.menus.colors["file.open"] = "red";
  p.toolbar.order = {"move", "brush"};
  p.user_dictionary = {"veska"};
  p.workspaces["Paint"] = base::JsonValue(json{{"panels", json::array({1, 2})}});
  p.workspace_locked = true;
  p.panel_layout = base::JsonValue(json{{"dock", "left"}});
  // A dialog's stored value need not be an object; a bare number has to survive as well.
  p.dialogs["imageSize"] = base::JsonValue(json(3.5));
  p.script_events.enabled = true;
  p.script_events.bindings.push_back({"startApplication", "Greet", "greet.js", base::JsonValue(json::array())});
  return p;
}

TEST(PreferencesRead, WrittenRecordReadsBackEqual) {
  // The defaults run first, so a failure there points at the writer or reader in general and not
  // at one of the changed members.
  for (const Preferences& p : {default_preferences(), changed_record()}) {
    auto back = preferences_from_value(preferences_to_value(p));
    // The error is read when the assertion fails, which is when the result holds one.
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, p);
  }
}

TEST(PreferencesRead, MissingAndEmptyFormsKeepDefaults) {
  // An empty array is a positional record with no elements. The last text shows that unknown keys
  // are skipped without looking at their values: Performance differs from performance in case, so
  // its 3 raises no type error.
  for (std::string_view text : {"{}", "[]", R"({"general": {}, "interface": []})", R"({"Performance": 3, "version": 7})"}) {
    auto p = preferences_from_value(parse(text));
    ASSERT_TRUE(p.has_value()) << text << ": " << p.error();
    EXPECT_EQ(*p, default_preferences()) << text;
  }
  auto one = preferences_from_value(parse(R"({"performance": {"historyStates": 5}})"));
  ASSERT_TRUE(one.has_value());
  // A default-constructed record matches the one the reader starts from, so changing the one
  // member gives the full expected result.
  Preferences expected;
  expected.performance.history_states = 5;
  EXPECT_EQ(*one, expected);
  // Positional: element 7 is performance, element 0 of it memoryUsageMb.
  auto positional = preferences_from_value(parse(R"([{}, {}, {}, {}, {}, {}, {}, [1024]])"));
  ASSERT_TRUE(positional.has_value()) << positional.error();
  // Positions follow declaration order, not the sorted key order, in which cacheLevels would come
  // first. The array stops after performance, and the sections beyond its end keep their defaults.
  EXPECT_EQ(positional->performance.memory_usage_mb, 1024u);
}

// The messages are compared in full, so their wording is part of what the reader promises. A wrong
// kind of value gives "invalid type", while a number of the right kind outside the range gives
// "invalid value".
TEST(PreferencesRead, BadValuesFailWithTheirMessage) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Numbers are not converted: 2.0 and 1e1 are whole but written as floats, so a u32 member
  // refuses them. A choice may also be an object with the variant as its one key, but then its
  // value has to be null, hence "expected unit" for the 1. The workspace section has 7 members, so
  // 8 elements are one too many; yet with a 3 at index 2 the element error comes first, because
  // elements are read in order before the length is judged.
  const Case cases[] = {
      {"null", "invalid type: null, expected struct Preferences"},
      {"3", "invalid type: integer `3`, expected struct Preferences"},
      {R"({"general": null})", "invalid type: null, expected struct General"},
      {R"({"general": {"beepWhenDone": 1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"general": {"beepWhenDone": "true"}})", "invalid type: string \"true\", expected a boolean"},
      {R"({"performance": {"historyStates": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"performance": {"historyStates": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"performance": {"historyStates": 2.0}})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"performance": {"historyStates": 1e1}})", "invalid type: floating point `10.0`, expected u32"},
      {R"({"unitsAndRulers": {"gutter": null}})", "invalid type: null, expected f64"},
      {R"({"tools": {"rightClickWithPaintingTools": "Erase"}})",
       "unknown variant `Erase`, expected `brushPicker` or `erase`"},
      {R"({"tools": {"rightClickWithPaintingTools": {"erase": 1}}})", "invalid type: integer `1`, expected unit"},
      {R"({"tools": {"rightClickWithPaintingTools": {}}})", "invalid value: map, expected map with a single key"},
      {R"({"tools": {"rightClickWithPaintingTools": null}})", "invalid type: null, expected string or map"},
      {R"({"interface": {"theme": "dark"}})",
       "unknown variant `dark`, expected one of `pro`, `proMedium`, `studio`, `studioLight`, `classic`"},
      {R"({"fileHandling": {"recentFiles": ["a", 1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"fileHandling": {"recentFiles": "a"}})", "invalid type: string \"a\", expected a sequence"},
      {R"({"shortcuts": {"layer.new": 5}})", "invalid type: integer `5`, expected a string"},
      {R"({"workspace": [true, true, true, true, true, true, true, true]})",
       "invalid length 8, expected fewer elements in array"},
      {R"({"workspace": [true, true, 3, true, true, true, true, true]})", "invalid type: integer `3`, expected a boolean"},
      {R"({"scratchDisks": {"disks": [{"path": 1}]}})", "invalid type: integer `1`, expected a string"},
      // Of two bad members the one whose key sorts first is reported, whatever the text's order.
      {R"({"performance": {"useGpu": 0}, "general": {"beepWhenDone": 0}})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"workspace": {"largeTabs": 0, "autoShowHiddenPanels": "x"}})",
       "invalid type: string \"x\", expected a boolean"},
  };
  for (const Case& c : cases) {
    auto p = preferences_from_value(parse(c.text));
    // A text that is accepted by mistake ends the test here, since there would be no error to
    // compare.
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_EQ(p.error(), c.error) << c.text;
  }
}

// Writing such a record succeeds, but reading it back fails as a whole: null is not taken as a
// default for a float member.
TEST(PreferencesRead, NonFiniteFloatIsWrittenNullAndRefusedOnReading) {
  Preferences p;
  p.units_and_rulers.gutter = std::numeric_limits<double>::quiet_NaN();
  auto back = preferences_from_value(preferences_to_value(p));
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error(), "invalid type: null, expected f64");
}

TEST(PreferencesRead, ColorSettingsRoundTripAndRefuseWrongKinds) {
  ColorSettings s;
  s.working_rgb = "display-p3";
  s.policy_gray = ColorPolicy::Off;
  // 1.8 has no exact binary form, and the comparison below is exact, so the value must come back
  // as the very same float.
  s.blend_text_gamma = 1.8f;
  auto back = color_settings_from_value(color_settings_to_value(s));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, s);
  // The other members are missing and keep their defaults, so the unknown word is the one thing
  // that can fail.
  auto bad = color_settings_from_value(json{{"policyRgb", "keep"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "unknown variant `keep`, expected one of `preserve`, `convert`, `off`");
}

// Fixed sections refuse a new key such as performance.newKey, but a map section takes one:
// shortcuts.layer.new.group is stored as the key layer.new.group. The value many for historyStates
// gets the rule's own message, without the "invalid value for" start, so the rules are applied
// before the record's reader.
TEST(PreferencesRead, SetByPathStoresOnlyExistingMembers) {
  struct Case {
    const char* path;
    json value;
    const char* error;  // empty: succeeds
  };
  const Case cases[] = {
      {"performance.historyStates", 12, ""},
      {"shortcuts.layer.new.group", "Cmd+G", ""},
      {"menus.colors.file.open", "red", ""},
      {"performance.newKey", 1, "unknown preference `performance.newKey`"},
      {"nosuch.key", 1, "unknown preference `nosuch.key`"},
      {"performance.historyStates.x", 1, "`performance.historyStates.x` is not inside a section"},
      // A path without a rule is judged by the record's reader.
      {"general.beepWhenDone", "yes",
       "invalid value for `general.beepWhenDone`: invalid type: string \"yes\", expected a boolean"},
      {"performance.historyStates", "many", "`performance.historyStates` must be a number"},
  };
  for (const Case& c : cases) {
    auto p = set_pref_value(default_preferences(), c.path, c.value);
    // Tests the first character, so an empty string selects the success branch.
    if (*c.error == 0) {
      ASSERT_TRUE(p.has_value()) << c.path << ": " << p.error();
      // The case holds a signed 12 and the record gives back an unsigned one; json compares them
      // by value, so they are equal.
      EXPECT_EQ(get_pref_value(*p, c.path), c.value) << c.path;
    } else {
      ASSERT_FALSE(p.has_value()) << c.path;
      EXPECT_EQ(p.error(), c.error);
    }
  }
}

TEST(PreferenceRules, ChecksByPathInTheirOrder) {
  struct Case {
    const char* path;
    json value;
    const char* error;  // empty: passes
  };
  // Both ends of a range are allowed: 1000 history states pass and 0 does not, 0.001 passes and
  // 0.0005 does not. Choices are strings, so uiScale takes "100" but not the number 100. A refused
  // string is quoted in the message, while a number in its place is not. Colours are judged after
  // the outer spaces and leading # signs are dropped: " ##00ffaa " leaves six digits and passes,
  // #0f0 leaves three and fails.
  const Case cases[] = {
      {"performance.gpuBackend", "dx12", ""},
      {"performance.gpuBackend", "DX12", "`performance.gpuBackend` must be one of auto|vulkan|dx12|metal|gl|cpu (got `DX12`)"},
      {"performance.gpuBackend", 12, "`performance.gpuBackend` must be one of auto|vulkan|dx12|metal|gl|cpu"},
      {"interface.uiScale", "100", ""},
      {"interface.uiScale", 100, "`interface.uiScale` must be one of auto|100|200"},
      {"performance.historyStates", 0, "`performance.historyStates` must be within 1..1000 (got 0)"},
      {"performance.historyStates", 1000, ""},
      {"performance.historyStates", "50", "`performance.historyStates` must be a number"},
      {"performance.memoryUsageMb", 2097152.5, "`performance.memoryUsageMb` must be within 256..1048576 (got 2097152.5)"},
      {"guidesGridAndSlices.gridlineEvery", 0.001, ""},
      {"guidesGridAndSlices.gridlineEvery", 0.0005,
       "`guidesGridAndSlices.gridlineEvery` must be within 0.001..10000 (got 0.0005)"},
      {"interface.language", "zh-Hant", ""},
      {"interface.language", "auto", ""},
      {"interface.language", "", "`interface.language` must be `auto` or a language code such as `en` or `ja`"},
      {"interface.language", "en_US", "`interface.language` must be `auto` or a language code such as `en` or `ja`"},
      {"guidesGridAndSlices.gridColor", "#00ffAA", ""},
      {"guidesGridAndSlices.gridColor", "00FFAA", ""},
      {"guidesGridAndSlices.gridColor", " ##00ffaa ", ""},
      {"guidesGridAndSlices.gridColor", "#0f0", "`guidesGridAndSlices.gridColor` must be a #rrggbb colour"},
      {"guidesGridAndSlices.gridColor", "#00ffaag", "`guidesGridAndSlices.gridColor` must be a #rrggbb colour"},
      {"guidesGridAndSlices.gridColor", 255, "`guidesGridAndSlices.gridColor` must be a #rrggbb colour"},
      {"shortcuts.layer.new", 5, "shortcut for `layer.new` must be a string"},
      {"menus.colors.gridColor", "red", ""},  // menu colours are names, not #rrggbb
  };
  for (const Case& c : cases) {
    // A passing check holds no error, so it is turned into an empty string to match the table.
    auto r = check_pref_rules(c.path, c.value);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.path << " " << c.value.dump();
  }
  // Each pair of digits is one channel: FF is 255, 80 is 128 and 00 is 0. A lone # leaves no
  // digits and gives no colour.
  EXPECT_EQ(parse_hex_color("#FF8000"), (std::array<uint8_t, 3>{255, 128, 0}));
  EXPECT_EQ(parse_hex_color("#"), std::nullopt);
  // A null shortcut removes the override; the other entries stay.
  Preferences p;
  p.shortcuts = {{"layer.new", "Cmd+J"}, {"file.open", "Cmd+O"}};
  // nullptr becomes a JSON null. The rule that a shortcut must be a string, which refuses the 5
  // above, does not apply to it.
  auto removed = set_pref_value(p, "shortcuts.layer.new", nullptr);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->shortcuts, (std::map<std::string, std::string>{{"file.open", "Cmd+O"}}));
}

// base is the state both sides started from, so a member counts as changed by us when ours differs
// from base. Those changes, removals included, are applied to theirs, and the rest of theirs is
// left alone.
TEST(PreferencesMerge, ChangesOfBothSidesSurvive) {
  struct Case {
    const char* base;
    const char* ours;
    const char* theirs;
    const char* merged;
  };
  // In the fourth case a is 1 in base and ours, so their removal stands. We changed b from 1 to 2,
  // so it returns although they removed it, and c becomes 1 because they left it at 0.
  const Case cases[] = {
      // Only we changed performance; they added a dialog: both kept.
      {R"({"performance": {"h": 1}, "dialogs": {}})", R"({"performance": {"h": 2}, "dialogs": {}})",
       R"({"performance": {"h": 1}, "dialogs": {"size": 3}})", R"({"performance": {"h": 2}, "dialogs": {"size": 3}})"},
      // We removed a workspace: gone from their file too, their other change stays.
      {R"({"workspaces": {"A": 1, "B": 2}, "x": 0})", R"({"workspaces": {"B": 2}, "x": 0})",
       R"({"workspaces": {"A": 1, "B": 2}, "x": 5})", R"({"workspaces": {"B": 2}, "x": 5})"},
      // Nothing changed here: their file is left exactly as it is, unknown members included.
      {R"({"a": 1})", R"({"a": 1})", R"({"a": 9, "mine": true})", R"({"a": 9, "mine": true})"},
      // A member they removed that we did not touch stays removed; one we changed comes back.
      {R"({"a": 1, "b": 1, "c": 0})", R"({"a": 1, "b": 2, "c": 1})", R"({"c": 0})", R"({"b": 2, "c": 1})"},
      // Both changed the same member: ours wins.
      {R"({"a": 1})", R"({"a": 2})", R"({"a": 3})", R"({"a": 2})"},
      // Not objects: ours replaces theirs.
      {R"({"a": 1})", R"({"a": 2})", R"([1])", R"({"a": 2})"},
  };
  for (const Case& c : cases) {
    // Parsed into a variable of its own because the merge edits it in place and returns its result
    // through it.
    json theirs = parse(c.theirs);
    merge_json_changes(parse(c.base), parse(c.ours), theirs);
    EXPECT_EQ(theirs, parse(c.merged)) << c.base << " / " << c.ours << " / " << c.theirs;
  }
}

}  // namespace
}  // namespace qv::prefs::prefs_read_test
