// The main window's right-hand panels, the command palette and the Navigator and Layer Comps panels:
// their rules as plain functions, and whole frames of the toolkit without a renderer.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "support/ui_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/dock/edge_bars.hpp"
#include "ui/dock/panels.hpp"
#include "ui/dock/tab_strip.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/command_palette.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/panels/comps/layer_comps.hpp"
#include "ui/panels/layers/layers.hpp"
#include "ui/panels/navigator/navigator.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/shell/router.hpp"
#include "ui/toolkit/theme.hpp"

namespace qv::ui::dock_panels_test {
namespace {

using nlohmann::json;

using testing::editor;

void open_document(AppState& s, uint32_t w = 64, uint32_t h = 32) {
  ASSERT_TRUE(run_ui_command(s, "file.new", {{"width", w}, {"height", h}})) << s.ui.status_message;
}

// The toolkit without a renderer, running the shell's passes.
// The shared headless frames at this file's window size, settled by a second frame.
struct Headless : testing::HeadlessFrames {
  explicit Headless(std::unique_ptr<AppState> s = editor(), float w = 1400, float h = 900)
      : HeadlessFrames(std::move(s), w, h) {
    frame();
  }
  std::vector<DockGroup> groups() const {
    std::vector<DockGroup> out;
    for (const auto& [g, r] : state->dock_frame.groups) out.push_back(g);
    return out;
  }
};

float width(const PanelRect& r) { return r.right - r.left; }

// ---------------------------------------------------------------- the dock's rules

TEST(DockPanels, ThemeMetricsAndVisibleGroups) {
  EXPECT_TRUE(compact_layout(kThemePro));
  EXPECT_TRUE(compact_layout(kThemeProMedium));
  for (size_t t : {kThemeStudio, kThemeStudioLight, kThemeClassic}) EXPECT_FALSE(compact_layout(t)) << t;
  const MainWindowMetrics c = main_window_metrics(true), r = main_window_metrics(false);
  EXPECT_EQ((std::array{c.status_bar, c.strip_width, c.strip_button, c.dock_default_width, c.dock_margin}),
            (std::array{24.0f, 36.0f, 28.0f, 290.0f, 2.0f}));
  EXPECT_EQ((std::array{r.status_bar, r.strip_width, r.strip_button, r.dock_default_width, r.dock_margin}),
            (std::array{30.0f, 44.0f, 32.0f, 300.0f, 8.0f}));

  Panels p;  // layers, properties and color by default
  EXPECT_EQ(visible_dock_groups(p), (std::vector{DockGroup::Color, DockGroup::Properties, DockGroup::Layers}));
  p.navigator = p.history = p.character = true;
  EXPECT_EQ(visible_dock_groups(p).size(), kDockGroupCount);
  p = Panels{false, false, false, false, false, true, true, true, false, false};
  EXPECT_TRUE(visible_dock_groups(p).empty());
}

TEST(DockPanels, AWidthRequestIsTakenExactlyOnceThenTheRangeHolds) {
  std::optional<float> request = 400.0f;
  EXPECT_EQ(dock_frame_width(300, request, true), 400.0f);
  EXPECT_FALSE(request);
  EXPECT_EQ(dock_frame_width(400, request, true), 400.0f);
  request = 600.0f;  // a workspace's width is taken as it is, for its frame
  EXPECT_EQ(dock_frame_width(300, request, true), 600.0f);
  EXPECT_EQ(dock_frame_width(600, request, true), 520.0f);
  EXPECT_EQ(dock_frame_width(100, request, true), 250.0f);
  EXPECT_EQ(dock_frame_width(NAN, request, false), 300.0f);
  request = NAN;
  EXPECT_EQ(dock_frame_width(280, request, true), 280.0f);
  EXPECT_FALSE(request);
}

std::vector<float> heights_of(const std::vector<DockStackGroup>& h) {
  std::vector<float> out;
  for (const DockStackGroup& g : h) out.push_back(g.height);
  return out;
}

float total_of(const std::vector<DockStackGroup>& h) {
  float t = 0;
  for (const DockStackGroup& g : h) t += g.height;
  return t;
}

// The stack ends at the column's bottom while the groups' minimums fit, each group keeping as much of
// its floor as the room allows; in a shorter column every group keeps its minimum (Layers its four
// rows) and the stack runs on below, where the dock scrolls to it.
TEST(DockPanels, GroupsShareAShortColumnAndKeepTheirMinimums) {
  using G = DockGroup;
  const std::vector<G> all = effective_group_order(DockLayout{});
  const std::vector<G> four = {G::Color, G::Properties, G::History, G::Layers};
  const std::vector<G> three = {G::Color, G::Properties, G::Layers};
  for (const std::vector<G>* stack : {&all, &four, &three})
    for (const float available : {3000.0f, 1000.0f, 904.0f, 704.0f, 604.0f, 500.0f, 300.0f, 100.0f}) {
      const std::vector<DockStackGroup> h = group_heights(DockLayout{}, *stack, available, 28);
      const float gaps = kDockGroupGap * static_cast<float>(stack->size() - 1);
      float floors = 0, mins = 0;
      for (const G g : *stack) {
        floors += dock_group_shrink_floor(g);
        mins += dock_group_min_height(g);
      }
      EXPECT_NEAR(total_of(h) + gaps, std::max(available, mins + gaps), 0.01f)
          << stack->size() << " groups in " << available;
      for (const DockStackGroup& g : h) {
        const float least =
            available - gaps >= floors ? dock_group_shrink_floor(g.group) : dock_group_min_height(g.group);
        EXPECT_GE(g.height, least - 0.01f) << dock_group_name(g.group) << " " << available;
      }
    }
  // A tall column: every group its default, the filler the rest.
  EXPECT_EQ(heights_of(group_heights(DockLayout{}, all, 3000, 28)),
            (std::vector<float>{190, 500, 330, 260, 260, 1430}));
  // The compact theme's 1024 × 700 window leaves 604 points: short of the floors, Properties gives way
  // to its minimum and the four groups at their minimums run 64 points past the column.
  EXPECT_EQ(heights_of(group_heights(DockLayout{}, four, 604, 28)), (std::vector<float>{80, 80, 190, 312}));
  // 1280 × 800 with History shown leaves 704: Layers keeps its four rows, Properties gives way.
  const std::vector<DockStackGroup> laptop = group_heights(DockLayout{}, four, 704, 28);
  EXPECT_NEAR(total_of(laptop) + 18, 704, 0.01f);
  EXPECT_EQ(laptop[3].height, dock_group_min_height(G::Layers));
  EXPECT_EQ(laptop[2].height, dock_group_min_height(G::History));
  // Between the floors and the needs each group gets its floor and a share of the rest by what its
  // need asks above it (Properties the most: its Curves graph); past the needs, each its need and a
  // share by what its default asks above that (Layers, the filler, the most). The heights grow with the
  // column without a step where the needs are met.
  const std::vector<DockStackGroup> mid = group_heights(DockLayout{}, three, 704, 28);
  EXPECT_GT(mid[1].height - 124, mid[2].height - 312);
  EXPECT_GT(mid[1].height, 280.0f);
  EXPECT_GE(mid[2].height, dock_group_min_height(G::Layers));
  EXPECT_GE(mid[0].height, dock_group_min_height(G::Color));
  // Color on a preset list's tab keeps a row of the list over its footer where the column has the
  // floors (1280 × 720 leaves 624); its other tabs keep their ramp's floor and leave the rest to the graph.
  DockTabs lists;
  lists.color = 2;
  EXPECT_GE(group_heights(DockLayout{}, three, 624, 28, lists)[0].height, 108.0f);
  EXPECT_EQ(group_heights(DockLayout{}, three, 624, 28)[0].height, dock_group_shrink_floor(G::Color));
  EXPECT_GT(group_heights(DockLayout{}, three, 624, 28)[1].height, group_heights(DockLayout{}, three, 624, 28, lists)[1].height);
  const float needs =
      dock_group_need(G::Color) + dock_group_need(G::Properties) + dock_group_need(G::Layers) + 12;
  const std::vector<DockStackGroup> at_needs = group_heights(DockLayout{}, three, needs, 28);
  const std::vector<DockStackGroup> past_needs = group_heights(DockLayout{}, three, needs + 20, 28);
  EXPECT_NEAR(at_needs[1].height, dock_group_need(G::Properties), 0.01f);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GE(past_needs[i].height, at_needs[i].height) << i;
    EXPECT_LE(past_needs[i].height, at_needs[i].height + 20) << i;
  }

