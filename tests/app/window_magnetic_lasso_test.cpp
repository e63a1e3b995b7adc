// The Magnetic Lasso in the real window on SDL's offscreen driver, driven over the control port as a
// user would: clicks at the corners of a black square on white with the pointer moved along its sides
// between them draw an outline that clings to the edges (shown on the canvas while it is drawn),
// Backspace takes back the last anchor, Enter closes it into a selection of the square as one undo
// step, and a double click closes a second outline. The same through document-space pointer events,
// with the bad input a session can send.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "doc/tree.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/control_window.hpp"
#include "support/image_files.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_magnetic_lasso_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;

// 200 x 150, white, with a black square from (60, 40) to (140, 100).
void write_square_document(const std::string& path) {
  doc::Document d = doc::new_document("Square", 200, 150, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  ASSERT_TRUE(raster::fill_region(px, {0, 0, 200, 150}, std::vector<float>{1, 1, 1, 1}));
  ASSERT_TRUE(raster::fill_region(px, {60, 40, 140, 100}, std::vector<float>{0, 0, 0, 1}));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  auto saved = io::save_document(d, path);
  ASSERT_TRUE(saved) << saved.error().text();
  test::write_bytes(path, saved->bytes);
}

// Screen pixels that differ clearly between two screenshots inside a box of screen points.
int changed_pixels(const codecs::DecodedImage& a, const codecs::DecodedImage& b, std::array<double, 4> box,
                   double ppp) {
  if (a.width != b.width || a.height != b.height || a.pixel_bytes() < 3 || a.pixel_bytes() != b.pixel_bytes())
    return -1;
  int changed = 0;
  for (double y = box[1] * ppp; y < box[3] * ppp; ++y)
    for (double x = box[0] * ppp; x < box[2] * ppp; ++x) {
      if (x < 0 || y < 0 || x >= a.width || y >= a.height) continue;
      const size_t at = size_t(y) * a.row_bytes() + size_t(x) * a.pixel_bytes();
      int d = 0;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a.pixels[at + k]) - int(b.pixels[at + k])));
      if (d > 60) ++changed;
    }
  return changed;
}

