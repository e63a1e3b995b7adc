// The Brushes tab's tree of preset groups: the groups' keys, the search, the headers' toggle and the
// drags of presets and groups onto headers, in a toolkit context without a window, over stand-in
// move commands.
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "paint/brush_library.hpp"

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/brushes/brushes_tab.hpp"

namespace qv::ui::brush_tree_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// The parameters the stand-in commands received, in order.
std::vector<json>& sent() {
  // One list is shared by every test in the process, so a test that counts entries clears it first
  // or leftovers from earlier runs would be counted.
  static std::vector<json> all;
  return all;
}
// Succeeds with an empty object and keeps the params but not the command's id, so a test tells two
// commands apart by the keys they were sent.
engine::CommandResult answer(engine::Engine&, const json& params) {
  sent().push_back(params);
  return engine::CommandValue{json::object()};
}

// The ids given here are the whole catalogue, so leaving one out gives a state in which that
// command doesn't exist.
std::unique_ptr<AppState> state_with(const std::vector<std::string>& ids) {
  std::vector<engine::CommandSpec> specs;
  for (const std::string& id : ids) {
    engine::CommandSpec s;
    s.id = s.label = id;
    // Availability never gets in the way: whether a command can run depends on its being in the
    // catalogue.
    s.available = engine::always_available;
    s.run = answer;
    specs.push_back(std::move(s));
  }
  return new_app_state(engine::new_engine(engine::make_catalogue(std::move(specs))), PlatformServices{});
}

// The two ungrouped presets sit apart, at indices 0 and 4, so gathering them takes more than
// joining neighbours. Basics holds index 1, Dry holds 2 and 3.
std::vector<paint::BrushPreset> presets() {
  paint::BrushSettings big;
  big.size = 80;
  return {{"Soft Round", "", {}, false}, {"Hard Round", "Basics", big, false}, {"Chalk", "Dry", {}, false},
          {"Charcoal", "Dry", big, false}, {"Mine", "", big, false}};
}

// Calling it draws the tree once and leaves that frame's requests in `actions`. Tests change the
// public fields between frames to change what is drawn.
struct Tree {
  explicit Tree(AppState& state) : s(state) {}
  AppState& s;
  std::vector<paint::BrushPreset> list = presets();
  // Built from `list`, so it must stay declared after it. The groups hold indices into the list,
  // so whoever replaces `list` has to rebuild them too.
  std::vector<BrushGroupView> groups = group_brush_presets(list);
  std::string search;
  paint::BrushSettings current;
  BrushesTabActions actions;
  bool grid = false;
  void operator()() {
    // What is left after several frames is the last frame's requests; the drag tests therefore
    // copy them out after each frame.
    actions.clear();
    // The closed groups are read from the state each time, so a toggle that has been run shows in
    // the next frame.
    BrushTreeInputs in{groups, search, list, s.brush_panels.closed_groups, grid, &current};
    brush_preset_tree(s, in, actions);
  }
};

RectF header(const std::string& name) { return BareFrames::rect("qv-brushes-group:" + name); }
// A rectangle without width counts as not drawn, which is what the lookup has to give for a group
// or row the latest frame left out.
bool drawn(const RectF& r) { return r.x1 > r.x0; }

TEST(BrushGroups, UngroupedPresetsAreMyBrushesWithTheEmptyKeyUnlessAGroupIsCalledSo) {
  const std::vector<paint::BrushPreset> p = presets();
  const std::vector<BrushGroupView> g = group_brush_presets(p);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].name, "My Brushes");
  EXPECT_EQ(g[0].indices, (std::vector<size_t>{0, 4}));
  EXPECT_EQ(g[2].indices, (std::vector<size_t>{2, 3}));
  // No preset names this group literally, so the shown name stands for the empty key.
  EXPECT_EQ(brush_group_key("My Brushes", p), "");
  EXPECT_EQ(brush_group_key("Dry", p), "Dry");
  // Once a preset really carries that name, the name is its own key, and the ungrouped presets
  // share its header: 0 and 4 join the new index 5.
  std::vector<paint::BrushPreset> literal = p;
  literal.push_back({"Odd", "My Brushes", {}, false});
  EXPECT_EQ(brush_group_key("My Brushes", literal), "My Brushes");
  EXPECT_EQ(group_brush_presets(literal)[0].indices, (std::vector<size_t>{0, 4, 5})) << "one group of that name";
}

