// The preset panels' menus, footers, rename row and actions, and the Clone Source buttons, in a toolkit
// context without a window: the slots and action lists each frame filled are compared, and the panels'
// runs go to a catalogue of stand-in commands that answer what the test says.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <utility>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "doc/layer.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/clone_source/clone_source.hpp"
#include "ui/panels/presets/preset_actions.hpp"
#include "ui/panels/presets/preset_lists.hpp"

namespace qv::ui::preset_panels_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// What the stand-in commands answer: the value, or the refusal's text.
json g_answer = json::object();
std::optional<std::string> g_refusal;

engine::CommandResult answer(engine::Engine&, const json&) {
  if (g_refusal) return engine::command_error(engine::CommandError::failed(*g_refusal));
  return engine::CommandValue{g_answer};
}

engine::CommandSpec stand_in(std::string id) {
  engine::CommandSpec s;
  s.id = s.label = std::move(id);
  s.available = engine::always_available;
  s.run = answer;
  s.changes_document = true;  // so that the engine's command log shows each run
  return s;
}

// The commands behind the menus, footers and Clone Source buttons. The lists' apply and select
// commands are not among them; tests that need those name them in their own call to `state_with`.
const std::vector<std::string> kAllIds = {
    "tool.presets.new",      "tool.presets.edit",          "cloneSource.set",      "cloneSource.select",
    "cloneSource.overlay",   "cloneSource.resetTransform", "pattern.presets.edit", "pattern.presets.new",
    "gradient.presets.edit", "gradient.presets.new",       "style.presets.edit",   "style.presets.new",
    "shape.presets.edit",    "shape.presets.new"};

// Builds an editor that knows only the commands named in `ids`. It also clears the answer and the
// refusal so that none leaks in from an earlier test, which means a test has to set its own after
// this call, not before.
std::unique_ptr<AppState> state_with(const std::vector<std::string>& ids) {
  std::vector<engine::CommandSpec> specs;
  for (const std::string& id : ids) specs.push_back(stand_in(id));
  g_answer = json::object();
  g_refusal.reset();
  return new_app_state(engine::new_engine(engine::make_catalogue(std::move(specs))), PlatformServices{});
}

// The lookup's result is dereferenced at once, so `kind` has to be a known list such as
// "patterns".
const PresetListKind& list(std::string_view kind) {
  return *find_preset_list_kind(kind);
}

// ---------------------------------------------------------------- Tool Presets

TEST(ToolPresets, NewPresetParametersNameTheCurrentTool) {
  const ToolOptions o;
  // Tool 12 is the brush. The preset gets the tool's display name and its id as two separate
  // values, and the complete tool options under one "toolOptions" key.
  const json brush = new_tool_preset_params(12, o);
  EXPECT_EQ(brush["name"], "Brush Tool");
  EXPECT_EQ(brush["tool"], "brush");
  EXPECT_EQ(brush["options"], (json{{"toolOptions", serialize_tool_options(o)}}));
  struct Case {
    uint8_t tool;
    const char *name, *id;
  };
  // The id can't be worked out from the display name: tool 19 is shown as "Horizontal Type Tool",
  // but its id is just "type".
  for (const Case& c :
       {Case{1, "Rectangular Marquee Tool", "rectMarquee"}, Case{43, "Slice Select Tool", "sliceSelect"},
        Case{19, "Horizontal Type Tool", "type"}}) {
    const json p = new_tool_preset_params(c.tool, o);
    EXPECT_EQ(p["name"], c.name);
    EXPECT_EQ(p["tool"], c.id);
  }
}

// The menu is given the name of the preset it was opened on and no selection at all. It only fills
// the two slots, `rename` and `pending`; nothing runs here.
TEST(ToolPresets, TheMenuActsOnItsOwnPresetNotTheSelectedOne) {
  auto s = state_with(kAllIds);
  BareFrames h(ImVec2(300, 200));
  std::optional<PendingRename> rename;
  PendingCommand pending;
  const auto body = [&] { tool_preset_menu(*s->engine.catalogue, "Soft Round", rename, pending); };
  // A first frame with the pointer outside the window notes where each widget lies. Without it the
  // click below would have no rectangle to aim at.
  h.frame(-100, -100, false, body);
  h.click(BareFrames::middle(BareFrames::rect("qv-tool-preset-delete")), body);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->first, "tool.presets.edit");
  EXPECT_EQ(pending->second, (json{{"action", "delete"}, {"preset", "Soft Round"}}));
  EXPECT_FALSE(rename);
  h.click(BareFrames::middle(BareFrames::rect("qv-tool-preset-rename")), body);
  // The three parts are the list, the preset's key and the text the field starts with, which is
  // the present name.
  EXPECT_EQ(rename, (PendingRename{"toolPresets", "Soft Round", "Soft Round"}));
}

