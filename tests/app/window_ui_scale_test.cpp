// The interface's scale on a real X server: the window on an Xvfb screen of 3840 x 2160 with "uiScale"
// at "auto" draws every point as two pixels, and on a 1920 x 1080 screen as one, read back through
// the control port's inspection and a screenshot's size. Skipped only where Xvfb is not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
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

namespace qv::app::window_ui_scale_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

// The first `name` on PATH that can be run, or nothing.
std::optional<fs::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
  }
  return std::nullopt;
}

// An Xvfb server of one screen, on the display number it picked itself (so that parallel runs never
// collide), ended when this goes out of scope however the test ends, and by the kernel should the
// test program itself die first.
class XvfbServer {
 public:
  // `error` says why there is no display when `display()` is empty.
  XvfbServer(const fs::path& program, int width, int height) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    // Everything the child needs is made before the fork: after it, only calls safe in a child of a
    // threaded process run.
    const std::string displayfd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args{program.string(), "-displayfd", displayfd, "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::fcntl(fds[1], F_SETFD, 0);  // the display number's pipe stays open across exec
      ::close(fds[0]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      error_ = "fork failed";
      return;
    }
    // The server writes its display number and a newline once it accepts connections; an end of file
    // first means it stopped.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char ch = 0;
      if (::read(fds[0], &ch, 1) != 1 || ch == '\n') break;
      number.push_back(ch);
    }
    ::close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
      error_ = "Xvfb gave no display number (" + number + ")";
    else
      display_ = ":" + number;
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Asked to stop, the server removes its lock and socket; one that does not within five seconds is
    // killed.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::optional<std::string>& display() const { return display_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::optional<std::string> display_;
  std::string error_;
};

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