  // A stored height is kept and only clamped: 5000 is used as 4000, 10 as Layers' minimum.
  DockLayout l;
  l.heights = {{DockGroup::Color, 5000.0f}, {DockGroup::Layers, 10.0f}};
  const std::vector<DockGroup> stack = {DockGroup::Layers, DockGroup::Color, DockGroup::Navigator};
  EXPECT_EQ(heights_of(group_heights(l, stack, 9000, 28)), (std::vector<float>{312, 4000, 9000 - 4312 - 12}));
  // A stored group keeps its height while the others share what is left; in a column too short for
  // that it gives up height down to its minimum too.
  l.heights = {{DockGroup::Color, 170.0f}};
  EXPECT_EQ(group_heights(l, four, 1000, 28).front().height, 170);
  l.heights = {{DockGroup::Color, 3000.0f}};
  const std::vector<DockStackGroup> squeezed = group_heights(l, four, 604, 28);
  EXPECT_EQ(heights_of(squeezed), (std::vector<float>{80, 80, 190, 312}));
  EXPECT_GE(squeezed[3].height, dock_group_min_height(DockGroup::Layers) - 0.01f);
  // Every group collapsed: each is its header, there is no filler.
  l = {};
  l.collapsed = all;
  EXPECT_EQ(heights_of(group_heights(l, all, 1000, 28)), std::vector<float>(6, 28));
  // A collapsed last group leaves the filling to the expanded one above it; no room counts as none.
  l.collapsed = {DockGroup::Layers};
  const std::vector<DockGroup> nav = {DockGroup::Color, DockGroup::Navigator, DockGroup::Layers};
  EXPECT_EQ(heights_of(group_heights(l, nav, 900, 28)), (std::vector<float>{190, 900 - 190 - 28 - 12, 28}));
  l.collapsed.clear();
  EXPECT_EQ(heights_of(group_heights(l, nav, NAN, 28)), (std::vector<float>{80, 130, 312}));
}

TEST(DockPanels, TheStoredOrderGainsMissingGroupsBesideTheirNeighbours) {
  using G = DockGroup;
  DockLayout l;
  l.order = {G::Navigator, G::Properties};
  EXPECT_EQ(effective_group_order(l), (std::vector{G::Navigator, G::History, G::Layers, G::Properties, G::Character, G::Color}));
  l.order = {G::Layers, G::Layers, G::Color, G::Layers};
  EXPECT_EQ(effective_group_order(l), (std::vector{G::Layers, G::Color, G::Properties, G::Character, G::Navigator, G::History}));
  l.order = {};
  move_group_before(l, G::Layers, G::Color);
  EXPECT_EQ(l.order, (std::vector{G::Layers, G::Color, G::Properties, G::Character, G::Navigator, G::History}));
  move_group_before(l, G::Layers, std::nullopt);
  EXPECT_EQ(l.order.back(), G::Layers);
  const std::vector<G> before = l.order;
  move_group_before(l, G::Color, G::Color);
  EXPECT_EQ(l.order, before);
}

TEST(DockPanels, SplitterDragStoresTheShownHeightsButNeverTheFillers) {
  DockLayout l;
  const std::vector<DockGroup> docked = {DockGroup::Color, DockGroup::History, DockGroup::Layers};
  const auto h = group_heights(l, docked, 2000, 28);
  drag_splitter(l, h, 1, 50);
  EXPECT_EQ(l.heights, (std::map<DockGroup, float>{{DockGroup::Color, 190}, {DockGroup::History, 310}}));
}

TEST(DockPanels, ADroppedGroupGoesBeforeTheFirstGroupWhoseMiddleIsBelowThePointer) {
  using G = DockGroup;
  const std::vector<std::pair<G, PanelRect>> r = {
      {G::Color, {0, 0, 10, 100}}, {G::Navigator, {0, 106, 10, 206}}, {G::Layers, {0, 212, 10, 512}}};
  struct Case { G dragged; float y; std::optional<G> target; };
  for (const Case& c : {Case{G::Color, 120, G::Color},        // the upper half of the group below: no move
                        Case{G::Color, 200, G::Layers}, Case{G::Layers, 10, G::Color},
                        Case{G::Color, 600, std::nullopt}, Case{G::Layers, 300, G::Layers}})
    EXPECT_EQ(dock_drop_target(r, c.dragged, c.y), c.target) << static_cast<int>(c.dragged) << " " << c.y;
}

TEST(DockTabStrip, TabsFitSqueezeOrOverflowIntoTheMorePanelsMenu) {
  using Shown = std::vector<std::pair<uint64_t, float>>;
  TabFit f = fit_tabs(std::vector<float>{60, 60, 100, 150}, 0, 300, 40);
  ASSERT_EQ(f.shown.size(), 4u);
  EXPECT_TRUE(f.overflow.empty());
  EXPECT_EQ(f.shown[0].second, 60);
  EXPECT_NEAR(f.shown[2].second, 90, 0.01);
  EXPECT_NEAR(f.shown[3].second, 90, 0.01);
  f = fit_tabs(std::vector<float>{80, 70, 90, 60}, 2, 150, 40);
  ASSERT_EQ(f.shown.size(), 3u);
  EXPECT_EQ(f.overflow, std::vector<uint64_t>{3});
  for (const auto& [t, w] : f.shown) EXPECT_NEAR(w, 44, 0.01) << t;
  // The active tab is taken first; a tab that does not fit is passed over for a cheaper later one.
  f = fit_tabs(std::vector<float>{30, 30, 120, 30}, 3, 120, 60);
  EXPECT_EQ(f.overflow, std::vector<uint64_t>{2});
  EXPECT_EQ(f.shown.back().first, 3u);
  f = fit_tabs(std::vector<float>{30, 120, 30, 30}, 0, 80, 60);
  EXPECT_EQ(f.overflow, (std::vector<uint64_t>{1, 3}));
  // One tab in a row narrower than its cost gets the row less the button, and nothing overflows.
  f = fit_tabs(std::vector<float>{80}, 0, 30, 40);
  EXPECT_EQ(f.shown, (Shown{{0, 12}}));
  EXPECT_TRUE(f.overflow.empty());
  f = fit_tabs(std::vector<float>{80, 80}, 5, 10, 40);  // an index beyond the table is the last tab
  EXPECT_EQ(f.shown, (Shown{{1, 0}}));
  EXPECT_EQ(f.overflow, std::vector<uint64_t>{0});
  EXPECT_TRUE(fit_tabs({}, 0, 100, 40).shown.empty());
}

// A narrow strip in a window of its own: the shown tabs, the More panels button after them, and its
// menu's entry making the overflowing tab active.
TEST(DockTabStrip, TheMorePanelsMenuOffersTheTabsThatDoNotFit) {
  ImGuiContext* ctx = create_headless_context(800, 600);
  const std::array<std::string_view, 3> captions = {"Layers", "Channels", "Paths"};
  uint64_t active = 0;
  TabStripOutput out;
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("strip");
    out = compact_tab_strip("layers.tabs", RectF{10, 10, 110, 36}, 110, captions, active, false);
    ImGui::End();
    ImGui::Render();
  };
  const auto click = [&](float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  };
  frame();
  // 100 points: the costs (3 × 40) do not fit, so 82 are left for tabs: two of them.
  ASSERT_EQ(out.tabs.size(), 2u);
  EXPECT_EQ(out.tabs[0].first, 0u);
  ASSERT_TRUE(out.more_button);
  EXPECT_FLOAT_EQ(out.more_button->x0, out.tabs.back().second.x1);
  EXPECT_FLOAT_EQ(out.more_button->x1 - out.more_button->x0, 18);
  click((out.more_button->x0 + out.more_button->x1) / 2, 20);
  frame();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImGuiWindow* menu = g.OpenPopupStack[0].Window;
  ASSERT_NE(menu, nullptr);
  EXPECT_GE(menu->Size.x, 140);
  click(menu->Pos.x + 30, menu->Pos.y + g.Style.WindowPadding.y + g.Style.ItemSpacing.y + ImGui::GetFontSize() / 2 + 1);
  EXPECT_EQ(active, 2u);
  frame();
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
  // The chosen tab is shown from now on, and another goes to the menu.
  ASSERT_EQ(out.tabs.size(), 2u);
  EXPECT_EQ(out.tabs.back().first, 2u);
  ImGui::DestroyContext(ctx);
}

