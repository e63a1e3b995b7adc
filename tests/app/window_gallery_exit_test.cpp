// The Filter Gallery left by its own OK and Cancel buttons, clicked with the real pointer on a slow
// window once its preview and thumbnails are shown: the canvas stays on the GPU. Before, the buttons
// ended the session while the frame's draw lists still named its textures, the draw bound the deleted
// names, and the driver's error put the canvas on the CPU renderer for the rest of the session (with a
// notice, and a large document's adjustment previews gone from the canvas).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_gallery_exit_test {
namespace {

using nlohmann::json;
using test::call;

struct Exit {
  std::string button;
  json gallery, gpu, lost, notices;
};

TEST(WindowGalleryExit, TheGalleryButtonsLeaveTheCanvasOnTheGpu) {
  std::vector<Exit> exits;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}})["ok"] == true, "new"))
          return;
        (void)test::execute_command(c, "edit.fill", {{"color", "#808080"}});
        if (!s.expect(s.inspect()["perf"]["timings"]["gpu"] == true, "the window has no GPU canvas to keep")) return;
        for (const char* button : {"qv-gallery-cancel", "qv-gallery-ok"}) {
          if (!s.expect(call(c, "ui.menu.invoke", {{"command", "filter.filterGallery"}})["ok"] == true, "gallery"))
            return;
          // Shown: the preview rendered, and a few frames more for the thumbnails.
          (void)s.inspect_until([](const json& j) {
            return j["distort"]["gallery"].is_object() && j["distort"]["gallery"]["previewMs"].get<double>() > 0;
          }, std::chrono::seconds(30));
          for (int frames = 0; frames < 8; ++frames) (void)s.inspect();
          const json r = s.widget_rect(button);
          if (r.is_null()) return;
          const int cx = static_cast<int>((r[0].get<double>() + r[2].get<double>()) / 2);
          const int cy = static_cast<int>((r[1].get<double>() + r[3].get<double>()) / 2);
          if (!s.expect(x.run("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1"), "xdotool"))
            return;
          const json j = s.inspect_until([](const json& i) { return i["distort"]["gallery"].is_null(); },
                                         std::chrono::seconds(30));
          for (int frames = 0; frames < 4; ++frames) (void)s.inspect();
          const json after = s.inspect();
          exits.push_back({button, j["distort"]["gallery"], after["perf"]["timings"]["gpu"],
                           after["perf"]["timings"]["gpuInfo"]["lost"], after["notices"]});
        }
      },
      std::chrono::milliseconds(150));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(exits.size(), 2u);
  for (const Exit& e : exits) {
    SCOPED_TRACE(e.button);
    EXPECT_TRUE(e.gallery.is_null()) << "the gallery is still open: " << e.gallery;
    EXPECT_EQ(e.gpu, true) << e.lost;
    EXPECT_TRUE(e.lost.is_null()) << e.lost;
    EXPECT_EQ(e.notices, json::array()) << e.notices;
  }
}

}  // namespace
}  // namespace qv::app::window_gallery_exit_test
