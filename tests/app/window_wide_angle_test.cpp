// Adaptive Wide Angle in the real window on SDL's offscreen driver: on a picture of two straight scene
// lines photographed through an equidistant fisheye lens (so they bow), Filter › Adaptive Wide Angle
// opens its window over the application with the picture, its settings column and its status line; one
// line is dragged along each bowed line on the picture, the list shows them, and OK is one step after
// which each line's pixels lie within 2 px of a straight line. A line removed with a right-click and a
// session left with Escape change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "doc/document.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/control_window.hpp"
#include "support/image_files.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_wide_angle_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

constexpr uint32_t kW = 600, kH = 400;
// The lens: equidistant fisheye (image radius = focal × angle off the axis), focal 16 mm on the 36 mm
// frame's longer side: 600 × 16 / 36 px.
constexpr double kFocal = 600.0 * 16.0 / 36.0;
constexpr double kCx = kW / 2.0, kCy = kH / 2.0;
// The two scene lines, at these heights in the plane one focal length in front of the camera.
constexpr double kLineHeights[2] = {-120, 110};

// Where the scene point (X, Y) of that plane lands in the photo.
std::array<double, 2> photographed(double X, double Y) {
  const double r = std::hypot(X, Y);
  if (r < 1e-12) return {kCx, kCy};
  const double theta = std::atan2(r, kFocal);
  return {kCx + X / r * kFocal * theta, kCy + Y / r * kFocal * theta};
}

// White with the two lines in black, 3 px thick, drawn densely along their photographed course.
doc::Document fisheye_lines() {
  doc::Document d = test::picture(kW, kH, {1, 1, 1, 1}, "Lines");
  raster::Surface& px = std::get<raster::Surface>(d.layers[0].content);
  for (const double Y : kLineHeights)
    for (double X = -4000; X <= 4000; X += 0.5) {
      const auto p = photographed(X, Y);
      const auto x = static_cast<int32_t>(std::floor(p[0])), y = static_cast<int32_t>(std::floor(p[1]));
      if (x < 1 || y < 1 || x >= static_cast<int32_t>(kW) - 1 || y >= static_cast<int32_t>(kH) - 1) continue;
      EXPECT_TRUE(raster::fill_region(px, {x - 1, y - 1, x + 2, y + 2}, std::vector<float>{0, 0, 0, 1}));
    }
  return d;
}

// A point of line `i` near photo column x (the scene X found by bisection along the line).
std::array<double, 2> on_line(size_t i, double x) {
  double lo = -4000, hi = 4000;
  for (int k = 0; k < 80; ++k) {
    const double mid = (lo + hi) / 2;
    (photographed(mid, kLineHeights[i])[0] < x ? lo : hi) = mid;
  }
  return photographed(lo, kLineHeights[i]);
}

// The largest distance of line i's dark pixels from the straight line fitted through them, over the
// columns from x0 to x1: per column the centre of the dark pixels within 60 px of where the line was
// photographed.
double deviation(const raster::Surface& s, size_t i, int32_t x0, int32_t x1) {
  std::vector<std::array<double, 2>> centres;
  for (int32_t x = x0; x <= x1; ++x) {
    const double around = on_line(i, x + 0.5)[1];
    double sum = 0, weight = 0;
    for (int32_t y = std::max(0, static_cast<int32_t>(around) - 60);
         y < std::min(static_cast<int32_t>(kH), static_cast<int32_t>(around) + 60); ++y) {
      float v[4] = {};
      raster::sample_pixel(s, x, y, v);
      // Dark and opaque: a corner the correction leaves empty is transparent, not part of a line.
      const double dark = v[3] > 0.5f ? std::max(0.0, 0.5 - static_cast<double>(v[0])) : 0.0;
      sum += dark * (y + 0.5);
      weight += dark;
    }
    if (weight > 0) centres.push_back({x + 0.5, sum / weight});
  }
  if (centres.size() < 20) return 1e9;
  double mx = 0, my = 0;
  for (const auto& c : centres) mx += c[0], my += c[1];
  mx /= static_cast<double>(centres.size());
  my /= static_cast<double>(centres.size());
  double sxy = 0, sxx = 0;
  for (const auto& c : centres) sxy += (c[0] - mx) * (c[1] - my), sxx += (c[0] - mx) * (c[0] - mx);
  const double slope = sxy / sxx;
  double worst = 0;
  for (const auto& c : centres) worst = std::max(worst, std::abs(c[1] - (my + slope * (c[0] - mx))));
  return worst;
}

