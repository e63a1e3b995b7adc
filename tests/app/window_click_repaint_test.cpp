// A dialog opened by a real click on an X server is drawn without any further input: after the click
// nothing reaches the window (no pointer move, no key, no control request) while the screen is read
// back from outside until the dialog shows. Skipped only where Xvfb, xdotool or import is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"
#include "support/xvfb_server.hpp"

namespace qv::app::window_click_repaint_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The X screen as a PNG file, read by the independent `import` tool (it asks the server, not the window).
bool grab(const fs::path& import, const std::string& display, const fs::path& file) {
  const std::string command = "DISPLAY=" + display + " '" + import.string() +
                              "' -window root 'png:" + file.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// How many of the screen's pixels inside `r` (points at one pixel each) differ between two pictures.
size_t changed_in(const codecs::DecodedImage& a, const codecs::DecodedImage& b, const json& r) {
  if (a.width != b.width || a.height != b.height || a.width == 0 || !r.is_array()) return 0;
  size_t n = 0;
  const auto clamp_to = [](double v, uint32_t limit) {
    return static_cast<uint32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  for (uint32_t y = clamp_to(r[1].get<double>(), a.height); y < clamp_to(r[3].get<double>(), a.height); ++y)
    for (uint32_t x = clamp_to(r[0].get<double>(), a.width); x < clamp_to(r[2].get<double>(), a.width); ++x) {
      const uint8_t* p = a.pixels.data() + y * a.row_bytes() + size_t{x} * a.pixel_bytes();
      const uint8_t* q = b.pixels.data() + y * b.row_bytes() + size_t{x} * b.pixel_bytes();
      n += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
    }
  return n;
}

codecs::DecodedImage read_png(const fs::path& file) {
  auto bytes = base::read_regular_file(file.string(), uint64_t{64} << 20);
  if (!bytes) return {};
  auto image = codecs::decode_image_bytes(*bytes);
  return image ? std::move(*image) : codecs::DecodedImage{};
}

TEST(WindowClickRepaint, ADialogOpenedByAClickIsDrawnWithoutFurtherInput) {
  const std::optional<fs::path> xvfb = test::find_program("Xvfb"), xdotool = test::find_program("xdotool"),
                                import = test::find_program("import");
  if (!xvfb || !xdotool || !import) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
  const test::XvfbServer server(*xvfb, 1280, 800);
  ASSERT_TRUE(server.display()) << server.error();
  const std::string display = *server.display();
  test::TempDir dir;
  std::vector<std::string> faults;
  json dialog_rect;
  size_t changed = 0;
  bool grabbed = false;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession w{c, {}};
        const json swatch = w.widget_rect("swatch.foreground");
        if (swatch.is_null() || !w.expect(w.inspect()["window"]["zoom"] == 1.0, "scale 1"))
          return (faults = w.faults), false;
        // The pointer goes over the swatch first and the window draws that hover; then the screen as
        // it is before the click.
        const std::string x =
            std::to_string(static_cast<int>((swatch[0].get<double>() + swatch[2].get<double>()) / 2));
        const std::string y =
            std::to_string(static_cast<int>((swatch[1].get<double>() + swatch[3].get<double>()) / 2));
        const std::string xdo = "DISPLAY=" + display + " '" + xdotool->string() + "' ";
        w.expect(std::system((xdo + "mousemove " + x + " " + y).c_str()) == 0, "mousemove");
        for (int i = 0; i < 3; ++i) (void)w.inspect();
        const fs::path before = dir.path / "before.png", after = dir.path / "after.png";
        grabbed = grab(*import, display, before);
        // A real click and then nothing: no request goes to the window until the dialog is on screen
        // or a minute has passed. Each grab is a program run, which paces the loop by itself.
        w.expect(std::system((xdo + "click 1").c_str()) == 0, "click");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const codecs::DecodedImage first = read_png(before);
        // Where the dialog opens: the middle of the window, where nothing else changes after a click
        // on the swatch.
        const json middle = json::array({440, 250, 840, 550});
        while (std::chrono::steady_clock::now() < deadline && grabbed) {
          grabbed = grab(*import, display, after);
          changed = changed_in(first, read_png(after), middle);
          if (changed > 20000) break;
        }
        // Only now does the port ask: the dialog is open and where it was drawn.
        const json j = w.inspect();
        if (w.expect(j["dialogs"].size() == 1, "no dialog: " + j["dialogs"].dump()))
          dialog_rect = j["widgets"]["dialog." + j["dialogs"][0]["id"].dump()];
        faults = w.faults;
        return false;
      },
      test::no_env(), {}, display);
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  ASSERT_TRUE(grabbed) << "import could not read the screen";
  EXPECT_GT(changed, 20000u) << "the dialog was not drawn before anything else reached the window; its rect "
                             << dialog_rect;
}

}  // namespace
}  // namespace qv::app::window_click_repaint_test