TEST(DockTabStrip, TheGroupMenuOffersMovesOnlyWhereTheGroupCanGo) {
  using G = DockGroup;
  using K = DockAction::Kind;
  const std::vector<G> docked = {G::Color, G::Navigator, G::History, G::Layers};
  const auto enabled = [](const std::vector<GroupMenuEntry>& e) {
    std::vector<bool> out;
    for (const GroupMenuEntry& x : e) out.push_back(x.enabled);
    return out;
  };
  EXPECT_EQ(enabled(group_menu_entries(G::Color, false, docked, false, 0, 0)), (std::vector{true, false, true, true, true}));
  EXPECT_EQ(enabled(group_menu_entries(G::Layers, true, docked, false, 0, 0)), (std::vector{true, true, false, true, true}));
  EXPECT_EQ(enabled(group_menu_entries(G::History, false, docked, true, 0, 0)), (std::vector{true, false, false, false, true}));
  const auto e = group_menu_entries(G::History, true, docked, false, 900, 300);
  EXPECT_EQ(e[0].label, "Expand Panel Group");
  EXPECT_EQ(e[1].action.target, G::Navigator);
  EXPECT_EQ(e[2].action.target, std::nullopt);  // down from the second-to-last: to the end
  EXPECT_EQ(e[3].action.kind, K::FloatGroup);
  EXPECT_EQ((std::array{e[3].action.x, e[3].action.y}), (std::array{580.0f, 300.0f}));

  UiState ui;
  ui.panels.history = true;
  apply_dock_actions(ui, std::vector<DockAction>{e[1].action, e[0].action, e[0].action, e[3].action, e[4].action});
  EXPECT_EQ(effective_group_order(ui.dock_layout)[3], G::History);
  EXPECT_TRUE(ui.dock_layout.collapsed.empty());
  EXPECT_EQ(ui.dock_layout.floating.at(G::History), (std::pair{580.0f, 300.0f}));
  EXPECT_FALSE(ui.panels.history);
}

// ---------------------------------------------------------------- the panels in whole frames

TEST(MainWindowFrames, CompactThemesPutTheDockOutsideTheStripAndRoomyOnesInside) {
  Headless h;
  AppState& s = *h.state;
  const DockFrame& f = s.dock_frame;
  EXPECT_EQ(f.dock.right, 1400);
  EXPECT_EQ(width(f.dock), 290);
  EXPECT_EQ(f.strip.right, f.dock.left);
  EXPECT_EQ(width(f.strip), 36);
  EXPECT_EQ(s.canvas_area.right, f.strip.left);
  EXPECT_EQ(h.groups(), (std::vector{DockGroup::Color, DockGroup::Properties, DockGroup::Layers}));
  // The groups fill the dock from its top, one under the other.
  for (size_t i = 1; i < f.groups.size(); ++i) EXPECT_GT(f.groups[i].second.top, f.groups[i - 1].second.bottom);

  s.ui.theme = kThemeStudio;
  h.frame();
  EXPECT_EQ(f.strip.right, 1400);
  EXPECT_EQ(width(f.strip), 44);
  EXPECT_EQ(f.dock.right, f.strip.left);
  EXPECT_EQ(s.canvas_area.right, f.dock.left);
}

