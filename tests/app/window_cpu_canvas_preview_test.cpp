// An adjustment dialog's Preview on the CPU canvas (the window started on the software renderer, as
// after a GPU fault), which previews documents up to 5 megapixels: for a small document Levels' black
// point dragged past the layer's grey shows black before OK, as OK leaves it; for a larger one the box
// is unavailable (its tooltip says why), and a click leaves it as it was. Before, the larger
// document's box stayed ticked and clickable over a canvas that went on showing the grey. A filter
// dialog's preview the CPU canvas draws for no document: Gaussian Blur's box is unavailable too.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_cpu_canvas_preview_test {
namespace {

using nlohmann::json;
using test::call;

struct Seen {
  std::string faults;
  json gpu, clicked_preview;
  std::optional<std::array<uint8_t, 3>> before, preview, applied;
};


Seen levels_on_cpu_canvas(uint32_t width, uint32_t height) {
  test::TempDir dir;
  Seen seen;
  const auto walk = [&](test::ControlClient& c, test::WindowSession& s) {
    const auto run = [&](const std::string& what, const json& reply) {
      return s.expect(reply["ok"] == true, what + ": " + reply.dump());
    };
    if (!run("new", test::execute_command(c, "file.new", {{"width", width}, {"height", height}}))) return;
    (void)run("layer", test::execute_command(c, "layer.new.layer", {{"name", "Grey"}}));
    (void)run("fill", test::execute_command(c, "edit.fill", {{"color", "#808080"}}));
    seen.gpu = s.inspect()["perf"]["timings"]["gpu"];
    const std::optional<test::WindowSession::CanvasPoints> page = s.canvas_points();
    if (!page) return;
    const std::array<double, 2> probe = page->at(width / 4.0, height / 2.0);  // left of the dialog
    const double scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    const auto canvas_pixel = [&](const std::string& name) {
      (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
      (void)test::settled(c);
      (void)run("screenshot", call(c, "ui.screenshot", {{"path", name}}));
      const auto pixel = test::screenshot_pixel(dir.path / "files" / name, probe[0], probe[1], scale);
      s.expect(pixel.has_value(), name + " has no pixel at " + json(probe).dump());
      return pixel;
    };
    seen.before = canvas_pixel("before.png");
    if (!run("levels", call(c, "ui.menu.invoke", {{"command", "image.adjustments.levels"}}))) return;
    const json dialog = s.open_dialog();
    if (dialog.is_null()) return;
    std::string strip;
    const json widgets = s.inspect()["widgets"];
    for (const auto& [name, rect] : widgets.items())
      if (name.ends_with("-input-strip")) strip = name;
    const json r = s.widget_rect(strip);
    if (r.is_null()) return;
    // The black point from 0 to 150 of the track (6 points in from either end of the strip).
    const double x0 = r[0].get<double>() + 6, x1 = r[2].get<double>() - 6;
    const double y = (r[1].get<double>() + r[3].get<double>()) / 2;
    const double to = x0 + (x1 - x0) * 150 / 255;
    (void)call(c, "ui.press", {{"x", x0}, {"y", y}});
    (void)call(c, "ui.move", {{"x", (x0 + to) / 2}, {"y", y}});
    (void)call(c, "ui.move", {{"x", to}, {"y", y}});
    (void)call(c, "ui.release", {{"x", to}, {"y", y}});
    const auto black_point = [](const json& j) {
      return j["dialogs"].empty() ? 0.0 : j["dialogs"][0]["fields"]["inBlack"].get<double>();
    };
    s.expect(black_point(s.inspect_until([&](const json& j) { return black_point(j) > 100; })) > 100,
             "the black point stayed");
    seen.preview = canvas_pixel("preview.png");
    // A click on the box.
    if (s.widget_rect("qv-adjust-preview").is_null()) return;
    (void)s.click_widget("qv-adjust-preview");
    const json clicked = s.inspect();
    seen.clicked_preview = clicked["dialogs"].empty() ? json() : clicked["dialogs"][0]["fields"]["__preview"];
    (void)s.click_widget("dialog." + dialog["id"].dump() + ".ok");
    (void)s.inspect_until([](const json& j) { return j["dialogs"].empty() && j["document"]["history"].back() == "Levels"; },
                          std::chrono::seconds(30));
    seen.applied = canvas_pixel("applied.png");
  };
  std::vector<std::string> faults;
  const WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        walk(c, s);
        faults = s.faults;
        return false;
      },
      test::no_env(), [](WindowAppOptions& o) { o.safe_gpu = true; });
  if (r.status != 0) faults.push_back(r.error);
  for (const std::string& f : faults) seen.faults += f + "\n";
  return seen;
}

// Gaussian Blur's Preview box on the CPU canvas, clicked: what "__preview" holds after the click.
json blur_box_clicked() {
  test::TempDir dir;
  json clicked;
  std::vector<std::string> faults;
  const WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        (void)test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}});
        if (s.expect(call(c, "ui.menu.invoke", {{"command", "filter.blur.gaussianBlur"}})["ok"] == true, "blur") &&
            !s.open_dialog().is_null() && s.click_widget("qv-filter-preview")) {
          const json j = s.inspect();
          clicked = j["dialogs"].empty() ? json() : j["dialogs"][0]["fields"]["__preview"];
        }
        faults = s.faults;
        return false;
      },
      test::no_env(), [](WindowAppOptions& o) { o.safe_gpu = true; });
  EXPECT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(faults, std::vector<std::string>{});
  return clicked;
}

TEST(WindowCpuCanvasPreview, PreviewShowsWhatOkMakesOrIsUnavailable) {
  for (const auto& [width, height, previews] : {std::tuple{800u, 600u, true}, std::tuple{2600u, 2000u, false}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Seen seen = levels_on_cpu_canvas(width, height);
    ASSERT_EQ(seen.faults, "");
    EXPECT_EQ(seen.gpu, false) << "the window draws its canvas on the CPU";
    ASSERT_TRUE(seen.before && seen.preview && seen.applied);
    EXPECT_GE((*seen.before)[0], 100) << "grey before the dialog";
    // A click turns an available preview off (OK then applies all the same); an unavailable box keeps.
    EXPECT_EQ(seen.clicked_preview, !previews);
    EXPECT_LE((*seen.applied)[0], 10) << "black after OK";
    if (previews) {
      EXPECT_EQ(*seen.preview, *seen.applied) << "the preview shows what OK makes";
    }
  }
}

TEST(WindowCpuCanvasPreview, AFilterDialogsPreviewIsUnavailable) {
  EXPECT_EQ(blur_box_clicked(), true) << "the CPU canvas draws no filter preview: a click leaves the box";
}

}  // namespace
}  // namespace qv::app::window_cpu_canvas_preview_test