TEST(WindowMagneticLasso, ClicksAlongASquaresEdgesBackspaceAndEnterSelectTheSquare) {
  test::TempDir dir;
  write_square_document((dir.path / "files" / "square.qvdoc").string());
  json seen;
  double ppp = 1;
  std::array<double, 4> top_edge{};
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "square.qvdoc"}});
    s.expect(call(c, "ui.set", {{"tool", "MagneticLasso"}})["ok"] == true, "tool");
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    const auto move = [&](double x, double y) {
      const auto p = points->at(x, y);
      (void)call(c, "ui.move", {{"x", p[0]}, {"y", p[1]}});
    };
    const auto click = [&](double x, double y, int count = 1) {
      const auto p = points->at(x, y);
      (void)call(c, "ui.click", {{"x", p[0]}, {"y", p[1]}, {"count", count}});
    };
    // Along a side in steps of about four pixels, as a hand moves.
    const auto along = [&](std::array<double, 2> from, std::array<double, 2> to) {
      const int n = std::max(1, int(std::hypot(to[0] - from[0], to[1] - from[1]) / 4));
      for (int i = 1; i <= n; ++i)
        move(from[0] + (to[0] - from[0]) * i / n, from[1] + (to[1] - from[1]) * i / n);
    };
    // The inspection without moving the pointer (`settled` parks it in the window's corner, and the
    // live segment would follow it there).
    const auto look = [&] { return call(c, "ui.inspect")["result"]; };
    const auto screenshot = [&](const char* name) {
      s.expect(call(c, "ui.screenshot", {{"path", name}, {"focus", false}})["ok"] == true, name);
      return look();
    };
    const json before = screenshot("before.png");
    ppp = before["window"].value("pixelsPerPoint", 1.0);
    const auto a = points->at(75, 36), b = points->at(125, 44);
    top_edge = {a[0], a[1], b[0], b[1]};
    const size_t steps = settled(c)["document"]["history"].size();

    click(61, 41);
    along({61, 41}, {139, 41});
    click(139, 41);
    along({139, 41}, {139, 99});
    click(139, 99);
    const json drawing = screenshot("drawing.png");
    seen["drawing"] = drawing["magneticLasso"];
    (void)call(c, "ui.key", {{"key", "Backspace"}});
    seen["backspaced"] = look()["magneticLasso"];
    along({139, 60}, {139, 99});
    click(139, 99);
    along({139, 99}, {61, 99});
    click(61, 99);
    along({61, 99}, {61, 50});
    (void)call(c, "ui.key", {{"key", "Enter"}});
    const json closed = look();
    seen["closed"] = {{"lasso", closed["magneticLasso"]},
                      {"steps", closed["document"]["history"].size() - steps},
                      {"bounds", closed["document"]["selectionBounds"]},
                      {"command", closed["perf"]["timings"]["lastCommand"]},
                      {"error", closed["statusError"]}};

    // A second outline round the square's top half, closed by a double click.
    click(61, 41);
    along({61, 41}, {139, 41});
    click(139, 41);
    along({139, 41}, {139, 70});
    click(139, 70);
    along({139, 70}, {61, 70});
    click(61, 70, 2);
    const json twice = look();
    seen["double"] = {{"lasso", twice["magneticLasso"]},
                      {"steps", twice["document"]["history"].size() - steps},
                      {"bounds", twice["document"]["selectionBounds"]}};
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];

  const json& drawing = seen["drawing"];
  ASSERT_TRUE(drawing.is_object()) << "an outline in progress: " << drawing;
  const size_t anchors = drawing["anchors"].size();
  EXPECT_GE(anchors, 3u) << drawing;
  for (const json& p : drawing["anchors"]) {
    const double x = p[0].get<double>(), y = p[1].get<double>();
    const double off = std::min({std::abs(x - 60), std::abs(x - 140), std::abs(y - 40), std::abs(y - 100)});
    EXPECT_LE(off, 2.0) << "each anchor on an edge: " << p;
  }
  ASSERT_TRUE(seen["backspaced"].is_object()) << seen["backspaced"];
  EXPECT_EQ(seen["backspaced"]["anchors"].size(), anchors - 1) << "Backspace takes back the last anchor";

  // The outline shows on the canvas along the top edge while it is drawn.
  const codecs::DecodedImage plain = test::read_screenshot(dir, "before.png");
  const codecs::DecodedImage drawn = test::read_screenshot(dir, "drawing.png");
  EXPECT_GT(changed_pixels(plain, drawn, top_edge, ppp), 20) << "the outline is drawn over the edge";

  const json& closed = seen["closed"];
  EXPECT_TRUE(closed["lasso"].is_null()) << closed;
  EXPECT_EQ(closed["steps"], 1) << "one undo step: " << closed;
  EXPECT_EQ(closed["command"], "select.lasso") << closed;
  EXPECT_EQ(closed["error"], false) << closed;
  const json& bounds = closed["bounds"];
  ASSERT_TRUE(bounds.is_array() && bounds.size() == 4) << closed;
  const std::array<double, 4> square{60, 40, 80, 60};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(bounds[i].get<double>(), square[i], 2.0) << "selection " << bounds;

  const json& twice = seen["double"];
  EXPECT_TRUE(twice["lasso"].is_null()) << "the double click closed it: " << twice;
  EXPECT_EQ(twice["steps"], 2) << twice;
  const json& half = twice["bounds"];
  ASSERT_TRUE(half.is_array() && half.size() == 4) << twice;
  const std::array<double, 4> top{60, 40, 80, 30};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(half[i].get<double>(), top[i], 2.0) << "selection " << half;
}