TEST(MainWindowFrames, WindowTogglesShowAndHideGroupsAndTheLayoutIsKept) {
  Headless h;
  AppState& s = *h.state;
  run_chosen_menu_row(s, "window.toggle.navigator", false);
  h.frame();
  EXPECT_EQ(h.groups(), (std::vector{DockGroup::Color, DockGroup::Properties, DockGroup::Navigator, DockGroup::Layers}));
  // The preferences hold the new layout, and a new state over them shows the same dock.
  const json saved = s.engine.preferences.panel_layout.get();
  EXPECT_EQ(saved["panels"]["navigator"], true) << saved;
  prefs::Preferences prefs = s.engine.preferences;

  // Every group off: the strip stays, the dock goes and the canvas takes its place.
  for (const char* id : {"window.toggle.color", "window.toggle.properties", "window.toggle.navigator",
                         "window.toggle.layers"})
    run_chosen_menu_row(s, id, false);
  h.frame();
  EXPECT_TRUE(h.groups().empty());
  EXPECT_EQ(width(s.dock_frame.dock), 0);
  EXPECT_EQ(s.dock_frame.strip.right, 1400);
  EXPECT_EQ(s.canvas_area.right, s.dock_frame.strip.left);

  engine::Engine e = engine::new_engine(commands::full_catalogue());
  e.preferences = prefs;
  Headless again(new_app_state(std::move(e), PlatformServices{}));
  EXPECT_EQ(again.groups(), (std::vector{DockGroup::Color, DockGroup::Properties, DockGroup::Navigator, DockGroup::Layers}));
}

TEST(MainWindowFrames, TabHidesTheRightPanelsAndAWidthRequestSizesTheDock) {
  Headless h;
  AppState& s = *h.state;
  s.ui.panel_hiding = 2;
  h.frame();
  EXPECT_EQ(s.canvas_area.right, 1400);
  EXPECT_TRUE(s.dock_frame.groups.empty());
  EXPECT_EQ(width(s.dock_frame.strip), 0);
  run_chosen_menu_row(s, "window.toggle.history", false);  // a window command brings them back
  EXPECT_EQ(s.ui.panel_hiding, 0);
  set_dock_width(s, 400.0f);
  h.frame();
  EXPECT_EQ(width(s.dock_frame.dock), 400);
  EXPECT_FALSE(s.dock_frame.width_request);
  h.frame();
  EXPECT_EQ(width(s.dock_frame.dock), 400);
  // Requests are held to the dock's range before they reach it.
  for (const auto& [asked, taken] : {std::pair{100.0f, 250.0f}, {900.0f, 520.0f}, {NAN, 250.0f}, {300.0f, 300.0f}}) {
    set_dock_width(s, asked);
    EXPECT_EQ(s.dock_frame.width_request, taken) << asked;
    h.frame();
    EXPECT_EQ(width(s.dock_frame.dock), taken) << asked;
  }
}

TEST(MainWindowFrames, DraggingTheSplitterStoresTheGroupHeightsInTheLayout) {
  Headless h;
  AppState& s = *h.state;
  ASSERT_GE(s.dock_frame.groups.size(), 2u);
  const PanelRect first = s.dock_frame.groups[0].second;
  ImGuiIO& io = ImGui::GetIO();
  const float x = (first.left + first.right) / 2, y = first.bottom + 2;
  io.MousePos = ImVec2(x, y);
  h.frame();
  io.MouseDown[0] = true;
  h.frame();
  io.MousePos = ImVec2(x, y + 30);
  h.frame();
  io.MouseDown[0] = false;
  h.frame();
  const auto& heights = s.ui.dock_layout.heights;
  ASSERT_TRUE(heights.contains(DockGroup::Color));
  EXPECT_FLOAT_EQ(heights.at(DockGroup::Color), first.bottom - first.top + 30);
  EXPECT_FLOAT_EQ(s.dock_frame.groups[0].second.bottom, first.bottom + 30);
  // Once the button is up the new arrangement is in the preferences.
  EXPECT_EQ(s.engine.preferences.panel_layout.get()["dock"], serialize_dock_layout(s.ui.dock_layout));
}

void click(Headless& h, ImVec2 at) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  h.frame();
  io.MouseDown[0] = true;
  h.frame();
  io.MouseDown[0] = false;
  h.frame();
}


TEST(MainWindowFrames, DraggingAGroupsHeaderMovesItInTheDockOrFloatsItOutside) {
  Headless h;
  AppState& s = *h.state;
  ASSERT_EQ(h.groups().back(), DockGroup::Layers);
  const PanelRect layers = s.dock_frame.groups.back().second, color = s.dock_frame.groups.front().second;
  // Above the first group's middle: Layers goes to the top, and the saved layout has the new order.
  h.drag(ImVec2(layers.right - 40, layers.top + 13), ImVec2(layers.right - 40, color.top + 10));
  EXPECT_EQ(h.groups(), (std::vector{DockGroup::Layers, DockGroup::Color, DockGroup::Properties}));
  EXPECT_EQ(s.engine.preferences.panel_layout.get()["dock"], serialize_dock_layout(s.ui.dock_layout));

  // Out of the dock: the group floats where it was let go, in a window of its own.
  const PanelRect top = s.dock_frame.groups.front().second;
  const ImVec2 out(s.dock_frame.dock.left - 100, 300);
  h.drag(ImVec2(top.right - 40, top.top + 13), out);
  ASSERT_TRUE(s.ui.dock_layout.floating.contains(DockGroup::Layers));
  EXPECT_EQ(s.ui.dock_layout.floating.at(DockGroup::Layers), (std::pair{out.x - 150, out.y - 18}));
  EXPECT_EQ(h.groups(), (std::vector{DockGroup::Color, DockGroup::Properties}));
  const ImGuiWindow* w = ImGui::FindWindowByName("###floating-dock-group.layers");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->WasActive);
  EXPECT_EQ(w->Pos.x, out.x - 150);
  // A new run over the saved preferences starts with the group floating there.
  engine::Engine e = engine::new_engine(commands::full_catalogue());
  e.preferences = s.engine.preferences;
  const auto again = new_app_state(std::move(e), PlatformServices{});
  EXPECT_EQ(again->ui.dock_layout.floating, s.ui.dock_layout.floating);
  // "Dock", at the right end of the window's tab row, returns the group to the dock.
  ASSERT_TRUE(s.widget_rects.contains("qv-dock-float.layers"));
  const CanvasRect dock = s.widget_rects.at("qv-dock-float.layers");
  EXPECT_NEAR(dock.right, w->ContentRegionRect.Max.x, 0.5f);
  click(h, ImVec2((dock.left + dock.right) / 2, (dock.top + dock.bottom) / 2));
  h.frame();
  EXPECT_TRUE(s.ui.dock_layout.floating.empty());
  const std::vector<DockGroup> back = {DockGroup::Layers, DockGroup::Color, DockGroup::Properties};
  EXPECT_EQ(h.groups(), back);  // at its place in the order

  // A locked workspace keeps the groups where they are; the Window menu shows the lock.
  run_chosen_menu_row(s, "window.workspace.lockWorkspace", false);
  ASSERT_TRUE(s.ui.workspace_locked);
  EXPECT_EQ(menu_state_of(s).workspace_locked, true);
  const PanelRect props = s.dock_frame.groups.back().second;
  h.drag(ImVec2(props.right - 40, props.top + 13), ImVec2(props.right - 40, s.dock_frame.groups.front().second.top + 5));
  EXPECT_EQ(h.groups(), back);
}


