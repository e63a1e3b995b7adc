// Quick strokes and a quick crop with the real pointer on an Xvfb screen (xdotool), on a window whose
// frames are slower than the hand: each stroke is a step of its own with nothing painted between one's
// end and the next one's start, and the crop is the box the drag drew. Before, a release and the next
// press that fell in one frame continued the old stroke (one step, zig-zag chords), and a press whose
// frame went on moving began where the frame's last move was (the crop came out short).
// Held controls on the same slow window act on every move of a drag, whatever frame it fell in: a
// Liquify stroke and a Refine Edge brush stroke keep their corner, Hue/Saturation's first limit stops at
// its bound instead of going
// round the ring, a number field scrubbed out and back stays a scrub, and the Hand pans by the drag
// alone, not by the pointer's jump to its press.
// Two quick drags from one spot (a Layers row's name dragged twice, by the real pointer or the control
// port's halves of a click), on a quick window and on a slow one: before, the second press was read as
// a double click and opened the name's rename field.
// More controls on the same slow window: a Curves point dragged off the graph and back in one frame goes
// and comes back where the pointer returned, the Navigator's zoom slider ends at the zoom under its
// release, and the Polygonal Lasso's quick clicks are corners with the double click closing them.
// A double click made while the slow window rests is a double click, on the dock's header and a name.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/wait.hpp"
#include "support/xvfb_walk.hpp"

namespace qv::app::window_pointer_gestures_test {
namespace {

using nlohmann::json;
using test::call;

// xdotool's words for a drag through `points` (window points, which are the screen's here): pressed at
// the first, moved through the rest at once, let go at the last.
std::string drag_words(const std::vector<std::array<double, 2>>& points) {
  const auto at = [](const std::array<double, 2>& p) {
    return std::to_string(static_cast<int>(p[0])) + " " + std::to_string(static_cast<int>(p[1]));
  };
  std::string words = "mousemove " + at(points.front()) + " mousedown 1 ";
  for (size_t i = 1; i < points.size(); ++i) words += "mousemove " + at(points[i]) + " ";
  return words + "mouseup 1 ";
}

TEST(WindowPointerGestures, QuickStrokesAndACropOnASlowWindowLandAsTheHandMadeThem) {
  json history, crop;
  std::vector<json> on_strokes, between_strokes;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}})["ok"] == true,
                      "new"))
          return;
        (void)test::settled(c);
        s.expect(call(c, "ui.set", {{"tool", "Brush"}})["ok"] == true, "Brush");
        s.expect(test::execute_command(c, "tools.setBrush", {{"brush", {{"size", 12}}}})["ok"] == true,
                 "size");
        const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
        if (!points) return;
        const auto line = [&](double x0, double y0, double x1, double y1, int steps) {
          std::vector<std::array<double, 2>> out;
          for (int i = 0; i <= steps; ++i)
            out.push_back(points->at(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps));
          return out;
        };
        // Five strokes of 40 moves each, one straight after the other.
        std::string words;
        for (int k = 0; k < 5; ++k) words += drag_words(line(60, 40 + 50 * k, 340, 40 + 50 * k, 40));
        if (!s.expect(x.run(words), "xdotool strokes")) return;
        history = s.inspect_until([](const json& j) { return j["document"]["history"].size() >= 6; },
                                  std::chrono::seconds(30))["document"]["history"];
        const auto pixel = [&](int px, int py) {
          return test::execute_command(c, "document.pixel", {{"x", px}, {"y", py}})["result"];
        };
        for (int k = 0; k < 5; ++k) {
          on_strokes.push_back(pixel(200, 40 + 50 * k));
          if (k > 0) between_strokes.push_back(pixel(200, 40 + 50 * k - 25));
        }

        // A crop box drawn at once and confirmed with Return.
        s.expect(call(c, "ui.set", {{"tool", "Crop"}})["ok"] == true, "Crop");
        if (!s.expect(x.run(drag_words(line(60, 40, 260, 190, 20)) + "key Return"), "xdotool crop")) return;
        crop = s.inspect_until([](const json& j) { return j["document"]["width"] != 400; },
                               std::chrono::seconds(30))["document"];
      },
      std::chrono::milliseconds(150));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(history,
            json::array({"Open", "Brush Tool", "Brush Tool", "Brush Tool", "Brush Tool", "Brush Tool"}));
  for (const json& p : on_strokes) EXPECT_LT(p[0].get<double>(), 0.5) << "the stroke is painted: " << p;
  for (const json& p : between_strokes)
    EXPECT_GT(p[0].get<double>(), 0.99) << "a chord between strokes: " << p;
  ASSERT_TRUE(crop.is_object());
  EXPECT_NEAR(crop["width"].get<double>(), 200, 2) << crop["history"];
  EXPECT_NEAR(crop["height"].get<double>(), 150, 2);
}