TEST(ToolPresets, FooterDeletesTheSelectionOrNothingAndCreatesForTheCurrentTool) {
  auto s = state_with(kAllIds);
  BareFrames h(ImVec2(300, 100));
  std::optional<std::string> selected;
  PendingCommand pending;
  bool only = false;
  const ToolOptions o;
  // The footer is told the current tool's number, here 1 for the Rectangular Marquee, and that
  // decides what the plus button sends.
  const auto body = [&] { tool_presets_footer(*s->engine.catalogue, selected, pending, 1, o, only); };
  h.frame(-100, -100, false, body);
  const RectF trash = BareFrames::rect("qv-tool-presets-delete"),
              plus = BareFrames::rect("qv-tool-presets-new");
  EXPECT_FLOAT_EQ(trash.x1 - trash.x0, 24);
  EXPECT_LT(plus.x1, trash.x0) << "right to left: the trash stands rightmost";
  h.click(BareFrames::middle(trash), body);
  EXPECT_FALSE(pending) << "nothing selected, nothing deleted";
  selected = "Big Marquee";
  h.click(BareFrames::middle(trash), body);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->second, (json{{"action", "delete"}, {"preset", "Big Marquee"}}));
  // Nothing empties the slot between the clicks, so the plus has to overwrite the delete left
  // there by the trash button.
  h.click(BareFrames::middle(plus), body);
  EXPECT_EQ(pending->first, "tool.presets.new");
  EXPECT_EQ(pending->second["name"], "Rectangular Marquee Tool");
  EXPECT_EQ(pending->second["tool"], "rectMarquee");
}

// With an empty catalogue the controls are still clicked, but neither slot may be filled.
TEST(ToolPresets, UnregisteredCommandsLeaveTheirControlsInert) {
  auto s = state_with({});
  BareFrames h(ImVec2(300, 200));
  // A selection is given so that the trash button has something to delete; its silence then comes
  // from the missing command and not from a missing selection.
  std::optional<std::string> selected = "a";
  std::optional<PendingRename> rename;
  PendingCommand pending;
  bool only = false;
  const ToolOptions o;
  const auto body = [&] {
    tool_preset_menu(*s->engine.catalogue, "a", rename, pending);
    tool_presets_footer(*s->engine.catalogue, selected, pending, 12, o, only);
  };
  h.frame(-100, -100, false, body);
  for (const char* salt :
       {"qv-tool-preset-rename", "qv-tool-preset-delete", "qv-tool-presets-delete", "qv-tool-presets-new"})
    h.click(BareFrames::middle(BareFrames::rect(salt)), body);
  EXPECT_FALSE(pending);
  EXPECT_FALSE(rename);
}

TEST(ToolPresets, ThePanelRunsItsCommandSelectsTheNewPresetAndReportsAFailure) {
  auto s = state_with(kAllIds);
  BareFrames h(ImVec2(300, 300));
  const auto body = [&] { tool_presets_panel(*s); };
  h.frame(-100, -100, false, body);
  // The answer's name differs from the "Brush Tool" that the panel proposes. The selection and the
  // rename below must use "Brush Tool 1", the name the command gave back, or they would point at a
  // preset that does not exist under that name.
  g_answer = json{{"name", "Brush Tool 1"}};
  h.click(BareFrames::middle(BareFrames::rect("qv-tool-presets-new")), body);
  ASSERT_EQ(s->engine.command_log.size(), 1u);
  EXPECT_EQ(s->engine.command_log[0].id, "tool.presets.new");
  EXPECT_EQ(s->engine.command_log[0].params["tool"], "brush");
  EXPECT_EQ(s->preset_panels.selected_tool_preset, "Brush Tool 1");

  EXPECT_EQ(s->preset_panels.rename_request, (PendingRename{"toolPresets", "Brush Tool 1", "Brush Tool 1"}))
      << "the new preset is offered for renaming";

  // Set only after the first click has succeeded, so one test covers both outcomes. The refusal's
  // text has to turn up within the status message, which may say more around it.
  g_refusal = "the preset store is full";
  h.frame(-100, -100, false, body);  // the rename row takes the keyboard as it appears
  h.click(BareFrames::middle(BareFrames::rect("qv-tool-presets-new")), body);
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_NE(s->ui.status_message.find("the preset store is full"), std::string::npos) << s->ui.status_message;
  EXPECT_FALSE(s->preset_panels.tool_presets_command) << "the slot is consumed in its frame";
}