// Where the window's picture shows document points: the picture's rectangle covers the whole document.
// How many pixels of the screenshot inside `rect` (points) show the free lines' orange.
size_t orange_pixels(const codecs::DecodedImage& image, const json& rect, double ppp) {
  const size_t px = image.pixel_bytes();
  if (px < 3 || !rect.is_array()) return 0;
  size_t n = 0;
  for (auto y = uint32_t(rect[1].get<double>() * ppp);
       y < uint32_t(rect[3].get<double>() * ppp) && y < image.height; ++y)
    for (auto x = uint32_t(rect[0].get<double>() * ppp);
         x < uint32_t(rect[2].get<double>() * ppp) && x < image.width; ++x) {
      const uint8_t* p = image.pixels.data() + size_t(y) * image.row_bytes() + size_t(x) * px;
      if (p[0] > 200 && p[1] > 120 && p[1] < 185 && p[2] < 100) ++n;
    }
  return n;
}

struct PicturePoints {
  double x0 = 0, y0 = 0, z = 1;
  std::array<double, 2> at(double x, double y) const { return {x0 + z * x, y0 + z * y}; }
};

void drag(test::ControlClient& c, const PicturePoints& p, std::array<double, 2> from,
          std::array<double, 2> to) {
  const auto a = p.at(from[0], from[1]);
  (void)call(c, "ui.move", {{"x", a[0]}, {"y", a[1]}});
  (void)call(c, "ui.press", {{"x", a[0]}, {"y", a[1]}});
  for (int k = 1; k <= 4; ++k) {
    const double t = k / 4.0;
    const auto q = p.at(from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t);
    (void)call(c, "ui.move", {{"x", q[0]}, {"y", q[1]}});
  }
  const auto b = p.at(to[0], to[1]);
  (void)call(c, "ui.release", {{"x", b[0]}, {"y", b[1]}});
}

