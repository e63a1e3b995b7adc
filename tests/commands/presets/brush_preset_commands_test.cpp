// Organising brush presets by command: names ignoring ASCII case, groups byte for byte, positions within
// groups, and refusals that leave the list and its counter alone.
#include "commands/presets/brush_preset_commands.hpp"

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::commands::brush_preset_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Renames, moves and deletes brush presets and their groups through the `brush.presets.*`
// commands, then checks the reply, the order of the list and the revision counter. `fixture`
// supplies the same five presets to each test, and `layout` flattens the list into strings so that
// order, group and built-in mark are compared at once. Later steps in a test work on the list the
// earlier ones left, so expected positions have to be followed from the top. Preset names match
// without regard to ASCII case, while group names must match exactly.
json value_of(const CommandResult& r) { return r ? std::get<json>(*r) : json(); }
std::string error_of(const CommandResult& r) { return r ? std::string("(ok)") : r.error().text(); }

paint::BrushPreset preset(std::string name, std::string group, bool builtin = false) {
  paint::BrushPreset p;
  p.name = std::move(name);
  p.group = std::move(group);
  p.builtin = builtin;
  return p;
}

// "name/group" of each preset, "*" marking built-ins.
std::vector<std::string> layout(const Engine& e) {
  // In list order: the first fixture preset gives "Round/Basic*", and "Loose", which has an empty
  // group, gives "Loose/".
  std::vector<std::string> out;
  for (const auto& p : e.brush_presets.presets) out.push_back(p.name + "/" + p.group + (p.builtin ? "*" : ""));
  return out;
}

Engine fixture() {
  Engine e = commands::new_full_engine();
  // Assigned directly instead of through commands, which allows built-in presets to be set up. The
  // first-seen group order is Basic, Mine, then the group of "Loose"; the expected indexes rest on
  // it.
  e.brush_presets.presets = {preset("Round", "Basic", true), preset("Chalk", "Basic", true), preset("Ink", "Mine"),
                             preset("Pen", "Mine"), preset("Loose", "")};
  return e;
}

TEST(BrushPresetCommands, RenameIgnoresAsciiCase) {
  Engine e = fixture();
  const uint64_t r = e.brush_presets.revision;
  // "round" finds "Round", and the new name is trimmed before it is stored. The preset's own old
  // name does not count as a clash.
  EXPECT_EQ(value_of(run(e, "brush.presets.rename", {{"name", "round"}, {"newName", " ROUND "}})), (json{{"name", "ROUND"}}));
  EXPECT_EQ(layout(e)[0], "ROUND/Basic");  // a change of case alone is allowed and clears builtin
  EXPECT_EQ(e.brush_presets.revision, r + 1);
  run(e, "brush.presets.rename", {{"name", "ROUND"}, {"newName", "ROUND"}});
  EXPECT_EQ(e.brush_presets.revision, r + 1);  // the same bytes: no change
  // "pen" clashes with "Pen" because the duplicate check ignores case too; the message quotes the
  // name as it was typed.
  EXPECT_EQ(error_of(run(e, "brush.presets.rename", {{"name", "Ink"}, {"newName", "pen"}})),
            "invalid parameters for `brush.presets.rename`: a brush preset named `pen` already exists");
  EXPECT_EQ(error_of(run(e, "brush.presets.rename", {{"name", "Nope"}, {"newName", "X"}})),
            "invalid parameters for `brush.presets.rename`: no brush preset named `Nope`");
  // 256 characters, one more than the limit.
  EXPECT_EQ(error_of(run(e, "brush.presets.rename", {{"name", "Ink"}, {"newName", std::string(256, 'x')}})),
            "invalid parameters for `brush.presets.rename`: `newName` is longer than 255 characters");
  // Still one step above the start: none of the three refusals counted as a change.
  EXPECT_EQ(e.brush_presets.revision, r + 1);
}