// Over the engine's own tool preset commands: the list shows what the engine holds, Current Tool Only
// hides the others (and a preset naming no tool), and a click applies the preset: its tool becomes the
// active one and its tool options replace the current ones, unless they do not read as tool options.
TEST(ToolPresets, TheListShowsTheEnginesPresetsAndAClickAppliesOne) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->engine.tool_presets.clear();  // the ones it ships with
  // A failed ASSERT leaves only this lambda, not the test, so a preset that could not be added
  // shows up again as a missing row further down.
  const auto add = [&](const char* name, const char* tool, json options) {
    ASSERT_TRUE(
        run_ui_command(*s, "tool.presets.new", {{"name", name}, {"tool", tool}, {"options", options}}));
  };
  // `clone_aligned` is true by default, so false is a value that shows whether the preset was
  // applied.
  add("Soft Clone", "cloneStamp", {{"toolOptions", {{"clone_aligned", false}}}});
  add("Odd", "noSuchTool", json::object());
  // A string where a boolean belongs: these options can't be read as tool options, while the
  // preset itself is still stored and listed.
  add("Bad Options", "eraser", {{"toolOptions", {{"clone_aligned", "no"}}}});
  add("Plain Brush", "brush", json::object());
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);

  std::vector<ToolPresetRow> rows;
  // `rows` is reused from call to call, so `tool_preset_rows` has to replace its contents; if it
  // only appended, the exact lists below would fail from the second call on.
  const auto names = [&](bool only, Tool tool) {
    tool_preset_rows(s->engine.tool_presets, only, static_cast<uint8_t>(tool), rows);
    std::vector<std::string> out;
    for (const ToolPresetRow& r : rows) out.push_back(r.name);
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(false, Tool::Brush), (Names{"Soft Clone", "Odd", "Bad Options", "Plain Brush"}));
  // "Odd" is missing although it is in the full list: its tool id matches no tool, so no current
  // tool can bring it up.
  EXPECT_EQ(names(true, Tool::Brush), (Names{"Plain Brush"}));
  EXPECT_EQ(names(true, Tool::CloneStamp), (Names{"Soft Clone"}));
  EXPECT_EQ(names(true, Tool::Lasso), Names{});

  BareFrames h(ImVec2(300, 400));
  // Looks at the rectangles noted in the latest frame, so it answers whether a row was drawn there
  // and not whether it ever was.
  const auto drawn = [](const std::string& salt) { return noted_widget_rects().contains(salt); };
  const auto body = [&] { tool_presets_panel(*s); };
  h.frame(-100, -100, false, body);
  for (const char* name : {"Soft Clone", "Odd", "Bad Options", "Plain Brush"})
    EXPECT_TRUE(drawn(std::string("qv-tool-preset:") + name)) << name;
  EXPECT_FALSE(drawn("qv-tool-presets-empty"));

  // Guards the check after the click: finding the option false there proves something only if it
  // was true before.
  ASSERT_TRUE(s->ui.tool_options.clone_aligned);
  h.click(BareFrames::middle(BareFrames::rect("qv-tool-preset:Soft Clone")), body);
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::CloneStamp));
  EXPECT_FALSE(s->ui.tool_options.clone_aligned);
  EXPECT_EQ(s->preset_panels.selected_tool_preset, "Soft Clone");
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;

  // These are the options as "Soft Clone" left them, with `clone_aligned` false. A reader that
  // fell back to the defaults would set it to true again and be caught by the comparison.
  const ToolOptions before = s->ui.tool_options;
  h.click(BareFrames::middle(BareFrames::rect("qv-tool-preset:Bad Options")), body);
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Eraser)) << "the tool switch stands";
  EXPECT_EQ(s->ui.tool_options, before) << "options that do not read change nothing";

  // With Current Tool Only the Eraser's one preset is the only row; deleting the selected preset
  // drops the selection, so the trash button cannot send its name again.
  s->preset_panels.current_tool_only = true;
  h.frame(-100, -100, false, body);
  EXPECT_FALSE(drawn("qv-tool-preset:Soft Clone"));
  EXPECT_TRUE(drawn("qv-tool-preset:Bad Options"));
  // The preset is deleted by the command and not through the panel, so the panel has to notice in
  // its next frame that the selected name is gone.
  ASSERT_TRUE(run_ui_command(*s, "tool.presets.edit", {{"action", "delete"}, {"preset", "Bad Options"}}));
  h.frame(-100, -100, false, body);
  EXPECT_FALSE(s->preset_panels.selected_tool_preset);
  EXPECT_TRUE(drawn("qv-tool-presets-empty")) << "No presets for the current tool.";
}

// ---------------------------------------------------------------- the shared list

TEST(PresetActions, EachActionIsItsListsCommand) {
  // An action's fields are its kind, preset, group and name, in that order; those a kind does not
  // use stay empty.
  struct Case {
    PresetAction action;
    const char* id;
    json params;
  };
  using K = PresetActionKind;
  // For a move the group field is the destination and is sent as "to". A new group carries no name
  // of its own and gets "Group". Creating a preset is the one case that goes to the "new" command;
  // the others share "edit" and differ by "action".
  const Case cases[] = {
      {{K::RenamePreset, "p1", "", "New"},
       "gradient.presets.edit",
       {{"action", "rename"}, {"preset", "p1"}, {"name", "New"}}},
      {{K::DeletePreset, "p1", "", ""}, "gradient.presets.edit", {{"action", "delete"}, {"preset", "p1"}}},
      {{K::MovePreset, "p1", "Blues", ""},
       "gradient.presets.edit",
       {{"action", "move"}, {"preset", "p1"}, {"to", "Blues"}}},
      {{K::RenameGroup, "", "Old", "New"},
       "gradient.presets.edit",
       {{"action", "renameGroup"}, {"group", "Old"}, {"name", "New"}}},
      {{K::DeleteGroup, "", "Old", ""},
       "gradient.presets.edit",
       {{"action", "deleteGroup"}, {"group", "Old"}}},
      {{K::NewGroup, "", "", ""}, "gradient.presets.edit", {{"action", "newGroup"}, {"name", "Group"}}},
      {{K::CreatePreset, "", "", ""}, "gradient.presets.new", json::object()},
  };
  for (const Case& c : cases) {
    const auto [id, params] = preset_action_command("gradient.presets", c.action);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(params, c.params) << params;
  }
}

