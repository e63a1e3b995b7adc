#include "app/clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/services.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/image/convert.hpp"

extern char** environ;

namespace qv::app {

struct ClipboardBorrow {
  explicit ClipboardBorrow(ClipboardCell& c) : cell(c), ok(!c.borrowed_) {
    if (ok) cell.borrowed_ = true;
  }
  ~ClipboardBorrow() {
    if (ok) cell.borrowed_ = false;
  }
  ClipboardCell& cell;
  bool ok;
};

namespace {

constexpr const char* kNotSupported = "The selected clipboard is not supported with the current system configuration.";
// A clipboard image larger than this is not taken.
constexpr size_t kMaxClipboardBytes = size_t{512} << 20;

std::optional<std::string> find_program(const EnvLookup& env, const char* name) {
  const std::string path = env("PATH").value_or("/usr/bin:/bin");
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

struct Tool {
  std::vector<std::string> copy, paste;
};

// Wayland first when the session has it, then X.
std::optional<Tool> clipboard_tool(const EnvLookup& env) {
  auto set = [](std::optional<std::string> v) { return v && !v->empty(); };
  if (set(env("WAYLAND_DISPLAY"))) {
    auto copy = find_program(env, "wl-copy"), paste = find_program(env, "wl-paste");
    if (copy && paste) return Tool{{*copy, "--type", "image/png"}, {*paste, "--no-newline", "--type", "image/png"}};
  }
  if (set(env("DISPLAY"))) {
    if (auto xclip = find_program(env, "xclip"))
      return Tool{{*xclip, "-selection", "clipboard", "-t", "image/png", "-i"},
                  {*xclip, "-selection", "clipboard", "-t", "image/png", "-o"}};
  }
  return std::nullopt;
}

// Runs the program by its argument vector (never a shell) with `input` on its standard input, and
// collects its standard output up to the cap. The exit status, or -1 when it could not run.
int run_piped(const std::vector<std::string>& argv, std::span<const uint8_t> input, std::vector<uint8_t>* output) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]);
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]), ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]), ::close(out[0]);
    return -1;
  }
  // A program that stops reading must not stop us: writes fail instead of raising SIGPIPE.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  size_t sent = 0;
  while (sent < input.size()) {
    const ssize_t n = ::write(in[1], input.data() + sent, input.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::close(in[1]);
  struct timespec zero {};
  while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output && output->size() + static_cast<size_t>(n) <= kMaxClipboardBytes)
      output->insert(output->end(), buf, buf + n);
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::optional<std::string> ClipboardCell::set_image(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  ClipboardBorrow borrow(*this);
  if (!borrow.ok) return std::string("clipboard is busy");
  auto tool = clipboard_tool(env_);
  if (!tool) return std::string(kNotSupported);
  auto png = encode_png(width, height, std::vector<uint8_t>(rgba.begin(), rgba.end()));
  if (!png)
    return "The image or the text that was about the be transferred to/from the clipboard could not be converted "
           "to the appropriate format.";
  const int status = run_piped(tool->copy, *png, nullptr);
  if (status != 0) return "Unknown error while interacting with the clipboard: " + tool->copy[0] +
                          (status < 0 ? " could not run" : " failed with status " + std::to_string(status));
  return std::nullopt;
}

std::optional<ClipboardImage> ClipboardCell::get_image() {
  ClipboardBorrow borrow(*this);
  if (!borrow.ok) return std::nullopt;
  auto tool = clipboard_tool(env_);
  if (!tool) return std::nullopt;
  std::vector<uint8_t> bytes;
  if (run_piped(tool->paste, {}, &bytes) != 0 || bytes.empty()) return std::nullopt;
  auto image = codecs::decode_image_bytes(bytes);
  if (!image) return std::nullopt;
  codecs::DecodedImage rgba = codecs::convert_image(*image, codecs::ImageColorType::Rgba, codecs::ImageSampleType::U8);
  return ClipboardImage{rgba.width, rgba.height, std::move(rgba.pixels)};
}

}  // namespace qv::app
