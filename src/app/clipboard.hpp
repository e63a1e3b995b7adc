// The system clipboard for RGBA images, through the desktop's own tools: `wl-copy`/`wl-paste` under
// Wayland, `xclip` under X. Without either the clipboard is absent. The images travel as PNG.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "base/expected.hpp"

namespace qv::app {

struct ClipboardImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// How long the clipboard waits on the desktop's tool before it gives up on it.
struct ClipboardLimits {
  // A copy tool that takes no byte of the image for this long did not take it and is stopped.
  int64_t stall_ms = 5000;
  // A copy tool still running this long after it took the image serves the clipboard (as a copy tool
  // that stays in the background does): the image was handed over.
  int64_t exit_wait_ms = 2000;
  // A paste tool that has not finished by then is stopped, and the paste finds no image.
  int64_t paste_ms = 3000;
};

// Why a paste found no image: empty when the clipboard holds none, else the text to show.
inline constexpr const char* kClipboardPasteTimedOut =
    "The clipboard did not answer in time: nothing was pasted";
inline constexpr const char* kClipboardImageUnreadable = "The clipboard's image could not be read";
inline constexpr const char* kClipboardImageTooLarge =
    "The clipboard's image is too large for the memory available: nothing was pasted";

// One per window. Copies are handed to the desktop's tool on a thread of the cell's own, so that a
// tool which stays to serve the clipboard never holds up the caller; a paste waits for the copies
// before it (within their limits), so that it reads what was copied last. A paste blocks for as long
// as the tool takes, within its limits: the window calls it off its own thread. A paste made while
// another is under way does not wait and answers that there is no image.
class ClipboardCell {
 public:
  explicit ClipboardCell(EnvLookup env = process_env, ClipboardLimits limits = {})
      : env_(std::move(env)), limits_(limits) {}
  ~ClipboardCell();
  ClipboardCell(const ClipboardCell&) = delete;
  ClipboardCell& operator=(const ClipboardCell&) = delete;

  // Queues the image for the desktop's tool and returns at once: nothing when it was queued (a copy
  // queued before and not yet begun is replaced), else the text to show. How the hand-over ended comes
  // from `take_failure`.
  std::optional<std::string> set_image(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
  // The clipboard's image, or why there is none: an empty text when the clipboard holds no image (or
  // no tool can read it), else what went wrong (the tool took too long, the image could not be read).
  base::expected<ClipboardImage, std::string> get_image();
  // The text of the last copy that failed since the last call, once.
  std::optional<std::string> take_failure();
  // Waits until no copy is queued or being handed over, up to `limit_ms`; true when none is left.
  bool wait_idle(int64_t limit_ms);

 private:
  struct Copy {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::vector<std::string> argv;
  };
  void work();
  std::optional<std::string> hand_over(Copy copy);

  EnvLookup env_;
  ClipboardLimits limits_;
  std::atomic<bool> borrowed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Copy> queued_;
  bool busy_ = false;  // a copy is being handed over
  bool stopping_ = false;
  std::optional<std::string> failure_;
  // Copy tools that stayed to serve the clipboard, reaped once they end. Worker thread only.
  std::vector<int> serving_;
  std::thread worker_;
  friend struct ClipboardBorrow;
};

}  // namespace qv::app
