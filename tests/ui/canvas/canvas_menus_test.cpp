// The canvas's context click: the layer pick menu (its list, opening, closing and choosing), the path
// tools' menu and the brush tools' popup, with where a pop-up opens on the screen.
#include "ui/canvas/view/menus.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::canvas_menus_test {
namespace {

// A 400 × 400 document whose "Layer 1" holds pixels only at 0..8, shown at 100 % about (200, 200) in
// an 800 × 600 canvas: document (4, 4) is screen (204, 104).
struct Scene {
  std::unique_ptr<AppState> s = testing::painted_editor(400, 400, {0, 0, 8, 8});
  const CanvasRect rect{0, 0, 800, 600};
  CanvasView v;
  Scene() {
    v = s->views[0];
    v.fit_pending = false;
    v.zoom = 1;
    v.center = {200, 200};
  }
  void context_click(Tool tool, std::array<float, 2> at, PointerModifiers mods = {}) {
    s->ui.active_tool = static_cast<uint8_t>(tool);
    CanvasPointerFrame f;
    f.pointer = at;
    f.over_canvas = true;
    f.context_click = true;
    f.mods = mods;
    route_canvas_pointer(*s, v, rect, false, f);
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    if (const auto& m = s->canvas.menus.layer_pick)
      for (const LayerPickEntry& e : m->entries) out.push_back(e.name);
    return out;
  }
};

TEST(CanvasMenus, TheContextClickListsTheLayersUnderThePointerWithMoveOrCtrl) {
  Scene sc;
  const std::vector<std::string> top = [&] {
    std::vector<std::string> out;
    for (const auto& e : layer_pick_list(sc.s->engine, 4, 4)) out.push_back(e.name);
    return out;
  }();
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top.front(), "Layer 1");

  sc.context_click(Tool::Brush, {204, 104});  // a painting tool without Ctrl: no menu
  EXPECT_FALSE(sc.s->canvas.menus.layer_pick);
  sc.context_click(Tool::Move, {204, 104});
  EXPECT_EQ(sc.listed(), top);
  EXPECT_EQ(sc.s->canvas.menus.layer_pick->anchor, (std::array<float, 2>{204, 104}));
  sc.context_click(Tool::Brush, {204, 104}, {.ctrl = true, .command = true});
  EXPECT_EQ(sc.listed(), top);
  EXPECT_FALSE(sc.s->canvas.tools.stroke);  // the context click sends no tool event
  // Where nothing lies (off the document) the open menu closes.
  sc.context_click(Tool::Move, {-300, 104});
  EXPECT_FALSE(sc.s->canvas.menus.layer_pick);
  // A point that is no number lists nothing and runs nothing.
  const size_t log = sc.s->engine.command_log.size();
  EXPECT_TRUE(layer_pick_list(sc.s->engine, NAN, 4).empty());
  EXPECT_FALSE(open_layer_pick_menu(*sc.s, {0, 0}, 4, INFINITY));
  EXPECT_EQ(sc.s->engine.command_log.size(), log);
}

TEST(CanvasMenus, ChoosingALayerClosesTheMenuAndSelectsOnlyThatLayer) {
  Scene sc;
  engine::DocumentSlot& slot = sc.s->engine.slots[0];
  const std::vector<LayerPickEntry> entries = layer_pick_list(sc.s->engine, 4, 4);
  ASSERT_FALSE(entries.empty());
  const uint64_t layer1 = entries.front().layer;
  slot.active_layer_id.reset();
  slot.selected_layers.clear();
  ASSERT_TRUE(open_layer_pick_menu(*sc.s, {10, 10}, 4, 4));
  pick_layer_from_menu(*sc.s, layer1);
  EXPECT_FALSE(sc.s->canvas.menus.layer_pick);
  EXPECT_EQ(sc.s->engine.slots[0].active_layer_id, layer1);
  EXPECT_EQ(sc.s->engine.slots[0].selected_layers, (std::vector<doc::LayerId>{layer1}));
}

