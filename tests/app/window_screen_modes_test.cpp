// The window in each screen mode on an X server with no window manager, where a full-screen request
// changes nothing on the screen: the interface lays out for the size the X window really has, and what
// the screen shows of the window is the frame's top, menu bar and tools strip included. The X server's
// view comes from independent tools (xdotool for the geometry, import for the pixels).
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/image/codec.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"
#include "support/xvfb_server.hpp"

namespace qv::app::window_screen_modes_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

// What a command printed, or nothing when it failed.
std::optional<std::string> output_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 512> chunk{};
  while (const size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
  return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

// The X window's place and size as the server holds them ("X", "Y", "WIDTH", "HEIGHT").
std::map<std::string, int> x_geometry(const fs::path& xdotool, const std::string& display,
                                      const std::string& id) {
  std::map<std::string, int> g;
  const auto out =
      output_of("DISPLAY=" + display + " '" + xdotool.string() + "' getwindowgeometry --shell " + id);
  if (!out) return g;
  size_t at = 0;
  while (at < out->size()) {
    const size_t end = std::min(out->find('\n', at), out->size());
    const std::string line = out->substr(at, end - at);
    if (const size_t eq = line.find('=');
        eq != std::string::npos && line.substr(0, eq) != "WINDOW" && line.substr(0, eq) != "SCREEN")
      g[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
    at = end + 1;
  }
  return g;
}

// How many pixels of the window's top `rows` differ between the frame it drew (`frame`, the window's
// own size) and the X screen (`screen`, with the window at `x`, `y`); every pixel when the frame is not
// the window's size or the window is not on the screen whole.
size_t top_rows_unlike(const codecs::DecodedImage& frame, const codecs::DecodedImage& screen, int x, int y,
                       int w, int h, uint32_t rows) {
  const size_t all = size_t{rows} * static_cast<size_t>(std::max(w, 0));
  if (frame.width != static_cast<uint32_t>(w) || frame.height != static_cast<uint32_t>(h) || x < 0 || y < 0 ||
      static_cast<uint32_t>(x + w) > screen.width || static_cast<uint32_t>(y + h) > screen.height ||
      rows > frame.height)
    return all;
  size_t n = 0;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < frame.width; ++c) {
      const uint8_t* p = frame.pixels.data() + r * frame.row_bytes() + size_t{c} * frame.pixel_bytes();
      const uint8_t* q = screen.pixels.data() + (r + static_cast<uint32_t>(y)) * screen.row_bytes() +
                         size_t{c + static_cast<uint32_t>(x)} * screen.pixel_bytes();
      n += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
    }
  return n;
}

struct Seen {
  std::string mode;
  json window;                   // ui.inspect's window
  std::map<std::string, int> x;  // the X server's geometry of it
  json menu_bar;                 // the menu bar's titles
  double strip_top = -1;         // the top of the strip's first slot, -1 without one
  size_t unlike = 0;             // pixels of the top rows that differ between the frame and the screen
};

TEST(WindowScreenModes, EachModeLaysOutForTheXWindowsRealSizeWithNoWindowManager) {
  const std::optional<fs::path> xvfb = test::find_program("Xvfb"), xdotool = test::find_program("xdotool"),
                                import = test::find_program("import");
  if (!xvfb || !xdotool || !import) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
  // A screen larger than the window, so that the display's size and the window's differ.
  const test::XvfbServer server(*xvfb, 1600, 1000);
  ASSERT_TRUE(server.display()) << server.error();
  const std::string display = *server.display();
  test::TempDir dir;
  std::vector<Seen> seen;
  std::vector<std::string> faults;
  const WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        (void)call(c, "ui.resize", {{"width", 1280}, {"height", 800}});
        (void)s.inspect_until([](const json& j) { return j["window"]["width"] == 1280; },
                              std::chrono::seconds(20));
        // The window is this process's: the one X window that names its process.
        const auto ids = output_of("DISPLAY=" + display + " '" + xdotool->string() + "' search --pid " +
                                   std::to_string(::getpid()));
        const std::string id = ids ? ids->substr(0, ids->find('\n')) : "";
        if (!s.expect(!id.empty(), "no X window of this process")) return (faults = s.faults), false;
        (void)test::execute_command(c, "file.new", {{"width", 640}, {"height", 480}});
        // Standard last again: a window that came back from full screen lays out for its size too.
        for (const char* mode : {"fullScreenWithMenuBar", "fullScreen", "standard"}) {
          (void)call(c, "ui.menu.invoke", {{"command", std::string("view.screenMode.") + mode}});
          Seen one{mode, {}, {}, {}, -1, 0};
          json j = s.inspect_until([&](const json& i) { return i["screenMode"] == mode; },
                                   std::chrono::seconds(20));
          // The frame and the screen agree once the window stands still: a few tries, each after frames.
          for (int attempt = 0; attempt < 10; ++attempt) {
            j = s.inspect_until_frames([](const json&) { return false; }, 3);
            (void)call(c, "ui.screenshot", {{"path", "frame.png"}});
            (void)s.inspect_until_frames([](const json&) { return false; }, 2);
            const fs::path screen_file = dir.path / "screen.png";
            const bool grabbed = std::system(("DISPLAY=" + display + " '" + import->string() +
                                              "' -window root 'png:" + screen_file.string() + "' 2>/dev/null")
                                                 .c_str()) == 0;
            if (!s.expect(grabbed, "import could not read the screen")) break;
            one.x = x_geometry(*xdotool, display, id);
            one.unlike = top_rows_unlike(test::read_picture(dir.path / "files" / "frame.png"),
                                         test::read_picture(screen_file), one.x["X"], one.x["Y"],
                                         one.x["WIDTH"], one.x["HEIGHT"], 60);
            if (one.unlike == 0) break;
          }
          one.window = j["window"];
          one.menu_bar = j["menuBar"];
          for (const auto& [wid, rect] : j["widgets"].items())
            if (wid.starts_with("qv-tool-slot.") &&
                (one.strip_top < 0 || rect[1].get<double>() < one.strip_top))
              one.strip_top = rect[1].get<double>();
          seen.push_back(std::move(one));
        }
        faults = std::move(s.faults);
        return false;
      },
      test::no_env(), {}, display);
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << json(faults).dump();
  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& one : seen) {
    SCOPED_TRACE(one.mode);
    // No window manager: the X window keeps the size it had.
    EXPECT_EQ(one.x.at("WIDTH"), 1280);
    EXPECT_EQ(one.x.at("HEIGHT"), 800);
    EXPECT_EQ(one.window["width"], one.x.at("WIDTH")) << one.window.dump();
    EXPECT_EQ(one.window["height"], one.x.at("HEIGHT")) << one.window.dump();
    // The screen shows the frame's top rows as the frame drew them: the menu bar and the strip's top.
    EXPECT_EQ(one.unlike, 0u);
    // Full screen shows the canvas alone: no bars to find.
    if (one.mode == "fullScreen") continue;
    ASSERT_FALSE(one.menu_bar.empty());
    EXPECT_EQ(one.menu_bar[0]["label"], "File");
    EXPECT_GE(one.menu_bar[0]["rect"][1].get<double>(), 0.0);
    EXPECT_GE(one.strip_top, 0.0);
    EXPECT_LT(one.strip_top, 60.0 + 40.0) << "the strip starts below the menu and options bars";
  }
}

}  // namespace
}  // namespace qv::app::window_screen_modes_test