TEST(PresetActions, AnApplyOrADropPicksThePresetEvenWhenItsCommandFails) {
  using K = PresetActionKind;
  for (const K kind : {K::Apply, K::DropOnCanvas}) {
    // A fresh state for each kind, so the second round can't pass on the selection left by the
    // first. It also clears the refusal, which is why that is set again after it.
    auto s = state_with({"pattern.presets.apply", "pattern.presets.select"});
    g_refusal = "no document to fill";
    // The list's name "patterns" is the key of the selection, while "pattern.presets" is the
    // prefix of the command ids; the two are not spelled alike, so they are passed separately.
    run_preset_action(*s, "patterns", "pattern.presets", PresetAction{kind, "p3", "", ""});
    EXPECT_EQ(s->preset_panels.preset_selection["patterns"], "p3") << static_cast<int>(kind);
    EXPECT_TRUE(s->ui.status_error);
    EXPECT_NE(s->ui.status_message.find("no document to fill"), std::string::npos) << s->ui.status_message;
  }
}

// A click on a style applies it, replacing the layers' effects or, with Shift, adding to them; a
// double-click's second click does the same; a drop applies it without touching the selection.
TEST(PresetActions, AStyleClickAppliesItAndShiftAdds) {
  using K = PresetActionKind;
  // Only the apply command is registered. If a style click sent a select command instead, it would
  // not reach the log and the count of three below would fail.
  auto s = state_with({"style.presets.apply"});
  // The last argument says whether Shift is held and becomes the "add" parameter.
  run_preset_action(*s, "styles", "style.presets", PresetAction{K::Select, "Drop", "", ""}, false);
  run_preset_action(*s, "styles", "style.presets", PresetAction{K::Apply, "Glow", "", ""}, true);
  EXPECT_EQ(s->preset_panels.preset_selection["styles"], "Glow");
  // Shift is passed as held here too, yet the command expected below has no "add" parameter: a
  // drop does not pass the flag on.
  run_preset_action(*s, "styles", "style.presets", PresetAction{K::DropOnCanvas, "Bevel", "", ""}, true);
  EXPECT_EQ(s->preset_panels.preset_selection["styles"], "Glow") << "a drop leaves the selection";
  ASSERT_EQ(s->engine.command_log.size(), 3u);
  for (const auto& entry : s->engine.command_log) EXPECT_EQ(entry.id, "style.presets.apply");
  EXPECT_EQ(s->engine.command_log[0].params, (json{{"preset", "Drop"}, {"add", false}}));
  EXPECT_EQ(s->engine.command_log[1].params, (json{{"preset", "Glow"}, {"add", true}}));
  EXPECT_EQ(s->engine.command_log[2].params, (json{{"preset", "Bevel"}}));
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
  // A refusal is told, never dropped.
  g_refusal = "no target layers";
  // The same click as the first one, now refused, to show that its error reaches the status line.
  run_preset_action(*s, "styles", "style.presets", PresetAction{K::Select, "Drop", "", ""}, false);
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_NE(s->ui.status_message.find("no target layers"), std::string::npos) << s->ui.status_message;
}

TEST(PresetActions, ARenameIsTrimmedAndAGroupsPrefixIsNeverSent) {
  using K = PresetActionKind;
  // The "group:" prefix in the key is what tells a group from a preset. It is cut off here and the
  // text is trimmed of spaces and tabs, so "group:Blues" with "  Deep Blues \t" becomes a rename
  // of "Blues" to "Deep Blues".
  EXPECT_EQ(confirmed_rename({"gradients", "group:Blues", "  Deep Blues \t"}),
            (PresetAction{K::RenameGroup, "", "Blues", "Deep Blues"}));
  EXPECT_EQ(confirmed_rename({"gradients", "Sunset", "Dusk"}),
            (PresetAction{K::RenamePreset, "Sunset", "", "Dusk"}));
  // A name that is blank after trimming gives no action at all, so a caller has to check the
  // result before using it.
  EXPECT_FALSE(confirmed_rename({"gradients", "Sunset", "   "}));
  EXPECT_FALSE(confirmed_rename({"gradients", "Sunset", ""}));
  // Follows a group's rename through both steps, from the confirmed text to the command's
  // parameters, where the prefix must not appear.
  const auto [id, params] =
      preset_action_command("gradient.presets", *confirmed_rename({"gradients", "group:Blues", "B"}));
  EXPECT_EQ(params, (json{{"action", "renameGroup"}, {"group", "Blues"}, {"name", "B"}}));
}