TEST(BrushTree, ASearchHidesGroupsWithoutAMatchAndOpensTheClosedOnes) {
  auto s = state_with({});
  s->brush_panels.closed_groups = {"Dry"};
  Tree t(*s);
  BareFrames h(ImVec2(400, 500));
  const auto body = [&] { t(); };
  // The pointer is outside the window, so nothing is hovered. This frame also gives the rectangles
  // that later lookups and clicks rely on.
  h.frame(-100, -100, false, body);
  EXPECT_TRUE(drawn(header("Dry")));
  EXPECT_FALSE(drawn(BareFrames::rect("qv-brushes-row:Chalk"))) << "closed";
  EXPECT_TRUE(drawn(BareFrames::rect("qv-brushes-row:Mine")));
  // Soft Round, Mine and Hard Round hold no "ch", so their two groups lose their headers as well
  // as their rows.
  t.search = "ch";
  h.frame(-100, -100, false, body);
  EXPECT_FALSE(drawn(header("My Brushes")));
  EXPECT_FALSE(drawn(header("Basics")));
  EXPECT_TRUE(drawn(BareFrames::rect("qv-brushes-row:Chalk"))) << "\"ch\" finds \"Chalk\", and the search opens Dry";
  EXPECT_TRUE(drawn(BareFrames::rect("qv-brushes-row:Charcoal")));
  // A click while searching still asks to toggle.
  h.click(BareFrames::middle(header("Dry")), body);
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_EQ(t.actions[0], (BrushesTabAction{BrushesTabAction::Kind::ToggleGroup, "Dry", {}}));
  // Dry was in the closed list, so toggling takes it out, although the search was already showing
  // its rows. The next toggle adds a name that wasn't there.
  run_preset_actions(*s, t.actions);
  EXPECT_TRUE(s->brush_panels.closed_groups.empty());
  run_preset_actions(*s, {{BrushesTabAction::Kind::ToggleGroup, "My Brushes", {}}});
  EXPECT_EQ(s->brush_panels.closed_groups, (std::vector<std::string>{"My Brushes"})) << "shown names, not keys";
}

// Pressed at `from`, carried over `to` for a frame, let go there.
void drag(BareFrames& h, ImVec2 from, ImVec2 to, const std::function<void()>& body) {
  // Hovers first, so the item under the pointer is known before the button goes down.
  h.frame(from, false, body);
  h.frame(from, true, body);
  // Ten pixels pass Dear ImGui's default drag threshold of six, which turns the press into a drag.
  h.frame(ImVec2(from.x, from.y + 10), true, body);
  // Dear ImGui delivers a payload on release if the target had already accepted it while the
  // button was held, so the pointer rests here before letting go.
  h.frame(to, true, body);
  h.frame(to, true, body);
  h.frame(to, false, body);
}

TEST(BrushTree, DropsOnHeadersMovePresetsAndGroupsByKey) {
  auto s = state_with({"brush.presets.move", "brush.presets.moveGroup"});
  Tree t(*s);
  BareFrames h(ImVec2(400, 600));
  std::vector<BrushesTabAction> seen;
  const auto body = [&] {
    t();
    // The actions are collected but not run, so the groups keep their order and every drag below
    // starts from the same layout.
    seen.insert(seen.end(), t.actions.begin(), t.actions.end());
  };
  h.frame(-100, -100, false, body);
  // A preset onto the unnamed group: the empty key.
  drag(h, BareFrames::middle(BareFrames::rect("qv-brushes-row:Chalk")), BareFrames::middle(header("My Brushes")), body);
  ASSERT_EQ(seen.size(), 1u);
  // A drop on a header names the group and leaves the index unset, unlike a drop beside another
  // preset.
  EXPECT_EQ(seen[0], (BrushesTabAction{BrushesTabAction::Kind::Move, "Chalk", ""}));
  seen.clear();
  // A group onto another header goes before it; onto its own nothing.
  drag(h, BareFrames::middle(header("Dry")), BareFrames::middle(header("Basics")), body);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (BrushesTabAction{BrushesTabAction::Kind::MoveGroup, "Dry", "Basics"}));
  seen.clear();
  // The drag begins and ends on the same header. An empty result also shows that letting go after
  // a drag doesn't toggle the group.
  const ImVec2 own = BareFrames::middle(header("Dry"));
  drag(h, own, ImVec2(own.x + 30, own.y + 2), body);
  EXPECT_TRUE(seen.empty());
  drag(h, BareFrames::middle(header("My Brushes")), BareFrames::middle(header("Dry")), body);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (BrushesTabAction{BrushesTabAction::Kind::MoveGroup, "", "Dry"})) << "the unnamed group drags its empty key";
}

TEST(BrushTree, WithoutTheMoveCommandADroppedPresetAsksNothing) {
  // With an empty catalogue the same gesture as above has no move command to ask for.
  auto s = state_with({});
  Tree t(*s);
  BareFrames h(ImVec2(400, 600));
  std::vector<BrushesTabAction> seen;
  const auto body = [&] {
    t();
    seen.insert(seen.end(), t.actions.begin(), t.actions.end());
  };
  h.frame(-100, -100, false, body);
  drag(h, BareFrames::middle(BareFrames::rect("qv-brushes-row:Chalk")), BareFrames::middle(header("Basics")), body);
  // Just the Move kind is ruled out; other requests the gesture raises don't count here.
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(),
                           [](const BrushesTabAction& a) { return a.kind == BrushesTabAction::Kind::Move; }));
}