// The points of a straight line from `a` to `b` in `steps` steps, `a` left out.
std::vector<std::array<double, 2>> steps_to(std::array<double, 2> a, std::array<double, 2> b, int steps) {
  std::vector<std::array<double, 2>> out;
  for (int i = 1; i <= steps; ++i)
    out.push_back({a[0] + (b[0] - a[0]) * i / steps, a[1] + (b[1] - a[1]) * i / steps});
  return out;
}

std::string widget_ending(const json& widgets, const std::string& prefix, const std::string& suffix) {
  for (const auto& [name, rect] : widgets.items())
    if (name.starts_with(prefix) && name.size() >= prefix.size() + suffix.size() && name.ends_with(suffix))
      return name;
  return {};
}

// A request that must succeed: a fault names it, with its reply, when it does not.
bool succeeded(test::WindowSession& s, const std::string& what, const json& r) {
  return s.expect(r["ok"] == true, what + ": " + r.dump());
}

// The frames that take a drag's events (its press, its moves, its release, each a frame of their own)
// drawn, and more, before what comes next.
void frames_after_drag(test::WindowSession& s) {
  for (int frames = 0; frames < 8; ++frames) (void)s.inspect();
}

TEST(WindowPointerGestures, HeldControlsOnASlowWindowActOnEveryMoveOfTheDrag) {
  json hand_before, hand_after, opacity, hue_range, refine_box, refine_stroke, stroke;
  double refine_right = 0;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        const auto run = [&](const std::string& what, const json& r) { return succeeded(s, what, r); };
        if (!run("new", test::execute_command(c, "file.new", {{"width", 800}, {"height", 600}}))) return;
        (void)run("layer", test::execute_command(c, "layer.new.layer", {{"name", "Grey"}}));
        (void)run("fill", test::execute_command(c, "edit.fill", {{"color", "#808080"}}));

        // The Hand, at 200 %: a drag of (−200, −100) points moves the centre by (100, 50) pixels. The
        // pointer rests elsewhere before the press.
        (void)run("Hand", call(c, "ui.set", {{"tool", "Hand"}, {"zoom", 2}}));
        hand_before = s.inspect_until([](const json& j) { return j["views"][0]["zoom"] == 2.0; })["views"][0]["center"];
        std::vector<std::array<double, 2>> pan{{600, 450}};
        for (const auto& p : steps_to(pan[0], {400, 350}, 10)) pan.push_back(p);
        if (!s.expect(x.run(drag_words(pan)), "xdotool pan")) return;
        (void)s.inspect_until([&](const json& j) { return j["views"][0]["center"] != hand_before; },
                              std::chrono::seconds(30));
        frames_after_drag(s);
        hand_after = s.inspect()["views"][0]["center"];

        // The Brush's Opacity field scrubbed 80 points right and back to 1 point right of the press,
        // then 7 and Return: the digit is the tools' shortcut (70 %), not typed into the field.
        (void)run("Brush", call(c, "ui.set", {{"tool", "Brush"}}));
        (void)run("opacity", test::execute_command(c, "tools.setBrush", {{"brush", {{"opacity", 0.5}}}}));
        const json field = s.widget_rect("qv-brush-opacity");
        if (field.is_null()) return;
        const std::array<double, 2> grip{field[0].get<double>() + 10,
                                         (field[1].get<double>() + field[3].get<double>()) / 2};
        std::vector<std::array<double, 2>> scrub{grip};
        for (const auto& p : steps_to(grip, {grip[0] + 80, grip[1]}, 8)) scrub.push_back(p);
        for (const auto& p : steps_to(scrub.back(), {grip[0] + 1, grip[1]}, 8)) scrub.push_back(p);
        if (!s.expect(x.run(drag_words(scrub)), "xdotool scrub")) return;
        frames_after_drag(s);
        if (!s.expect(x.run("type 7 key Return"), "xdotool keys")) return;
        opacity = s.inspect_until([](const json& j) { return j["brush"]["opacity"].get<double>() < 0.5 ||
                                                             j["brush"]["opacity"].get<double>() > 0.6; },
                                  std::chrono::seconds(30))["brush"]["opacity"];
        (void)call(c, "ui.key", {{"key", "Escape"}});

        // Hue/Saturation's Reds: the first limit (315°) dragged left to 100° stops at its bound 180° from
        // the second (165°, read as −195), as it does when each move comes in a frame of its own.
        (void)run("hue", call(c, "ui.menu.invoke", {{"command", "image.adjustments.hueSaturation"}}));
        const std::string combo = widget_ending(s.inspect_until([](const json& j) {
          return !widget_ending(j["widgets"], "qv-adj-", "-hue-range").empty();
        })["widgets"], "qv-adj-", "-hue-range");
        if (!s.expect(!combo.empty(), "no range choice") || !s.click_widget(combo)) return;
        const std::string reds = widget_ending(s.inspect_until([](const json& j) {
          return !widget_ending(j["widgets"], "qv-choice.", ".1").empty();
        })["widgets"], "qv-choice.", ".1");
        if (!s.expect(!reds.empty(), "no Reds row") || !s.click_widget(reds)) return;
        const json bar = s.widget_rect(widget_ending(s.inspect()["widgets"], "qv-adj-", "-hue-bar"));
        if (bar.is_null()) return;
        const double x0 = bar[0].get<double>(), w = bar[2].get<double>() - x0;
        const double mid = (bar[1].get<double>() + bar[3].get<double>()) / 2;
        std::vector<std::array<double, 2>> limit{{x0 + w * 315 / 360, mid}};
        for (const auto& p : steps_to(limit[0], {x0 + w * 100 / 360, mid}, 12)) limit.push_back(p);
        if (!s.expect(x.run(drag_words(limit)), "xdotool hue limit")) return;
        (void)s.inspect_until([](const json& j) {
          return j["dialogs"].size() == 1 && j["dialogs"][0]["fields"]["reds"]["range"][0] != -45.0;
        }, std::chrono::seconds(30));
        frames_after_drag(s);
        hue_range = s.inspect()["dialogs"][0]["fields"]["reds"]["range"];
        (void)call(c, "ui.key", {{"key", "Escape"}});
        (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });

        // The Refine Edge brush: a stroke right, then down, over the canvas left of the dialog.
        (void)run("fit", call(c, "ui.set", {{"fit", true}}));
        const json rect = {{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}};
        (void)run("selection", test::execute_command(c, "select.rect", rect));
        const std::optional<test::WindowSession::CanvasPoints> page = s.canvas_points();
        if (!page) return;
        const json refine = call(c, "ui.menu.invoke", {{"command", "select.refineEdge"}})["result"]["dialog"];
        if (!s.expect(refine.is_number_unsigned(), "no Refine Edge dialog")) return;
        (void)s.inspect_until([&](const json& j) { return j["widgets"].contains("dialog." + refine.dump() + ".ok"); });
        if (!s.click_widget("qv-refine-brush-on")) return;
        (void)s.inspect_until([](const json& j) { return j["widgets"].contains("qv-refine-brush-size"); });
        refine_box = s.widget_rect("dialog." + refine.dump());
        std::vector<std::array<double, 2>> brush{page->at(30, 150)};
        for (const auto& p : steps_to(brush[0], page->at(130, 150), 10)) brush.push_back(p);
        for (const auto& p : steps_to(page->at(130, 150), page->at(130, 350), 10)) brush.push_back(p);
        refine_right = brush.back()[0];
        if (!s.expect(x.run(drag_words(brush)), "xdotool brush")) return;
        const json stroked = s.inspect_until([](const json& j) {
          return j["dialogs"].size() == 1 && j["dialogs"][0]["fields"].contains("brush");
        }, std::chrono::seconds(30));
        refine_stroke = stroked["dialogs"][0]["fields"]["brush"];
        (void)s.click_widget("dialog." + refine.dump() + ".cancel");
        (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
        (void)run("deselect", test::execute_command(c, "select.deselect"));

        // Liquify: a Forward Warp stroke right, then down, drawn at once keeps its corner.
        (void)run("liquify", call(c, "ui.menu.invoke", {{"command", "filter.liquify"}}));
        const json canvas = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-liquify-canvas"); },
                                            std::chrono::seconds(30))["widgets"]["qv-liquify-canvas"];
        if (!s.expect(canvas.is_array(), "no Liquify canvas")) return;
        const double cx0 = canvas[0].get<double>(), cy0 = canvas[1].get<double>();
        const double cw = canvas[2].get<double>() - cx0, ch = canvas[3].get<double>() - cy0;
        const auto at = [&](double fx, double fy) { return std::array<double, 2>{cx0 + cw * fx, cy0 + ch * fy}; };
        std::vector<std::array<double, 2>> warp{at(0.3, 0.3)};
        for (const auto& p : steps_to(warp[0], at(0.7, 0.3), 10)) warp.push_back(p);
        for (const auto& p : steps_to(at(0.7, 0.3), at(0.7, 0.7), 10)) warp.push_back(p);
        if (!s.expect(x.run(drag_words(warp)), "xdotool warp")) return;
        (void)s.inspect_until([](const json& j) {
          const json& l = j["distort"]["liquify"];
          return l.is_object() && l.value("strokes", 0) == 1;
        }, std::chrono::seconds(30));
        frames_after_drag(s);
        const json asked = call(c, "ui.menu.invoke",
                                {{"command", "filter.liquify"}, {"params", {{"ui", {{"commitParams", true}}}}}});
        stroke = asked["result"]["commitParams"]["strokes"];
        (void)call(c, "ui.key", {{"key", "Escape"}});
      },
      std::chrono::milliseconds(150));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(hand_before.is_array() && hand_after.is_array()) << hand_before << hand_after;
  EXPECT_DOUBLE_EQ(hand_after[0].get<double>() - hand_before[0].get<double>(), 100) << hand_before << hand_after;
  EXPECT_DOUBLE_EQ(hand_after[1].get<double>() - hand_before[1].get<double>(), 50) << hand_before << hand_after;
  ASSERT_TRUE(opacity.is_number()) << opacity;
  EXPECT_NEAR(opacity.get<double>(), 0.7, 1e-6) << "a 7 typed into the field the scrub left the caret in";
  ASSERT_TRUE(hue_range.is_array()) << hue_range;
  EXPECT_EQ(hue_range, json({-195.0, -15.0, 15.0, 45.0}));
  // A stroke's points, each [x, y, …], pass through the corner of the L it was drawn as.
  const auto turns_the_corner = [](const json& points) {
    if (!points.is_array() || points.size() < 2) return false;
    const json &first = points.front(), &last = points.back();
    for (const json& p : points)
      if (std::abs(p[0].get<double>() - last[0].get<double>()) < 1 &&
          std::abs(p[1].get<double>() - first[1].get<double>()) < 1)
        return true;
    return false;
  };
  ASSERT_TRUE(refine_box.is_array()) << refine_box;
  EXPECT_LT(refine_right, refine_box[0].get<double>()) << "the brush stroke lies left of the dialog";
  ASSERT_TRUE(refine_stroke.is_array() && refine_stroke.size() == 1) << refine_stroke;
  EXPECT_TRUE(turns_the_corner(refine_stroke[0]["points"])) << "the brush cut the corner: " << refine_stroke;
  ASSERT_TRUE(stroke.is_array() && stroke.size() == 1) << stroke;
  EXPECT_TRUE(turns_the_corner(stroke[0]["points"])) << "the stroke cut the corner: " << stroke;
}

