// Menus, drop-down lists and context menus chosen from in one poll of a slow window, through the real
// frame loop on SDL's offscreen driver: each gesture, made once slowly and once with all its events
// queued at once, runs the same command. Before, a click on a row of a pop-up that the same poll opened
// was hit-tested against the windows as they were before the pop-up was shown: it closed the pop-up
// and landed on what lay under it (a Layers context menu's Delete Layer, a blend mode chosen from the
// Layers panel's list, did nothing; a brush picked from the picker that a right click opens over the
// canvas painted a dab there instead, the first time the picker opened), and the moves over a submenu's
// row never stopped there, so the submenu never opened and the click on its row fell through the closed
// menu onto the canvas, where it painted a dab.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "raster/surface.hpp"
#include "support/sdl_events.hpp"
#include "ui/panels/layers/layers_list.hpp"
#include "ui/shell/window_shell.hpp"

namespace qv::ui::window_popup_clicks_test {
namespace {

using nlohmann::json;
using Point = std::array<float, 2>;

// Where a step acts, read from what the window drew last; none while that is not drawn.
using Place = std::function<std::optional<Point>(const AppState&)>;

struct Step {
  enum class Kind { Move, Click, RightClick } kind;
  Place at;
};

Point centre(float left, float top, float right, float bottom) { return {(left + right) / 2, (top + bottom) / 2}; }

Place widget(std::string name) {
  return [name](const AppState& a) -> std::optional<Point> {
    const auto it = a.widget_rects.find(name);
    if (it == a.widget_rects.end() || it->second.right <= it->second.left) return std::nullopt;
    return centre(it->second.left, it->second.top, it->second.right, it->second.bottom);
  };
}

Place menu_title(std::string_view label) {
  return [label](const AppState& a) -> std::optional<Point> {
    for (size_t i = 0; i < a.menu_titles.size() && i < a.menu_title_labels.size(); ++i)
      if (a.menu_title_labels[i] == label) {
        const CanvasRect& r = a.menu_titles[i];
        return centre(r.left, r.top, r.right, r.bottom);
      }
    return std::nullopt;
  };
}

// The `nth` submenu row of the open menu's `level`, at `dx` points from its level's left edge.
Place submenu_row(size_t level, size_t nth, float dx) {
  return [=](const AppState& a) -> std::optional<Point> {
    const MenuNav& nav = a.menu_nav;
    if (!nav.active || level >= nav.entries.size() || level >= nav.level_rects.size()) return std::nullopt;
    size_t seen = 0;
    for (const MenuNavEntry& e : nav.entries[level])
      if (!e.command && seen++ == nth) return Point{nav.level_rects[level].min_x + dx, (e.rect.min_y + e.rect.max_y) / 2};
    return std::nullopt;
  };
}

// The row of `command` in the open menu's `level`.
Place menu_row(size_t level, std::string command) {
  return [=](const AppState& a) -> std::optional<Point> {
    const MenuNav& nav = a.menu_nav;
    if (!nav.active || level >= nav.entries.size()) return std::nullopt;
    for (const MenuNavEntry& e : nav.entries[level])
      if (e.command == command) return centre(e.rect.min_x, e.rect.min_y, e.rect.max_x, e.rect.max_y);
    return std::nullopt;
  };
}

Place layer_row(std::string name) {
  return [name](const AppState& a) -> std::optional<Point> {
    for (const json& row : layer_rows_json(a))
      if (row["name"] == name) {
        const json& r = row["nameRect"];
        return centre(r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>());
      }
    return std::nullopt;
  };
}

Place canvas_middle() {
  return [](const AppState& a) -> std::optional<Point> {
    const CanvasRect& r = a.canvas_area;
    return centre(r.left, r.top, r.right, r.bottom);
  };
}

// A 400 × 300 document of three layers.
doc::Document test_document() {
  doc::Document d = doc::new_document("Doc", 400, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (const char* name : {"Bottom", "Middle", "Top"}) {
    raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    (void)raster::fill_region(px, {0, 0, 400, 300}, std::vector<float>{0.8f, 0.4f, 0.2f, 1});
    d.layers.push_back(doc::new_layer(name, std::move(px)));
  }
  return d;
}

// What a gesture did: the document's history, its layers' names and blend modes and the brush's size,
// and whether a menu or pop-up is still open once it has been taken.
struct Outcome {
  json history, layers;
  float brush_size = 0;
  bool menu_open = false;
  json done() const { return {history, layers, brush_size}; }
};

Outcome outcome_of(AppState& a) {
  const json d = engine::result_value(engine::execute_command(a.engine, "document.inspect", json::object(), false));
  Outcome o;
  o.history = d.value("history", json::array());
  o.layers = json::array();
  for (const json& l : d.value("layers", json::array())) o.layers.push_back({l.value("name", ""), l.value("blend", "")});
  o.brush_size = a.engine.tool_settings.settings.size;
  o.menu_open = a.menu_open_top.has_value() || a.toolkit_popup_open;
  return o;
}

std::vector<SDL_Event> events_of(Step::Kind kind, Point at) {
  std::vector<SDL_Event> out{test::sdl_motion(at)};
  if (kind == Step::Kind::Move) return out;
  const uint8_t button = kind == Step::Kind::Click ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
  out.push_back(test::sdl_button(true, at, button));
  out.push_back(test::sdl_button(false, at, button));
  return out;
}

struct Played {
  Outcome start, slow, fast;
  std::string fault;
};

// One window on the test document: once its canvas has fitted, `steps` are played slowly (each once
// what it acts on is drawn, with frames between; `places` gets where each acted) or, with `places`
// given, all at once, their events queued in one poll at those places as a window too slow for the
// hand polls them. What they did once the frames have taken them.
Outcome play_in_window(const std::vector<Step>& steps, std::vector<Point>& places, bool at_once, Played& out) {
  Outcome done;
  enum class Phase { Settle, Play, Wait, Done } phase = Phase::Settle;
  size_t step = 0;
  uint64_t since = 0;
  auto run = run_window(test::offscreen_window(3000), [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
    (void)engine::add_document(s->engine, test_document());
    s->after_frame = [&](AppState& a) {
      switch (phase) {
        case Phase::Settle:
          if (a.frame_count < 10 || a.views.empty() || a.views[0].fit_pending) return;
          out.start = outcome_of(a);
          since = a.frame_count;
          if (!at_once) {
            phase = Phase::Play;
            return;
          }
          {
            std::vector<SDL_Event> all;
            for (size_t i = 0; i < steps.size() && i < places.size(); ++i) {
              const std::vector<SDL_Event> e = events_of(steps[i].kind, places[i]);
              all.insert(all.end(), e.begin(), e.end());
            }
            test::push_events(std::move(all));
          }
          phase = Phase::Wait;
          return;
        case Phase::Play: {
          if (a.frame_count < since + 8) return;
          if (step == steps.size()) {
            phase = Phase::Wait;
            return;
          }
          const std::optional<Point> at = steps[step].at(a);
          if (!at) {
            if (a.frame_count > since + 60) {
              out.fault = "step " + std::to_string(step) + " found nothing to act on";
              a.quit_requested = true;
            }
            return;
          }
          places.push_back(*at);
          test::push_events(events_of(steps[step].kind, *at));
          ++step;
          since = a.frame_count;
          return;
        }
        case Phase::Wait:
          // Each press and release takes a frame or two, a pop-up's showing one more: more than enough.
          if (a.frame_count < since + 80) return;
          done = outcome_of(a);
          phase = Phase::Done;
          a.quit_requested = true;
          return;
        case Phase::Done:
          return;
      }
    };
    return s;
  });
  EXPECT_TRUE(run) << run.error();
  if (out.fault.empty()) {
    EXPECT_EQ(phase, Phase::Done) << "the window closed before the gesture was played";
  }
  return done;
}

// `steps` played slowly in one window, then at once in a fresh one (where every pop-up opens for the
// first time, as in a window just started).
Played play(const std::vector<Step>& steps) {
  Played out;
  std::vector<Point> places;
  out.slow = play_in_window(steps, places, false, out);
  if (out.fault.empty()) out.fast = play_in_window(steps, places, true, out);
  return out;
}

// A row chosen from a menu, a submenu, a drop-down list or a context menu in the same poll as the click
// that opened it runs what the same gesture made slowly runs, and leaves nothing open.
TEST(WindowPopupClicks, ARowChosenInThePollThatOpenedItsMenuRunsAsWhenChosenSlowly) {
  using K = Step::Kind;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string last_step;  // the history step the slow gesture makes
  };
  const std::vector<Case> cases{
      {"Image › Adjustments › Invert",
       {{K::Click, menu_title("Image")},
        {K::Move, submenu_row(0, 1, 30)},
        {K::Move, submenu_row(0, 1, 220)},
        {K::Click, menu_row(1, "image.adjustments.invert")}},
       "Invert"},
      {"the Layers panel's blend mode list",
       {{K::Click, widget("qv-combo.qv-layers-blend")}, {K::Click, widget("qv-choice.qv-layers-blend.5")}},
       ""},
      {"a Layers row's context menu › Delete Layer",
       {{K::RightClick, layer_row("Middle")}, {K::Click, widget("qv-layer-context:layer.delete")}},
       "Delete Layer"},
      {"the canvas's brush picker › a brush",
       {{K::RightClick, canvas_middle()}, {K::Click, widget("qv-picker-tile:Soft Round Large")}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Played p = play(c.steps);
    ASSERT_EQ(p.fault, "");
    ASSERT_NE(p.slow.done(), p.start.done()) << "the slow gesture did nothing";
    if (!c.last_step.empty()) {
      EXPECT_EQ(p.slow.history.back(), c.last_step) << p.slow.history;
    }
    EXPECT_EQ(p.fast.history, p.slow.history) << "in one poll the gesture ran something else, or nothing";
    EXPECT_EQ(p.fast.layers, p.slow.layers);
    EXPECT_EQ(p.fast.brush_size, p.slow.brush_size);
    EXPECT_FALSE(p.fast.menu_open) << "a menu was left open";
  }
}

}  // namespace
}  // namespace qv::ui::window_popup_clicks_test
