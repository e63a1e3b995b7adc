// The Pen and Path Selection tools on the canvas, headless: the clicks and drags that build the pen
// path, the close on the first anchor, Enter, Escape and Backspace, where a committed path goes (work
// path, shape layer, vector mask) as one undo step, the anchor editors, the Path Selection drag, and
// the bad input that must leave the document as it was.
#include "ui/canvas/gestures/pen_tool.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"
#include "vector/path_json.hpp"
#include "vector/shape_content.hpp"

namespace qv::ui::pen_tool_test {
namespace {

using nlohmann::json;
using Phase = CanvasPointerEvent::Phase;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// At zoom 1 a screen point is one document pixel, so distances in the tests can be read directly
// as document pixels unless a test sets another zoom.
std::unique_ptr<AppState> pen_editor() {
  auto s = testing::painted_editor(400, 300, {0, 0, 8, 8});
  s->ui.active_tool = static_cast<uint8_t>(Tool::Pen);
  s->views[0].zoom = 1;
  return s;
}

// Press and release at one point with no drag between them, which the Pen turns into a corner
// knot, or into a close when it lands near the first anchor.
void click(AppState& s, double x, double y) {
  handle_canvas_pointer(s, {Phase::Press, 1, x, y}, {});
  handle_canvas_pointer(s, {Phase::Release, 1, x, y}, {});
}

// Sends an intermediate drag at the halfway point before the final one, so a tool has to work from
// the press point to the latest position and not add up the steps wrongly.
void drag(AppState& s, std::array<double, 2> from, std::array<double, 2> to) {
  handle_canvas_pointer(s, {Phase::Press, 1, from[0], from[1]}, {});
  handle_canvas_pointer(s, {Phase::Drag, 1, (from[0] + to[0]) / 2, (from[1] + to[1]) / 2}, {});
  handle_canvas_pointer(s, {Phase::Drag, 1, to[0], to[1]}, {});
  handle_canvas_pointer(s, {Phase::Release, 1, to[0], to[1]}, {});
}

// Returns whether the Pen took the key. False means that the key is left for other shortcuts,
// which several tests check alongside the state.
bool press_key(AppState& s, Key key) {
  std::vector<KeyEvent> keys{{key, {}, true}};
  return pen_path_keys(s, keys);
}

const doc::Document& document(const AppState& s) {
  return *s.engine.slots[0].document;
}
// A committed path must raise this count by one however many clicks built it, and a refused or
// dropped one must leave it alone.
size_t steps(const AppState& s) {
  return s.engine.slots[0].history.undo.size();
}
// An unchanged length shows that a gesture sent no command to the engine, which is stricter than
// finding the document unchanged.
size_t log_size(const AppState& s) {
  return s.engine.command_log.size();
}

// Goes through JSON so that the tests can compare knots by field. Without a work path the result
// is a null value.
json work_path(const AppState& s) {
  const auto& w = document(s).work_path;
  return w ? vector::path_to_json(*w) : json();
}

TEST(PenTool, ClicksThenAClickOnTheFirstAnchorCloseTheWorkPathAsOneStep) {
  auto s = pen_editor();
  const size_t before = steps(*s);
  click(*s, 10, 10);
  click(*s, 100, 10);
  click(*s, 100, 100);
  ASSERT_TRUE(s->canvas.tools.pen.path);
  EXPECT_EQ(s->canvas.tools.pen.path->size(), 3u);
  EXPECT_FALSE(document(*s).work_path) << "nothing reaches the document before the commit";
  // The offset (2, 1.5) is 2.5 pixels long, under the limit of 6 at this zoom. The click closes
  // the path and adds no fourth knot.
  click(*s, 12, 11.5);  // within 3 pixels of the first anchor
  EXPECT_FALSE(s->canvas.tools.pen.path);
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  const json w = work_path(*s);
  ASSERT_EQ(w["subpaths"].size(), 1u) << w;
  const json& sub = w["subpaths"][0];
  EXPECT_EQ(sub["closed"], true);
  ASSERT_EQ(sub["knots"].size(), 3u);
  for (const json& k : sub["knots"]) EXPECT_EQ(k["smooth"], false) << k;
  EXPECT_EQ(sub["knots"][1]["anchor"], (json{100.0, 10.0}));
  // Four clicks, one undo step: the knots live in the tool's own state until the close sends them
  // together.
  EXPECT_EQ(steps(*s), before + 1);
  EXPECT_EQ(s->engine.command_log.back().id, "path.set");
  EXPECT_FALSE(s->engine.command_log.back().params["path"].contains("op")) << "the work path is replaced";
}

TEST(PenTool, AClickDragMakesASmoothKnotAndEnterEndsAnOpenPath) {
  auto s = pen_editor();
  // The press sets the anchor at (50, 50) and the drag puts the outgoing handle under the pointer.
  // The incoming one is its mirror image about the anchor: 2 × 50 - 60 = 40.
  drag(*s, {50, 50}, {60, 50});
  click(*s, 150, 80);
  EXPECT_TRUE(press_key(*s, Key::Enter));
  EXPECT_FALSE(s->canvas.tools.pen.path);
  const json w = work_path(*s);
  ASSERT_EQ(w["subpaths"].size(), 1u) << w;
  const json& sub = w["subpaths"][0];
  EXPECT_EQ(sub["closed"], false);
  ASSERT_EQ(sub["knots"].size(), 2u);
  EXPECT_EQ(sub["knots"][0]["in"], (json{40.0, 50.0}));
  EXPECT_EQ(sub["knots"][0]["out"], (json{60.0, 50.0}));
  EXPECT_EQ(sub["knots"][0]["smooth"], true);
  EXPECT_EQ(sub["knots"][1]["smooth"], false) << "a click without a drag is a corner";
}

TEST(PenTool, TheCloseToleranceIsSixScreenPoints) {
  struct Case {
    float zoom;
    double dx;  // from the first anchor, document pixels
    bool closes;
  };
  // The limit is 6 / zoom document pixels and is exclusive: 6 at zoom 1, 3 at zoom 2. At zoom
  // 0.001 it lies between 599 and 601 rather than at 6000, as if the zoom stopped at 0.01.
  const Case cases[] = {
      {1, 5.9, true},  {1, 6.0, false},     {2, 2.95, true},
      {2, 3.0, false}, {0.001f, 599, true}, {0.001f, 601, false},
  };
  for (const Case& c : cases) {
    auto s = pen_editor();
    s->views[0].zoom = c.zoom;
    click(*s, 1000, 1000);
    // The second anchor is 1000 pixels away, beyond even the widest limit tested, so only the
    // distance to the first anchor decides the case.
    click(*s, 1000, 2000);
    click(*s, 1000 + c.dx, 1000);
    EXPECT_EQ(!s->canvas.tools.pen.path, c.closes) << "zoom " << c.zoom << " dx " << c.dx;
  }
  // The first two presses never close, however near; the third on the same point does.
  auto s = pen_editor();
  click(*s, 20, 20);
  click(*s, 20, 20);
  ASSERT_TRUE(s->canvas.tools.pen.path);
  EXPECT_EQ(s->canvas.tools.pen.path->size(), 2u);
  click(*s, 20, 20);
  EXPECT_FALSE(s->canvas.tools.pen.path);
  // The closing click is not stored, so the closed subpath holds the two coincident knots placed
  // before it.
  EXPECT_EQ(work_path(*s)["subpaths"][0]["knots"].size(), 2u);
}

TEST(PenTool, CurvatureHandlesFollowTheNeighbours) {
  std::vector<PenKnot> k{
      {{0, 0}, {0, 0}, {0, 0}}, {{100, 0}, {100, 0}, {100, 0}}, {{100, 100}, {100, 100}, {100, 100}}};
  // Open: an end knot's one handle goes a third of the way to its neighbour, 100 / 3, and its
  // outer handle stays on the anchor. The middle knot uses a sixth of the chord between its
  // neighbours, (100, 100) / 6, taken off for the incoming handle and added for the outgoing one:
  // (83.3, -16.7) and (116.7, 16.7).
  curvature_handles(k, false);
  EXPECT_EQ(k[0].in_ctrl, (geom::Point{0, 0}));
  EXPECT_NEAR(k[0].out_ctrl.x, 100.0 / 3, 1e-9);
  EXPECT_NEAR(k[1].in_ctrl.x, 83.3333333333, 1e-6);
  EXPECT_NEAR(k[1].in_ctrl.y, -16.6666666667, 1e-6);
  EXPECT_NEAR(k[1].out_ctrl.x, 116.6666666667, 1e-6);
  EXPECT_NEAR(k[1].out_ctrl.y, 16.6666666667, 1e-6);
  EXPECT_NEAR(k[2].in_ctrl.y, 200.0 / 3, 1e-9);
  EXPECT_EQ(k[2].out_ctrl, (geom::Point{100, 100}));
  // Closed: every knot takes the chord of its neighbours, wrapping.
  curvature_handles(k, true);
  EXPECT_NEAR(k[0].out_ctrl.x, 0, 1e-9);  // along (P1 - P2) / 6 = (0, -100) / 6
  EXPECT_NEAR(k[0].out_ctrl.y, -100.0 / 6, 1e-9);
  EXPECT_NEAR(k[0].in_ctrl.y, 100.0 / 6, 1e-9);
  // A single knot wraps round to itself, so its chord is zero and the handles must stay on the
  // anchor.
  std::vector<PenKnot> one{{{5, 5}, {5, 5}, {5, 5}}};
  curvature_handles(one, true);
  EXPECT_EQ(one[0].out_ctrl, (geom::Point{5, 5}));
}

TEST(PenTool, EscapeDropsThePathAndAPathOfOneKnotSendsNothing) {
  auto s = pen_editor();
  for (int i = 0; i < 5; ++i) click(*s, 10.0 + 20 * i, 30);
  const size_t logged = log_size(*s);
  EXPECT_TRUE(press_key(*s, Key::Escape));
  EXPECT_FALSE(s->canvas.tools.pen.path);
  EXPECT_EQ(log_size(*s), logged);
  // One knot makes no segment. Enter still belongs to the Pen here and ends the path, but drops it
  // without a command.
  click(*s, 10, 10);
  EXPECT_TRUE(press_key(*s, Key::Enter));
  EXPECT_FALSE(s->canvas.tools.pen.path);
  EXPECT_EQ(log_size(*s), logged);
  EXPECT_FALSE(document(*s).work_path);
  // Without a path in progress Enter and Escape are not the Pen's.
  EXPECT_FALSE(press_key(*s, Key::Enter));
  EXPECT_FALSE(press_key(*s, Key::Escape));
}

TEST(PenTool, BackspaceRemovesTheLastKnotAndAPressTooManyChangesNothing) {
  auto s = pen_editor();
  click(*s, 10, 10);
  click(*s, 50, 10);
  // Taken while two knots are pending: removing them is the tool's own state, so neither the
  // revision nor the log may move.
  const uint64_t revision = s->engine.slots[0].revision;
  const size_t logged = log_size(*s);
  EXPECT_TRUE(press_key(*s, Key::Backspace));
  ASSERT_TRUE(s->canvas.tools.pen.path);
  EXPECT_EQ(s->canvas.tools.pen.path->size(), 1u);
  EXPECT_TRUE(press_key(*s, Key::Backspace));
  EXPECT_FALSE(s->canvas.tools.pen.path);
  // Past the first anchor: the key is still the Pen's (it must not clear the layer) and says so.
  EXPECT_TRUE(press_key(*s, Key::Backspace));
  EXPECT_TRUE(press_key(*s, Key::Delete));
  EXPECT_EQ(s->ui.status_message, "No pen anchor to remove");
  EXPECT_FALSE(s->ui.status_error);
  EXPECT_EQ(s->engine.slots[0].revision, revision);
  EXPECT_EQ(log_size(*s), logged);
  // Another tool keeps Backspace for its own shortcuts.
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  // No path is in progress, so the active tool alone decides whether the Pen claims this key.
  EXPECT_FALSE(press_key(*s, Key::Backspace));
}

TEST(PenTool, BadPointsAddNoKnotAndSaySo) {
  auto s = pen_editor();
  const uint64_t revision = s->engine.slots[0].revision;
  // The finite 1e30 values are here because a finite check alone is not enough: coordinates of
  // that size are refused as well.
  for (const std::array<double, 2> p : {std::array<double, 2>{kNan, 10},
                                        {10, kNan},
                                        {1e30, 10},
                                        {10, -1e30},
                                        {std::numeric_limits<double>::infinity(), 0}}) {
    // Cleared on each round, or the message of the point before would satisfy the check below.
    s->ui.status_message.clear();
    click(*s, p[0], p[1]);
    EXPECT_FALSE(s->canvas.tools.pen.path) << p[0] << "," << p[1];
    EXPECT_FALSE(s->ui.status_message.empty()) << p[0] << "," << p[1];
  }
  // A drag to a bad point leaves the handles where they were.
  click(*s, 10, 10);
  handle_canvas_pointer(*s, {Phase::Press, 1, 20, 20}, {});
  handle_canvas_pointer(*s, {Phase::Drag, 1, 30, 20}, {});
  handle_canvas_pointer(*s, {Phase::Drag, 1, kNan, 1e30}, {});
  handle_canvas_pointer(*s, {Phase::Release, 1, kNan, 1e30}, {});
  ASSERT_TRUE(s->canvas.tools.pen.path);
  // The good drag to (30, 20) had already set the handle. The bad drag and the bad release are
  // both ignored, and the knot stays in the path.
  EXPECT_EQ(s->canvas.tools.pen.path->back().out_ctrl, (geom::Point{30, 20}));
  EXPECT_EQ(s->engine.slots[0].revision, revision);
}

TEST(PenTool, APathOfTheMostKnotsCommitsAndOneMoreIsRefused) {
  auto s = pen_editor();
  click(*s, 0, 0);
  // The first click creates the path that this reference points into, so the reference is good
  // only until the path is committed or dropped.
  std::vector<PenKnot>& knots = *s->canvas.tools.pen.path;
  // Starts at 1 because the click made knot 0. With the limit of 100000 that the message names,
  // 400 knots to a row fill 250 rows, which stay inside the 300-pixel height.
  for (size_t i = 1; i < kMaxPenKnots; ++i) {
    const double x = static_cast<double>(i % 400), y = static_cast<double>(i / 400);
    knots.push_back({{x, y}, {x, y}, {x, y}});
  }
  // Far from the first anchor at (0, 0), so this press is an attempt to add a knot and not a
  // close, which would commit the path instead of meeting the cap.
  click(*s, 399.5, 299.5);
  EXPECT_EQ(s->canvas.tools.pen.path->size(), kMaxPenKnots) << "no knot past the cap";
  EXPECT_NE(s->ui.status_message.find("100000"), std::string::npos) << s->ui.status_message;
  // A path at the cap must still be drawable while it is in progress, before Enter commits it.
  OverlayShapes shapes;
  vector_tool_overlay(*s, CanvasMapping{{0, 0, 800, 600}, 1, {200, 150}}, shapes);
  EXPECT_FALSE(shapes.empty());
  EXPECT_TRUE(press_key(*s, Key::Enter));
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  ASSERT_TRUE(document(*s).work_path);
  EXPECT_EQ(document(*s).work_path->subpaths[0].knots.size(), kMaxPenKnots);
}

TEST(PenTool, TheShapeModeMakesAShapeLayerFilledWhenClosedAndStrokedWhenOpen) {
  auto s = pen_editor();
  ToolOptions& o = s->ui.tool_options;
  o.vector_mode = "shape";
  o.shape_fill = true;
  o.shape_fill_color = "#ff0000";
  o.shape_stroke_color = "#00ff00";
  // A width of zero means no stroke for the closed path, but an open path has no fill and would be
  // invisible, so its stroke is widened to 1 below.
  o.stroke_width = 0;
  const size_t layers = document(*s).layers.size();
  click(*s, 10, 10);
  click(*s, 100, 10);
  click(*s, 100, 100);
  click(*s, 10, 10);
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  // The reference points into the log, so its checks are finished before the second path appends
  // another entry.
  const engine::CommandLogEntry& closed = s->engine.command_log.back();
  ASSERT_EQ(closed.id, "shape.create");
  EXPECT_EQ(closed.params["kind"], "path");
  EXPECT_EQ(closed.params["fill"], "#ff0000");
  EXPECT_TRUE(closed.params["stroke"].is_null());
  EXPECT_EQ(document(*s).layers.size(), layers + 1);
  click(*s, 200, 10);
  click(*s, 300, 10);
  EXPECT_TRUE(press_key(*s, Key::Enter));
  const engine::CommandLogEntry& open = s->engine.command_log.back();
  ASSERT_EQ(open.id, "shape.create");
  // The fill option is still on. It is the open path that makes the command send null here.
  EXPECT_TRUE(open.params["fill"].is_null());
  EXPECT_EQ(open.params["stroke"], (json{{"width", 1.0}, {"color", "#00ff00"}}));
  EXPECT_FALSE(document(*s).work_path) << "the shape mode leaves the work path alone";
}

TEST(PenTool, ATargetedVectorMaskGetsTheSubpathAddedAndKeepsItsFlags) {
  auto s = pen_editor();
  // The flags differ from the plain defaults on purpose: an edit that rebuilt the mask from the
  // new subpath alone would lose them along with the two existing subpaths.
  const json mask{{"subpaths",
                   {{{"closed", true}, {"knots", {{0, 0}, {50, 0}, {50, 50}}}},
                    {{"closed", true}, {"knots", {{60, 60}, {90, 60}, {90, 90}}}}}},
                  {"fillRule", "evenodd"},
                  {"inverted", true}};
  ASSERT_TRUE(engine::execute_command(s->engine, "layer.vectorMask.add", {{"path", mask}}, true));
  // The commit goes to the mask only because it is targeted; the last check of the test confirms
  // that the work path is not written as well.
  s->vector_mask_target = true;
  click(*s, 100, 100);
  click(*s, 200, 100);
  click(*s, 200, 200);
  EXPECT_TRUE(press_key(*s, Key::Enter));
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  EXPECT_EQ(s->engine.command_log.back().id, "layer.vectorMask.edit");
  const doc::Layer& l = document(*s).layers[0];
  ASSERT_TRUE(l.vector_mask);
  // The two subpaths of the mask plus the open one drawn here.
  EXPECT_EQ(l.vector_mask->path.subpaths.size(), 3u);
  EXPECT_EQ(l.vector_mask->path.fill_rule, vector::FillRule::EvenOdd);
  EXPECT_TRUE(l.vector_mask->path.inverted);
  EXPECT_FALSE(document(*s).work_path);
}

TEST(PenTool, LeavingThePenCommitsThePathOpen) {
  auto s = pen_editor();
  click(*s, 10, 10);
  click(*s, 50, 50);
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  // Called after the tool has changed. It commits what was pending as an open path, as Enter
  // would, so switching tools does not lose the knots.
  end_pen_path_off_tool(*s);
  EXPECT_FALSE(s->canvas.tools.pen.path);
  const json w = work_path(*s);
  ASSERT_EQ(w["subpaths"].size(), 1u);
  EXPECT_EQ(w["subpaths"][0]["closed"], false);
}

// Three corner knots at (0, 0), (100, 0) and (100, 100). Closed adds a third segment, the diagonal
// back to the start.
vector::Path triangle(bool closed) {
  vector::Subpath sp;
  sp.closed = closed;
  for (const geom::Point p : {geom::Point{0, 0}, geom::Point{100, 0}, geom::Point{100, 100}})
    sp.knots.push_back({p, p, p, false});
  vector::Path path;
  path.subpaths.push_back(sp);
  return path;
}

TEST(PenTool, AnchorEditorsDeleteAddAndConvert) {
  vector::Path open = triangle(false);
  // The point is 1 pixel off the anchor (100, 0) on both axes, so that knot goes and two are left,
  // the least an open subpath may have.
  EXPECT_TRUE(delete_path_anchor(open, {101, 1}, 9));
  EXPECT_EQ(open.subpaths[0].knots.size(), 2u);
  EXPECT_FALSE(delete_path_anchor(open, {0, 0}, 9)) << "an open subpath keeps two knots";
  vector::Path closed = triangle(true);
  EXPECT_FALSE(delete_path_anchor(closed, {0, 0}, 9)) << "a closed one keeps three";
  // The point lies on the closing diagonal but about 70 pixels from either of its anchors.
  // Deleting looks at anchors, not segments.
  EXPECT_FALSE(delete_path_anchor(closed, {50, 50}, 9)) << "nothing within the tolerance";

  // Add splits the nearest segment at its nearest sample; the curve keeps its shape.
  vector::Path added = triangle(true);
  // The nearest segment is the first, and its middle sample (50, 0) lies 1 pixel from the point.
  // The new knot goes in at index 1, between the segment's ends, and is smooth even on a straight
  // line.
  ASSERT_TRUE(add_path_anchor(added, {50, 1}, 9));
  ASSERT_EQ(added.subpaths[0].knots.size(), 4u);
  const vector::Knot& k = added.subpaths[0].knots[1];
  EXPECT_EQ(k.anchor, (geom::Point{50, 0}));
  EXPECT_TRUE(k.smooth);
  // About 21 pixels from the diagonal, |30 - 60| / √2, and further from the other two sides.
  EXPECT_FALSE(add_path_anchor(added, {30, 60}, 9)) << "no segment within the tolerance";
  // On an existing anchor it still inserts at the nearest inner sample within the tolerance.
  vector::Path on_anchor = triangle(false);
  EXPECT_TRUE(add_path_anchor(on_anchor, {100, 0}, 9));
  EXPECT_EQ(on_anchor.subpaths[0].knots.size(), 4u);

  // Convert: a corner becomes smooth with handles from its neighbours, and back.
  vector::Path conv = triangle(false);
  ASSERT_TRUE(convert_path_anchor(conv, {100, 0}, 9));
  // The handles follow the same sixth of the neighbours' chord as the curvature rule: (100, 100) /
  // 6 either side of (100, 0), so the incoming x is about 83.3 and the outgoing y about 16.7.
  const vector::Knot& c = conv.subpaths[0].knots[1];
  EXPECT_TRUE(c.smooth);
  EXPECT_NEAR(c.in_ctrl.x, 100 - 100.0 / 6, 1e-9);
  EXPECT_NEAR(c.out_ctrl.y, 100.0 / 6, 1e-9);
  // The second conversion pulls the handles back onto the anchor. It does not need to remember the
  // corner, as a corner has no handles of its own.
  ASSERT_TRUE(convert_path_anchor(conv, {100, 0}, 9));
  EXPECT_FALSE(conv.subpaths[0].knots[1].smooth);
  EXPECT_EQ(conv.subpaths[0].knots[1].out_ctrl, (geom::Point{100, 0}));

  // The nearest anchor: the first of equally near ones, none without knots, NaN anchors never near.
  vector::Path twice = triangle(false);
  twice.subpaths.push_back(triangle(false).subpaths[0]);
  // Without this the first subpath's knot would win the tie. As NaN it must be passed over,
  // leaving the copy at the same place in subpath 1.
  twice.subpaths[0].knots[0].anchor = {kNan, kNan};
  const auto hit = nearest_anchor(twice.subpaths, {0, 0});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->subpath, 1u);
  EXPECT_EQ(hit->knot, 0u);
  EXPECT_FALSE(nearest_anchor(vector::Path{}.subpaths, {0, 0}));
}

TEST(PenTool, AnAnchorEditorPressEditsThePathTargetOrSaysWhy) {
  auto s = pen_editor();
  // With this kind a press edits an existing path instead of starting a new one, so it first needs
  // a path to act on.
  s->ui.tool_options.pen_kind = "delete-anchor";
  const size_t logged = log_size(*s);
  click(*s, 10, 10);
  EXPECT_EQ(s->ui.status_message, "Select a shape, vector mask, or Work Path first");
  EXPECT_EQ(log_size(*s), logged);
  ASSERT_TRUE(engine::execute_command(
      s->engine, "path.set", {{"name", "work"}, {"path", vector::path_to_json(triangle(false))}}, true));
  const size_t before = steps(*s);
  click(*s, 100, 100);
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  EXPECT_EQ(document(*s).work_path->subpaths[0].knots.size(), 2u);
  EXPECT_EQ(steps(*s), before + 1);
  // The press hits the anchor exactly, but the open path is down to two knots. The refused
  // deletion shows the same message as a miss and adds no undo step.
  click(*s, 100, 0);
  EXPECT_EQ(s->ui.status_message, "Click directly on a path segment or anchor point");
  EXPECT_EQ(steps(*s), before + 1);
}

TEST(PathSelection, ADragMovesTheWorkPathByItsRoundedOffsetAsOneStep) {
  auto s = pen_editor();
  ASSERT_TRUE(engine::execute_command(
      s->engine, "path.set", {{"name", "work"}, {"path", vector::path_to_json(triangle(true))}}, true));
  s->ui.active_tool = static_cast<uint8_t>(Tool::PathSelection);
  const size_t before = steps(*s);
  drag(*s, {50, 50}, {65, 45});
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  EXPECT_EQ(steps(*s), before + 1);
  const vector::Path moved = *document(*s).work_path;
  // The offset is (65 - 50, 45 - 50) = (15, -5). Comparing whole paths also checks that the
  // handles moved with the anchors and that the subpath stayed closed.
  const vector::Path expected = vector::transform_path(triangle(true), geom::Affine::translate(15, -5));
  EXPECT_EQ(moved, expected);
  // Under half a pixel: nothing; halves round away from zero.
  const size_t logged = log_size(*s);
  drag(*s, {50, 50}, {50.3, 50.1});
  EXPECT_EQ(log_size(*s), logged);
  EXPECT_EQ(s->ui.status_message, "Drag to move the active shape's path or the Work Path")
      << "and says what moves it";
  // The path's first anchor is now at (15, -5), so this drag begins off the path and still moves
  // it. The offset rounds from (10.5, -2.5) to (11, -3).
  drag(*s, {0, 0}, {10.5, -2.5});
  EXPECT_EQ(*document(*s).work_path, vector::transform_path(expected, geom::Affine::translate(11, -3)));
}

TEST(PathSelection, AShapeLayerMovesByItsMoveParameter) {
  auto s = pen_editor();
  ASSERT_TRUE(engine::execute_command(
      s->engine, "shape.create", {{"kind", "rect"}, {"rect", {10, 10, 50, 40}}, {"fill", "#000000"}}, true));
  s->ui.active_tool = static_cast<uint8_t>(Tool::PathSelection);
  drag(*s, {20, 20}, {30, 25});
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  const engine::CommandLogEntry& e = s->engine.command_log.back();
  EXPECT_EQ(e.id, "shape.edit");
  // The offset alone is sent, (30 - 20, 25 - 20), and no path: the command moves the shape without
  // the tool rewriting its outline.
  EXPECT_EQ(e.params["move"], (json{10.0, 5.0}));
  EXPECT_FALSE(e.params.contains("path"));
  // No path target: the status says so and nothing runs.
  auto bare = pen_editor();
  bare->ui.active_tool = static_cast<uint8_t>(Tool::PathSelection);
  const size_t logged = log_size(*bare);
  drag(*bare, {20, 20}, {30, 25});
  EXPECT_EQ(log_size(*bare), logged);
  EXPECT_EQ(bare->ui.status_message, "Select a shape, vector mask, or Work Path first");
}

TEST(PenTool, TheOverlayShowsThePenPathAndTheLastKnotsHandles) {
  auto s = pen_editor();
  const CanvasMapping map{{0, 0, 800, 600}, 1, {200, 150}};
  OverlayShapes shapes;
  vector_tool_overlay(*s, map, shapes);
  // The Pen is active but nothing is drawn yet, so the counts below come from the path alone.
  EXPECT_TRUE(shapes.empty());
  click(*s, 10, 10);
  drag(*s, {100, 10}, {120, 10});
  vector_tool_overlay(*s, map, shapes);
  size_t discs = 0, polygons = 0, polylines = 0;
  // Only the last knot shows handles, here at (120, 10) and (80, 10). The first one is a corner
  // and adds just its square.
  for (const OverlayShape& sh : shapes) {
    discs += sh.kind == OverlayShape::Kind::Disc;
    polygons += sh.kind == OverlayShape::Kind::Polygon;
    polylines += sh.kind == OverlayShape::Kind::Polyline;
  }
  EXPECT_EQ(discs, 2u) << "the last knot's two handles";
  EXPECT_EQ(polygons, 2u) << "one square per anchor";
  // One line for the segment and one edge for each of the two squares; a lower bound leaves room
  // for further lines such as the handles' stems.
  EXPECT_GE(polylines, 3u) << "the segment and the squares' edges";
}

}  // namespace
}  // namespace qv::ui::pen_tool_test