TEST(MainWindowFrames, TheGroupMenuCollapsesItsGroupAtTheEndOfTheFrame) {
  Headless h;
  AppState& s = *h.state;
  const PanelRect color = s.dock_frame.groups.front().second;
  click(h, ImVec2(color.right - 14, color.top + 13));
  h.frame();  // a drop-down takes its size in the frame after it opens
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImGuiWindow* menu = g.OpenPopupStack[0].Window;
  ASSERT_NE(menu, nullptr);
  EXPECT_GE(menu->Size.x, 170);
  // The first entry, under the menu's top padding and the width filler's line.
  click(h, ImVec2(menu->Pos.x + 30, menu->Pos.y + g.Style.WindowPadding.y + g.Style.ItemSpacing.y + ImGui::GetFontSize() / 2 + 1));
  h.frame();
  EXPECT_EQ(s.ui.dock_layout.collapsed, std::vector{DockGroup::Color});
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
  EXPECT_EQ(s.dock_frame.groups.front().second.bottom - s.dock_frame.groups.front().second.top, 28);
}

TEST(DockTabStrip, OnlyTheLayersTabPutsTheLayersPanelEntriesFirst) {
  const std::span<const std::string_view> layers = dock_group_tabs(DockGroup::Layers);
  EXPECT_TRUE(group_menu_has_layers_entries(layers, 0));
  EXPECT_FALSE(group_menu_has_layers_entries(layers, 1));  // Channels
  EXPECT_FALSE(group_menu_has_layers_entries(layers, 2));  // Paths
  EXPECT_FALSE(group_menu_has_layers_entries(layers, 7));  // an index past the tabs
  EXPECT_FALSE(group_menu_has_layers_entries(dock_group_tabs(DockGroup::Color), 0));
}

// Opens the menu of the bottom group (Layers) and clicks its first entry.
void choose_first_layers_menu_entry(Headless& h) {
  const PanelRect layers = h.state->dock_frame.groups.back().second;
  click(h, ImVec2(layers.right - 14, layers.top + 13));
  h.frame();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImGuiWindow* menu = g.OpenPopupStack[0].Window;
  ASSERT_NE(menu, nullptr);
  click(h, ImVec2(menu->Pos.x + 30, menu->Pos.y + g.Style.WindowPadding.y + g.Style.ItemSpacing.y + ImGui::GetFontSize() / 2 + 1));
  h.frame();
}

TEST(MainWindowFrames, TheLayersGroupMenuBeginsWithCollapseAllGroupsOnTheLayersTab) {
  Headless h;
  AppState& s = *h.state;
  open_document(s);
  ASSERT_TRUE(run_ui_command(s, "layer.new.group", json::object())) << s.ui.status_message;
  const auto group_expanded = [&] {
    for (const doc::Layer& l : engine::active_slot(s.engine)->document->layers)
      if (const auto* g = std::get_if<doc::GroupContent>(&l.content)) return g->expanded;
    ADD_FAILURE() << "no group";
    return false;
  };
  ASSERT_TRUE(group_expanded());
  h.frame();
  choose_first_layers_menu_entry(h);
  EXPECT_FALSE(group_expanded());
  EXPECT_TRUE(s.ui.dock_layout.collapsed.empty());  // the dock group stays as it was
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);

  // On the Channels tab the menu starts with the group's own entries.
  s.ui.dock_tabs.layers = 1;
  h.frame();
  choose_first_layers_menu_entry(h);
  EXPECT_EQ(s.ui.dock_layout.collapsed, std::vector{DockGroup::Layers});
}

TEST(MainWindowFrames, ADoubleClickOnATabChoosesItAndCollapsesTheGroup) {
  Headless h;
  AppState& s = *h.state;
  const PanelRect layers = s.dock_frame.groups.back().second;
  ASSERT_EQ(s.ui.dock_tabs.layers, 0u);
  // The first tab, "Layers", is some 64 points wide: 80 points in is the second one, "Channels".
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(layers.left + 80, layers.top + 13);
  h.frame();
  for (int i = 0; i < 2; ++i) {
    io.MouseDown[0] = true;
    h.frame();
    io.MouseDown[0] = false;
    h.frame();
  }
  h.frame();
  EXPECT_EQ(s.ui.dock_tabs.layers, 1u);
  EXPECT_EQ(s.ui.dock_layout.collapsed, std::vector{DockGroup::Layers});
  EXPECT_EQ(s.dock_frame.groups.back().second.bottom - s.dock_frame.groups.back().second.top, 28);
}

