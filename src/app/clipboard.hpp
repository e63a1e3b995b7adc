// The system clipboard for RGBA images, through the desktop's own tools: `wl-copy`/`wl-paste` under
// Wayland, `xclip` under X. Without either the clipboard is absent. The images travel as PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/startup.hpp"

namespace qv::app {

struct ClipboardImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// One per window. A call made while another holds it (a nested frame callback) does not wait: setting
// answers "clipboard is busy", getting answers nothing.
class ClipboardCell {
 public:
  explicit ClipboardCell(EnvLookup env = process_env) : env_(std::move(env)) {}
  // Nothing on success, else the text to show.
  std::optional<std::string> set_image(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
  // The clipboard's image; nothing when it holds none or anything fails.
  std::optional<ClipboardImage> get_image();

 private:
  EnvLookup env_;
  bool borrowed_ = false;
  friend struct ClipboardBorrow;
};

}  // namespace qv::app
