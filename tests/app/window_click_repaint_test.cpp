// A dialog opened by a real click on an X server is drawn without any further input: after the click
// nothing reaches the window (no pointer move, no key, no control request) while the screen is read
// back from outside until it stands, and what it shows then over the dialog's rectangle is the dialog
// as it stands once the port has asked, not the shade it opens with or a frame that only measured it.
// Skipped only where Xvfb, xdotool or import is missing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

struct ClickOutcome {
  std::vector<std::string> faults;
  size_t changed = 0;  // pixels of the window's middle changed by the time the screen was last read
  bool grabbed = false;
  bool opened = false;  // the port saw the dialog open once the screen had been read
  json dialog;          // its rectangle then
  size_t unlike = 0;    // pixels of that rectangle that differ between the screen then and settled
  std::string error;
};

// Clicks the foreground swatch with a real press and release, then reads the screen from outside,
// sending the window nothing, until the window's middle changed by a dialog's worth of pixels and
// stands, or `bound` has passed; only then does the port ask whether the dialog opened, and the screen
// read after its frames is compared with the one before it over the dialog's rectangle. The press and release
// are sent while the loop is between frames, so they reach it in one batch, as a quick click's do: the
// toolkit holds the button down for that frame and lets it go in the next, so the click lands in a
// frame that no input woke.
// None where Xvfb, xdotool or import is not installed.
std::optional<ClickOutcome> click_and_watch(std::chrono::seconds bound) {
  const std::optional<fs::path> xvfb = test::find_program("Xvfb"),
                                xdotool_found = test::find_program("xdotool"),
                                import_found = test::find_program("import");
  if (!xvfb || !xdotool_found || !import_found) return std::nullopt;
  const fs::path xdotool = *xdotool_found, import = *import_found;
  const test::XvfbServer server(*xvfb, 1280, 800);
  ClickOutcome out;
  if (!server.display()) {
    out.error = "no X server: " + server.error();
    return out;
  }
  const std::string display = *server.display();
  test::TempDir dir;
  // The click's command, sent once by the loop after the first frame drawn once it is armed (1); 2 when sent.
  std::string click;
  std::atomic<int> armed = 0, click_status = -1;
  const auto between_frames = [&] {
    if (armed != 1) return;
    click_status = std::system(click.c_str());
    armed = 2;
  };
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession w{c, {}};
        const json swatch = w.widget_rect("swatch.foreground");
        const json window = w.inspect();
        if (swatch.is_null() ||
            !w.expect(window.is_object() && window.contains("window") && window["window"].is_object() &&
                          window["window"].value("zoom", 0.0) == 1.0,
                      "scale 1"))
          return (out.faults = w.faults), false;
        // The pointer goes over the swatch first and the window draws that hover; then the screen as
        // it is before the click.
        const std::string x =
            std::to_string(static_cast<int>((swatch[0].get<double>() + swatch[2].get<double>()) / 2));
        const std::string y =
            std::to_string(static_cast<int>((swatch[1].get<double>() + swatch[3].get<double>()) / 2));
        const std::string xdo = "DISPLAY=" + display + " '" + xdotool.string() + "' ";
        w.expect(std::system((xdo + "mousemove " + x + " " + y).c_str()) == 0, "mousemove");
        for (int i = 0; i < 3; ++i) (void)w.inspect();
        const fs::path before = dir.path / "before.png", after = dir.path / "after.png";
        out.grabbed = grab(import, display, before);
        // A real click and then nothing: no request goes to the window until the dialog is on screen
        // or the bound has passed. The click is sent from the loop's thread between two frames, so its
        // press and release wait for the loop together; the request that draws the frame before it is
        // the last one.
        click = xdo + "mousedown 1 mouseup 1";
        armed = 1;
        (void)w.inspect();
        while (armed != 2) std::this_thread::yield();
        w.expect(click_status == 0, "click");
        const auto deadline = std::chrono::steady_clock::now() + bound;
        const codecs::DecodedImage first = test::read_picture(before);
        // Where the dialog opens: the middle of the window, where nothing else changes after a click
        // on the swatch. The screen is read until the middle changed and two reads agree there.
        const json middle = json::array({440, 250, 840, 550});
        codecs::DecodedImage shown, last;
        while (std::chrono::steady_clock::now() < deadline && out.grabbed) {
          out.grabbed = grab(import, display, after);
          shown = test::read_picture(after);
          out.changed = changed_in(first, shown, middle);
          if (out.changed > 20000 && last.width != 0 && changed_in(last, shown, middle) == 0) break;
          last = std::move(shown);
          shown = {};
        }
        if (shown.width == 0) shown = std::move(last);
        // Only now does the port ask: the dialog is open, and its frames since show it settled. What
        // the screen showed before the request must already be that dialog, not only the shade over
        // the window it opens with, or a frame measuring it.
        const json j = w.inspect();
        const bool answered = j.is_object() && j.contains("dialogs") && j["dialogs"].is_array() &&
                              j.contains("widgets") && j["widgets"].is_object();
        if (!w.expect(answered, "ui.inspect gave no answer: " + j.dump()))
          return (out.faults = w.faults), false;
        out.opened =
            j["dialogs"].size() == 1 && j["dialogs"][0].is_object() && j["dialogs"][0].contains("id");
        const std::string dialog_id = out.opened ? "dialog." + j["dialogs"][0]["id"].dump() : "";
        if (out.opened && j["widgets"].contains(dialog_id)) out.dialog = j["widgets"][dialog_id];
        const fs::path settled_file = dir.path / "settled.png";
        codecs::DecodedImage settled, settled_before;
        for (int i = 0; i < 20 && out.grabbed; ++i) {
          out.grabbed = grab(import, display, settled_file);
          settled = test::read_picture(settled_file);
          if (settled_before.width != 0 && changed_in(settled_before, settled, out.dialog) == 0) break;
          settled_before = std::move(settled);
          settled = {};
        }
        if (settled.width == 0) settled = std::move(settled_before);
        out.unlike = changed_in(shown, settled, out.dialog);
        out.faults = w.faults;
        return false;
      },
      test::no_env(), [&](WindowAppOptions& o) { o.between_frames = between_frames; }, display);
  if (r.status != 0)
    out.error = r.error.empty() ? "the window stopped with status " + std::to_string(r.status) : r.error;
  return out;
}

size_t area_of(const json& r) {
  if (!r.is_array() || r.size() != 4) return 0;
  return static_cast<size_t>(std::max(r[2].get<double>() - r[0].get<double>(), 0.0) *
                             std::max(r[3].get<double>() - r[1].get<double>(), 0.0));
}

// What the test requires of a run before it judges the screen.
void expect_a_clean_run(const ClickOutcome& o) {
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.faults, std::vector<std::string>{});
  EXPECT_TRUE(o.grabbed) << "import could not read the screen";
  EXPECT_TRUE(o.opened) << "the click opened no dialog";
  EXPECT_GT(area_of(o.dialog), 20000u) << o.dialog;
}

TEST(WindowClickRepaint, ADialogOpenedByAClickIsDrawnWithoutFurtherInput) {
  const std::optional<ClickOutcome> o = click_and_watch(std::chrono::seconds(60));
  if (!o) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
  expect_a_clean_run(*o);
  EXPECT_GT(o->changed, 20000u) << "nothing was drawn before anything else reached the window";
  // The screen before the port asked already showed the dialog as it stands.
  EXPECT_LT(o->unlike, area_of(o->dialog) / 50)
      << "the dialog was not drawn before anything else reached the window; "
      << "its rect " << o->dialog;
}

}  // namespace
}  // namespace qv::app::window_click_repaint_test
