#include "app/clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>

#include "app/services.hpp"
#include "base/memory.hpp"
#include "base/messages.hpp"
#include "base/os.hpp"
#include "base/thread.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/image/convert.hpp"

namespace qv::app {

struct ClipboardBorrow {
  explicit ClipboardBorrow(ClipboardCell& c) : cell(c), ok(!c.borrowed_.exchange(true)) {}
  ~ClipboardBorrow() {
    if (ok) cell.borrowed_ = false;
  }
  ClipboardCell& cell;
  bool ok;
};

namespace {

constexpr const char* kNotSupported =
    "The selected clipboard is not supported with the current system configuration.";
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
    if (copy && paste)
      return Tool{{*copy, "--type", "image/png"}, {*paste, "--no-newline", "--type", "image/png"}};
  }
  if (set(env("DISPLAY"))) {
    if (auto xclip = find_program(env, "xclip"))
      return Tool{{*xclip, "-selection", "clipboard", "-t", "image/png", "-i"},
                  {*xclip, "-selection", "clipboard", "-t", "image/png", "-o"}};
  }
  return std::nullopt;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Ends a tool of ours that is of no more use and reaps it.
void stop_child(int pid) {
  ::kill(pid, SIGKILL);
  (void)base::wait_child_for(pid, std::numeric_limits<int32_t>::max());
}

std::string tool_failure(const std::string& tool, const std::string& why) {
  return base::compose(base::msg::kClipboardToolFailed, {{"tool", tool}, {"reason", why}});
}

}  // namespace

ClipboardCell::~ClipboardCell() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queued_.reset();
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  // Tools still serving the clipboard keep it for the desktop after the window is gone.
  for (int pid : serving_) (void)base::wait_child_for(pid, 0);
}

void ClipboardCell::work() {
  base::name_this_thread("clipboard");
  // A tool that stops reading must not end the program: its pipe's writes fail instead of raising
  // SIGPIPE, which stays blocked on this thread (the tools start with it at its default).
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || queued_; });
    if (stopping_) return;
    Copy copy = std::move(*queued_);
    queued_.reset();
    busy_ = true;
    lock.unlock();
    std::erase_if(serving_, [](int pid) { return base::wait_child_for(pid, 0).has_value(); });
    std::optional<std::string> failed = hand_over(std::move(copy));
    const timespec zero{};
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
    lock.lock();
    busy_ = false;
    if (failed) failure_ = std::move(failed);
    changed_.notify_all();
  }
}

// Writes the image to the tool and closes our end, never reading from it: a tool that stays to serve
// the clipboard keeps its descriptors open until another program takes the clipboard.
std::optional<std::string> ClipboardCell::hand_over(Copy copy) {
  auto png = encode_png(copy.width, copy.height, std::move(copy.rgba));
  if (!png)
    return "The image or the text that was about the be transferred to/from the clipboard could not be "
           "converted "
           "to the appropriate format.";
  auto child = base::spawn_piped(copy.argv, true, false);
  if (!child)
    return tool_failure(copy.argv[0],
                        base::compose(base::msg::kCouldNotRun, {{"error", child.error().text}}));
  const int fd = child->input.get();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  size_t sent = 0;
  int64_t last_progress = now_ms();
  bool stalled = false;
  while (sent < png->size()) {
    const int64_t left = limits_.stall_ms - (now_ms() - last_progress);
    if (left <= 0) {
      stalled = true;
      break;
    }
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::write(fd, png->data() + sent, png->size() - sent);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // the tool closed its end: its exit status tells whether it took enough
    sent += static_cast<size_t>(n);
    last_progress = now_ms();
  }
  child->input = base::UniqueFd();
  if (stalled) {
    stop_child(child->pid);
    return tool_failure(copy.argv[0], "did not take the image");
  }
  const std::optional<int> status = base::wait_child_for(child->pid, limits_.exit_wait_ms);
  if (!status) {
    serving_.push_back(child->pid);
    return std::nullopt;
  }
  if (*status != 0) return tool_failure(copy.argv[0], "failed with status " + std::to_string(*status));
  return std::nullopt;
}

std::optional<std::string> ClipboardCell::take_failure() {
  std::lock_guard lock(mutex_);
  return std::exchange(failure_, std::nullopt);
}

bool ClipboardCell::wait_idle(int64_t limit_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return !queued_ && !busy_; });
}

std::optional<std::string> ClipboardCell::set_image(uint32_t width, uint32_t height,
                                                    std::span<const uint8_t> rgba) {
  auto tool = clipboard_tool(env_);
  if (!tool) return std::string(kNotSupported);
  if (width == 0 || height == 0 || rgba.size() != uint64_t{4} * width * height)
    return "The image or the text that was about the be transferred to/from the clipboard could not be "
           "converted "
           "to the appropriate format.";
  {
    std::lock_guard lock(mutex_);
    queued_ = Copy{width, height, std::vector<uint8_t>(rgba.begin(), rgba.end()), std::move(tool->copy)};
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  changed_.notify_all();
  return std::nullopt;
}

base::expected<ClipboardImage, std::string> ClipboardCell::get_image() {
  const auto none = [](std::string why = {}) { return base::unexpected(std::move(why)); };
  ClipboardBorrow borrow(*this);
  if (!borrow.ok) return none();
  auto tool = clipboard_tool(env_);
  if (!tool) return none();
  // What this window copied last goes first, so that the paste reads it rather than what it replaced.
  (void)wait_idle(limits_.stall_ms + limits_.exit_wait_ms);
  auto child = base::spawn_piped(tool->paste, false, true);
  if (!child)
    return none(tool_failure(tool->paste[0],
                             base::compose(base::msg::kCouldNotRun, {{"error", child.error().text}})));
  const int fd = child->output.get();
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  const int64_t deadline = now_ms() + limits_.paste_ms;
  bool complete = false, timed_out = false;
  for (;;) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) break;
    if (n == 0) {
      complete = true;
      break;
    }
    if (bytes.size() + static_cast<size_t>(n) > kMaxClipboardBytes) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  child->output = base::UniqueFd();
  const std::optional<int> status =
      complete ? base::wait_child_for(child->pid, std::max<int64_t>(deadline - now_ms(), 0)) : std::nullopt;
  if (!status) stop_child(child->pid);
  if (timed_out || (complete && !status)) return none(kClipboardPasteTimedOut);
  if (!complete) return none(kClipboardImageUnreadable);  // too large, or the pipe failed
  // A tool that finds no image on the clipboard says so with its exit status.
  if (*status != 0 || bytes.empty()) return none();
  // A picture another program copied can be far larger than what this process has room for: the paste
  // thread says so rather than failing its allocation (which nothing above it would catch).
  try {
    auto image = codecs::decode_image_bytes(bytes);
    if (!image) return none(kClipboardImageUnreadable);
    if (base::memory_shortfall("Paste", uint64_t{image->width} * image->height * 4))
      return none(kClipboardImageTooLarge);
    codecs::DecodedImage rgba =
        codecs::convert_image(*image, codecs::ImageColorType::Rgba, codecs::ImageSampleType::U8);
    return ClipboardImage{rgba.width, rgba.height, std::move(rgba.pixels)};
  } catch (const std::bad_alloc&) {
    base::return_free_memory();
    return none(kClipboardImageTooLarge);
  }
}

}  // namespace qv::app