TEST(WindowWideAngle, TwoLinesDrawnOnABowedPictureComeOutStraightInOneStep) {
  test::TempDir dir;
  test::write_document(dir.path / "files" / "lines.qvdoc", fisheye_lines());
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "lines.qvdoc"}});
    (void)call(c, "ui.set", {{"tool", "Brush"}});  // a press the window did not take would paint
    seen["steps"] = settled(c)["document"]["history"].size();

    seen["menu"] = call(c, "ui.menu.invoke", {{"command", "filter.adaptiveWideAngle"}});
    const json opened = s.inspect_until([](const json& j) {
      return j["widgets"].contains("qv-awa-image") && j["widgets"].contains("qv-awa-status") &&
             !j["wideAngle"].is_null();
    });
    seen["window"] = {{"window", opened["widgets"].contains("qv-window.wideAngle")},
                      {"ok", opened["widgets"].contains("qv-awa-ok")},
                      {"cancel", opened["widgets"].contains("qv-awa-cancel")},
                      {"asShot", opened["widgets"].contains("qv-awa-as-shot")},
                      {"dialogs", opened["dialogs"].size()},
                      {"proxy", opened["wideAngle"]["proxy"]}};
    const json rect = s.widget_rect("qv-awa-image");
    if (!rect.is_array()) return false;
    seen["ppp"] = s.inspect()["window"]["pixelsPerPoint"];
    seen["rect"] = rect;
    (void)s.screenshot("empty.png");
    const PicturePoints points{rect[0].get<double>(), rect[1].get<double>(),
                               (rect[2].get<double>() - rect[0].get<double>()) / kW};
    (void)call(c, "ui.menu.invoke",
               {{"command", "filter.adaptiveWideAngle"},
                {"params", {{"ui", {{"set", {{"model", "fisheye"}, {"focalLength", 16}}}}}}}});

    // One line dragged along each bowed line, each from 40 px in from the sides.
    for (size_t i = 0; i < 2; ++i) drag(c, points, on_line(i, 40), on_line(i, 560));
    // A drag too short makes nothing; a third line, then a right-click on it takes it away again.
    drag(c, points, {100, 200}, {100 + 3 / points.z, 200});
    drag(c, points, {300, 40}, {300, 160});
    seen["three"] = settled(c)["wideAngle"]["params"]["constraints"];
    const auto mid = points.at(300, 100);
    (void)call(c, "ui.click", {{"x", mid[0]}, {"y", mid[1]}, {"button", "right"}});
    const json drawn = s.inspect_until([](const json& j) {
      return j["wideAngle"].is_object() && j["wideAngle"]["params"]["constraints"].size() == 2;
    });
    seen["drawn"] = drawn["wideAngle"]["params"]["constraints"];
    (void)s.screenshot("lines.png");
    // The third row's Delete takes a third line away again.
    drag(c, points, {300, 40}, {300, 160});
    (void)s.inspect_until([](const json& j) {
      return j["wideAngle"].is_object() && j["wideAngle"]["params"]["constraints"].size() == 3 &&
             j["widgets"].contains("qv-awa-delete-2");
    });
    s.click_widget("qv-awa-delete-2");
    seen["deleted"] = s.inspect_until([](const json& j) {
      return j["wideAngle"].is_object() && j["wideAngle"]["params"]["constraints"].size() == 2;
    })["wideAngle"]["params"]["constraints"];
    seen["rows"] = {{"delete0", drawn["widgets"].contains("qv-awa-delete-0")},
                    {"delete1", drawn["widgets"].contains("qv-awa-delete-1")},
                    {"delete2", drawn["widgets"].contains("qv-awa-delete-2")},
                    {"canUndo", drawn["document"]["canUndo"]},
                    {"residual", drawn["wideAngle"]["residual"]}};

    s.click_widget("qv-awa-ok");
    // The window closes as the filter's job starts; the step is there once the job has ended.
    const json applied = s.inspect_until([steps = seen["steps"].get<size_t>()](const json& j) {
      return j["wideAngle"].is_null() && j["document"]["history"].size() > steps &&
             !j["widgets"].contains("qv-window.wideAngle");
    }, std::chrono::seconds(120));
    seen["applied"] = {{"steps", applied["document"]["history"].size()},
                       {"last", applied["document"]["history"].back()},
                       {"window", applied["widgets"].contains("qv-window.wideAngle")},
                       {"statusError", applied["statusError"]},
                       {"status", applied["status"]}};
    s.expect(call(c, "app.save", {{"path", "straight.qvdoc"}})["ok"] == true, "save");

    // Escape after a line drawn: nothing more happens to the document.
    const json revision = settled(c)["document"]["revision"];
    (void)call(c, "ui.menu.invoke", {{"command", "filter.adaptiveWideAngle"}});
    (void)s.inspect_until([](const json& j) { return j["widgets"].contains("qv-awa-image"); });
    drag(c, points, on_line(0, 40), on_line(0, 560));
    seen["again"] = settled(c)["wideAngle"]["params"]["constraints"];
    (void)call(c, "ui.key", {{"key", "Escape"}});
    const json escaped = s.inspect_until([](const json& j) {
      return j["wideAngle"].is_null() && !j["widgets"].contains("qv-window.wideAngle");
    });
    seen["escaped"] = {{"window", escaped["widgets"].contains("qv-window.wideAngle")},
                       {"revision", escaped["document"]["revision"]},
                       {"before", revision}};
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  EXPECT_EQ(seen["window"]["window"], true) << seen["window"];
  EXPECT_EQ(seen["window"]["ok"], true);
  EXPECT_EQ(seen["window"]["cancel"], true);
  EXPECT_EQ(seen["window"]["asShot"], true);
  EXPECT_EQ(seen["window"]["dialogs"], 0u) << "its own window, not a parameter dialog";
  EXPECT_EQ(seen["window"]["proxy"], (json{kW, kH}));

  EXPECT_EQ(seen["three"].size(), 3u) << "the short drag made no line: " << seen["three"];
  const json& lines = seen["drawn"];
  ASSERT_EQ(lines.size(), 2u) << "the right-click removes the third line: " << lines;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(lines[i]["a"][0].get<double>(), on_line(i, 40)[0], 1.5) << lines;
    EXPECT_NEAR(lines[i]["a"][1].get<double>(), on_line(i, 40)[1], 1.5) << lines;
    EXPECT_NEAR(lines[i]["b"][0].get<double>(), on_line(i, 560)[0], 1.5) << lines;
    EXPECT_EQ(lines[i]["orientation"], "free");
  }
  EXPECT_EQ(seen["deleted"], lines) << "Delete on the third row leaves the first two";
  const double ppp = seen["ppp"].is_number() ? seen["ppp"].get<double>() : 1.0;
  EXPECT_EQ(orange_pixels(test::read_screenshot(dir, "empty.png"), seen["rect"], ppp), 0u);
  EXPECT_GT(orange_pixels(test::read_screenshot(dir, "lines.png"), seen["rect"], ppp), 200u)
      << "the two lines are drawn on the picture";
  EXPECT_EQ(seen["rows"]["delete0"], true) << "a row per line: " << seen["rows"];
  EXPECT_EQ(seen["rows"]["delete1"], true);
  EXPECT_EQ(seen["rows"]["delete2"], false);
  EXPECT_EQ(seen["rows"]["canUndo"], false) << "drawing lines changes no document";
  EXPECT_TRUE(seen["rows"]["residual"].is_number());

  EXPECT_EQ(seen["applied"]["steps"].get<size_t>(), seen["steps"].get<size_t>() + 1) << seen["applied"];
  EXPECT_EQ(seen["applied"]["statusError"], false) << seen["applied"]["status"];
  EXPECT_EQ(seen["applied"]["window"], false);

  const doc::Document before = fisheye_lines();
  const auto after = test::open_saved_document(dir.path / "files" / "straight.qvdoc");
  ASSERT_TRUE(after);
  ASSERT_TRUE(std::holds_alternative<raster::Surface>(after->layers.at(0).content));
  const raster::Surface& was = std::get<raster::Surface>(before.layers[0].content);
  const raster::Surface& is = std::get<raster::Surface>(after->layers[0].content);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_GT(deviation(was, i, 60, 540), 8) << "line " << i << " bows before";
    EXPECT_LE(deviation(is, i, 60, 540), 2) << "line " << i << " is straight after";
  }

  EXPECT_EQ(seen["again"].size(), 1u) << seen["again"];
  EXPECT_EQ(seen["escaped"]["window"], false);
  EXPECT_EQ(seen["escaped"]["revision"], seen["escaped"]["before"]) << "Escape changes nothing";
}