// Other splits the Basic group, so list index and place in the group differ: Airbrush is at index
// 3 but third in Basic, place 2.
std::vector<paint::BrushPreset> soft_hard_airbrush() {
  paint::BrushSettings soft, airbrush;
  soft.hardness = 0;
  airbrush.hardness = 0.5f;
  return {{"Soft", "Basic", soft, false}, {"Hard", "Basic", {}, false}, {"Other", "Else", {}, false},
          {"Airbrush", "Basic", airbrush, false}};
}

// The landing place counts the group as it stands once the dragged preset has left it.
TEST(BrushPresetMoves, ADroppedPresetLandsBesideItsTarget) {
  const std::vector<paint::BrushPreset> p = soft_hard_airbrush();
  struct Case {
    const char *dragged, *target;
    // With the target at place i, the preset lands at i, or at i + 1 when this is set, less 1 if
    // it came from an earlier place in the same group. Soft after Airbrush: 2 + 1 − 1 = 2.
    // Airbrush before Soft: 0, with nothing taken off, as it came from behind.
    bool after;
    // Empty when the target isn't in the list.
    std::optional<PresetMoveTarget> expected;
  };
  const std::vector<Case> cases = {
      {"Soft", "Hard", true, PresetMoveTarget{"Basic", 1}},  // 1 + 1 − 1
      {"Soft", "Hard", false, PresetMoveTarget{"Basic", 0}},
      {"Airbrush", "Soft", false, PresetMoveTarget{"Basic", 0}},
      {"Soft", "Airbrush", true, PresetMoveTarget{"Basic", 2}},
      {"Other", "Hard", true, PresetMoveTarget{"Basic", 2}},  // from another group: nothing leaves first
      {"Hard", "Other", false, PresetMoveTarget{"Else", 0}},
      {"Soft", "Nobody", true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(preset_move_target(p, c.dragged, c.target, c.after), c.expected) << c.dragged << " onto " << c.target;
}

TEST(BrushPresetMoves, SoftOntoHardsRightHalfInTheGridSendsIndexOne) {
  auto s = state_with({"brush.presets.move"});
  Tree t(*s);
  t.list = soft_hard_airbrush();
  // The constructor grouped the default presets, so the indices must be made anew for this list.
  t.groups = group_brush_presets(t.list);
  t.grid = true;
  BareFrames h(ImVec2(400, 600));
  BrushesTabActions seen;
  const auto body = [&] {
    t();
    seen.insert(seen.end(), t.actions.begin(), t.actions.end());
  };
  h.frame(-100, -100, false, body);
  const RectF hard = BareFrames::rect("qv-brushes-tile:Hard");
  ASSERT_TRUE(drawn(hard));
  // Four pixels inside the right edge is the tile's right half, which means after Hard: 1 + 1,
  // less 1 for Soft leaving, gives 1.
  drag(h, BareFrames::middle(BareFrames::rect("qv-brushes-tile:Soft")), ImVec2(hard.x1 - 4, (hard.y0 + hard.y1) / 2),
       body);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (BrushesTabAction{BrushesTabAction::Kind::Move, "Soft", "Basic", 1}));
  sent().clear();
  run_preset_actions(*s, seen);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent().back(), (json{{"name", "Soft"}, {"group", "Basic"}, {"index", 1}}));
  // Onto itself: nothing.
  seen.clear();
  const ImVec2 soft = BareFrames::middle(BareFrames::rect("qv-brushes-tile:Soft"));
  // Far enough to be a drag, yet it ends on the tile it began on.
  drag(h, soft, ImVec2(soft.x + 8, soft.y), body);
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const BrushesTabAction& a) { return a.kind == BrushesTabAction::Kind::Move; }));
}

