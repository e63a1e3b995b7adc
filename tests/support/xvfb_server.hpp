// An Xvfb server for the window tests that need a real X server (real keys through xdotool, the
// screen's size), and the lookup of the programs they run.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test {

// The first `name` on PATH that can be run, or nothing.
inline std::optional<std::filesystem::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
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
  // Servers started at the same moment by parallel tests can pick the same free display number, and
  // the one that loses the race stops before it gives a number: such a start is tried again at once,
  // when the winner's lock makes the next start pick another number. The wait for the number is
  // bounded only against a server that hangs, far past what a loaded machine needs.
  // `repeat_delay_ms`: how long a key is held before the server repeats it (see `start`).
  XvfbServer(const std::filesystem::path& program, int width, int height, int repeat_delay_ms = 60000) {
    for (int attempt = 0; attempt < 5 && !display_; ++attempt)
      if (!start(program, width, height, repeat_delay_ms)) break;
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Asked to stop, the server removes its lock and socket: its exit is waited for on a process
    // handle, and a server still there after five seconds (hung, not slow) is killed.
    if (const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)); handle >= 0) {
      pollfd p{handle, POLLIN, 0};
      (void)::poll(&p, 1, 5000);
      ::close(handle);
    }
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::optional<std::string>& display() const { return display_; }
  const std::string& error() const { return error_; }

 private:
  // One start; false when trying again cannot help (no pipe, no fork, or a server that hung).
  bool start(const std::filesystem::path& program, int width, int height, int repeat_delay_ms) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return false;
    }
    // Everything the child needs is made before the fork: after it, only calls safe in a child of a
    // threaded process run.
    const std::string displayfd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // A key held over a few drawn frames lasts past the usual repeat delay on a loaded machine, and a
    // repeat of the "o" of Ctrl+O after Ctrl went up types an "o": the tests' keys repeat only after a
    // minute, unless a test holds keys to be repeated.
    const std::string repeat_delay = std::to_string(repeat_delay_ms);
    std::vector<std::string> args{program.string(), "-displayfd", displayfd, "-screen",  "0",
                                  screen,           "-nolisten",  "tcp",     "-ardelay", repeat_delay};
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
      return false;
    }
    // The server writes its display number and a newline once it accepts connections; an end of file
    // first means it stopped.
    std::string number;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char ch = 0;
      if (::read(fds[0], &ch, 1) != 1) {
        ended = true;
        break;
      }
      if (ch == '\n') break;
      number.push_back(ch);
    }
    ::close(fds[0]);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
      display_ = ":" + number;
      error_.clear();
      return true;
    }
    error_ = "Xvfb gave no display number (" + number + ")";
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return ended;
  }

  pid_t pid_ = -1;
  std::optional<std::string> display_;
  std::string error_;
};

// Real key presses on `display`, sent to the window under the pointer (no window manager runs there).
// `run` moves the pointer to (200, 300) first, so a click sent through it lands there, away from where the
// pointer was: a click on what the pointer rests on goes through `run_in_place`.
struct XKeys {
  std::filesystem::path xdotool;
  std::string display;
  bool run(const std::string& args) const { return run_in_place("mousemove 200 300 " + args); }
  // The same with the pointer left where it is, so that the first event the window gets is the first of
  // `args` (a press that wakes a resting window).
  bool run_in_place(const std::string& args) const {
    const std::string command = "DISPLAY=" + display + " '" + xdotool.string() + "' " + args;
    return std::system(command.c_str()) == 0;
  }
};

}  // namespace qv::test