TEST(MainWindowFrames, TheToolsPanelAndOptionsBarTakeTheirEdgesUntilTabHidesThem) {
  const auto groups = tool_button_groups();
  size_t tools = 0;
  for (const auto& g : groups) {
    tools += g.size();
    for (uint8_t t : g) EXPECT_EQ(tool_letter(static_cast<Tool>(t)), tool_letter(static_cast<Tool>(g.front())));
  }
  EXPECT_EQ(tools, kToolCount);
  EXPECT_LT(groups.size(), kToolCount);
  EXPECT_EQ(tool_group_face(groups[1], 2), 2);  // the marquees: the active one stands for its run
  EXPECT_EQ(tool_group_face(groups[1], 12), groups[1].front());

  Headless h;
  AppState& s = *h.state;
  const CanvasRect shown = s.canvas_area;
  // 900 points leave the strip too little for one column.
  const ToolStripLayout strip = tool_strip_layout(true, 808);
  ASSERT_TRUE(strip.two_columns);
  EXPECT_EQ(shown.left, strip.width);
  // A click on the first button picks the first tool.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(strip.margin + strip.button / 2, shown.top + 8 + 4);
  h.frame();
  io.MouseDown[0] = true;
  h.frame();
  io.MouseDown[0] = false;
  h.frame();
  EXPECT_EQ(s.ui.active_tool, groups[0].front());
  // Tab leaves the application bar and the status bar; the canvas takes the left edge and the top.
  s.ui.panel_hiding = 1;
  h.frame();
  EXPECT_EQ(s.canvas_area.left, 0);
  EXPECT_EQ(s.canvas_area.top, shown.top - main_window_metrics(true).options_bar);
  EXPECT_EQ(s.canvas_area.bottom, shown.bottom);
}

// ---------------------------------------------------------------- the command palette

TEST(CommandPalette, AnEmptyQueryListsTwelveToolsByLabel) {
  const std::vector<MenuItem> items = {{"edit.undo", "Undo", {"Edit"}, "Cmd+Z", std::nullopt, true},
                                       {std::string(kSeparatorId), "", {"Edit"}, std::nullopt, std::nullopt, true}};
  const std::vector<PaletteEntry> e = palette_entries("", items);
  ASSERT_EQ(e.size(), kPaletteRows);
  const std::vector<std::string> expected = {"Background Eraser Tool", "Blur Tool", "Brush Tool", "Burn Tool",
                                             "Clone Stamp Tool", "Count Tool", "Crop Tool", "Custom Shape Tool",
                                             "Dodge Tool", "Ellipse Tool", "Elliptical Marquee Tool", "Eraser Tool"};
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i].label, expected[i]);
    EXPECT_EQ(e[i].score, 2);
  }
  EXPECT_EQ(e[2].id, "tool:Brush");
  EXPECT_EQ(e[2].detail, "Tool   B");
  EXPECT_EQ(e[1].detail, "Tool   ");  // Blur has no letter
}

TEST(CommandPalette, MenuRowsAreRankedWithTheirPathAndShortcut) {
  const std::vector<MenuItem> items = {
      {"edit.search", "Search\u2026", {"Edit"}, "Cmd+K", std::nullopt, true},
      {std::string(kSeparatorId), "", {"Edit"}, std::nullopt, std::nullopt, true},
      {"image.adjustments.levels", "Levels\u2026", {"Image", "Adjustments"}, "Cmd+L", std::nullopt, false}};
  std::vector<PaletteEntry> e = palette_entries("search", items);
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0].id, "edit.search");
  EXPECT_EQ(e[0].label, "Search");
  EXPECT_EQ(e[0].detail, "Edit   Ctrl+K");
  e = palette_entries("LEVELS", items);
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0].label, "Levels");
  EXPECT_EQ(e[0].detail, "Image \u203a Adjustments   Ctrl+L");
  EXPECT_FALSE(e[0].enabled);  // listed, greyed
  EXPECT_TRUE(palette_entries("qqqq", items).empty());
  for (const PaletteEntry& x : palette_entries("", items)) EXPECT_NE(x.id, kSeparatorId);
}

// An entry that cannot run says why at its right, in place of its path: the row's own reason or the
// command's; choosing it keeps the palette open and tells the reason on the status line.
TEST(CommandPalette, AnUnavailableEntrySaysWhy) {
  auto s = editor();  // no document
  const std::vector<MenuItem> items = {
      {"image.adjustments.levels", "Levels\u2026", {"Image", "Adjustments"}, "Cmd+L", std::nullopt, false},
      {"help.page",
       "Help Page",
       {"Help"},
       std::nullopt,
       std::nullopt,
       false,
       {},
       std::string_view(kNoAddressReason)}};
  std::vector<PaletteEntry> e = palette_entries("levels", items);
  ASSERT_FALSE(e.empty());
  ASSERT_FALSE(e[0].enabled);
  const std::string why = unavailable_reason(s->engine, "image.adjustments.levels");
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(palette_entry_note(*s, e[0]), why);
  s->palette_open = true;
  choose_palette_entry(*s, e[0]);
  EXPECT_FALSE(s->palette_open) << "nothing ran, and the palette closed as for a failed command";
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_NE(s->ui.status_message.find(why), std::string::npos) << s->ui.status_message;
  EXPECT_NE(s->ui.status_message.find("Levels"), std::string::npos) << s->ui.status_message;
  e = palette_entries("help page", items);
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(palette_entry_note(*s, e[0]), kNoAddressReason) << "the row's own reason first";
  // An available entry shows its path and shortcut.
  PaletteEntry on = e[0];
  on.enabled = true;
  EXPECT_EQ(palette_entry_note(*s, on), on.detail);
}

TEST(CommandPalette, TheSelectionStaysWithinTheRows) {
  // `step`: Down less Up among the frame's presses, a held arrow's repeats a row each.
  struct Case { size_t sel, count; int step; size_t want; };
  for (const Case& c : {Case{5, 3, 0, 2}, Case{0, 4, -1, 0}, Case{3, 4, 1, 3}, Case{1, 4, 1, 2}, Case{2, 4, 0, 2},
                        Case{7, 0, 1, 0}, Case{1, 12, 6, 7}, Case{9, 12, -5, 4}, Case{2, 12, 40, 11},
                        Case{3, 12, -9, 0}})
    EXPECT_EQ(palette_selection_after(c.sel, c.count, c.step), c.want) << c.sel << " " << c.count << " " << c.step;
}

TEST(CommandPalette, ChoosingAnEntryClosesThePaletteAndRunsIt) {
  auto s = editor();
  ASSERT_TRUE(run_menu_command(*s, "edit.search", json::object()));
  EXPECT_TRUE(s->palette_open);
  s->palette_query = "move";
  choose_palette_entry(*s, "tool:Move");
  EXPECT_FALSE(s->palette_open);
  EXPECT_TRUE(s->palette_query.empty());
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Move));
  choose_palette_entry(*s, "tool:NoSuchTool");
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Move));
  EXPECT_TRUE(s->engine.slots.empty());
  // A failing command closes the palette too, its error on the status line.
  s->palette_open = true;
  choose_palette_entry(*s, "layer.mergeDown");
  EXPECT_FALSE(s->palette_open);
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_FALSE(s->ui.status_message.empty());
  // Closing a document with unsaved changes asks first.
  open_document(*s);
  ASSERT_TRUE(run_ui_command(*s, "layer.duplicate", json::object())) << s->ui.status_message;
  ASSERT_TRUE(s->engine.slots[0].modified());
  s->palette_open = true;
  choose_palette_entry(*s, "file.close");
  EXPECT_FALSE(s->palette_open);
  EXPECT_TRUE(s->pending_close);
  EXPECT_EQ(s->engine.slots.size(), 1u);
  ASSERT_TRUE(run_menu_command(*s, "edit.search", json::object()));
  ASSERT_TRUE(run_menu_command(*s, "edit.search", json::object()));
  EXPECT_FALSE(s->palette_open);
}

