// The Refine Edge brush in the real window on SDL's offscreen driver: with the dialog open and its brush
// switched on, a drag over the canvas paints a stroke into the dialog (the tool under it does nothing),
// the brush's ring follows the pointer, "Clear Brush Strokes" appears, and OK refines the selection
// differently where the stroke went than the same dialog without strokes, and the same elsewhere. Select ›
// Select and Mask… and the marquee bar's button of that name open the same dialog.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "doc/document.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/control_window.hpp"
#include "support/image_files.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_refine_brush_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

std::optional<raster::Surface> saved_selection(const fs::path& file) {
  auto opened = test::open_saved_document(file);
  if (!opened || !opened->selection) return std::nullopt;
  return *opened->selection;
}

float coverage(const raster::Surface& s, int32_t x, int32_t y) {
  float v[4] = {};
  raster::sample_pixel(s, x, y, v);
  return v[0];
}

TEST(WindowRefineBrush, PaintedStrokesReachTheCommandAndChangeTheSelectionWhereTheyWent) {
  test::TempDir dir;
  {
    auto saved = io::save_document(test::edge_picture(400, 300, 40), "edge.qvdoc");
    ASSERT_TRUE(saved);
    test::write_bytes((dir.path / "files" / "edge.qvdoc").string(), saved->bytes);
  }
  std::map<std::string, json> seen;
  std::array<double, 2> hover{}, stroke_right{};
  double scale = 1;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "edge.qvdoc"}});
    (void)settled(c);
    // Zoom 2 spreads the page over the canvas: its left part lies well left of where dialogs open.
    s.expect(call(c, "ui.set", {{"zoom", 2}})["ok"] == true, "zoom");
    (void)settled(c);
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    s.expect(call(c, "engine.execute", {{"command", "select.rect"},
                                        {"params", {{"x", 0}, {"y", 0}, {"width", 60}, {"height", 300}}}})["ok"] == true,
             "selection");

    // OK without strokes: the reference.
    const auto refine_dialog = [&](const char* command) -> json {
      const json opened = call(c, "ui.menu.invoke", {{"command", command}});
      const json result = opened.value("result", json::object());
      const json id = result.is_object() ? result.value("dialog", json()) : json();
      if (!s.expect(id.is_number_unsigned(), "refine edge: " + opened.dump())) return nullptr;
      (void)s.inspect_until([&](const json& j) { return j["widgets"].contains("dialog." + id.dump() + ".ok"); });
      return id;
    };
    // OK, then the step it adds (it may run as a job), saved.
    const auto confirm = [&](const json& id, const char* file) {
      const json revision = s.inspect()["document"]["revision"];
      s.click_widget("dialog." + id.dump() + ".ok");
      seen[std::string("done.") + file] = s.inspect_until(
          [&](const json& j) { return j["dialogs"].empty() && j["document"]["revision"] != revision; });
      s.expect(call(c, "app.save", {{"path", file}})["ok"] == true, std::string("save ") + file);
    };
    // Select › Select and Mask… opens the same dialog, and so does the marquee bar's button of that name.
    const json menu_opened = refine_dialog("select.selectAndMask");
    if (menu_opened.is_null()) return false;
    s.click_widget("dialog." + menu_opened.dump() + ".cancel");
    (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
    const json tool = s.inspect()["tool"];
    s.expect(call(c, "ui.set", {{"tool", "RectMarquee"}})["ok"] == true, "marquee");
    (void)s.inspect_until([](const json& j) { return j["widgets"].contains("qv-select-and-mask"); });
    s.click_widget("qv-select-and-mask");
    const json shown = s.inspect_until([](const json& j) { return !j["dialogs"].empty(); });
    if (!s.expect(!shown["dialogs"].empty(), "the bar's Select and Mask opened no dialog")) return false;
    const json plain = shown["dialogs"][0]["id"];
    (void)s.inspect_until(
        [&](const json& j) { return j["widgets"].contains("dialog." + plain.dump() + ".ok"); });
    confirm(plain, "plain.qvdoc");
    s.expect(call(c, "ui.set", {{"tool", tool}})["ok"] == true, "tool back");
    s.expect(call(c, "engine.execute", {{"command", "edit.undo"}})["ok"] == true, "undo");
    (void)settled(c);

    // The brush switched on in the dialog, a stroke across the selection's edge at row 150.
    const json painted = refine_dialog("select.refineEdge");
    if (painted.is_null()) return false;
    seen["before"] = s.inspect();
    if (!s.click_widget("qv-refine-brush-on")) return false;
    seen["on"] = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-refine-brush-size"); });
    const auto a = points->at(45, 150), m = points->at(60, 150), b = points->at(75, 150);
    stroke_right = points->at(75 + 20, 150);
    seen["box"] = s.widget_rect("dialog." + painted.dump());
    (void)call(c, "ui.press", {{"x", a[0]}, {"y", a[1]}});
    (void)call(c, "ui.move", {{"x", m[0]}, {"y", m[1]}});
    (void)call(c, "ui.move", {{"x", b[0]}, {"y", b[1]}});
    (void)call(c, "ui.release", {{"x", b[0]}, {"y", b[1]}});
    seen["stroked"] = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-refine-brush-clear"); });

    // Resting over the black columns: the brush's white ring 40 points above the pointer.
    hover = points->at(20, 250);
    (void)call(c, "ui.move", {{"x", hover[0]}, {"y", hover[1]}});
    (void)call(c, "ui.move", {{"x", hover[0]}, {"y", hover[1]}});
    (void)call(c, "ui.screenshot", {{"path", "cursor.png"}});
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    confirm(painted, "painted.qvdoc");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];

  // The stroke went where no dialog covers the canvas.
  ASSERT_TRUE(seen["box"].is_array()) << seen["box"];
  ASSERT_LT(stroke_right[0], seen["box"][0].get<double>()) << "the stroke and its brush lie left of the dialog";

  const json& stroked = seen["stroked"];
  ASSERT_EQ(stroked["dialogs"].size(), 1u) << stroked["dialogs"];
  const json& fields = stroked["dialogs"][0]["fields"];
  EXPECT_TRUE(stroked["widgets"].contains("qv-refine-brush-clear")) << "the clear button shows with a stroke";
  EXPECT_EQ(fields["__brushOn"], true);
  EXPECT_EQ(fields["__brushSize"], 40.0);
  ASSERT_TRUE(fields["brush"].is_array()) << fields;
  ASSERT_EQ(fields["brush"].size(), 1u) << fields["brush"];
  const json& stroke = fields["brush"][0];
  EXPECT_EQ(stroke["radius"], 20.0);
  EXPECT_EQ(stroke["erase"], false);
  ASSERT_GE(stroke["points"].size(), 2u) << stroke;
  EXPECT_NEAR(stroke["points"][0][0].get<double>(), 45, 1) << stroke;
  EXPECT_NEAR(stroke["points"][0][1].get<double>(), 150, 1) << stroke;
  EXPECT_NEAR(stroke["points"].back()[0].get<double>(), 75, 1) << stroke;
  EXPECT_EQ(stroked["document"]["revision"], seen["before"]["document"]["revision"]) << "the drag reached no tool";
  EXPECT_EQ(stroked["document"]["canRedo"], true) << "the undone step is still there to redo";

  // The ring over black.
  const auto ring = [&](double dy) {
    int best = 0;
    for (double d : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
      const auto p = test::screenshot_pixel(dir.path / "files" / "cursor.png", hover[0], hover[1] + dy + d, scale);
      if (p) best = std::max(best, static_cast<int>((*p)[1]));
    }
    return best;
  };
  EXPECT_GE(ring(-40), 110) << "the ring of a 40-pixel brush at zoom 2";
  EXPECT_LE(ring(-20), 40) << "inside the ring the black shows";

  EXPECT_EQ(seen["done.plain.qvdoc"]["statusError"], false) << seen["done.plain.qvdoc"]["status"];
  EXPECT_EQ(seen["done.painted.qvdoc"]["statusError"], false) << seen["done.painted.qvdoc"]["status"];
  const auto plain = saved_selection(dir.path / "files" / "plain.qvdoc");
  const auto painted = saved_selection(dir.path / "files" / "painted.qvdoc");
  ASSERT_TRUE(plain && painted);
  int changed_under = 0, changed_away = 0;
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      const bool differs = std::abs(coverage(*plain, x, y) - coverage(*painted, x, y)) > 2.0f / 255;
      if (!differs) continue;
      if (y >= 125 && y < 176 && x >= 20 && x < 100) ++changed_under;
      else ++changed_away;
    }
  EXPECT_GT(changed_under, 0) << "the strokes change the selection where they went";
  EXPECT_EQ(changed_away, 0) << "and nowhere else";
}

}  // namespace
}  // namespace qv::app::window_refine_brush_test
