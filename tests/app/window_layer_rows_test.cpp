// The Layers panel's rows in the real window on SDL's offscreen driver, driven over the control port as
// a user would: Background, "Layer 1" and "G" holding "T" read G, T, Layer 1, Background, each row
// inked; the eye hides "Layer 1" (its icon dims, the canvas changes); a Ctrl-click on its thumbnail loads
// its pixels as the selection; a drop on the middle of G's row puts it into G; a double-click on the
// Background makes it "Layer 0", and one undo brings the Background back.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_layer_rows_test {
namespace {

using nlohmann::json;
using test::call;
using test::layer_row_named;

json execute(test::ControlClient& c, const std::string& command, json params = json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

std::vector<std::string> row_names(const json& snapshot) {
  std::vector<std::string> out;
  for (const json& r : snapshot["layerRows"]) out.push_back(r["name"].get<std::string>());
  return out;
}

double mid(const json& r, int a, int b) { return (r[a].get<double>() + r[b].get<double>()) / 2; }

double brightest(const codecs::DecodedImage& image, const json& rect, double scale) {
  double best = -1;
  const double y = mid(rect, 1, 3);
  for (double x = rect[0].get<double>(); x < rect[2].get<double>(); x += 0.5)
    for (double dy : {-2.0, 0.0, 2.0}) best = std::max(best, test::screenshot_brightness(image, x, y + dy, scale));
  return best;
}

// Whether every row's name is inked over its row.
bool names_inked(const codecs::DecodedImage& image, const json& rows, double scale) {
  for (const json& row : rows["layerRows"]) {
    if (!row["nameRect"].is_array()) return false;
    const json& rect = row["rect"];
    const double plain =
        test::screenshot_brightness(image, rect[2].get<double>() - 4, mid(rect, 1, 3), scale);
    if (!(brightest(image, row["nameRect"], scale) > plain + 60)) return false;
  }
  return true;
}

// A point of the canvas (left of the dock) that shows the red layer.
std::optional<std::pair<double, double>> red_point(const codecs::DecodedImage& image, const json& rows,
                                                   double scale) {
  const json g = layer_row_named(rows, "G");
  if (!g.is_object() || image.pixel_bytes() < 3) return std::nullopt;
  for (double y = 100; y < rows["window"]["height"].get<double>() - 100; y += 4)
    for (double x = 40; x < g["rect"][0].get<double>() - 60; x += 4) {
      const size_t at = size_t(y * scale) * image.row_bytes() + size_t(x * scale) * image.pixel_bytes();
      if (at + 2 < image.pixels.size() && image.pixels[at] > 200 && image.pixels[at + 1] < 60 &&
          image.pixels[at + 2] < 60)
        return std::pair(x, y);
    }
  return std::nullopt;
}

TEST(WindowLayerRows, RowsShowHideSelectMoveAndPromoteTheirLayers) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto until = [&](const std::function<bool(const json&)>& done) {
      json w = s.inspect();
      for (int frames = 0; frames < 30 && !done(w); ++frames) w = s.inspect();
      return w;
    };
    if (!s.expect(execute(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new")) return false;
    s.expect(execute(c, "layer.new.layer", {{"name", "Layer 1"}})["ok"] == true, "Layer 1");
    s.expect(execute(c, "edit.fill", {{"color", "#ff0000"}})["ok"] == true, "edit.fill");
    s.expect(execute(c, "layer.new.layer", {{"name", "T"}})["ok"] == true, "T");
    s.expect(execute(c, "layer.groupLayers")["ok"] == true, "layer.groupLayers");
    s.expect(execute(c, "layer.setProps", {{"name", "G"}})["ok"] == true, "rename the group");
    const json layers_alone = {{"layers", true}, {"history", false}, {"navigator", false}, {"properties", false}, {"color", false}};
    s.expect(call(c, "ui.set", {{"panels", layers_alone}, {"dockTabs", {{"layers", 0}}}})["ok"] == true, "ui.set panels");
    // The dock lays the new panel set out over a few frames: the rows are read once they stand still,
    // two inspections in a row giving the same rectangles, or every click below lands on a stale place.
    // The picture is kept once it shows what the rows and the canvas say: on a loaded machine the dock
    // could still move the rows between the reading and the capture, or the capture came before the
    // rows' names and the red layer were drawn.
    const auto settled_rows = [&]() {
      json last_rows;
      return until([&](const json& w) {
        const bool settled = w["layerRows"].size() == 4 && w["layerRows"] == last_rows;
        last_rows = w["layerRows"];
        return settled;
      });
    };
    // Where the first picture showed the red layer (plain values: the optional's copy across the loop
    // is more than the compiler's flow analysis follows).
    bool red_found = false;
    double red_x = 0, red_y = 0;
    const auto shot_image = [&](const char* name) {
      auto bytes = base::read_regular_file((dir.path / "files" / name).string(), uint64_t{64} << 20);
      return codecs::decode_image_bytes(bytes ? *bytes : std::vector<uint8_t>{});
    };
    for (int tries = 0; tries < 10; ++tries) {
      seen["rows"] = settled_rows();
      (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
      (void)s.inspect();
      const json shot = call(c, "ui.screenshot", {{"path", "before.png"}});
      if (shot["ok"] != true || s.inspect()["layerRows"] != seen["rows"]["layerRows"]) continue;
      const auto image = shot_image("before.png");
      const double scale = seen["rows"]["window"]["pixelsPerPoint"].get<double>();
      if (!image || !names_inked(*image, seen["rows"], scale)) continue;
      if (const auto red = red_point(*image, seen["rows"], scale)) {
        red_found = true;
        red_x = red->first;
        red_y = red->second;
        break;
      }
    }
    const json layer1 = layer_row_named(seen["rows"], "Layer 1");
    const json group = layer_row_named(seen["rows"], "G");
    if (!s.expect(layer1.is_object() && group.is_object(), "no rows for Layer 1 and G: " + seen["rows"]["layerRows"].dump() +
                                                            " " + seen["rows"]["document"].dump()))
      return false;

    // The eye.
    // A screenshot is written over the next frames: the clicks wait for it.
    for (int i = 0; i < 3; ++i) (void)s.inspect();
    const json& eye = layer1["eye"];
    (void)call(c, "ui.click", {{"x", mid(eye, 0, 2)}, {"y", mid(eye, 1, 3)}});
    seen["hidden"] = until([](const json& w) { return layer_row_named(w, "Layer 1")["visible"] == false; });
    // Taken again until the canvas shows the layer gone, as the first was until it showed it.
    for (int tries = 0; tries < 10; ++tries) {
      (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
      (void)s.inspect();
      if (call(c, "ui.screenshot", {{"path", "hidden.png"}})["ok"] != true) continue;
      const auto image = shot_image("hidden.png");
      const double scale = seen["rows"]["window"]["pixelsPerPoint"].get<double>();
      if (!red_found || (image && test::screenshot_brightness(*image, red_x, red_y, scale) > 200)) break;
    }

    // Ctrl-click on the thumbnail.
    for (int i = 0; i < 3; ++i) (void)s.inspect();
    const json& thumb = layer1["thumbnail"];
    (void)call(c, "ui.click", {{"x", mid(thumb, 0, 2)}, {"y", mid(thumb, 1, 3)}, {"modifiers", {{"ctrl", true}}}});
    seen["loaded"] = until([](const json& w) { return w["document"]["hasSelection"] == true; });

    // A drop on the middle of G's row.
    const json& from = layer1["rect"];
    const json g = group["rect"];
    const double x = from[0].get<double>() + 180;
    (void)call(c, "ui.press", {{"x", x}, {"y", mid(from, 1, 3)}});
    (void)call(c, "ui.move", {{"x", x}, {"y", mid(from, 1, 3) - 12}});
    (void)call(c, "ui.move", {{"x", x}, {"y", mid(g, 1, 3) + 6}});
    (void)call(c, "ui.move", {{"x", x}, {"y", mid(g, 1, 3)}});
    (void)call(c, "ui.release", {{"x", x}, {"y", mid(g, 1, 3)}});
    seen["moved"] = until([](const json& w) { return layer_row_named(w, "Layer 1")["depth"] == 1; });

    // A double-click on the Background, then one undo.
    const json bg = layer_row_named(seen["moved"], "Background")["rect"];
    if (s.expect(bg.is_array(), "no Background row")) {
      (void)call(c, "ui.click", {{"x", bg[0].get<double>() + 180}, {"y", mid(bg, 1, 3)}, {"count", 2}});
      seen["promoted"] = until([](const json& w) { return layer_row_named(w, "Layer 0").is_object(); });
      s.expect(execute(c, "edit.undo")["ok"] == true, "edit.undo");
      seen["undone"] = until([](const json& w) { return layer_row_named(w, "Background").is_object(); });
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  const json& rows = seen["rows"];
  ASSERT_EQ(row_names(rows), (std::vector<std::string>{"G", "T", "Layer 1", "Background"})) << rows["layerRows"];
  EXPECT_EQ(layer_row_named(rows, "T")["depth"], 1);
  // Every row's name is inked over its row.
  const double scale = rows["window"]["pixelsPerPoint"].get<double>();
  const codecs::DecodedImage before = test::read_screenshot(dir, "before.png");
  ASSERT_GT(before.width, 0u);
  EXPECT_TRUE(names_inked(before, rows, scale)) << rows["layerRows"];

  const json& hidden = seen["hidden"];
  ASSERT_EQ(layer_row_named(hidden, "Layer 1")["visible"], false) << hidden["layerRows"];
  EXPECT_EQ(hidden["document"]["layers"][1]["visible"], false) << hidden["document"];
  const codecs::DecodedImage after = test::read_screenshot(dir, "hidden.png");
  ASSERT_GT(after.width, 0u);
  const json eye = layer_row_named(rows, "Layer 1")["eye"];
  EXPECT_GT(brightest(before, eye, scale), brightest(after, eye, scale) + 20) << "the eye became the faint eye-off";
  // The canvas showed the red layer over the white Background; with the layer hidden, the point that was
  // red shows white.
  const std::optional<std::pair<double, double>> red = red_point(before, rows, scale);
  ASSERT_TRUE(red) << "no red canvas in the first screenshot";
  EXPECT_GT(test::screenshot_brightness(after, red->first, red->second, scale), 200);

  EXPECT_EQ(seen["loaded"]["document"]["hasSelection"], true) << seen["loaded"]["status"];
  EXPECT_EQ(seen["loaded"]["statusError"], false) << seen["loaded"]["status"];

  const json& moved = seen["moved"];
  EXPECT_EQ(layer_row_named(moved, "Layer 1")["depth"], 1)
      << moved["layerRows"] << moved["status"] << moved["perf"]["timings"]["lastCommand"];
  EXPECT_EQ(moved["document"]["layers"].size(), 2u) << moved["document"];

  EXPECT_TRUE(layer_row_named(seen["promoted"], "Layer 0").is_object()) << seen["promoted"]["layerRows"];
  EXPECT_TRUE(layer_row_named(seen["undone"], "Background").is_object()) << seen["undone"]["layerRows"];
  EXPECT_FALSE(layer_row_named(seen["undone"], "Layer 0").is_object());
}

}  // namespace
}  // namespace qv::app::window_layer_rows_test