// The tool column: a line's end dragged with the Constraint tool moves that end alone (one edit, solved
// once), the Polygon Constraint's clicks closed on the first corner give a line per side, and the Hand
// and the Zoom (a click, and Alt+click back) move the view; so does the wheel.
TEST(WindowWideAngle, ToolsMoveALinesEndMakePolygonSidesAndPanAndZoomTheView) {
  json seen;
  std::vector<std::string> faults;
  test::TempDir dir;
  // A plain picture: these gestures need no bowed lines under them.
  test::write_document(dir.path / "files" / "plain.qvdoc",
                       test::picture(kW, kH, {0.8f, 0.8f, 0.8f, 1}, "Plain"));
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "plain.qvdoc"}});
    (void)call(c, "ui.menu.invoke", {{"command", "filter.adaptiveWideAngle"}});
    const json opened = s.inspect_until([](const json& j) {
      return j["widgets"].contains("qv-awa-image") && j["widgets"].contains("qv-awa-tool.zoom") &&
             !j["wideAngle"].is_null();
    });
    seen["buttons"] = json::array();
    for (const char* id : {"constraint", "polygon", "move", "hand", "zoom"})
      seen["buttons"].push_back(opened["widgets"].contains(std::string("qv-awa-tool.") + id));
    const json rect = s.widget_rect("qv-awa-image");
    if (!rect.is_array()) return false;
    const PicturePoints points{rect[0].get<double>(), rect[1].get<double>(),
                               (rect[2].get<double>() - rect[0].get<double>()) / kW};
    const auto constraints = [](const json& j) { return j["wideAngle"]["params"]["constraints"]; };

    drag(c, points, {100, 100}, {400, 120});
    seen["drawn"] = constraints(s.inspect_until(
        [&](const json& j) { return j["wideAngle"].is_object() && constraints(j).size() == 1; }));
    // The end grabbed within reach, dragged elsewhere: the start stays.
    drag(c, points, {401, 121}, {450, 200});
    seen["moved"] = constraints(s.inspect_until([&](const json& j) {
      return j["wideAngle"].is_object() && constraints(j).size() == 1 &&
             constraints(j)[0]["b"][1].get<double>() > 150;
    }));

    s.click_widget("qv-awa-tool.polygon");
    (void)s.inspect_until([](const json& j) { return j["wideAngle"]["tool"] == "polygon"; });
    for (const auto& q : {std::array<double, 2>{100, 250}, {300, 250}, {300, 350}, {101, 251}}) {
      const auto p = points.at(q[0], q[1]);
      (void)call(c, "ui.click", {{"x", p[0]}, {"y", p[1]}});
    }
    seen["polygon"] = constraints(s.inspect_until(
        [&](const json& j) { return j["wideAngle"].is_object() && constraints(j).size() == 4; }));

    // The Hand by its key: a drag of (60, 40) points pans by as much.
    (void)call(c, "ui.key", {{"key", "h"}});
    const json hand = s.inspect_until([](const json& j) { return j["wideAngle"]["tool"] == "hand"; });
    seen["panBefore"] = hand["wideAngle"]["viewPan"];
    const auto from = points.at(300, 200);
    (void)call(c, "ui.move", {{"x", from[0]}, {"y", from[1]}});
    (void)call(c, "ui.press", {{"x", from[0]}, {"y", from[1]}});
    for (int k = 1; k <= 4; ++k) (void)call(c, "ui.move", {{"x", from[0] + 15 * k}, {"y", from[1] + 10 * k}});
    (void)call(c, "ui.release", {{"x", from[0] + 60}, {"y", from[1] + 40}});
    seen["panned"] = settled(c)["wideAngle"];

    s.click_widget("qv-awa-tool.zoom");
    (void)s.inspect_until([](const json& j) { return j["wideAngle"]["tool"] == "zoom"; });
    const auto centre = points.at(300, 200);
    (void)call(c, "ui.click", {{"x", centre[0]}, {"y", centre[1]}});
    seen["zoomedIn"] = s.inspect_until([](const json& j) {
      return j["wideAngle"]["viewZoom"].is_number() && j["wideAngle"]["viewZoom"].get<double>() > 1.5;
    })["wideAngle"];
    (void)call(c, "ui.click", {{"x", centre[0]}, {"y", centre[1]}, {"alt", true}});
    seen["zoomedOut"] = s.inspect_until([](const json& j) {
      return j["wideAngle"]["viewZoom"].is_number() && j["wideAngle"]["viewZoom"].get<double>() < 1.5;
    })["wideAngle"];
    (void)call(c, "ui.wheel", {{"x", centre[0]}, {"y", centre[1]}, {"dy", 1}});
    seen["wheeled"] = s.inspect_until([](const json& j) {
      return j["wideAngle"]["viewZoom"].is_number() && j["wideAngle"]["viewZoom"].get<double>() > 1.05;
    })["wideAngle"];
    seen["lines"] = constraints(settled(c));
    (void)call(c, "ui.key", {{"key", "Escape"}});
    (void)s.inspect_until([](const json& j) { return j["wideAngle"].is_null(); });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  EXPECT_EQ(seen["buttons"], (json{true, true, true, true, true})) << "constraint, polygon, move, hand, zoom";

  ASSERT_EQ(seen["drawn"].size(), 1u) << seen["drawn"];
  ASSERT_EQ(seen["moved"].size(), 1u) << seen["moved"];
  const json& moved = seen["moved"][0];
  EXPECT_EQ(moved["a"], seen["drawn"][0]["a"]) << "the start stays: " << moved;
  EXPECT_NEAR(moved["b"][0].get<double>(), 449, 1.5) << moved;
  EXPECT_NEAR(moved["b"][1].get<double>(), 199, 1.5) << moved;

  ASSERT_EQ(seen["polygon"].size(), 4u) << seen["polygon"];
  const json& side = seen["polygon"][3];  // the last side runs back to the first corner
  EXPECT_NEAR(side["a"][0].get<double>(), 300, 1.5) << side;
  EXPECT_NEAR(side["a"][1].get<double>(), 350, 1.5) << side;
  EXPECT_NEAR(side["b"][0].get<double>(), 100, 1.5) << side;
  EXPECT_NEAR(side["b"][1].get<double>(), 250, 1.5) << side;

  const json& panned = seen["panned"];
  ASSERT_TRUE(panned.is_object());
  EXPECT_NEAR(panned["viewPan"][0].get<double>() - seen["panBefore"][0].get<double>(), 60, 1) << panned;
  EXPECT_NEAR(panned["viewPan"][1].get<double>() - seen["panBefore"][1].get<double>(), 40, 1) << panned;
  EXPECT_EQ(panned["params"]["constraints"].size(), 4u) << "the Hand draws no line";

  EXPECT_DOUBLE_EQ(seen["zoomedIn"]["viewZoom"].get<double>(), 2.0) << seen["zoomedIn"];
  EXPECT_NE(seen["zoomedIn"]["viewPan"], panned["viewPan"]) << "the zoom keeps the clicked point in place";
  EXPECT_DOUBLE_EQ(seen["zoomedOut"]["viewZoom"].get<double>(), 1.0) << seen["zoomedOut"];
  EXPECT_EQ(seen["lines"].size(), 4u) << "neither the Zoom nor the wheel draws: " << seen["lines"];
}

}  // namespace
}  // namespace qv::app::window_wide_angle_test
