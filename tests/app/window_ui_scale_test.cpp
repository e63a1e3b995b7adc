// The interface's scale on a real X server: the window on an Xvfb screen of 3840 x 2160 with "uiScale"
// at "auto" draws every point as two pixels, and on a 1920 x 1080 screen as one, read back through
// the control port's inspection and a screenshot's size. Skipped only where Xvfb is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/control_window.hpp"
#include "support/xvfb_server.hpp"

namespace qv::app::window_ui_scale_test {
namespace {

using test::find_program;
using test::XvfbServer;

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

struct Case {
  const char* name;
  int width, height;
  double zoom;  // pixels per point at "auto"
};

TEST(WindowUiScale, AutoFollowsTheXScreenSize) {
  const std::optional<fs::path> xvfb = find_program("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  for (const Case& k : {Case{"3840 x 2160", 3840, 2160, 2.0}, Case{"1920 x 1080", 1920, 1080, 1.0}}) {
    SCOPED_TRACE(k.name);
    const XvfbServer server(*xvfb, k.width, k.height);
    ASSERT_TRUE(server.display()) << server.error();
    test::TempDir dir;
    fs::create_directories(dir.path / "config");
    std::ofstream(dir.path / "config" / "preferences.json") << R"({"interface": {"uiScale": "auto"}})";
    std::map<std::string, json> a;  // checked on the test's thread once the window has closed
    const WindowAppResult r = test::run_controlled_window(
        dir,
        [&](test::ControlClient& c) {
          test::WindowSession s{c, {}};
          // The zoom applies from the frame after the one that saw the screen's size.
          a["auto"] = s.inspect_until([&](const json& j) { return j["window"]["zoom"] == k.zoom; });
          a["autoShot"] = call(c, "ui.screenshot");
          // At "100" the same screen draws a point as one pixel: the doubling came from the preference.
          a["set100"] = test::execute_command(c, "prefs.set", {{"path", "interface.uiScale"}, {"value", "100"}});
          a["100"] = s.inspect_until([](const json& j) { return j["window"]["zoom"] == 1.0; });
          a["100Shot"] = call(c, "ui.screenshot");
          return false;
        },
        test::no_env(), {}, server.display());
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(a.contains("100Shot")) << "the client never got through";
    for (const char* at : {"auto", "100"}) {
      SCOPED_TRACE(at);
      const json& w = a[at]["window"];
      const double want = std::string_view(at) == "auto" ? k.zoom : 1.0;
      EXPECT_EQ(w["zoom"], want) << w.dump();
      // On an X screen the window's own pixels are the display's: every pixel per point is the zoom's.
      EXPECT_EQ(w["pixelsPerPoint"], want) << w.dump();
      // The picture is the window's pixels, its size in points times the pixels per point.
      const json& shot = a[std::string(at) + "Shot"];
      ASSERT_EQ(shot["ok"], true) << shot.dump();
      EXPECT_NEAR(shot["result"]["width"].get<double>(), w["width"].get<double>() * want, 1.0) << w.dump();
      EXPECT_NEAR(shot["result"]["height"].get<double>(), w["height"].get<double>() * want, 1.0) << w.dump();
    }
    EXPECT_EQ(a["set100"]["ok"], true) << a["set100"].dump();
  }
}

}  // namespace
}  // namespace qv::app::window_ui_scale_test
