// Touches through the shell's frames, the frames' clock moved on by the test: a touch held still is the
// secondary click of the control it began on and its release no click, a short one is its primary
// click, and one that wanders past the slop is an ordinary drag.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "doc/tree.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "support/ui_fixture.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/layers/layer_row_widgets.hpp"
#include "ui/panels/layers/layers_list.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/long_touch.hpp"

namespace qv::ui::long_touch_test {
namespace {

using testing::HeadlessFrames;

// A touch in the frames of `h`: to `at`, down, held or not, and up where it went.
struct Finger {
  HeadlessFrames& h;
  ImVec2 at;
  void down(ImVec2 where) {
    at = where;
    h.pointer_frame({PointerMove{at.x, at.y}});
    h.pointer_frame({PointerButton{0, true, at.x, at.y, 0, true}});
  }
  void move(ImVec2 where) {
    at = where;
    h.pointer_frame({PointerMove{at.x, at.y}});
  }
  // Still for `seconds` of the frames' clock: one frame comes at the end, as the held touch asks.
  void hold(double seconds) {
    h.t += seconds;
    h.pointer_frame();
    h.pointer_frame();
    h.pointer_frame();
  }
  void up() {
    h.pointer_frame({PointerButton{0, false, at.x, at.y, 0, true}});
    for (int i = 0; i < 3; ++i) h.pointer_frame();
  }
};

ImVec2 middle(const CanvasRect& r) { return ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

bool drawn_with_prefix(const std::string& prefix) {
  for (const auto& [salt, rect] : noted_widget_rects())
    if (salt.starts_with(prefix)) return true;
  return false;
}

const std::array<float, 4> kRed{0xe6 / 255.0f, 0x28 / 255.0f, 0x28 / 255.0f, 1};

// One control that takes a secondary click: the editor it is drawn in, where a touch lands on it, what
// its secondary click shows and what its primary click does (none where a primary click leaves no mark).
struct Control {
  std::string name;
  std::function<std::unique_ptr<AppState>()> editor;
  std::function<ImVec2(HeadlessFrames&)> target;
  std::function<bool(AppState&)> secondary_done;
  std::function<bool(AppState&)> primary_done;
};

std::vector<Control> controls() {
  const auto layered = [] {
    auto s = testing::painted_editor(64, 64, {0, 0, 64, 64});
    EXPECT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object()));
    return s;
  };
  const auto bottom_row = [](HeadlessFrames& h) {
    h.frame();
    h.frame();
    const doc::LayerId bottom = h.state->engine.slots[0].document->layers[0].id;
    for (const auto& row : layer_rows_json(*h.state))
      if (row["id"] == bottom) {
        const auto& r = row["rect"];
        return ImVec2((r[0].get<float>() + r[2].get<float>()) / 2, (r[1].get<float>() + r[3].get<float>()) / 2);
      }
    ADD_FAILURE() << "the bottom layer's row is not drawn";
    return ImVec2(-1, -1);
  };
  const auto bottom_active = [](AppState& s) {
    return s.engine.slots[0].active_layer_id == s.engine.slots[0].document->layers[0].id;
  };
  const auto widget = [](std::string salt) {
    return [salt](HeadlessFrames& h) {
      h.frame();
      const auto it = h.state->widget_rects.find(salt);
      if (it == h.state->widget_rects.end()) {
        ADD_FAILURE() << salt << " is not drawn";
        return ImVec2(-1, -1);
      }
      return middle(it->second);
    };
  };
  const auto swatch = [](HeadlessFrames& h) {
    // The Pro theme's Color group shows the swatches on its second tab.
    Panels& p = h.state->ui.panels;
    p.layers = p.history = p.properties = p.navigator = p.character = false;
    p.color = true;
    dock_group_tab(h.state->ui.dock_tabs, DockGroup::Color) = 1;
    h.frame();
    h.frame();
    const auto it = noted_widget_rects().find("qv-swatch.20");
    if (it == noted_widget_rects().end()) {
      ADD_FAILURE() << "no swatches drawn";
      return ImVec2(-1, -1);
    }
    return ImVec2((it->second.x0 + it->second.x1) / 2, (it->second.y0 + it->second.y1) / 2);
  };
  const auto canvas_with = [](Tool tool) {
    return [tool](HeadlessFrames& h) {
      h.state->ui.active_tool = static_cast<uint8_t>(tool);
      h.frame();
      return middle(h.state->canvas_area);
    };
  };
  const auto painted = [] { return testing::painted_editor(64, 64, {0, 0, 64, 64}); };
  const auto brush = [](AppState& s) { s.ui.active_tool = static_cast<uint8_t>(Tool::Brush); };
  const auto erasing_brush = [] {
    auto s = testing::painted_editor(64, 64, {0, 0, 64, 64});
    s->engine.preferences.tools.right_click_with_painting_tools = prefs::RightClickAction::Erase;
    return s;
  };
  return {
      {"Layers row", layered, bottom_row, [](AppState&) { return drawn_with_prefix("qv-layer-context:"); },
       bottom_active},
      {"swatch", painted, swatch, [](AppState& s) { return s.engine.background_color == kRed; },
       [](AppState& s) { return s.engine.foreground_color == kRed; }},
      {"tool slot",
       [=] {
         auto s = painted();
         brush(*s);
         return s;
       },
       widget("qv-tool-slot.RectMarquee"),
       [](AppState& s) { return s.widget_rects.contains("qv-tool-flyout:EllipseMarquee"); },
       [](AppState& s) { return s.ui.active_tool == static_cast<uint8_t>(Tool::RectMarquee); }},
      {"screen mode button", painted, widget("qv-tool-screen-mode"),
       [](AppState& s) { return s.widget_rects.contains("qv-tool-screen-mode.standard"); },
       [](AppState& s) { return s.ui.menu_choice.screen_mode != "standard"; }},
      {"canvas with the Move tool", painted, canvas_with(Tool::Move),
       [](AppState& s) { return s.canvas.menus.layer_pick.has_value(); }, nullptr},
      {"canvas with the Brush", painted, canvas_with(Tool::Brush),
       [](AppState& s) { return s.canvas.menus.brush_popup_at.has_value(); },
       [](AppState& s) {
         return !s.engine.command_log.empty() && s.engine.command_log.back().id == "paint.stroke";
       }},
      // Where the secondary button erases, a long touch is its click: an erasing dab, no popup.
      {"canvas with the Brush erasing on the secondary button", erasing_brush, canvas_with(Tool::Brush),
       [](AppState& s) {
         return !s.canvas.menus.brush_popup_at && !s.engine.command_log.empty() &&
                s.engine.command_log.back().id == "paint.stroke" && s.engine.command_log.back().params["erase"] == true;
       },
       nullptr},
  };
}

// Before, a touch was a primary press like any other: held, it opened nothing (or, on a slot, the
// flyout of its mouse hold), and its release clicked.
TEST(LongTouch, AHeldTouchIsTheSecondaryClickOfWhatItBeganOnAndItsReleaseNoClick) {
  for (const Control& c : controls()) {
    HeadlessFrames h(c.editor());
    const ImVec2 at = c.target(h);
    Finger f{h, at};
    f.down(at);
    f.move(ImVec2(at.x + 3, at.y + 2));  // within the slop
    f.hold(0.3);
    EXPECT_FALSE(c.secondary_done(*h.state)) << c.name << ": opened before its time";
    f.hold(0.25);
    EXPECT_TRUE(c.secondary_done(*h.state)) << c.name << ": a long touch did not act";
    f.up();
    if (c.primary_done) {
      EXPECT_FALSE(c.primary_done(*h.state)) << c.name << ": the release clicked";
    }
    EXPECT_FALSE(h.state->ui.status_error) << c.name << ": " << h.state->ui.status_message;
  }
}

TEST(LongTouch, AShortTouchIsAPrimaryClick) {
  for (const Control& c : controls()) {
    if (!c.primary_done) continue;
    HeadlessFrames h(c.editor());
    const ImVec2 at = c.target(h);
    Finger f{h, at};
    f.down(at);
    f.hold(0.2);
    f.up();
    EXPECT_TRUE(c.primary_done(*h.state)) << c.name << ": a tap did not click";
    EXPECT_FALSE(c.secondary_done(*h.state)) << c.name << ": a tap opened the secondary click's";
  }
}

// A touch that wanders past the slop before its time is the drag it is, from where it began: here a
// brush stroke, and no popup however long it is held afterwards.
TEST(LongTouch, ATouchThatMovesPastTheSlopIsADragFromItsPress) {
  HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 64, 64}));
  h.state->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  h.frame();
  const ImVec2 at = middle(h.state->canvas_area);
  const size_t logged = h.state->engine.command_log.size();
  Finger f{h, at};
  f.down(at);
  f.move(ImVec2(at.x + 12, at.y));
  f.move(ImVec2(at.x + 30, at.y));
  f.hold(1.0);
  EXPECT_FALSE(h.state->canvas.menus.brush_popup_at) << "a drag held still is no long touch";
  f.up();
  ASSERT_GT(h.state->engine.command_log.size(), logged);
  EXPECT_EQ(h.state->engine.command_log.back().id, "paint.stroke");
  EXPECT_FALSE(h.state->canvas.menus.brush_popup_at);
}