// Each control's result beside the one the hand meant, compared once the window has closed.
struct Landing {
  std::string what;
  json got, want;
  double tolerance = 0;
};

// Numbers (or arrays of them, nested) within `tolerance` of each other.
bool near_json(const json& a, const json& b, double tolerance) {
  if (a.is_number() && b.is_number()) return std::abs(a.get<double>() - b.get<double>()) <= tolerance;
  if (!a.is_array() || !b.is_array() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!near_json(a[i], b[i], tolerance)) return false;
  return true;
}

TEST(WindowPointerGestures, MoreHeldControlsOnASlowWindowLandWhereTheHandLeftThem) {
  std::vector<Landing> landings;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        const auto run = [&](const std::string& what, const json& r) { return succeeded(s, what, r); };
        const auto at = [](const std::array<double, 2>& p) {
          return std::to_string(static_cast<int>(p[0])) + " " + std::to_string(static_cast<int>(p[1]));
        };
        if (!run("new", test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}}))) return;
        (void)test::settled(c);

        // Curves: points added at 100 and 150 by clicks, then the first dragged right, off the graph and
        // back at 200 beyond its old neighbour, where it is put back.
        (void)run("curves", call(c, "ui.menu.invoke", {{"command", "image.adjustments.curves"}}));
        const std::string graph_id = widget_ending(s.inspect_until([](const json& j) {
          return !widget_ending(j["widgets"], "qv-adj-", "-curve-graph").empty();
        })["widgets"], "qv-adj-", "-curve-graph");
        const json graph = s.widget_rect(graph_id);
        if (graph.is_null()) return;
        // The graph's square plot inside its area, as the editor lays it out.
        const double left = graph[0].get<double>() + 19, side = graph[2].get<double>() - graph[0].get<double>();
        const double top = graph[1].get<double>() + 5, right = graph[0].get<double>() + side - 5;
        const double bottom = graph[1].get<double>() + side - 19;
        const auto curve = [&](double cx, double cy) {
          return std::array<double, 2>{left + (right - left) * cx / 255, bottom - (bottom - top) * cy / 255};
        };
        const auto points_shown = [&] {
          const json j = s.inspect();
          return j["dialogs"].empty() ? json() : j["dialogs"].back()["fields"]["points"];
        };
        for (const double v : {100.0, 150.0}) {
          if (!s.expect(x.run("mousemove " + at(curve(v, v)) + " click 1"), "xdotool curve click")) return;
          frames_after_drag(s);
        }
        const json added = points_shown();
        std::vector<std::array<double, 2>> off_and_back{curve(100, 100)};
        for (const auto& p : steps_to(curve(100, 100), curve(200, 120), 8)) off_and_back.push_back(p);
        for (const auto& p : steps_to(curve(200, 120), {right + 40, curve(200, 120)[1]}, 4)) off_and_back.push_back(p);
        off_and_back.push_back(curve(200, 100));
        if (!s.expect(x.run(drag_words(off_and_back)), "xdotool curve drag")) return;
        frames_after_drag(s);
        landings.push_back({"Curves clicks", added, json({{0, 0}, {100, 100}, {150, 150}, {255, 255}}), 2});
        landings.push_back({"Curves point off and back", points_shown(),
                            json({{0, 0}, {150, 150}, {200, 100}, {255, 255}}), 2});
        if (const json j = s.inspect(); !j["dialogs"].empty())
          (void)s.click_widget("dialog." + j["dialogs"].back()["id"].dump() + ".cancel");
        (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });

        // The Navigator's zoom slider dragged from a quarter of its track to near its end: the zoom is
        // the one its track reads under the release.
        // The menu row shows the panel, or hides it when it is already shown.
        if (call(c, "ui.menu.invoke", {{"command", "window.panel.navigator"}})["result"]["visible"] == false)
          (void)call(c, "ui.menu.invoke", {{"command", "window.panel.navigator"}});
        const json track = s.widget_rect("qv-navigator-zoom-slider");
        if (track.is_null()) return;
        const double t0 = track[0].get<double>() + 7, t1 = track[2].get<double>() - 7;
        const double ty = std::floor((track[1].get<double>() + track[3].get<double>()) / 2);
        const double release_x = std::floor(t0 + (t1 - t0) * 0.85);
        std::vector<std::array<double, 2>> slide{{std::floor(t0 + (t1 - t0) * 0.25), ty}};
        for (const auto& p : steps_to(slide[0], {release_x, ty}, 12)) slide.push_back(p);
        if (!s.expect(x.run(drag_words(slide)), "xdotool zoom slider")) return;
        frames_after_drag(s);
        const json after = s.widget_rect("qv-navigator-zoom-slider");
        const double z0 = after[0].get<double>() + 7, z1 = after[2].get<double>() - 7;
        const double meant = std::exp2(-6.64 + (release_x - z0) / (z1 - z0) * (5.0 + 6.64));
        landings.push_back({"Navigator zoom slider", std::log2(s.inspect()["views"][0]["zoom"].get<double>()),
                            std::log2(meant), 0.01});

        // The Polygonal Lasso: three quick clicks, then a double click on the fourth corner closes it.
        (void)run("lasso", call(c, "ui.set", {{"tool", "PolygonLasso"}, {"fit", true}}));
        const std::optional<test::WindowSession::CanvasPoints> page = s.canvas_points();
        if (!page) return;
        std::string clicks;
        for (const auto& p : {page->at(60, 40), page->at(260, 40), page->at(260, 190)})
          clicks += "mousemove " + at(p) + " click 1 ";
        clicks += "mousemove " + at(page->at(60, 190)) + " click --repeat 2 --delay 60 1";
        if (!s.expect(x.run(clicks), "xdotool lasso clicks")) return;
        const json selected = s.inspect_until([](const json& j) { return !j["document"]["selectionBounds"].is_null(); },
                                              std::chrono::seconds(30));
        landings.push_back({"Polygonal Lasso", selected["document"]["selectionBounds"], json({60, 40, 200, 150}), 2});
      },
      std::chrono::milliseconds(150));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(landings.size(), 4u);
  for (const Landing& l : landings)
    EXPECT_TRUE(near_json(l.got, l.want, l.tolerance)) << l.what << ": " << l.got << ", meant " << l.want;
}