TEST(PresetActions, ANewGroupThatSucceedsIsOfferedForRenamingAndAFailureIsShown) {
  auto s = state_with(kAllIds);
  // The command is asked for "Group" and answers "Group 2", as it would when the first name is
  // taken. The rename has to start from the answer, or it would act on the other group.
  g_answer = json{{"group", "Group 2"}};
  run_preset_action(*s, "gradients", "gradient.presets",
                    PresetAction{PresetActionKind::NewGroup, "", "", ""});
  ASSERT_EQ(s->engine.command_log.size(), 1u);
  EXPECT_EQ(s->engine.command_log[0].id, "gradient.presets.edit");
  EXPECT_EQ(s->engine.command_log[0].params, (json{{"action", "newGroup"}, {"name", "Group"}}));
  EXPECT_EQ(s->preset_panels.rename_request, (PendingRename{"gradients", "group:Group 2", "Group 2"}));

  // A result that is not an object starts no rename.
  s->preset_panels.rename_request.reset();
  // Looking up a string key in a JSON array throws in nlohmann, so the result's type has to be
  // checked before its group is read.
  g_answer = json::array();
  run_preset_action(*s, "gradients", "gradient.presets",
                    PresetAction{PresetActionKind::NewGroup, "", "", ""});
  EXPECT_FALSE(s->preset_panels.rename_request);

  // The refusal is tried on another list and another action, as the error takes the same way to
  // the status line for each.
  g_refusal = "no such group";
  run_preset_action(*s, "styles", "style.presets", PresetAction{PresetActionKind::DeleteGroup, "", "X", ""});
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_NE(s->ui.status_message.find("no such group"), std::string::npos);
}

TEST(PresetLists, TheStylesAndShapesListsShowTheirLibrariesByName) {
  // A new engine comes with its preset libraries filled. The counts and names below are those of
  // the shipped styles and have to change along with them.
  engine::Engine e = engine::new_engine();
  const std::vector<PresetGroupView> groups = preset_list_groups(e, "styles");
  ASSERT_EQ(groups.size(), e.style_groups.size());
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1].name, "Text Effects");
  ASSERT_EQ(groups[0].presets.size(), 8u);
  // A style has no separate id: its name serves as its key, so both fields hold the same text.
  EXPECT_EQ(groups[0].presets[0].key, "Default Style (None)");
  EXPECT_EQ(groups[0].presets[0].name, "Default Style (None)");
  // The groups are read from the engine on each call, so an emptied library gives an empty list at
  // once.
  e.style_groups.clear();
  EXPECT_TRUE(preset_list_groups(e, "styles").empty());

  // The Shapes list holds the shape library's groups, the defined shapes after them.
  const std::vector<PresetGroupView> shapes = preset_list_groups(e, "shapes");
  ASSERT_EQ(shapes.size(), e.shape_groups.size());
  EXPECT_EQ(shapes[0].name, e.shape_groups[0].name);
  EXPECT_EQ(shapes[0].presets.size(), e.shape_groups[0].items.size());
  // The "Custom Shapes" group exists only once a shape has been defined: before this line the list
  // was exactly as long as the library, after it there is one group more, at the end.
  e.custom_shapes.push_back({"Mine", {}});
  const std::vector<PresetGroupView> with_custom = preset_list_groups(e, "shapes");
  ASSERT_EQ(with_custom.size(), e.shape_groups.size() + 1);
  EXPECT_EQ(with_custom.back().name, "Custom Shapes");
  EXPECT_EQ(with_custom.back().presets[0].key, "Mine");
}

TEST(PresetMenus, MoveToNeverListsThePresetsOwnGroup) {
  auto s = state_with(kAllIds);
  BareFrames h(ImVec2(300, 300));
  const std::vector<std::string> groups = {"Reds", "Blues", "Greens"};
  PresetActions actions;
  // The second argument is the group the preset is in now, the third its key. The menu has to
  // leave the former out, as moving a preset there would change nothing.
  const auto body = [&] { move_to_group_menu(groups, "Blues", "Sky", actions); };
  h.frame(-100, -100, false, body);
  EXPECT_NE(BareFrames::rect("qv-move-to:Reds").x1, 0);
  // A widget that was not drawn has an empty rectangle, which is how these tests see that an entry
  // is missing.
  EXPECT_EQ(BareFrames::rect("qv-move-to:Blues"), RectF{});
  h.click(BareFrames::middle(BareFrames::rect("qv-move-to:Greens")), body);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], (PresetAction{PresetActionKind::MovePreset, "Sky", "Greens", ""}));
}