TEST(CommandPalette, TheOpenPaletteKeepsItsQueryAndSelectionBetweenFrames) {
  Headless h;
  AppState& s = *h.state;
  s.palette_open = true;
  s.palette_query = "brush";
  s.palette_selection = 40;
  h.frame();
  h.frame();
  EXPECT_TRUE(s.palette_open);
  EXPECT_EQ(s.palette_query, "brush");
  EXPECT_LT(s.palette_selection, kPaletteRows);
}

TEST(CommandPalette, ArrowsMoveTheSelectionEnterChoosesAndEscapeCloses) {
  Headless h;
  AppState& s = *h.state;
  s.ui.active_tool = static_cast<uint8_t>(Tool::Move);
  s.palette_open = true;
  h.frame();
  EXPECT_EQ(s.palette_selection, 0u);
  h.key(kKeyDown);
  h.key(kKeyDown);
  h.key(kKeyDown);
  h.key(kKeyUp);
  EXPECT_EQ(s.palette_selection, 2u);
  h.key(kKeyEnter);  // the third row of the empty query: the Brush Tool
  EXPECT_FALSE(s.palette_open);
  EXPECT_EQ(s.ui.active_tool, static_cast<uint8_t>(Tool::Brush));
  s.palette_open = true;
  s.palette_query = "curves";
  h.frame();
  h.key(kKeyEscape);
  EXPECT_FALSE(s.palette_open);
  EXPECT_EQ(s.palette_query, "curves");
}

TEST(CommandPalette, AClickOnTheBackdropClosesItAndKeepsTheQuery) {
  Headless h;
  AppState& s = *h.state;
  s.palette_open = true;
  s.palette_query = "lev";
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(20, 800);  // below and beside the palette window
  h.frame();
  EXPECT_TRUE(s.palette_open);
  io.MouseDown[0] = true;
  h.frame();
  io.MouseDown[0] = false;
  h.frame();
  EXPECT_FALSE(s.palette_open);
  EXPECT_EQ(s.palette_query, "lev");
  EXPECT_TRUE(s.engine.slots.empty());
}

// ---------------------------------------------------------------- the Navigator

TEST(Navigator, ThePictureFitsTheBoxAndTheViewIsOutlined) {
  const RectF box{100, 50, 400, 200};
  NavigatorLayout wide = navigator_layout(box, 1000, 100);
  EXPECT_FLOAT_EQ(wide.image.x1 - wide.image.x0, 284);
  EXPECT_FLOAT_EQ(wide.image.y1 - wide.image.y0, 28.4f);
  EXPECT_FLOAT_EQ((wide.image.y0 + wide.image.y1) / 2, 125);  // centred vertically
  NavigatorLayout tall = navigator_layout(box, 100, 200);
  EXPECT_FLOAT_EQ(tall.image.y1 - tall.image.y0, 134);
  EXPECT_FLOAT_EQ(tall.image.x1 - tall.image.x0, 67);
  EXPECT_FLOAT_EQ(tall.scale, 0.67f);
  NavigatorLayout flat = navigator_layout(box, 10, 0);  // a height of 0 counts as 1
  EXPECT_TRUE(std::isfinite(flat.image.y1));

  // A drag past the edge keeps the centre on the document's border.
  EXPECT_EQ(navigator_point(tall, -50, 1000, 100, 200), (std::array{0.0f, 200.0f}));
  EXPECT_EQ(navigator_point(tall, tall.image.x0 + 6.7f, tall.image.y0, 100, 200)[1], 0.0f);

  // The whole document at zoom 1 in a canvas as large as it: the outline sits 1 point inside the picture.
  const RectF r = navigator_view_rect(tall, 1, {50, 100}, {0, 0, 100, 200});
  EXPECT_FLOAT_EQ(r.x0, tall.image.x0 + 1);
  EXPECT_FLOAT_EQ(r.y1, tall.image.y1 - 1);
  const RectF half = navigator_view_rect(tall, 2, {50, 100}, {0, 0, 100, 200});
  EXPECT_NEAR(half.x1 - half.x0, 33.5f, 1e-4);

  EXPECT_FLOAT_EQ(navigator_slider_value(0.005f), std::log2(0.01f));
  EXPECT_FLOAT_EQ(navigator_slider_value(4), 2);
}

TEST(Navigator, WithTheCpuCanvasThePictureIsTheCanvasTexture) {
  auto s = editor();
  open_document(*s, 300, 200);
  MemoryTextureStore store;
  const auto canvas = cpu_canvas_texture(*s, store, 0);
  const auto thumb = navigator_thumbnail(*s, store, 0);
  ASSERT_TRUE(canvas && thumb);
  EXPECT_EQ(thumb->texture, canvas->texture);
  EXPECT_FALSE(navigator_thumbnail(*s, store, 1));
}

// A 400 × 200 document with the Navigator's group shown, drawn once.
void show_navigator(Headless& h) {
  open_document(*h.state, 400, 200);
  run_chosen_menu_row(*h.state, "window.panel.navigator", false);
  h.frame();
}

// The group's first tab draws from the canvas's texture; the second counts the histogram.
TEST(Navigator, TheNavigatorAndHistogramTabsDrawTheActiveDocument) {
  Headless h;
  AppState& s = *h.state;
  show_navigator(h);
  const auto groups = h.groups();
  EXPECT_NE(std::find(groups.begin(), groups.end(), DockGroup::Navigator), groups.end());
  EXPECT_EQ(s.canvas.cpu_textures.size(), 1u);
  EXPECT_FALSE(s.panel_histogram.histogram);
  // A click on the left part of the picture centres the view there.
  ASSERT_TRUE(s.widget_rects.contains("qv-navigator-picture"));
  const CanvasRect r = s.widget_rects.at("qv-navigator-picture");
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(r.left + (r.right - r.left) * 0.25f, (r.top + r.bottom) / 2);
  h.frame();
  io.MouseDown[0] = true;
  h.frame();
  io.MouseDown[0] = false;
  h.frame();
  ASSERT_EQ(s.views.size(), 1u);
  EXPECT_LT(s.views[0].center.first, 150);
  EXPECT_GE(s.views[0].center.first, 0);
  EXPECT_FALSE(s.views[0].fit_pending);
  run_chosen_menu_row(s, "window.panel.histogram", false);
  h.frame();
  EXPECT_EQ(s.ui.dock_tabs.navigator, 1u);
  ASSERT_TRUE(s.panel_histogram.histogram);
  EXPECT_EQ(s.panel_histogram.document, s.engine.slots[0].document->id);
}