TEST(WindowPointerGestures, TwoQuickDragsFromOneSpotAreTwoDragsNotADoubleClick) {
  for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(150)}) {
    SCOPED_TRACE("a frame pause of " + std::to_string(pause.count()) + " ms");
    // Whether the rename field is up once the frames have taken each gesture, and the names then.
    std::vector<std::pair<std::string, json>> seen;
    test::walk_on_xvfb(
        [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
          if (!succeeded(s, "new", test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}})))
            return;
          for (const char* name : {"A", "B", "C"})
            (void)succeeded(s, name, test::execute_command(c, "layer.new.layer", {{"name", name}}));
          frames_after_drag(s);
          const json b = test::layer_row_named(s.inspect(), "B");
          if (!s.expect(b.is_object() && b["nameRect"].is_array(), "no name of B")) return;
          const std::array<double, 2> name{
              (b["nameRect"][0].get<double>() + b["nameRect"][2].get<double>()) / 2,
              (b["nameRect"][1].get<double>() + b["nameRect"][3].get<double>()) / 2};
          const std::array<double, 2> aside{name[0] + 30, name[1]};
          const auto note = [&](const std::string& what) {
            frames_after_drag(s);
            const json j = s.inspect();
            json names = json::array();
            for (const json& r : j["layerRows"]) names.push_back(r["name"]);
            seen.emplace_back(what,
                              json{{"field", j["widgets"].contains("qv-layer-rename")}, {"names", names}});
          };
          if (!s.expect(x.run(drag_words({name, aside}) + drag_words({name, aside})), "xdotool drags"))
            return;
          note("two drags");
          // The control port's presses come without their place in a series: the toolkit counts them.
          // Only a quick window takes them within the double-click time.
          if (pause.count() == 0) {
            for (int k = 0; k < 2; ++k) {
              (void)call(c, "ui.press", {{"x", name[0]}, {"y", name[1]}});
              (void)call(c, "ui.move", {{"x", aside[0]}, {"y", aside[1]}});
              (void)call(c, "ui.release", {{"x", aside[0]}, {"y", aside[1]}});
            }
            note("two drags over the port");
          }
          // The same spot's double click does open the field.
          if (!s.expect(x.run("mousemove " + std::to_string(static_cast<int>(name[0])) + " " +
                              std::to_string(static_cast<int>(name[1])) + " click --repeat 2 --delay 40 1"),
                        "xdotool double click"))
            return;
          note("a double click");
          (void)x.run("key Escape");
        },
        pause);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    const json names = {"C", "B", "A", "Background"};
    std::vector<std::pair<std::string, json>> expected = {
        {"two drags", {{"field", false}, {"names", names}}}};
    if (pause.count() == 0)
      expected.emplace_back("two drags over the port", json{{"field", false}, {"names", names}});
    expected.emplace_back("a double click", json{{"field", true}, {"names", names}});
    EXPECT_EQ(seen, expected);
  }
}