// Two taps sent as one double click (the control port's "count": 2): each press goes out with its
// release, in a frame of its own, and the second tap lands as the second click of the series: the
// row's name opens for editing.
TEST(LongTouch, TwoQuickTapsAreADoubleClick) {
  auto s = testing::painted_editor(64, 64, {0, 0, 64, 64});
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object()));
  HeadlessFrames h(std::move(s));
  h.frame();
  h.frame();
  const doc::LayerId bottom = h.state->engine.slots[0].document->layers[0].id;
  ImVec2 at(-1, -1);
  for (const auto& row : layer_rows_json(*h.state))
    if (row["id"] == bottom && row["nameRect"].is_array()) {
      const auto& r = row["nameRect"];
      at = ImVec2((r[0].get<float>() + r[2].get<float>()) / 2, (r[1].get<float>() + r[3].get<float>()) / 2);
    }
  ASSERT_GE(at.x, 0) << "the bottom row's name is not drawn";
  h.state->injected_events = {PointerMove{at.x, at.y},
                              PointerButton{0, true, at.x, at.y, 1, true},
                              PointerButton{0, false, at.x, at.y, 1, true},
                              PointerMove{at.x, at.y},
                              PointerButton{0, true, at.x, at.y, 2, true},
                              PointerButton{0, false, at.x, at.y, 2, true},
                              PointerMove{at.x, at.y}};
  for (int i = 0; i < 12; ++i) h.pointer_frame();
  EXPECT_TRUE(h.state->injected_events.empty());
  EXPECT_TRUE(h.state->touch_carried.empty());
  const LayerRenameState* rename = current_layer_rename(h.state->widget_memory);
  ASSERT_TRUE(rename) << "the double tap did not open the name";
  EXPECT_EQ(rename->layer_id, bottom);
}

// A still touch brings no events: its press asks for the frame that decides it, so an idle window
// reports the long touch at its time.
TEST(LongTouch, AHeldTouchAsksForTheFrameThatDecidesIt) {
  auto s = testing::editor();
  FrameInput in;
  in.time_s = 10;
  in.events = {PointerButton{0, true, 40, 40, 0, true}};
  raw_input_hook(*s, in);
  EXPECT_TRUE(in.events.empty()) << "the press waits";
  ASSERT_TRUE(s->canvas.repaint_after_ms);
  EXPECT_LE(*s->canvas.repaint_after_ms, kLongTouchSeconds * 1000);
  EXPECT_GT(*s->canvas.repaint_after_ms, 0);
  // A mouse's press is the toolkit's at once.
  FrameInput mouse;
  mouse.time_s = 11;
  mouse.events = {PointerButton{2, true, 40, 40}};
  auto m = testing::editor();
  raw_input_hook(*m, mouse);
  EXPECT_EQ(mouse.events.size(), 1u);
}

}  // namespace
}  // namespace qv::ui::long_touch_test