TEST(PresetMenus, GroupAndPresetMenusStartRenamesAndAddDeletes) {
  auto s = state_with(kAllIds);
  BareFrames h(ImVec2(300, 300));
  std::optional<PendingRename> rename;
  PresetActions actions;
  const std::vector<std::string> groups = {"Reds"};
  // Both menus are drawn in one frame and share the same two slots, so the test also shows that
  // they don't overwrite each other's actions.
  const auto body = [&] {
    preset_group_menu(*s->engine.catalogue, list("patterns"), "Reds", rename, actions);
    // The preset's key and its name differ on purpose. The rename below needs both, "pat-7" to
    // find the preset and "Bricks" as the text to start from, while the delete needs only the key.
    preset_menu(*s->engine.catalogue, list("patterns"), PresetRef{"pat-7", "Bricks"}, groups, "Reds", rename,
                actions);
  };
  h.frame(-100, -100, false, body);
  EXPECT_EQ(BareFrames::rect("qv-patterns-preset-move"), RectF{}) << "no other group to move to";
  h.click(BareFrames::middle(BareFrames::rect("qv-patterns-group-rename")), body);
  EXPECT_EQ(rename, (PendingRename{"patterns", "group:Reds", "Reds"}));
  h.click(BareFrames::middle(BareFrames::rect("qv-patterns-preset-rename")), body);
  EXPECT_EQ(rename, (PendingRename{"patterns", "pat-7", "Bricks"})) << "a new rename replaces the older";
  h.click(BareFrames::middle(BareFrames::rect("qv-patterns-group-delete")), body);
  h.click(BareFrames::middle(BareFrames::rect("qv-patterns-preset-delete")), body);
  // The list is compared whole and nothing clears it between the clicks: deletes are added in the
  // order of the clicks, and the two renames before them must have added nothing.
  EXPECT_EQ(actions, (PresetActions{{PresetActionKind::DeleteGroup, "", "Reds", ""},
                                    {PresetActionKind::DeletePreset, "pat-7", "", ""}}));
}

// Runs over every registered kind of list, so a new kind is tested without a change here, provided
// its commands are added to `kAllIds`.
TEST(PresetFooter, ButtonsRightToLeftEachWithItsAction) {
  for (const PresetListKind& k : preset_list_kinds()) {
    auto s = state_with(kAllIds);
    BareFrames h(ImVec2(300, 100));
    std::optional<std::string> selected;
    PresetActions actions;
    const auto body = [&] { preset_list_footer(*s->engine.catalogue, k, selected, actions); };
    h.frame(-100, -100, false, body);
    // The widgets' names are built from the list's kind, for example "qv-patterns-delete", and
    // have to stay unique because several lists use the same footer.
    const std::string salt = "qv-" + std::string(k.kind);
    const RectF trash = BareFrames::rect(salt + "-delete"), plus = BareFrames::rect(salt + "-new"),
                folder = BareFrames::rect(salt + "-new-group");
    EXPECT_LT(plus.x1, trash.x0) << k.kind;
    EXPECT_LT(folder.x1, plus.x0) << k.kind;
    h.click(BareFrames::middle(trash), body);
    EXPECT_TRUE(actions.empty()) << "nothing selected";
    selected = "x";
    // The buttons are clicked in this order with one list collecting the actions, so the expected
    // list has the delete first, then the new preset, then the new group.
    for (const RectF& r : {trash, plus, folder}) h.click(BareFrames::middle(r), body);
    EXPECT_EQ(actions, (PresetActions{{PresetActionKind::DeletePreset, "x", "", ""},
                                      {PresetActionKind::CreatePreset, "", "", ""},
                                      {PresetActionKind::NewGroup, "", "", ""}}))
        << k.kind;
  }
}

TEST(PresetList, NewGroupInGradientsSendsItsCommandAndOpensTheRenameRow) {
  auto s = state_with(kAllIds);
  // The library is replaced so that the list's contents are known; one group has a preset and the
  // other is empty, and both have to draw.
  s->engine.gradient_library = {{"Basics", {doc::default_gradient_preset()}}, {"Blues", {}}};
  BareFrames h(ImVec2(300, 400));
  const auto body = [&] { preset_panel_frame(*s, "gradients"); };
  h.frame(-100, -100, false, body);
  // Set before the click because the command runs within it; the panel reads the new group's name
  // from this answer.
  g_answer = json{{"group", "Group"}};
  h.click(BareFrames::middle(BareFrames::rect("qv-gradients-new-group")), body);
  ASSERT_EQ(s->engine.command_log.size(), 1u);
  EXPECT_EQ(s->engine.command_log[0].params, (json{{"action", "newGroup"}, {"name", "Group"}}));
  // An ASSERT and not an EXPECT, since the request is dereferenced further down and must exist by
  // then.
  ASSERT_EQ(s->preset_panels.rename_request, (PendingRename{"gradients", "group:Group", "Group"}));
  h.frame(-100, -100, false, body);
  EXPECT_NE(BareFrames::rect("qv-rename-gradients").x1, 0) << "the rename row shows";
  // Spaces only: the row closes and sends nothing.
  s->preset_panels.rename_request->text = "   ";
  // The changed text gets one frame of its own before Enter is pressed.
  h.frame(-100, -100, false, body);
  ImGuiIO& io = ImGui::GetIO();
  // ImGui finds Enter through this index into `KeysDown`. The key is held for one frame and
  // released for the next, so that it counts as a single press.
  io.KeyMap[ImGuiKey_Enter] = 13;
  io.KeysDown[13] = true;
  h.frame(-100, -100, false, body);
  io.KeysDown[13] = false;
  h.frame(-100, -100, false, body);
  EXPECT_FALSE(s->preset_panels.rename_request);
  // Still only the command that made the group: the blank name has sent nothing.
  EXPECT_EQ(s->engine.command_log.size(), 1u);
}

