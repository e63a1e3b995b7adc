// Records of the canvas side that the application state keeps and other threads' writers share: the
// stylus values of the pointer event being handled, and the frame's timing record.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qv::ui {

struct StylusState {
  float pressure = 1, tilt_x = 0, tilt_y = 0, rotation = 0;
  friend bool operator==(const StylusState&, const StylusState&) = default;
};
struct StylusCell {
  mutable std::mutex mutex;
  std::optional<StylusState> state;
};
struct FrameTimings {
  std::map<std::string, double, std::less<>> spans;
  std::string last_refresh;
  uint64_t last_refresh_px = 0;
  double composite_ms = 0, upload_ms = 0;
  uint64_t gpu_uploads = 0;
  std::optional<std::string> gpu_fallback;
};

}  // namespace qv::ui
