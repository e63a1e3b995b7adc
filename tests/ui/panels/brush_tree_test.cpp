// The Brushes tab's tree of preset groups: the groups' keys, the search, the headers' toggle and the
// drags of presets and groups onto headers, in a toolkit context without a window, over stand-in
// move commands.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/brushes/brushes_tab.hpp"

namespace qv::ui::brush_tree_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

engine::CommandResult answer(engine::Engine&, const json&) { return engine::CommandValue{json::object()}; }

std::unique_ptr<AppState> state_with(const std::vector<std::string>& ids) {
  std::vector<engine::CommandSpec> specs;
  for (const std::string& id : ids) {
    engine::CommandSpec s;
    s.id = s.label = id;
    s.available = engine::always_available;
    s.run = answer;
    specs.push_back(std::move(s));
  }
  return new_app_state(engine::new_engine(engine::make_catalogue(std::move(specs))), PlatformServices{});
}

std::vector<paint::BrushPreset> presets() {
  paint::BrushSettings big;
  big.size = 80;
  return {{"Soft Round", "", {}, false}, {"Hard Round", "Basics", big, false}, {"Chalk", "Dry", {}, false},
          {"Charcoal", "Dry", big, false}, {"Mine", "", big, false}};
}

struct Tree {
  explicit Tree(AppState& state) : s(state) {}
  AppState& s;
  std::vector<paint::BrushPreset> list = presets();
  std::vector<BrushGroupView> groups = brush_group_views(list);
  std::string search;
  paint::BrushSettings current;
  BrushesTabActions actions;
  void operator()() {
    actions.clear();
    BrushTreeInputs in{groups, search, list, s.brush_panels.closed_groups, false, &current};
    brush_preset_tree(s, in, actions);
  }
};

RectF header(const std::string& name) { return BareFrames::rect("qv-brushes-group:" + name); }
bool drawn(const RectF& r) { return r.x1 > r.x0; }

TEST(BrushGroups, UngroupedPresetsAreMyBrushesWithTheEmptyKeyUnlessAGroupIsCalledSo) {
  const std::vector<paint::BrushPreset> p = presets();
  const std::vector<BrushGroupView> g = brush_group_views(p);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].name, "My Brushes");
  EXPECT_EQ(g[0].indices, (std::vector<size_t>{0, 4}));
  EXPECT_EQ(g[2].indices, (std::vector<size_t>{2, 3}));
  EXPECT_EQ(brush_group_key("My Brushes", p), "");
  EXPECT_EQ(brush_group_key("Dry", p), "Dry");
  std::vector<paint::BrushPreset> literal = p;
  literal.push_back({"Odd", "My Brushes", {}, false});
  EXPECT_EQ(brush_group_key("My Brushes", literal), "My Brushes");
  EXPECT_EQ(brush_group_views(literal)[0].indices, (std::vector<size_t>{0, 4, 5})) << "one group of that name";
}

TEST(BrushTree, ASearchHidesGroupsWithoutAMatchAndOpensTheClosedOnes) {
  auto s = state_with({});
  s->brush_panels.closed_groups = {"Dry"};
  Tree t(*s);
  BareFrames h(ImVec2(400, 500));
  const auto body = [&] { t(); };
  h.frame(-100, -100, false, body);
  EXPECT_TRUE(drawn(header("Dry")));
  EXPECT_FALSE(drawn(BareFrames::rect("qv-brushes-row:Chalk"))) << "closed";
  EXPECT_TRUE(drawn(BareFrames::rect("qv-brushes-row:Mine")));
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
  apply_brushes_tab_actions(*s, t.actions);
  EXPECT_TRUE(s->brush_panels.closed_groups.empty());
  apply_brushes_tab_actions(*s, {{BrushesTabAction::Kind::ToggleGroup, "My Brushes", {}}});
  EXPECT_EQ(s->brush_panels.closed_groups, (std::vector<std::string>{"My Brushes"})) << "shown names, not keys";
}

// Pressed at `from`, carried over `to` for a frame, let go there.
void drag(BareFrames& h, ImVec2 from, ImVec2 to, const std::function<void()>& body) {
  h.frame(from, false, body);
  h.frame(from, true, body);
  h.frame(ImVec2(from.x, from.y + 10), true, body);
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
    seen.insert(seen.end(), t.actions.begin(), t.actions.end());
  };
  h.frame(-100, -100, false, body);
  // A preset onto the unnamed group: the empty key.
  drag(h, BareFrames::middle(BareFrames::rect("qv-brushes-row:Chalk")), BareFrames::middle(header("My Brushes")), body);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (BrushesTabAction{BrushesTabAction::Kind::Move, "Chalk", ""}));
  seen.clear();
  // A group onto another header goes before it; onto its own nothing.
  drag(h, BareFrames::middle(header("Dry")), BareFrames::middle(header("Basics")), body);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (BrushesTabAction{BrushesTabAction::Kind::MoveGroup, "Dry", "Basics"}));
  seen.clear();
  const ImVec2 own = BareFrames::middle(header("Dry"));
  drag(h, own, ImVec2(own.x + 30, own.y + 2), body);
  EXPECT_TRUE(seen.empty());
  drag(h, BareFrames::middle(header("My Brushes")), BareFrames::middle(header("Dry")), body);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (BrushesTabAction{BrushesTabAction::Kind::MoveGroup, "", "Dry"})) << "the unnamed group drags its empty key";
}

TEST(BrushTree, WithoutTheMoveCommandADroppedPresetAsksNothing) {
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
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(),
                           [](const BrushesTabAction& a) { return a.kind == BrushesTabAction::Kind::Move; }));
}

TEST(BrushGroupRename, TheTypedNameTrimmedBecomesOneRequestAndAnEmptyOneNone) {
  BareFrames h;
  BrushPanelsState panels;
  BrushesTabActions actions;
  const auto draw = [&] { brush_group_rename_popup(panels, actions); };
  const auto rename = [&](const std::string& typed) {
    panels.group_rename.emplace("Dry", "");
    for (int i = 0; i < 3; ++i) h.frame(-50, -50, false, draw);
    ImGuiIO& io = ImGui::GetIO();
    for (char ch : typed) {
      io.AddInputCharacter(static_cast<unsigned>(ch));
      h.frame(-50, -50, false, draw);
    }
    if (io.KeyMap[ImGuiKey_Enter] < 0) io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
    h.frame(-50, -50, false, draw);
    io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
    h.frame(-50, -50, false, draw);
  };
  rename("  Pastels ");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], (BrushesTabAction{BrushesTabAction::Kind::RenameGroup, "Dry", "Pastels"}));
  EXPECT_FALSE(panels.group_rename) << "the popup is done";
  actions.clear();
  rename("   ");
  EXPECT_TRUE(actions.empty());
  EXPECT_FALSE(panels.group_rename);
}

}  // namespace
}  // namespace qv::ui::brush_tree_test