TEST(PresetList, LongNamesPassTheRenameRowWhole) {
  auto s = state_with(kAllIds);
  BareFrames h(ImVec2(300, 400));
  // Collects what each frame confirms. The total of two at the end also shows that one press of
  // Enter confirms once and not again in the frame where the key is released.
  std::vector<PresetAction> confirmed;
  const auto body = [&] {
    if (auto a = preset_rename_row(s->preset_panels.rename_request, "shapes")) confirmed.push_back(*a);
  };
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = 13;
  // One frame with the key down and one with it up; without the second, the next call would look
  // like the same press still being held.
  const auto enter = [&] {
    io.KeysDown[13] = true;
    h.frame(-100, -100, false, body);
    io.KeysDown[13] = false;
    h.frame(-100, -100, false, body);
  };
  // A 10,000-character name kept as it is, and one typed over the field's whole text (the field
  // selects it all when it opens): neither is cut to a buffer's size.
  const std::string kept(10000, 'n'), typed(10000, 'x');
  s->preset_panels.rename_request = PendingRename{"shapes", "Star", kept};
  // Two frames so that the field can appear and take the keyboard before Enter arrives.
  for (int i = 0; i < 2; ++i) h.frame(-100, -100, false, body);
  enter();
  s->preset_panels.rename_request = PendingRename{"shapes", "Moon", "short"};
  for (int i = 0; i < 2; ++i) h.frame(-100, -100, false, body);
  // Queued characters reach the field in the next frame, so that frame has to come before Enter,
  // or the old text would be confirmed.
  io.AddInputCharactersUTF8(typed.c_str());
  h.frame(-100, -100, false, body);
  enter();
  ASSERT_EQ(confirmed.size(), 2u);
  EXPECT_EQ(confirmed[0], (PresetAction{PresetActionKind::RenamePreset, "Star", "", kept}));
  EXPECT_EQ(confirmed[1].preset, "Moon");
  // The length is enough to show that nothing was cut: 10,000 characters went in, and a field that
  // kept its old text would give 5.
  EXPECT_EQ(confirmed[1].name.size(), typed.size());
  EXPECT_FALSE(s->preset_panels.rename_request);
}

TEST(PresetList, ASelectionThatWentAwayIsDroppedAndUnknownKindsDrawNothing) {
  auto s = state_with(kAllIds);
  s->engine.gradient_library = {{"Basics", {doc::default_gradient_preset()}}};
  // A key that no gradient in the library has, as if the preset had been deleted while it was
  // selected.
  s->preset_panels.preset_selection["gradients"] = "Gone";
  BareFrames h(ImVec2(300, 400));
  h.frame(-100, -100, false, [&] { preset_panel_frame(*s, "gradients"); });
  // Asked with `contains`, because indexing the map would insert an empty entry and hide whether
  // the old one was dropped.
  EXPECT_FALSE(s->preset_panels.preset_selection.contains("gradients"));
  h.frame(-100, -100, false, [&] { preset_panel_frame(*s, "brushes"); });
  // The rectangles are those of the latest frame only, so the list drawn in the frame before does
  // not count here.
  EXPECT_TRUE(noted_widget_rects().empty());
}

// ---------------------------------------------------------------- Clone Source

TEST(CloneSource, FlipsSendTheNegatedFlagAndResetRunsAtOnce) {
  auto s = state_with(kAllIds);
  // The horizontal flip starts on and the vertical one off, so the two clicks below cover both
  // directions: true sends false and false sends true.
  s->engine.clone_sources[0].flip_h = true;
  BareFrames h(ImVec2(300, 400));
  const auto body = [&] { clone_source_panel(*s); };
  h.frame(-100, -100, false, body);
  h.click(BareFrames::middle(BareFrames::rect("qv-clone-flip-h")), body);
  ASSERT_EQ(s->engine.command_log.size(), 1u);
  EXPECT_EQ(s->engine.command_log[0].id, "cloneSource.set");
  EXPECT_EQ(s->engine.command_log[0].params, (json{{"flipH", false}}));
  h.click(BareFrames::middle(BareFrames::rect("qv-clone-flip-v")), body);
  // Only the flag that was clicked is sent; the other flip and the transform are left out of the
  // parameters.
  EXPECT_EQ(s->engine.command_log.back().params, (json{{"flipV", true}}));
  h.click(BareFrames::middle(BareFrames::rect("qv-clone-reset")), body);
  EXPECT_EQ(s->engine.command_log.back().id, "cloneSource.resetTransform");
  // Three clicks, three commands: none waits for a later frame and none is sent twice.
  EXPECT_EQ(s->engine.command_log.size(), 3u);

  g_refusal = "no clone source";
  h.click(BareFrames::middle(BareFrames::rect("qv-clone-reset")), body);
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_NE(s->ui.status_message.find("no clone source"), std::string::npos);
}