// The zoom slider keeps its place whatever the readout before it says: a drag reads the pointer against
// a track that does not move under it as the zoom changes. Before, the track moved with the readout's
// digits, and a quick drag (read against the press's layout) ended at another zoom than a slow one.
TEST(Navigator, TheZoomSliderStaysPutAsItsReadoutChanges) {
  Headless h;
  AppState& s = *h.state;
  show_navigator(h);
  std::optional<CanvasRect> first;
  for (const float zoom : {1.0f, 0.01f, 0.11f, 7.5f, 11.1f, 32.0f}) {
    s.views[0].zoom = zoom;
    s.views[0].fit_pending = false;
    h.frame();
    ASSERT_TRUE(s.widget_rects.contains("qv-navigator-zoom-slider"));
    const CanvasRect r = s.widget_rects.at("qv-navigator-zoom-slider");
    if (!first) first = r;
    EXPECT_EQ(r.left, first->left) << zoom;
    EXPECT_EQ(r.right, first->right) << zoom;
  }
}

// ---------------------------------------------------------------- Layer Comps

TEST(LayerComps, TheSelectionFallsBackToTheLastAppliedComp) {
  doc::Document d = doc::new_document("d", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layer_comps = {doc::LayerComp{3, "A"}, doc::LayerComp{7, "B"}};
  EXPECT_EQ(resolved_layer_comp(d, 7u), std::optional<uint32_t>(7));
  EXPECT_EQ(resolved_layer_comp(d, 9u), std::nullopt);
  d.last_applied_comp = 3;
  EXPECT_EQ(resolved_layer_comp(d, 9u), std::optional<uint32_t>(3));
  EXPECT_EQ(resolved_layer_comp(d, std::nullopt), std::optional<uint32_t>(3));
  d.last_applied_comp = 11;
  EXPECT_EQ(resolved_layer_comp(d, 9u), std::nullopt);

}

TEST(LayerComps, TheFramesRequestRunsThroughTheDispatcher) {
  auto s = editor();
  open_document(*s);
  // "layerComp.new" selects the comp it made; a later request replaces an earlier one.
  LayerCompsExchange x;
  x.ask("layerComp.delete", json::object());
  x.ask("layerComp.new", {{"name", "First"}});
  finish_layer_comps_frame(*s, std::move(x));
  const doc::Document& d = *s->engine.slots[0].document;
  ASSERT_EQ(d.layer_comps.size(), 1u);
  EXPECT_EQ(s->selected_layer_comp, d.last_applied_comp);
  const uint32_t first = d.layer_comps[0].id;

  // A picked comp is kept; a failing request leaves it and reports on the status line.
  LayerCompsExchange pick;
  pick.new_selection = first;
  pick.ask("layerComp.rename", {{"comp", 999999}, {"name", "x"}});
  finish_layer_comps_frame(*s, std::move(pick));
  EXPECT_EQ(s->selected_layer_comp, std::optional<uint32_t>(first));
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_FALSE(s->ui.status_message.empty());

  // A stale id stays stored until "layerComp.new" runs, even one that fails.
  ASSERT_TRUE(run_ui_command(*s, "layerComp.delete", {{"comp", first}}));
  EXPECT_EQ(s->selected_layer_comp, std::optional<uint32_t>(first));
  ASSERT_TRUE(run_ui_command(*s, "file.close", json::object())) << s->ui.status_message;
  ASSERT_TRUE(s->engine.slots.empty());
  LayerCompsExchange fails;
  fails.ask("layerComp.new", json::object());
  finish_layer_comps_frame(*s, std::move(fails));
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_EQ(s->selected_layer_comp, std::nullopt);
}

// A click in a comp's check box column picks it and applies it through the dispatcher.
TEST(LayerComps, AClickInTheCheckColumnPicksAndAppliesThatComp) {
  Headless h;
  AppState& s = *h.state;
  open_document(s);
  ASSERT_TRUE(run_ui_command(s, "layerComp.new", {{"name", "A"}}));
  ASSERT_TRUE(run_ui_command(s, "layerComp.new", {{"name", "B"}}));
  const uint32_t a = s.engine.slots[0].document->layer_comps.at(0).id;
  ASSERT_NE(s.engine.slots[0].document->last_applied_comp, a);
  run_chosen_menu_row(s, "window.panel.layerComps", false);
  h.frame();
  auto it = std::find_if(s.dock_frame.groups.begin(), s.dock_frame.groups.end(),
                         [](const auto& g) { return g.first == DockGroup::History; });
  ASSERT_NE(it, s.dock_frame.groups.end());
  const PanelRect r = it->second;
  ImGuiIO& io = ImGui::GetIO();
  // Down the list row by row, below the tabs, until the click lands on A's row (the document's own
  // state is above it).
  for (float y = r.top + 34; y < r.top + 140 && s.selected_layer_comp != a; y += 6) {
    io.MousePos = ImVec2(r.left + 16, y);
    h.frame();
    io.MouseDown[0] = true;
    h.frame();
    io.MouseDown[0] = false;
    h.frame();
  }
  EXPECT_EQ(s.selected_layer_comp, std::optional<uint32_t>(a));
  EXPECT_EQ(s.engine.slots[0].document->last_applied_comp, std::optional<uint32_t>(a));
  EXPECT_FALSE(s.ui.status_error) << s.ui.status_message;
  EXPECT_EQ(s.ui.dock_tabs.history, 2u);
}

TEST(LayerComps, ThePanelWithoutADocumentRunsNothing) {
  Headless h;
  AppState& s = *h.state;
  s.selected_layer_comp = 5;
  run_chosen_menu_row(s, "window.panel.layerComps", false);
  h.frame();
  h.frame();
  EXPECT_EQ(s.ui.dock_tabs.history, 2u);
  EXPECT_EQ(s.selected_layer_comp, std::optional<uint32_t>(5));
  EXPECT_FALSE(s.ui.status_error);
}

}  // namespace
}  // namespace qv::ui::dock_panels_test