TEST(BrushPresetCommands, MoveWithinAndAcrossGroups) {
  Engine e = fixture();
  // `index` counts inside the group, not in the whole list: "Pen" goes to place 0 of "Mine", which
  // is place 2 overall.
  EXPECT_EQ(value_of(run(e, "brush.presets.move", {{"name", "Pen"}, {"index", 0}})),
            (json{{"name", "Pen"}, {"group", "Mine"}, {"index", 0}}));
  EXPECT_EQ(layout(e), (std::vector<std::string>{"Round/Basic*", "Chalk/Basic*", "Pen/Mine", "Ink/Mine", "Loose/"}));
  // Before a preset of another group: into that group, builtin cleared.
  EXPECT_EQ(value_of(run(e, "brush.presets.move", {{"name", "Chalk"}, {"before", "ink"}})),
            (json{{"name", "Chalk"}, {"group", "Mine"}, {"index", 1}}));
  EXPECT_EQ(layout(e)[2], "Chalk/Mine");
  // A group nobody has yet: appended at the end of the list.
  EXPECT_EQ(value_of(run(e, "brush.presets.move", {{"name", "Round"}, {"group", "New"}, {"index", 9}})),
            (json{{"name", "Round"}, {"group", "New"}, {"index", 0}}));
  EXPECT_EQ(layout(e).back(), "Round/New");

  const auto before = layout(e);
  const uint64_t r = e.brush_presets.revision;
  // `index` is checked even when `before` is given, 2.0 is refused because a JSON float is not an
  // integer, and a blank `before` counts as missing.
  const struct {
    json params;
    std::string error;
  } bad[] = {
      {{{"name", "Ink"}, {"before", "Ink"}}, "`before` names the preset being moved"},
      {{{"name", "Ink"}, {"before", "Pen"}, {"index", -1}}, "`index` must be a non-negative integer"},
      {{{"name", "Ink"}, {"index", 2.0}}, "`index` must be a non-negative integer"},
      {{{"name", "Ink"}, {"before", "Loose"}, {"group", "Mine"}}, "`before` is not in group `Mine`"},
      {{{"name", "Ink"}, {"group", 5}}, "`group` must be a group name (string, at most 255 characters)"},
      {{{"name", "Ink"}, {"before", " "}}, "missing `before`"},
  };
  for (const auto& c : bad)
    EXPECT_EQ(error_of(run(e, "brush.presets.move", c.params)), "invalid parameters for `brush.presets.move`: " + c.error)
        << c.params.dump();
  // The list and the counter are compared once after the loop, so a change made by one of the
  // refused moves would show here.
  EXPECT_EQ(layout(e), before);
  EXPECT_EQ(e.brush_presets.revision, r);
}

TEST(BrushPresetCommands, Groups) {
  Engine e = fixture();
  // The presets of a group travel together and keep their order: Ink and Pen now precede Round and
  // Chalk.
  EXPECT_EQ(value_of(run(e, "brush.presets.moveGroup", {{"group", "Mine"}, {"index", 0}})), (json{{"group", "Mine"}, {"index", 0}}));
  EXPECT_EQ(layout(e)[0], "Ink/Mine");
  // `before` names the group of "Loose". The groups become Basic, Mine and then that one, so
  // "Mine" gets index 1 and the list is back in its starting order.
  EXPECT_EQ(value_of(run(e, "brush.presets.moveGroup", {{"group", "Mine"}, {"before", ""}})), (json{{"group", "Mine"}, {"index", 1}}));
  EXPECT_EQ(layout(e), (std::vector<std::string>{"Round/Basic*", "Chalk/Basic*", "Ink/Mine", "Pen/Mine", "Loose/"}));
  // "mine" is not "Mine" here, whereas a preset name would have matched.
  EXPECT_EQ(error_of(run(e, "brush.presets.moveGroup", {{"group", "mine"}})),
            "invalid parameters for `brush.presets.moveGroup`: no brush preset group named `mine`");
  EXPECT_EQ(error_of(run(e, "brush.presets.moveGroup", {{"group", "Mine"}, {"before", "Mine"}})),
            "invalid parameters for `brush.presets.moveGroup`: `before` names the group being moved");

  // Renaming onto an existing group is refused; the two groups are not merged.
  EXPECT_EQ(error_of(run(e, "brush.presets.renameGroup", {{"group", "Mine"}, {"newName", "Basic"}})),
            "invalid parameters for `brush.presets.renameGroup`: a group named `Basic` already exists");
  EXPECT_EQ(value_of(run(e, "brush.presets.renameGroup", {{"group", "Basic"}, {"newName", "Starter"}})), (json{{"group", "Starter"}}));
  EXPECT_EQ(layout(e)[0], "Round/Starter");  // builtin cleared with the new group
  EXPECT_EQ(error_of(run(e, "brush.presets.renameGroup", {{"group", "Mine"}})),
            "invalid parameters for `brush.presets.renameGroup`: missing `newName`");

  // Deleting a group deletes its presets: Round and Chalk go, and 3 of the 5 remain.
  EXPECT_EQ(value_of(run(e, "brush.presets.deleteGroup", {{"group", "Starter"}})), (json{{"deleted", 2}, {"count", 3}}));
  EXPECT_EQ(error_of(run(e, "brush.presets.deleteGroup", json::object())),
            "invalid parameters for `brush.presets.deleteGroup`: missing `group`");
}

}  // namespace
}  // namespace qv::commands::brush_preset_commands_test
