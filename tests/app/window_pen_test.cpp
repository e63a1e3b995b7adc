// The Pen and Path Selection tools in the real window on SDL's offscreen driver, driven over the
// control port as a user would: clicks on the canvas add corner anchors, a click on the first anchor
// closes the work path as one undo step, a click-drag makes a smooth knot, Enter ends an open path,
// Backspace past the first anchor changes nothing, and a Path Selection drag moves the work path. The
// Paths panel's seven actions each run their command, and the path menu's Make Selection... opens its
// window, whose feather of 4 makes a feathered selection.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "support/control_window.hpp"
#include "support/image_files.hpp"

namespace qv::app::window_pen_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;

// Gives null when the command fails. A null json has size 0, so the callers' checks on the number
// of subpaths then fail cleanly.
json work_path(test::ControlClient& c) {
  const json r = call(c, "engine.execute", {{"command", "path.info"}, {"params", {{"name", "work"}}}});
  return r["ok"] == true ? r["result"]["path"] : json();
}

TEST(WindowPen, ClicksCloseAPathADragMakesASmoothKnotAndEnterEndsAnOpenOne) {
  test::TempDir dir;
  test::write_picture((dir.path / "files" / "white.qvdoc").string(), 200, 120, {1, 1, 1, 1});
  json seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "white.qvdoc"}});
    s.expect(call(c, "ui.set", {{"tool", "Pen"}})["ok"] == true, "tool");
    // Turns document pixels into window points. It is read once and used for every click below, so
    // nothing in between may scroll, zoom or move the canvas.
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    const auto click = [&](double x, double y) {
      const auto p = points->at(x, y);
      (void)call(c, "ui.click", {{"x", p[0]}, {"y", p[1]}});
    };
    // Taken before the first anchor, so the difference computed after closing covers the three
    // anchors and the closing click together: all of it must add one step.
    const size_t steps = settled(c)["document"]["history"].size();
    click(10, 10);
    click(100, 10);
    click(100, 100);
    // Read before the closing click, while the path is still being drawn; it must hold the three
    // anchors.
    seen["drawing"] = settled(c)["penPath"];
    // The distance to (10, 10) is √2, about 1.4, so this closes the path instead of adding a
    // fourth knot.
    click(11, 11);  // within 3 pixels of the first anchor
    const json closed = settled(c);
    seen["closed"] = {{"penPath", closed["penPath"]},
                      {"steps", closed["document"]["history"].size() - steps}};
    seen["work"] = work_path(c);

    // A click-drag: the knot's handles follow the pointer; then a click and Enter end it open.
    const auto from = points->at(40, 60), to = points->at(60, 60);
    (void)call(c, "ui.move", {{"x", from[0]}, {"y", from[1]}});
    (void)call(c, "ui.press", {{"x", from[0]}, {"y", from[1]}});
    (void)call(c, "ui.move", {{"x", (from[0] + to[0]) / 2}, {"y", from[1]}});
    (void)call(c, "ui.move", {{"x", to[0]}, {"y", to[1]}});
    (void)call(c, "ui.release", {{"x", to[0]}, {"y", to[1]}});
    // A plain click adds a corner as the second knot, far enough from the first at (40, 60) not to
    // close the path.
    click(150, 90);
    (void)call(c, "ui.key", {{"key", "Enter"}});
    seen["ended"] = settled(c)["penPath"];
    seen["open work"] = work_path(c);

    // Backspace past the first anchor: the path goes, then the key says so and clears no pixels.
    click(20, 20);
    // Read after the anchor was placed, so the revision comparison covers the two Backspaces
    // alone.
    const json before = settled(c)["document"];
    (void)call(c, "ui.key", {{"key", "Backspace"}});
    (void)call(c, "ui.key", {{"key", "Backspace"}});
    const json after = settled(c);
    // The first Backspace takes away the only anchor and the second finds none, which is the case
    // the expected status names.
    seen["backspaced"] = {{"penPath", after["penPath"]},
                          {"status", after["status"]},
                          {"same", after["document"]["revision"] == before["revision"]}};

    // The Path Selection tool drags the work path by (15, -5).
    s.expect(call(c, "ui.set", {{"tool", "PathSelection"}})["ok"] == true, "path selection");
    const size_t moved_from = settled(c)["document"]["history"].size();
    // These coordinates go in without `points->at`, as document pixels. The shift is release minus
    // press, 115 - 100 = 15 and 45 - 50 = -5; the move to (108, 47) is only a stop on the way and
    // must not become a step of its own.
    s.expect(call(c, "ui.pointer",
                  {{"events",
                    {{{"kind", "down"}, {"x", 100}, {"y", 50}},
                     {{"kind", "move"}, {"x", 108}, {"y", 47}},
                     {{"kind", "up"}, {"x", 115}, {"y", 45}}}}})["ok"] == true,
             "drag");
    seen["moved steps"] = settled(c)["document"]["history"].size() - moved_from;
    seen["moved"] = work_path(c);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  ASSERT_EQ(seen["drawing"]["knots"].size(), 3u) << seen["drawing"];
  EXPECT_TRUE(seen["closed"]["penPath"].is_null()) << seen["closed"];
  EXPECT_EQ(seen["closed"]["steps"], 1) << "one undo step";
  const json& sub = seen["work"]["subpaths"];
  ASSERT_EQ(sub.size(), 1u) << seen["work"];
  EXPECT_EQ(sub[0]["closed"], true);
  // Still three knots: the click at (11, 11) closed the path and left no knot behind.
  ASSERT_EQ(sub[0]["knots"].size(), 3u) << sub;
  for (const json& k : sub[0]["knots"]) EXPECT_EQ(k["smooth"], false) << k;
  // Half a pixel of tolerance, since the click was turned into window points and back.
  EXPECT_NEAR(sub[0]["knots"][2]["anchor"][0].get<double>(), 100, 0.5);
  EXPECT_NEAR(sub[0]["knots"][2]["anchor"][1].get<double>(), 100, 0.5);

  EXPECT_TRUE(seen["ended"].is_null()) << seen["ended"];
  const json& open = seen["open work"]["subpaths"];
  // One subpath, so the second drawing replaced the closed triangle as the work path and was not
  // added to it.
  ASSERT_EQ(open.size(), 1u) << seen["open work"];
  EXPECT_EQ(open[0]["closed"], false);
  ASSERT_EQ(open[0]["knots"].size(), 2u) << open;
  EXPECT_EQ(open[0]["knots"][0]["smooth"], true) << open[0]["knots"][0];
  // The outgoing handle lies where the drag was released, x = 60. The incoming one mirrors it
  // through the anchor at 40: 40 - (60 - 40) = 20.
  EXPECT_NEAR(open[0]["knots"][0]["out"][0].get<double>(), 60, 0.5);
  EXPECT_NEAR(open[0]["knots"][0]["in"][0].get<double>(), 20, 0.5);
  EXPECT_EQ(open[0]["knots"][1]["smooth"], false);

  EXPECT_TRUE(seen["backspaced"]["penPath"].is_null()) << seen["backspaced"];
  EXPECT_EQ(seen["backspaced"]["status"], "No pen anchor to remove") << seen["backspaced"];
  EXPECT_EQ(seen["backspaced"]["same"], true) << "the document is unchanged";

  EXPECT_EQ(seen["moved steps"], 1) << "one undo step";
  const json& moved = seen["moved"]["subpaths"];
  ASSERT_EQ(moved.size(), 1u) << seen["moved"];
  // Compared with the path as it was read before the drag, not with the clicked coordinates, so
  // the clicks' rounding cancels out and the shift can be checked exactly. The handles must move
  // along with their anchors.
  for (size_t i = 0; i < open[0]["knots"].size(); ++i)
    for (const char* key : {"anchor", "in", "out"}) {
      EXPECT_DOUBLE_EQ(moved[0]["knots"][i][key][0].get<double>(),
                       open[0]["knots"][i][key][0].get<double>() + 15);
      EXPECT_DOUBLE_EQ(moved[0]["knots"][i][key][1].get<double>(),
                       open[0]["knots"][i][key][1].get<double>() - 5);
    }
}