TEST(CloneSource, ALaterWriteInTheFrameWins) {
  auto s = state_with(kAllIds);
  std::optional<json> update;
  BareFrames h(ImVec2(300, 100));
  // Both rows write to the same slot, as they are given the same `update`.
  const auto body = [&] {
    clone_flip_reset_row(false, update, *s);
    clone_flip_vertical_row(false, update, *s);
  };
  h.frame(-100, -100, false, body);
  // Set between the frames to stand in for that write. The flip then replaces the whole object
  // instead of merging into it, so "width" is gone from the result.
  update = json{{"width", 50}};  // a transform field's write earlier in the frame
  h.click(BareFrames::middle(BareFrames::rect("qv-clone-flip-v")), body);
  EXPECT_EQ(update, (json{{"flipV", true}}));
}

TEST(CloneSource, SourceButtonsLabelsAndTheOverlay) {
  auto s = state_with(kAllIds);
  engine::CloneSource set;
  // The fractions tell rounding from cutting off: 20.6 is shown as 21, where truncation would give
  // 20, and 10.4 is shown as 10.
  set.source = engine::ClonePoint{10.4, 20.6};
  // The second argument is the number as the user sees it, counted from 1, whereas the command
  // further down counts from 0.
  EXPECT_EQ(clone_source_tooltip(set, 2), "Clone source 2: 10, 21");
  const std::string empty = clone_source_tooltip(engine::CloneSource{}, 3);
  // Only the beginning and the end are compared, which leaves the name of the modifier key between
  // them open.
  EXPECT_TRUE(empty.starts_with("Clone source 3 (") && empty.ends_with("-click with Clone Stamp to set)"))
      << empty;
  EXPECT_TRUE(clone_source_label(engine::CloneSource{}, nullptr).starts_with("Source: not set ("));
  // The document and layer it was set on, while both are there; "set" without them.
  doc::Document d = doc::new_document("Beach", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(
      doc::new_layer("Sand", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
  set.layer = d.layers[0].id;
  EXPECT_EQ(clone_source_label(set, &d), "Source: Beach : Sand");
  EXPECT_EQ(clone_source_label(set, nullptr), "Source: set");
  // No layer in the document has this id, so the lookup fails as it would for a deleted layer, and
  // the label falls back to the plain "set" instead of naming a wrong one.
  set.layer = d.layers[0].id + 1000;  // deleted since
  EXPECT_EQ(clone_source_label(set, &d), "Source: set");

  // The third button selects the third source; the overlay goes whole when a flag changes.
  BareFrames h(ImVec2(360, 400));
  const auto body = [&] { clone_source_panel(*s); };
  h.frame(-100, -100, false, body);
  // Covers the first and the last source button, the transform fields and the overlay's controls;
  // a right edge above 0 means the widget was drawn.
  for (const char* salt :
       {"qv-clone-source.0", "qv-clone-source.4", "qv-clone-x", "qv-clone-w", "qv-clone-y", "qv-clone-h",
        "qv-clone-a", "qv-clone-show", "qv-clone-opacity", "qv-clone-mode", "qv-clone-invert"})
    EXPECT_GT(BareFrames::rect(salt).x1, 0) << salt;
  h.click(BareFrames::middle(BareFrames::rect("qv-clone-source.2")), body);
  ASSERT_EQ(s->engine.command_log.size(), 1u);
  EXPECT_EQ(s->engine.command_log[0].id, "cloneSource.select");
  // The index counts from 0, so the third button, ".2", sends 2.
  EXPECT_EQ(s->engine.command_log[0].params, (json{{"index", 2}}));
  h.click(BareFrames::middle(BareFrames::rect("qv-clone-invert")), body);
  ASSERT_EQ(s->engine.command_log.size(), 2u);
  EXPECT_EQ(s->engine.command_log[1].id, "cloneSource.overlay");
  // Only "invert" was clicked; the other five are the overlay's current values, sent along so that
  // the command receives a complete state.
  EXPECT_EQ(s->engine.command_log[1].params, (json{{"show", true},
                                                   {"opacity", 100.0},
                                                   {"clipped", true},
                                                   {"autoHide", true},
                                                   {"invert", true},
                                                   {"blend", "normal"}}));
}

TEST(CloneSource, WithoutItsCommandsNothingRuns) {
  auto s = state_with({});
  BareFrames h(ImVec2(360, 400));
  const auto body = [&] { clone_source_panel(*s); };
  h.frame(-100, -100, false, body);
  for (const char* salt :
       {"qv-clone-flip-h", "qv-clone-reset", "qv-clone-flip-v", "qv-clone-source.2", "qv-clone-invert"})
    h.click(BareFrames::middle(BareFrames::rect(salt)), body);
  EXPECT_TRUE(s->engine.command_log.empty());
  // A click on a control without its command is ignored and not tried and refused, so no error may
  // appear in the status line either.
  EXPECT_FALSE(s->ui.status_error);
}

}  // namespace
}  // namespace qv::ui::preset_panels_test
