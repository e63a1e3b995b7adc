// Records of the canvas side that the application state keeps and other threads' writers share: the
// stylus values of the pointer event being handled.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace qv::ui {

struct StylusState {
  float pressure = 1, tilt_x = 0, tilt_y = 0, rotation = 0;
  uint8_t pen_end = 0;  // 0 the tip, 1 the eraser end
  friend bool operator==(const StylusState&, const StylusState&) = default;
};
struct StylusCell {
  mutable std::mutex mutex;
  std::optional<StylusState> state;
};

}  // namespace qv::ui