TEST(WindowPen, ThePathsPanelActionsAndTheMakeSelectionWindow) {
  test::TempDir dir;
  test::write_picture((dir.path / "files" / "white.qvdoc").string(), 200, 120, {1, 1, 1, 1});
  // A square path from (40, 30) to (120, 90); its left edge at x = 40 is what the feather is
  // measured against at the end.
  const json square{
      {"subpaths", {{{"closed", true}, {"knots", {{40, 30}, {120, 30}, {120, 90}, {40, 90}}}}}}};
  json seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "white.qvdoc"}});
    // Needed twice: the run over the buttons ends with "delete", which removes the path that Make
    // Selection... needs.
    const auto set_work = [&] {
      return call(c, "engine.execute",
                  {{"command", "path.set"}, {"params", {{"name", "work"}, {"path", square}}}});
    };
    s.expect(set_work()["ok"] == true, "work path");
    if (!s.click_widget("qv-dock-tab.layers.2")) return false;
    // Each button, in the order that keeps the next one able to run: the command it ran and its step.
    for (const char* action : {"fill", "stroke", "select", "workPath", "new", "mask", "delete"}) {
      // Counted anew for each button, so every action is held to a step of its own. The order
      // matters: "select" makes the selection that "workPath" turns back into a path, and "delete"
      // comes last because the others need a path.
      const size_t steps = settled(c)["document"]["history"].size();
      if (!s.click_widget(std::string("qv-paths-action.") + action)) return false;
      const json after = settled(c);
      // Filed under the action's name, so the checks after the run can look it up in any order.
      seen["actions"][action] = {{"command", after["perf"]["timings"]["lastCommand"]},
                                 {"steps", after["document"]["history"].size() - steps},
                                 {"error", after["statusError"]},
                                 {"status", after["status"]}};
    }
    // Make Selection... from the Pen's menu opens the window; a feather of 4 typed into it, then OK.
    s.expect(set_work()["ok"] == true, "work path again");
    (void)call(c, "engine.execute", {{"command", "select.deselect"}});
    s.expect(call(c, "ui.set", {{"tool", "Pen"}})["ok"] == true, "tool");
    const auto points = s.canvas_points();
    if (!points) return false;
    // (150, 100) lies outside the square, so the menu has to offer Make Selection... without the
    // click landing on the path.
    const auto at = points->at(150, 100);
    (void)call(c, "ui.click", {{"x", at[0]}, {"y", at[1]}, {"button", "secondary"}});
    if (!s.click_widget("qv-path-menu.select")) return false;
    // Keeps only whether the OK button ever showed; if the wait runs out, this is false and the
    // check after the run reports it.
    seen["window"] = s.inspect_until([](const json& j) {
                        return j["widgets"].contains("qv-make-selection-ok");
                      })["widgets"]
                         .contains("qv-make-selection-ok");
    if (s.click_widget("qv-feather-radius", 2)) {
      (void)s.inspect();
      s.expect(call(c, "ui.type", {{"text", "4"}})["ok"] == true, "type");
      (void)call(c, "ui.key", {{"key", "Return"}});
    }
    // Enter in the field may end the window with it; otherwise OK does.
    if (settled(c)["widgets"].contains("qv-make-selection-ok")) (void)s.click_widget("qv-make-selection-ok");
    // The selection was cleared before the window was opened, so the bounds read here can't be
    // left over from the "select" button.
    const json made = settled(c);
    seen["made"] = {{"command", made["perf"]["timings"]["lastCommand"]},
                    {"bounds", made["document"]["selectionBounds"]},
                    {"closed", !made["widgets"].contains("qv-make-selection-ok")},
                    {"status", made["status"]}};
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  // The button's name and its command often differ: "workPath" starts from the selection and runs
  // select.toWorkPath, and "new" runs path.set.
  const std::pair<const char*, const char*> commands[] = {{"fill", "path.fill"},
                                                          {"stroke", "path.stroke"},
                                                          {"select", "path.toSelection"},
                                                          {"workPath", "select.toWorkPath"},
                                                          {"new", "path.set"},
                                                          {"mask", "layer.vectorMask.fromPath"},
                                                          {"delete", "path.delete"}};
  for (const auto& [action, command] : commands) {
    // An action that was never reached reads as null here and fails the three checks with its name
    // in the message.
    const json& a = seen["actions"][action];
    EXPECT_EQ(a["command"], command) << action << ": " << a;
    EXPECT_EQ(a["steps"], 1) << action << ": " << a;
    EXPECT_EQ(a["error"], false) << action << ": " << a;
  }
  EXPECT_EQ(seen["window"], true) << "Make Selection... opens its window";
  EXPECT_EQ(seen["made"]["command"], "path.toSelection") << seen["made"];
  EXPECT_EQ(seen["made"]["closed"], true) << seen["made"];
  const json& b = seen["made"]["bounds"];
  // Guards the indexing below, as the bounds are not an array when there is no selection.
  ASSERT_TRUE(b.is_array()) << seen["made"];
  // The bare square would start at x = 40, so a smaller value shows that the typed feather reached
  // the command.
  EXPECT_LT(b[0].get<double>(), 40) << "the feather spreads the selection past the path: " << b;
}