// A double click made as the slow window rests: the window reads its first press at once and the rest a
// frame later, longer after it than a double click may take. Before, the second press was stamped by
// when the window read it and began a series of its own: the Layers header's double click did not
// collapse the group, a layer's name's did not open its rename field.
TEST(WindowPointerGestures, ADoubleClickMadeWhileTheSlowWindowRestsIsADoubleClick) {
  test::WindowRests rests;
  std::vector<std::pair<std::string, json>> seen;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!succeeded(s, "new", test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}})))
          return;
        (void)succeeded(s, "A", test::execute_command(c, "layer.new.layer", {{"name", "A"}}));
        frames_after_drag(s);
        // Waits until the window sleeps for input and has drawn nothing for a second (its settling frames
        // are done), then double-clicks at `at`.
        const auto double_click_resting = [&](const std::array<double, 2>& at) {
          if (!s.expect(x.run("mousemove " + std::to_string(static_cast<int>(at[0])) + " " +
                              std::to_string(static_cast<int>(at[1]))),
                        "xdotool move"))
            return false;
          if (!s.expect(test::wait_until([&] { return rests.quiet_for(std::chrono::seconds(1)); }),
                        "the window never rested"))
            return false;
          // The clicks alone, with the pointer already there: the first press is what wakes the window.
          return s.expect(x.run_in_place("click --repeat 2 --delay 40 1"), "xdotool double click");
        };
        const auto header_free_space = [&]() -> std::optional<std::array<double, 2>> {
          const json r = s.widget_rect("qv-dock-group.layers");
          if (r.is_null()) return std::nullopt;
          return std::array<double, 2>{r[2].get<double>() - 60, r[1].get<double>() + 8};
        };
        for (const char* what : {"header double-clicked", "header double-clicked again"}) {
          const std::optional<std::array<double, 2>> at = header_free_space();
          if (!at || !double_click_resting(*at)) return;
          frames_after_drag(s);
          seen.emplace_back(what, s.inspect()["dock"]["collapsed"]);
        }
        const json a = test::layer_row_named(s.inspect(), "A");
        if (!s.expect(a.is_object() && a["nameRect"].is_array(), "no name of A")) return;
        if (!double_click_resting({(a["nameRect"][0].get<double>() + a["nameRect"][2].get<double>()) / 2,
                                   (a["nameRect"][1].get<double>() + a["nameRect"][3].get<double>()) / 2}))
          return;
        frames_after_drag(s);
        seen.emplace_back("name double-clicked", s.inspect()["widgets"].contains("qv-layer-rename"));
        (void)x.run("key Escape");
      },
      // Frames longer than the toolkit's double-click time.
      std::chrono::milliseconds(400), std::chrono::minutes(1),
      [&](app::WindowAppOptions& o) { rests.hook(o); });
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::string, json>>{{"header double-clicked", json::array({"layers"})},
                                                       {"header double-clicked again", json::array()},
                                                       {"name double-clicked", true}}));
}

}  // namespace
}  // namespace qv::app::window_pointer_gestures_test