TEST(CanvasMenus, ThePathToolsOpenThePathMenuInstead) {
  Scene sc;
  for (Tool t : {Tool::Pen, Tool::PathSelection}) {
    sc.s->canvas.menus = {};
    sc.context_click(t, {300, 200});
    EXPECT_EQ(sc.s->canvas.menus.path_menu_at, (std::array<float, 2>{300, 200}));
    EXPECT_FALSE(sc.s->canvas.menus.layer_pick);
  }
  std::vector<std::string_view> keys;
  for (const PathMenuEntry& e : path_menu_entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"select", "fill", "stroke", "mask", "delete"}));
  sc.s->engine.foreground_color = {1, 0.5f, 0, 1};
  // With no path chosen in the Paths panel, every entry acts on the work path.
  EXPECT_EQ(path_menu_command(*sc.s, "fill"),
            (std::pair<std::string_view, nlohmann::json>{"path.fill", {{"color", "#ff8000"}, {"name", "work"}}}));
  EXPECT_EQ(path_menu_command(*sc.s, "stroke").second, (nlohmann::json{{"name", "work"}, {"tool", "brush"}}));
  EXPECT_EQ(path_menu_command(*sc.s, "mask").first, "layer.vectorMask.fromPath");
  EXPECT_EQ(path_menu_command(*sc.s, "anything").first, "path.delete");
  sc.s->selected_path = PathKey::saved("work");
  EXPECT_EQ(path_menu_command(*sc.s, "select"),
            (std::pair<std::string_view, nlohmann::json>{"path.toSelection", {{"name", "work"}}}));
  // A chosen layer path the active layer does not have falls back to the work path.
  sc.s->selected_path = PathKey::layer();
  EXPECT_EQ(path_menu_command(*sc.s, "anything").second, (nlohmann::json{{"name", "work"}}));
  sc.s->selected_path = PathKey::saved("Outline");
  EXPECT_EQ(path_menu_command(*sc.s, "mask").second, (nlohmann::json{{"name", "Outline"}}));
}

// The brush popup drawn frame by frame: it stays open until Escape, Enter, a press outside it or a tool
// that is not brush-like closes it.
TEST(CanvasMenus, TheBrushPopupClosesOnEscapeEnterAPressOutsideOrAnotherTool) {
  testing::HeadlessFrames h(testing::painted_editor(400, 400, {0, 0, 8, 8}));
  AppState& s = *h.state;
  CanvasMenus& m = s.canvas.menus;
  const auto open = [&](Tool tool) {
    s.ui.active_tool = static_cast<uint8_t>(tool);
    open_brush_popup(s, {300, 300});
    h.frame();
    h.frame();
    EXPECT_TRUE(m.brush_popup_at);
  };
  open(Tool::Brush);
  ASSERT_TRUE(m.brush_popup_size);  // it was drawn
  EXPECT_FLOAT_EQ((*m.brush_popup_size)[0], kBrushPopupEstimate[0]);
  h.key(kKeyEscape);
  EXPECT_FALSE(m.brush_popup_at);
  open(Tool::Smudge);
  h.key(kKeyEnter);
  EXPECT_FALSE(m.brush_popup_at);
  open(Tool::Eraser);
  h.click({1200, 800, 1210, 810});
  EXPECT_FALSE(m.brush_popup_at);
  open(Tool::Brush);
  s.ui.active_tool = static_cast<uint8_t>(Tool::Move);
  h.frame();
  EXPECT_FALSE(m.brush_popup_at);
}

// The window's own secondary button over the canvas, frame by frame: a click opens the brush popup
// where it was made, or, with the preference "erase", paints an erasing dab and opens nothing.
TEST(CanvasMenus, TheWindowsSecondaryClickOpensThePopupOrErases) {
  for (const prefs::RightClickAction action :
       {prefs::RightClickAction::BrushPicker, prefs::RightClickAction::Erase}) {
    testing::HeadlessFrames h(testing::painted_editor(400, 400, {0, 0, 8, 8}));
    AppState& s = *h.state;
    s.engine.preferences.tools.right_click_with_painting_tools = action;
    s.ui.active_tool = static_cast<uint8_t>(Tool::Brush);
    h.frame();
    const CanvasRect area = s.canvas_area;
    const ImVec2 at(std::floor((area.left + area.right) / 2), std::floor((area.top + area.bottom) / 2));
    const size_t log = s.engine.command_log.size();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    for (bool down : {false, true, false, false}) {
      io.MouseDown[1] = down;
      h.frame();
    }
    const bool erase = action == prefs::RightClickAction::Erase;
    EXPECT_EQ(s.canvas.menus.brush_popup_at.has_value(), !erase);
    if (!erase) {
      EXPECT_EQ(*s.canvas.menus.brush_popup_at, (std::array<float, 2>{at.x, at.y}));
      EXPECT_EQ(s.engine.command_log.size(), log);
    } else {
      ASSERT_GT(s.engine.command_log.size(), log);
      EXPECT_EQ(s.engine.command_log.back().id, "paint.stroke");
      EXPECT_EQ(s.engine.command_log.back().params["erase"], true);
    }
  }
}

TEST(CanvasMenus, APopupMovesLeftAndUpToStayOnTheScreen) {
  const std::array<float, 2> lo{0, 0}, hi{1000, 800};
  struct Case { std::array<float, 2> anchor, size, at; };
  for (const Case& c : {Case{{100, 100}, {200, 60}, {100, 100}}, Case{{950, 780}, {200, 60}, {800, 740}},
                        Case{{10, 10}, {2000, 900}, {0, 0}}})
    EXPECT_EQ(popup_origin(c.anchor, c.size, lo, hi), c.at);
  EXPECT_EQ(layer_pick_menu_estimate(3), (std::array<float, 2>{200, 84}));
}

}  // namespace
}  // namespace qv::ui::canvas_menus_test