TEST(BrushPresetRename, TheEditorOpensOnTheOldNameAndSendsTheTrimmedNewOne) {
  auto s = state_with({"brush.presets.rename", "brush.presets.renameGroup"});
  sent().clear();
  // An empty new name is the request to open the editor, not to rename to nothing.
  run_preset_actions(*s, {{BrushesTabAction::Kind::Rename, "Soft", "", std::nullopt, false}});
  ASSERT_TRUE(s->brush_panels.rename);
  EXPECT_EQ(*s->brush_panels.rename, (BrushRenameEditor{"Soft", "", false}));
  // The row fills the empty field with the old name; OK confirms what it holds.
  BareFrames h;
  BrushesTabActions actions;
  const auto body = [&] {
    actions.clear();
    brush_rename_row(*s, actions);
  };
  // The text starts out empty in the state and is filled while the row is drawn, so one frame has
  // to pass before it can be read.
  h.frame(-100, -100, false, body);
  EXPECT_EQ(s->brush_panels.rename->text, "Soft");
  h.click(BareFrames::middle(BareFrames::rect("qv-brushes-rename-ok")), body);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], (BrushesTabAction{BrushesTabAction::Kind::Rename, "Soft", "Soft", std::nullopt, false}));
  run_preset_actions(*s, actions);
  EXPECT_FALSE(s->brush_panels.rename) << "the unchanged name closes the editor";
  EXPECT_TRUE(sent().empty()) << "and sends nothing";

  // U+3000 is the full-width space, which trimming ASCII blanks alone would leave at the end.
  run_preset_actions(*s, {{BrushesTabAction::Kind::Rename, "Soft", "  Softer \u3000", std::nullopt, false}});
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent().back(), (json{{"name", "Soft"}, {"newName", "Softer"}}));
  // The last field says that the name is a group's, so the params carry "group" where a preset's
  // carry "name".
  run_preset_actions(*s, {{BrushesTabAction::Kind::Rename, "Dry", "Wet", std::nullopt, true}});
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent().back(), (json{{"group", "Dry"}, {"newName", "Wet"}}));
  // Cancel closes the editor.
  run_preset_actions(*s, {{BrushesTabAction::Kind::Rename, "Dry", "", std::nullopt, true}});
  h.frame(-100, -100, false, body);
  h.click(BareFrames::middle(BareFrames::rect("qv-brushes-rename-cancel")), body);
  // No actions were run since the click, so the row itself closed the editor.
  EXPECT_FALSE(s->brush_panels.rename);
  EXPECT_TRUE(actions.empty());
}

TEST(BrushPresetMatch, APresetStaysChosenThroughSizeColourSmoothingAndLocks) {
  paint::BrushSettings preset;
  preset.hardness = 0.5f;
  // Size, both colours, smoothing and locks now differ from the preset, and none of them may count
  // in the match.
  paint::BrushSettings current = preset;
  current.size = 300;
  current.color = {1, 0, 0, 1};
  current.background = {0, 0, 1, 1};
  current.smoothing.amount = 0.9f;
  current.locks.texture = true;
  EXPECT_TRUE(brush_matches(preset, current));
  // Each copy changes one compared setting on top of the ignored ones, so a mismatch can come from
  // that setting alone.
  paint::BrushSettings harder = current;
  harder.hardness = 0.6f;
  EXPECT_FALSE(brush_matches(preset, harder));
  paint::BrushSettings flow = current;
  flow.flow = 0.5f;
  EXPECT_FALSE(brush_matches(preset, flow));
  // Sampled tips match by their samples.
  const auto tile = [](uint16_t v) {
    return std::make_shared<const paint::GrayTile>(paint::GrayTile{2, 2, std::vector<uint16_t>(4, v)});
  };
  preset.tip.sampled = tile(7);
  current.tip.sampled = tile(7);
  EXPECT_TRUE(brush_matches(preset, current));
  current.tip.sampled = tile(8);
  EXPECT_FALSE(brush_matches(preset, current));
  // The ends are trimmed, tab included, and the letters lowered; the space between the words
  // stays.
  EXPECT_EQ(brushes_filter_text("  Soft ROUND \t"), "soft round");
}

// The tab drops the pictures of presets that are gone, the strip's (no colon) stays.
TEST(BrushPresetPreviews, TheTabFreesThePicturesOfPresetsThatAreGone) {
  auto s = state_with({});
  // With no presets left, any picture filed under a preset's name is out of date.
  s->engine.brush_presets.presets.clear();
  auto& cache = s->widget_memory.get_or_default<PreviewTextureCache>(kPreviewCacheId);
  // Keys of this form are a kind of picture, a colon and the preset's name; both kinds must go.
  cache.entries["brushes-tip:Gone"] = {};
  cache.entries["brush-tip-grid:Gone"] = {};
  cache.entries["settings-strip"] = {};
  BareFrames h(ImVec2(540, 600));
  h.frame(-100, -100, false, [&] {
    // The tab gets a copy, so whatever it edits while drawing doesn't reach the engine's settings.
    paint::BrushSettings edited = s->engine.tool_settings.settings;
    brushes_tab_body(*s, edited);
  });
  const auto& after = s->widget_memory.get_or_default<PreviewTextureCache>(kPreviewCacheId).entries;
  EXPECT_FALSE(after.contains("brushes-tip:Gone"));
  EXPECT_FALSE(after.contains("brush-tip-grid:Gone"));
  EXPECT_TRUE(after.contains("settings-strip"));
}

}  // namespace
}  // namespace qv::ui::brush_tree_test