TEST(WindowPen, TheOptionsBarSwitchesThePenToTheShapeMode) {
  test::TempDir dir;
  test::write_picture((dir.path / "files" / "white.qvdoc").string(), 200, 120, {1, 1, 1, 1});
  json seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "white.qvdoc"}});
    s.expect(call(c, "ui.set", {{"tool", "Pen"}})["ok"] == true, "tool");
    // The hint stands for the path mode here: it must be there first, or its absence later would
    // prove nothing.
    seen["hint"] =
        s.inspect_until([](const json& j) { return j["widgets"].contains("qv-pen-hint"); })["widgets"]
            .contains("qv-pen-hint");
    if (!s.click_widget("qv-pen-mode")) return false;
    if (!s.click_widget("qv-choice.pen-mode.1")) return false;
    // Waits for the switch to take effect before any anchor is placed; a click that came too early
    // would still draw in path mode.
    const json shaped = s.inspect_until([](const json& j) { return !j["widgets"].contains("qv-pen-hint"); });
    seen["mode"] = shaped["toolOptions"]["vector_mode"];
    seen["hint gone"] = !shaped["widgets"].contains("qv-pen-hint");
    // Counted after the switch and before the first click, so only what the drawing adds is
    // measured.
    const size_t layers = shaped["document"]["layers"].size();
    // Three corners, then the first point again, which closes the triangle. The first entry names
    // its type because the loop deduces the element type from it; the bare pairs after it can't
    // supply one.
    for (const std::array<double, 2> p : {std::array<double, 2>{20, 20}, {120, 20}, {120, 100}, {20, 20}})
      (void)call(
          c, "ui.pointer",
          {{"events",
            {{{"kind", "down"}, {"x", p[0]}, {"y", p[1]}}, {{"kind", "up"}, {"x", p[0]}, {"y", p[1]}}}}});
    const json drawn = settled(c);
    seen["new layers"] = drawn["document"]["layers"].size() - layers;
    seen["status"] = drawn["status"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(seen["hint"], true) << "the Pen's hint shows in the path mode";
  EXPECT_EQ(seen["mode"], "shape") << seen;
  EXPECT_EQ(seen["hint gone"], true) << "the shape mode shows the appearance instead";
  // Closing the outline in shape mode gives one layer for the whole triangle, not one for each
  // click.
  EXPECT_EQ(seen["new layers"], 1) << seen["status"];
}

}  // namespace
}  // namespace qv::app::window_pen_test