// The same gestures as document-space pointer events (`ui.pointer`): a click, moves along the top and
// right edges, clicks at the corners, Enter, then the bad input: far positions, a click off the
// canvas, and Backspace past the first anchor, each with a status and the document as it was.
TEST(WindowMagneticLasso, PointerEventsFollowTheEdgeAndBadInputLeavesTheDocument) {
  test::TempDir dir;
  write_square_document((dir.path / "files" / "square.qvdoc").string());
  json seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "square.qvdoc"}});
    const auto look = [&] { return call(c, "ui.inspect")["result"]; };
    const auto pointer = [&](json events) {
      return call(c, "ui.pointer", {{"tool", "MagneticLasso"}, {"events", std::move(events)}});
    };
    const auto click = [&](double x, double y) {
      return pointer({{{"kind", "down"}, {"x", x}, {"y", y}}, {{"kind", "up"}, {"x", x}, {"y", y}}});
    };
    const auto along = [&](std::array<double, 2> from, std::array<double, 2> to) {
      json events = json::array();
      for (int i = 1; i <= 20; ++i)
        events.push_back({{"kind", "move"},
                          {"x", from[0] + (to[0] - from[0]) * i / 20},
                          {"y", from[1] + (to[1] - from[1]) * i / 20}});
      return pointer(std::move(events));
    };
    const size_t steps = look()["document"]["history"].size();
    click(61, 41);
    along({61, 41}, {139, 41});
    click(139, 41);
    along({139, 41}, {139, 99});
    click(139, 99);
    along({139, 99}, {61, 99});
    click(61, 99);
    along({61, 99}, {61, 60});
    const json drawn = look();
    seen["drawn"] = drawn["magneticLasso"];
    (void)call(c, "ui.key", {{"key", "Enter"}});
    const json closed = look();
    seen["closed"] = {{"steps", closed["document"]["history"].size() - steps},
                      {"bounds", closed["document"]["selectionBounds"]},
                      {"lasso", closed["magneticLasso"]}};

    const json before = look()["document"];
    seen["far"] = click(1e30, 1e30)["result"]["status"];
    seen["off"] = click(-50, -40)["result"]["status"];
    seen["off lasso"] = look()["magneticLasso"];
    click(61, 41);
    (void)call(c, "ui.key", {{"key", "Backspace"}});
    const json after = look();
    seen["past first"] = {{"lasso", after["magneticLasso"]},
                          {"status", after["status"]},
                          {"same", after["document"]["revision"] == before["revision"] &&
                                       after["document"]["history"].size() == before["history"].size()}};
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  ASSERT_TRUE(seen["drawn"].is_object()) << seen["drawn"];
  EXPECT_GE(seen["drawn"]["anchors"].size(), 4u) << seen["drawn"];
  EXPECT_EQ(seen["closed"]["steps"], 1) << seen["closed"];
  EXPECT_TRUE(seen["closed"]["lasso"].is_null()) << seen["closed"];
  const json& bounds = seen["closed"]["bounds"];
  ASSERT_TRUE(bounds.is_array() && bounds.size() == 4) << seen["closed"];
  const std::array<double, 4> square{60, 40, 80, 60};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(bounds[i].get<double>(), square[i], 2.0) << "selection " << bounds;

  EXPECT_EQ(seen["far"], "A pointer position outside the range of document positions was ignored");
  EXPECT_EQ(seen["off"], "Start the Magnetic Lasso on the image: the click was outside the canvas");
  EXPECT_TRUE(seen["off lasso"].is_null()) << seen["off lasso"];
  EXPECT_TRUE(seen["past first"]["lasso"].is_null()) << seen["past first"];
  EXPECT_EQ(seen["past first"]["status"],
            "Magnetic Lasso outline cancelled: there was no anchor left to take back");
  EXPECT_EQ(seen["past first"]["same"], true) << "the document is unchanged";
}

}  // namespace
}  // namespace qv::app::window_magnetic_lasso_test
