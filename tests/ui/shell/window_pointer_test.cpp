// Pointer gestures as the window system queues them on a slow window, several in one poll, through the
// real frame loop on SDL's offscreen driver: each lands as the hand made it. Before, the toolkit took
// one press and one release a frame and the pointer where the frame's last move left it, so a release
// and the next press polled together continued the old stroke (five quick strokes gave one step, joined
// by chords), a press was seen where its frame's moves went on to (a marquee, crop or shape started at
// its end and came out empty), a stroke that crossed the tab strip switched the document, and the two
// clicks of a double click read as one. A release made while a control request held the state was lost.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/history.hpp"
#include "raster/surface.hpp"
#include "support/sdl_events.hpp"
#include "ui/canvas/gestures/pen_tool.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/tools/distort.hpp"
#include "ui/shell/window_shell.hpp"

namespace qv::ui::window_pointer_test {
namespace {

using nlohmann::json;
using Point = std::array<double, 2>;
using Drag = std::vector<Point>;  // pressed at the first point, moved through the rest, let go at the last

// A 400 × 300 document of one layer, opaque white or (with `square`) a red 100-pixel square at 100, 100
// on transparency.
doc::Document test_document(bool square = false) {
  doc::Document d = doc::new_document("Doc", 400, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  if (square)
    (void)raster::fill_region(px, {100, 100, 200, 200}, std::vector<float>{1, 0, 0, 1});
  else
    (void)raster::fill_region(px, {0, 0, 400, 300}, std::vector<float>{1, 1, 1, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

// `from` to `to` in `steps` equal moves.
Drag line(Point from, Point to, int steps = 12) {
  Drag d{from};
  for (int i = 1; i <= steps; ++i)
    d.push_back({from[0] + (to[0] - from[0]) * i / steps, from[1] + (to[1] - from[1]) * i / steps});
  return d;
}


// The state of a window on `docs` (the last active) with `tool`, its commands run to their end.
std::unique_ptr<AppState> window_state(std::vector<doc::Document> docs, Tool tool) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  for (doc::Document& d : docs) (void)engine::add_document(s->engine, std::move(d));
  s->ui.active_tool = static_cast<uint8_t>(tool);
  return s;
}

struct Outcome {
  json document;                 // "document.inspect" of the active document once the frames took all
  std::optional<size_t> active;  // the active document
  std::vector<std::array<double, 4>> probes;  // the composite pixels asked for
  bool transforming = false;                  // a free transform is still open
  size_t lasso_corners = 0;                   // the corners of a Polygonal Lasso outline still open
};

// Whether the window has drawn its first frames and fitted the active document's canvas.
bool canvas_settled(const AppState& a) {
  const auto active = a.engine.active_document;
  return a.frame_count >= 8 && active && *active < a.views.size() && !a.views[*active].fit_pending;
}

// The window point of document point `p` on the active canvas.
std::array<float, 2> screen_at(const AppState& a, const Point& p) {
  const CanvasMapping map = CanvasMapping::of(a.canvas_area, a.views[*a.engine.active_document], false);
  const auto q = map.doc_to_screen(p[0], p[1]);
  return {static_cast<float>(q[0]), static_cast<float>(q[1])};
}

// A window point the last drag ends at instead of its last document point (the tab strip, say).
using LastPoint = std::function<std::optional<std::array<float, 2>>(const AppState&)>;

// A window on `docs` with `tool`; once the canvas has fitted, `prepare` runs, then
// the events of `drags` (document points on the active canvas), then Return with `enter`, are queued
// in one go, as a window too slow for the hand polls them, and the frames take them. `probes`:
// composite pixels to read.
Outcome run_gesture(std::vector<doc::Document> docs, Tool tool, const std::vector<Drag>& drags,
                    bool enter = false, const std::vector<Point>& probes = {},
                    const LastPoint& last_point = {}, const std::function<void(AppState&)>& prepare = {}) {
  Outcome out;
  std::optional<uint64_t> sent_at;
  auto run = run_window(test::offscreen_window(600), [&](const gpu::AdapterInfo&) {
    auto s = window_state(std::move(docs), tool);
    s->after_frame = [&](AppState& a) {
      const auto active = a.engine.active_document;
      if (!sent_at) {
        if (!canvas_settled(a)) return;
        if (prepare) prepare(a);
        const auto at = [&](const Point& p) { return screen_at(a, p); };
        std::vector<SDL_Event> events;
        for (size_t d = 0; d < drags.size(); ++d) {
          const Drag& drag = drags[d];
          events.push_back(test::sdl_motion(at(drag.front())));
          events.push_back(test::sdl_button(true, at(drag.front())));
          for (size_t i = 1; i < drag.size(); ++i) events.push_back(test::sdl_motion(at(drag[i])));
          std::array<float, 2> last = at(drag.back());
          if (d + 1 == drags.size() && last_point)
            if (const auto p = last_point(a)) {
              last = *p;
              events.push_back(test::sdl_motion(last));
            }
          events.push_back(test::sdl_button(false, last));
        }
        if (enter)
          events.insert(events.end(), {test::sdl_key(SDLK_RETURN, true), test::sdl_key(SDLK_RETURN, false)});
        test::push_events(std::move(events));
        sent_at = a.frame_count;
        return;
      }
      // Each press and release takes a frame or two: these are more than enough.
      if (a.frame_count < *sent_at + 80) return;
      out.active = active;
      out.transforming = a.transform_edit.has_value();
      out.lasso_corners = a.canvas.tools.polygon.size();
      out.document =
          engine::result_value(engine::execute_command(a.engine, "document.inspect", json::object(), false));
      for (const Point& p : probes) {
        const json v = engine::result_value(
            engine::execute_command(a.engine, "document.pixel",
                                    {{"x", static_cast<int>(p[0])}, {"y", static_cast<int>(p[1])}}, false));
        out.probes.push_back(v.is_array() && v.size() == 4 ? std::array<double, 4>{v[0], v[1], v[2], v[3]}
                                                           : std::array<double, 4>{-1, -1, -1, -1});
      }
      a.quit_requested = true;
    };
    return s;
  });
  EXPECT_TRUE(run) << run.error();
  EXPECT_TRUE(sent_at) << "the canvas never settled";
  return out;
}

std::vector<std::string> steps_after_open(const json& document) {
  std::vector<std::string> out;
  if (!document.contains("history")) return out;
  for (const json& label : document["history"]) out.push_back(label.get<std::string>());
  if (!out.empty() && out.front() == "Open") out.erase(out.begin());
  return out;
}

// `box` is [x, y, width, height], as the inspection gives bounds.
void expect_near_box(const json& box, std::array<double, 4> expected, const char* what) {
  ASSERT_TRUE(box.is_array() && box.size() == 4) << what << ": " << box;
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(box[i].get<double>(), expected[i], 2.0) << what << ": " << box;
}

// Five quick strokes, each pressed, moved and let go, all polled at once: five steps, each a stroke
// of its own, and nothing painted between one's end and the next one's start.
TEST(WindowPointer, FiveQuickStrokesPolledTogetherAreFiveStrokesWithoutChords) {
  for (const Tool tool : {Tool::Brush, Tool::Pencil}) {
    SCOPED_TRACE(static_cast<int>(tool));
    std::vector<Drag> strokes;
    std::vector<Point> probes;
    for (int k = 0; k < 5; ++k) {
      const double y = 40 + 50 * k;
      strokes.push_back(line({60, y}, {340, y}));
      probes.push_back({200, y});                  // on the stroke
      if (k > 0) probes.push_back({200, y - 25});  // on the chord from the last one's end
    }
    const Outcome out = run_gesture({test_document()}, tool, strokes, false, probes);
    const std::vector<std::string> steps = steps_after_open(out.document);
    ASSERT_EQ(steps.size(), 5u) << out.document["history"];
    for (const std::string& s : steps) EXPECT_EQ(s, steps.front());
    ASSERT_EQ(out.probes.size(), probes.size());
    for (size_t i = 0; i < probes.size(); ++i) {
      const bool on_stroke = i == 0 || i % 2 == 1;
      SCOPED_TRACE(::testing::Message() << "probe at " << probes[i][0] << ", " << probes[i][1]);
      if (on_stroke)
        EXPECT_LT(out.probes[i][0], 0.5) << "the stroke is painted";
      else
        EXPECT_GT(out.probes[i][0], 0.99) << "no chord between strokes";
    }
  }
}

// A box drawn by a drag polled at once with its release (and with Return for the crop) ends where it
// was let go and starts where it was pressed.
TEST(WindowPointer, ADragReleasedInTheFrameOfItsMovesEndsAtTheRelease) {
  const Drag box = line({60, 40}, {260, 190});
  {
    SCOPED_TRACE("marquee");
    const Outcome out = run_gesture({test_document()}, Tool::RectMarquee, {box});
    expect_near_box(out.document["selectionBounds"], {60, 40, 200, 150}, "selection");
  }
  {
    SCOPED_TRACE("lasso");
    const Outcome out = run_gesture({test_document()}, Tool::Lasso,
                                    {Drag{{60, 40}, {260, 60}, {250, 190}, {70, 170}, {60, 40}}});
    expect_near_box(out.document["selectionBounds"], {60, 40, 200, 150}, "selection");
  }
  {
    SCOPED_TRACE("crop");
    const Outcome out = run_gesture({test_document()}, Tool::Crop, {box}, true);
    EXPECT_NEAR(out.document["width"].get<double>(), 200, 2) << out.document["history"];
    EXPECT_NEAR(out.document["height"].get<double>(), 150, 2);
  }
  {
    SCOPED_TRACE("rectangle shape");
    const Outcome out = run_gesture({test_document()}, Tool::Rectangle, {box});
    ASSERT_EQ(out.document["layers"].size(), 2u) << out.document["history"];
    expect_near_box(out.document["layers"][0]["bounds"], {60, 40, 200, 150}, "shape");
  }
  {
    SCOPED_TRACE("move");
    const Outcome out = run_gesture({test_document(true)}, Tool::Move, {line({150, 150}, {210, 180})});
    ASSERT_EQ(out.document["layers"].size(), 1u);
    expect_near_box(out.document["layers"][0]["bounds"], {160, 130, 100, 100}, "moved layer");
  }
}

// A stroke pressed on the canvas and let go over another document's tab, polled at once: the tab
// switches nothing, and the stroke is the active document's.
TEST(WindowPointer, AStrokeOverTheTabStripLeavesTheActiveDocument) {
  const LastPoint over_tab = [](const AppState& a) -> std::optional<std::array<float, 2>> {
    // The middle of the first document's tab, right of its close cross.
    const auto it = a.widget_rects.find("tab.close.0");
    if (it == a.widget_rects.end()) return std::nullopt;
    return std::array<float, 2>{it->second.right + 40, (it->second.top + it->second.bottom) / 2};
  };
  const Outcome out = run_gesture({test_document(), test_document()}, Tool::Brush,
                                  {line({200, 150}, {200, 20})}, false, {}, over_tab);
  EXPECT_EQ(out.active, std::optional<size_t>(1)) << "the tab the stroke went over took the document";
  EXPECT_EQ(steps_after_open(out.document), std::vector<std::string>{"Brush Tool"});
}

// The two clicks of a double click polled at once (the window system's times a moment apart) are a
// double click, which commits a free transform on the canvas. Before, both presses came in one frame
// and read as one click.
TEST(WindowPointer, ADoubleClickPolledAtOnceIsADoubleClick) {
  bool began = false;
  const Outcome out = run_gesture({test_document()}, Tool::Move, {Drag{{200, 150}}, Drag{{200, 150}}}, false,
                                  {}, {}, [&](AppState& a) { began = a.begin_transform(a).has_value(); });
  EXPECT_TRUE(began);
  EXPECT_FALSE(out.transforming) << "the double click left the free transform open";

  // Quick clicks with the Polygonal Lasso, each a corner, and a double click that closes the outline:
  // on a last corner, or on the first. Before, the double click put two corners on the last and left
  // the outline open, and on the first it began a new outline there.
  const std::vector<Drag> corners{Drag{{60, 40}}, Drag{{260, 40}}, Drag{{260, 190}}};
  struct Closing {
    const char* what;
    Point at;
    std::array<double, 4> box;
  };
  for (const Closing& c : {Closing{"on a last corner", {60, 190}, {60, 40, 200, 150}},
                           Closing{"on the first corner", {60, 40}, {60, 40, 200, 150}}}) {
    SCOPED_TRACE(c.what);
    std::vector<Drag> clicks = corners;
    clicks.insert(clicks.end(), {Drag{c.at}, Drag{c.at}});
    const Outcome lasso = run_gesture({test_document()}, Tool::PolygonLasso, clicks);
    expect_near_box(lasso.document["selectionBounds"], c.box, "polygon");
    EXPECT_EQ(lasso.lasso_corners, 0u) << "an outline is still open";
  }
}

// A control request's command holding the state for a few polls, as a long command does.
struct LentForAWhile : ControlRequestSource {
  int polls = 0;
  std::optional<ControlRequest> try_pop() override { return std::nullopt; }
  bool lent() const override { return polls > 0; }
  LentWork serve_lent() override {
    --polls;
    return {"Long Command", 0, 1};
  }
};

// A stroke let go while a control request holds the state (the window shows its busy frame) ends
// where it was let go once the state is back. Before, the release was dropped with the busy frame's
// input: the stroke went on with the button up, and no step was made until the next click.
TEST(WindowPointer, AStrokeLetGoWhileTheStateIsLentEndsOnceItIsBack) {
  int phase = 0;
  uint64_t phase_at = 0;
  std::vector<std::string> steps;
  bool still_pressed = true;
  auto run = run_window(test::offscreen_window(400), [&](const gpu::AdapterInfo&) {
    auto s = window_state({test_document()}, Tool::Brush);
    auto source = std::make_unique<LentForAWhile>();
    LentForAWhile& lending = *source;
    s->control_requests = std::move(source);
    s->after_frame = [&](AppState& a) {
      if (a.frame_count < 8 || a.views.empty() || a.views[0].fit_pending) return;
      const CanvasMapping map = CanvasMapping::of(a.canvas_area, a.views[0], false);
      const auto at = [&](double x, double y) {
        const auto p = map.doc_to_screen(x, y);
        return std::array<float, 2>{static_cast<float>(p[0]), static_cast<float>(p[1])};
      };
      std::vector<SDL_Event> events;
      if (phase == 0) {
        events = {test::sdl_motion(at(60, 150)), test::sdl_button(true, at(60, 150)),
                  test::sdl_motion(at(120, 150)), test::sdl_motion(at(180, 150))};
      } else if (phase == 1) {
        if (!a.canvas.tools.canvas_pressed || a.frame_count < phase_at + 4) return;
        events = {test::sdl_motion(at(240, 150)), test::sdl_button(false, at(240, 150))};
        lending.polls = 6;  // the next polls find the state lent
      } else {
        if (a.frame_count < phase_at + 30) return;
        for (const std::string& label : engine::history_labels(a.engine.slots[0].history))
          steps.push_back(label);
        still_pressed = a.canvas.tools.canvas_pressed;
        a.quit_requested = true;
        return;
      }
      test::push_events(std::move(events));
      ++phase;
      phase_at = a.frame_count;
    };
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(phase, 2);
  EXPECT_FALSE(still_pressed) << "the stroke never ended";
  EXPECT_EQ(steps, (std::vector<std::string>{"Open", "Brush Tool"}));
}


// One event of a gesture script, at a document point on the active canvas (a key has none).
struct Step {
  enum class Kind { Move, Down, Up, Key } kind;
  Point at{};
  SDL_Keycode key = 0;
};
Step move_to(Point p) { return {Step::Kind::Move, p}; }
Step down(Point p) { return {Step::Kind::Down, p}; }
Step up(Point p) { return {Step::Kind::Up, p}; }
Step key(SDL_Keycode k) { return {Step::Kind::Key, {}, k}; }
// A press at `from`, moves to `to` in a few steps, with `between` (keys, say) before the release at `to`.
std::vector<Step> drag(Point from, Point to, std::vector<Step> between = {}) {
  std::vector<Step> out{move_to(from), down(from)};
  for (const Point& p : line(from, to, 6)) out.push_back(move_to(p));
  out.insert(out.end(), between.begin(), between.end());
  out.push_back(up(to));
  return out;
}

struct Scripted {
  json document;
  bool transforming = false;
  bool canvas_pressed = false;
  json pen_path;
  json work_path;  // "path.info" of the work path
};

// A window on `doc` with `tool`; once the canvas has fitted, `prepare` runs and the events of `script`
// are queued: all in one poll, as a window too slow for the hand finds them, or (`slow`) one a few
// frames after the other, as a quick window sees the same hand.
Scripted run_script(doc::Document doc, Tool tool, const std::vector<Step>& script, bool slow,
                    const std::function<void(AppState&)>& prepare = {}) {
  Scripted out;
  std::optional<uint64_t> sent_at;
  size_t next = 0;
  auto run = run_window(test::offscreen_window(600), [&](const gpu::AdapterInfo&) {
    std::vector<doc::Document> docs;
    docs.push_back(std::move(doc));
    auto s = window_state(std::move(docs), tool);
    s->after_frame = [&](AppState& a) {
      if (!sent_at) {
        if (!canvas_settled(a)) return;
        if (prepare) prepare(a);
        sent_at = a.frame_count;
      }
      if (next < script.size()) {
        if (slow && (a.frame_count - *sent_at) % 4 != 0) return;
        const auto at = [&](const Point& p) { return screen_at(a, p); };
        std::vector<SDL_Event> events;
        for (; next < script.size() && (events.empty() || !slow); ++next) {
          const Step& st = script[next];
          switch (st.kind) {
            case Step::Kind::Move: events.push_back(test::sdl_motion(at(st.at))); break;
            case Step::Kind::Down: events.push_back(test::sdl_button(true, at(st.at))); break;
            case Step::Kind::Up: events.push_back(test::sdl_button(false, at(st.at))); break;
            case Step::Kind::Key:
              events.insert(events.end(), {test::sdl_key(st.key, true), test::sdl_key(st.key, false)});
              break;
          }
        }
        test::push_events(std::move(events));
        sent_at = a.frame_count;
        return;
      }
      if (a.frame_count < *sent_at + 60) return;
      out.transforming = a.transform_edit.has_value();
      out.canvas_pressed = a.canvas.tools.canvas_pressed;
      out.pen_path = pen_path_json(a.canvas.tools.pen);
      if (const auto path = engine::execute_command(a.engine, "path.info", json::object(), false))
        out.work_path = engine::result_value(path);
      out.document =
          engine::result_value(engine::execute_command(a.engine, "document.inspect", json::object(), false));
      a.quit_requested = true;
    };
    return s;
  });
  EXPECT_TRUE(run) << run.error();
  EXPECT_TRUE(sent_at) << "the canvas never settled";
  return out;
}

// Enter pressed while a transform handle, a puppet pin or a pen knot's handle is still held, polled with
// the moves of its drag (and a slow window's release), applies what the drag has made by then, as the
// same hand on a quick window does. Before, the keys acted before the frame's moves reached the canvas:
// the transform and the puppet warp were applied as they stood at the press (a box left where it was,
// no step at all), and the pen path was committed with the knot's handle never drawn out.
TEST(WindowPointer, EnterWithAHandleHeldAppliesWhatTheDragMade) {
  const auto transform = [](AppState& a) { ASSERT_TRUE(a.begin_transform(a).has_value()); };
  const auto puppet = [](AppState& a) {
    const MenuItemOutcome r = distort_menu_command(a, "edit.puppetWarp", json::object());
    ASSERT_NE(r.json(), nullptr) << (r.error_text() ? *r.error_text() : "declined");
  };
  const auto then = [](std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto click = [](Point p) { return std::vector<Step>{move_to(p), down(p), up(p)}; };
  struct Case {
    const char* what;
    Tool tool;
    std::function<void(AppState&)> prepare;
    std::vector<Step> script;
    std::string step;                            // the one step after Open
    std::optional<std::array<double, 4>> layer;  // the layer's bounds
    std::optional<Point> knot_out;               // the work path's last knot's outgoing handle
  };
  const std::vector<Case> cases{
      {"transform: a corner", Tool::Move, transform, drag({200, 200}, {260, 260}, {key(SDLK_RETURN)}),
       "Free Transform", {{100, 100, 160, 160}}, {}},
      {"transform: the box, inside", Tool::Move, transform, drag({120, 120}, {160, 140}, {key(SDLK_RETURN)}),
       "Free Transform", {{140, 120, 100, 100}}, {}},
      {"puppet: a pin", Tool::Move, puppet,
       then(then(click({110, 110}), click({190, 190})), drag({190, 190}, {240, 240}, {key(SDLK_RETURN)})),
       "Puppet Warp", {{100, 100, 150, 150}}, {}},
      {"pen: the last knot's handle", Tool::Pen, {},
       then(then(click({60, 40}), click({260, 40})), drag({260, 190}, {300, 250}, {key(SDLK_RETURN)})),
       "Work Path", {}, Point{300, 250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool slow : {true, false}) {
      SCOPED_TRACE(slow ? "slow" : "in one poll");
      const Scripted out = run_script(test_document(true), c.tool, c.script, slow, c.prepare);
      EXPECT_EQ(steps_after_open(out.document), std::vector<std::string>{c.step}) << out.document["history"];
      EXPECT_FALSE(out.transforming) << "a free transform is still open";
      EXPECT_FALSE(out.canvas_pressed) << "the canvas still holds a press";
      if (c.layer) {
        ASSERT_EQ(out.document["layers"].size(), 1u) << out.document["layers"];
        expect_near_box(out.document["layers"][0]["bounds"], *c.layer, "layer");
      }
      if (c.knot_out) {
        EXPECT_TRUE(out.pen_path.is_null()) << "the pen path is still open: " << out.pen_path;
        const json knots = out.work_path.value("/path/subpaths/0/knots"_json_pointer, json::array());
        ASSERT_EQ(knots.size(), 3u) << out.work_path;
        EXPECT_NEAR(knots[2]["out"][0].get<double>(), (*c.knot_out)[0], 2) << knots[2];
        EXPECT_NEAR(knots[2]["out"][1].get<double>(), (*c.knot_out)[1], 2) << knots[2];
      }
    }
  }
}

}  // namespace
}  // namespace qv::ui::window_pointer_test
